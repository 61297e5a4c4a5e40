// Film and print services. What needs the film program, the printer pages or the
// DICOM print client answers with a box: those parts are not in this version.
#include "film/film_services.h"

#include <cstdio>
#include <cstring>

#include "display/portals.h"
#include "display/display_settings.h"
#include "display/screen_formats.h"
#include "link/host_request.h"
#include "shell/main_window.h"
#include "store/errors.h"
#include "store/study_table.h"

static void TellNotAvailable(const char* what, const char* caption) {
  char text[256];
  snprintf(text, sizeof(text), "%s is not available in this version.", what);
  ReportError(caption, text, ReportTrace);
  ShowMessageBox(gMainWindow, text, caption, QMB_OK | QMB_ICONWARNING);
}

int Film(StudyRecord* study, int32_t copies, int32_t format, const char* extraArguments) {
  TellNotAvailable("Filming", "Film");
  return 0;
}

int BuildFilmScriptArgs(char* buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}

int FilmStackedStudies(int32_t copies, int32_t format) {
  TellNotAvailable("Filming", "Film");
  return 0;
}

int FilmPositionalComparison() {
  TellNotAvailable("Film positional comparison", "Film");
  return 0;
}

int TransmitFilmValues(StudyRecord* study) {
  TellNotAvailable("Sending film values", "TransmitFilmValues error");
  return 0;
}

int SaveStudyValues(StudyRecord* study) {
  TellNotAvailable("Saving study values", "SaveStudyValues error.");
  return 0;
}

int ExposeFilm() {
  static MsgBlock block;  // 66 KB: not on the stack
  BeginMsgBlock(&block, MsgExposeFilm, nullptr);
  AckBlock reply;
  return SendHostRequest(&block, nullptr, 0, &reply, (int)sizeof(reply)) == HostRequestDone ? 1 : 0;
}

static bool IsSelectableStudy(const StudyRecord* study) {
  return study && study->images && study->imageCount > 0 && study->kind != StudyFree &&
         study->kind != StudyBuilding && study->kind != StudyMipParent;
}

static void SetStudySelection(StudyRecord* study, bool selected) {
  if (!IsSelectableStudy(study)) return;
  for (int32_t i = 0; i < study->imageCount; i++) {
    if (selected)
      study->images[i].flags |= ImageSelected;
    else
      study->images[i].flags &= ~ImageSelected;
  }
}

static void SetSelection(StudyRecord* study, int allStudies, bool selected) {
  if (!allStudies) {
    SetStudySelection(study, selected);
    return;
  }
  for (int i = 0; i < kStudySlots; i++) SetStudySelection(&gStudyTable[i], selected);
}

void SelectAllFrames(StudyRecord* study, int allStudies) { SetSelection(study, allStudies, true); }

void SelectNoFrames(StudyRecord* study, int allStudies) { SetSelection(study, allStudies, false); }

void SelectDisplayedFrames(StudyRecord* study) {
  if (!IsSelectableStudy(study)) return;
  SetStudySelection(study, false);
  if (gScreenFormat < 0 || gScreenFormat >= kScreenFormats) return;
  const ScreenFormat& format = gFormatTable[gScreenFormat];
  for (int32_t p = format.firstPortal; p < format.firstPortal + format.portalCount && p < kPortals; p++) {
    const PortalRecord& portal = gPortalTable[p];
    if (portal.study != study || !portal.image) continue;
    if (portal.imageIndex >= 0 && portal.imageIndex < study->imageCount)
      study->images[portal.imageIndex].flags |= ImageSelected;
  }
}

int PrintStudy() {
  TellNotAvailable("Printing", "Print");
  return 0;
}

int PrintToDicomCamera() {
  void FilmOnDicomCamera(); // film/dicom_camera.h
  FilmOnDicomCamera();
  return 1;
}

int PrintHwnd(WindowHandle window, ImageRecord* image) {
  TellNotAvailable("Printing", "Print");
  return 0;
}

int ShowPrintSetupDialog(WindowHandle owner) {
  TellNotAvailable("Print setup", "Print");
  return 0;
}
