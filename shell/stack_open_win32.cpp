/*
 * Replaces the studies on screen with those listed in a stack file. The path comes from the caller
 * or the open dialog, and the file is opened once as a test before anything is closed, so a
 * cancelled dialog or a bad path leaves the screen alone. The entries are then opened in file
 * order, each one being gActiveStudy while it gets its top image and is painted. The path's folder
 * is stored for the next dialog even if an entry failed.
 */
#include "shell/stack_open_win32.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "state/main_window.h"
#include "state/operating_mode.h"
#include "store/errors.h"
#include "store/exam_file.h"
#include "store/file_dialog.h"
#include "store/ini.h"
#include "display/render.h"
#include "store/stacked_studies.h"
#include "shell/study_open.h"
#include "shell/study_open_win32.h"
#include "store/study_table.h"

static const char kStackCaption[] = "Error in Stack Study";

static void StackBox(const char* text) {
  ShowMessageBox(gMainWindow, text, kStackCaption, QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
}

static void CloseShownStudies() {
  while (gActiveStudy) {
    StudyRecord* study = gActiveStudy;
    ClearPortalImages();
    // The portals and the global let go of the study before it is closed, so neither refers to it
    // afterwards.
    gActiveStudy = nullptr;
    CloseStudy(study);
    OperatingMode = ModeIdle;
    gActivePortal = -1;
    PrevStudy();
    gActiveStudy = GetCurrentStudy();
    // Stepping back can land on the study just closed. Taking that as no study ends the loop.
    if (gActiveStudy == study) gActiveStudy = nullptr;
    if (gActiveStudy) {
      RefreshStudyBitmaps(gActiveStudy);
      CountStudyPages(gActiveStudy);
      ClearAndRepaintStudy(gActiveStudy);
    } else {
      ClearPortalImages();
    }
  }
}

int OpenStackedStudyFile(const char* path) {
  char chosen[260] = "*.stk";
  char initial[kIniTextSize] = "c:\\";
  if (!path) {
    ReadIniString(gProgramIniPath, "FileSystem", "OpenFilePath", "c:\\", 0, initial);
    static const char kFilter[] = "Stacked Study Files (*.stk)\0*.stk\0\0";
    FileNameRequest request = {0, kFilter, "stk", initial, nullptr};
    if (!ChooseFileName(request, chosen, sizeof(chosen))) return 0;
    chosen[sizeof(chosen) - 1] = 0;
    path = chosen;
  }
  FILE* file = fopen(path, "rb");
  if (!file) {
    uint32_t code = OsLastError();
    char text[512] = "";
    OsSystemMessage(code, text, sizeof(text));
    if (!text[0]) snprintf(text, sizeof(text), "Cannot open %s", path);
    ShowMessageBox(gMainWindow, text, "Error Opening Stack File", QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
    return 0;
  }
  fclose(file);
  CloseShownStudies();

  std::vector<StackEntry> entries;
  StackReadResult read = ReadStackFile(path, &entries);
  int result = 1;
  if (read == StackBadCount) {
    StackBox(StackReadMessage(read));
    result = 0;
  } else {
    // After a read that broke off, one place more than the entries read is asked for: three good
    // entries give a format for four.
    SetScreenFormatForCount((int32_t)entries.size() + (read == StackReadOk ? 0 : 1));
    for (const StackEntry& e : entries) {
      // The study's exam protocol, for the comparison made as it opens.
      snprintf(gSelectedStudyPath, sizeof(gSelectedStudyPath), "%s", e.exam.c_str());
      if (!OpenStaticStudy(e.studyPath.c_str())) {
        StackBox("Bad path, can't open stack study");
        result = 0;
        break;
      }
      StudyRecord* study = gActiveStudy;
      if (study) {
        // A top image outside the study falls back to the first: with 20 images, 19 is kept and 20
        // becomes 0.
        study->topImage = e.topImage >= 0 && e.topImage < study->imageCount ? e.topImage : 0;
        gActivePortal = -1;
        ClearPortalImages();
        ClearAndRepaintStudy(study);
        CountStudyPages(study);
      }
    }
    // The entries read before the fault are open by now; the box and the 0 come after them.
    if (result && read != StackReadOk) {
      StackBox(StackReadMessage(read));
      result = 0;
    }
  }
  std::string folder = path;
  // The separator is kept: "D:\a\b.stk" stores "D:\a\", and a bare file name stores an empty
  // folder.
  size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
  OsWriteProfileString("FileSystem", "OpenFilePath", folder.c_str(), gProgramIniPath);
  return result;
}
