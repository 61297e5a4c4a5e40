// The console server's display steps, each run as a job on the user-interface
// thread.
#include "link/received_display.h"

#include <cstdlib>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/study_menu.h"
#include "link/server_ui.h"
#include "state/display_state.h"
#include "store/study_holds.h"
#include "store/study_table.h"

static bool IsOpen(const StudyRecord* study) {
  return study && study->kind != StudyFree && study->images && study->imageCount > 0;
}

static int32_t CurrentFormat() {
  return gScreenFormat >= 0 && gScreenFormat < kScreenFormats ? gScreenFormat : 3;
}

// A print may be under way on this thread (its abort box pumps our messages): the
// screen is painted with screen colours all the same.
static void PaintOnScreen(int32_t portal) {
  int32_t printing = gPrinting;
  gPrinting = 0;
  PaintPortal(portal);
  gPrinting = printing;
}

struct BeginJobArgs {
  ReceiptDisplay* display;
  StudyRecord* study;
  char letter;
};

static void BeginJob(void* argument) {
  BeginJobArgs* a = (BeginJobArgs*)argument;
  ReceiptDisplay* d = a->display;
  StudyRecord* active = gActiveStudy;
  bool replacing = a->letter == 'S' && IsOpen(active) && active != a->study &&
                   a->study->imageCount >= active->imageCount;
  if (!replacing) ClearImageArea();
  ClearPortalImages();
  CountStudyPages(a->study);
  const ScreenFormat* format = &gFormatTable[CurrentFormat()];
  d->study = a->study;
  d->letter = a->letter;
  d->firstPortal = format->firstPortal;
  d->portalCount = format->portalCount;
  d->filled = 0;
  d->zoomBase = PortalSide(format->firstPortal);
  gActiveStudy = SetCurrentStudy(a->study->slotIndex);
  gActivePortal = -1;
  if (gStackMode) {
    gStackMode = 0;
    ServerEnableMenus();
    ServerGrayMenus();
  }
}

void BeginReceiptDisplay(ReceiptDisplay* display, StudyRecord* study, char letter) {
  BeginJobArgs a = {display, study, letter};
  ServerRunOnUi(BeginJob, &a);
}

struct ShowJobArgs {
  StudyRecord* study;
  int32_t image;
  int32_t portal;
};

// Queued: the server reads on while the portal is painted. The receipt's end and
// every close are sent requests, which run the queued paints first, so the study is
// still there when they run.
static void ShowJob(void* argument) {
  ShowJobArgs* a = (ShowJobArgs*)argument;
  StudyRecord* study = a->study;
  int32_t portal = a->portal;
  if (IsOpen(study) && a->image < study->imageCount) {
    ImageRecord* image = &study->images[a->image];
    AssignPortalImage(portal, a->image, study);
    // No device bitmap here: the painter fills the portal from the image's DIB (or
    // its display copy) and makes the bitmap itself when it has to stretch it.
    BuildPortalDisplayImage(image, portal);
    gPortalTable[portal].image = image;
    gPortalTable[portal].studyImageNumber = (uint16_t)a->image;
    PaintOnScreen(portal);
  }
  free(a);
}

void ShowReceivedImage(ReceiptDisplay* display, int32_t image) {
  if (!display || !IsOpen(display->study) || image < 0 || image >= display->study->imageCount) return;
  if (display->filled >= display->portalCount) return;
  int32_t portal = display->firstPortal + display->filled;
  if (portal < 0 || portal >= kFormatPortals) return;
  ShowJobArgs* a = (ShowJobArgs*)malloc(sizeof(ShowJobArgs));
  if (!a) return;
  a->study = display->study;
  a->image = image;
  a->portal = portal;
  display->filled++;
  ServerPostToUi(ShowJob, a);
}

static void EndJob(void* argument) {
  ReceiptDisplay* d = (ReceiptDisplay*)argument;
  for (int32_t k = d->filled; k < d->portalCount; k++) {
    int32_t portal = d->firstPortal + k;
    if (portal < 0 || portal >= kFormatPortals) break;
    ReleasePortalDisplayCopy(portal, gBlankImage);
    gPortalTable[portal].image = gBlankImage;
    gPortalTable[portal].displayCopy = gBlankImage;
    gPortalTable[portal].studyImageNumber = 0;
  }
  UpdateStudyOpenOrder(d->study, 1);
}

// Only the menu bar: queued, for whatever study is active when it runs.
static void EndMenusJob(void*) { UpdateStudyMenu(IsOpen(gActiveStudy) ? gActiveStudy : nullptr); }

void EndReceiptDisplay(ReceiptDisplay* display, const char* lastProgress) {
  if (!display || !IsOpen(display->study)) return;
  ServerRunOnUi(EndJob, display);
  // Queued after the end's step: each text redraws the menu bar, which the reply
  // need not wait for.
  if (lastProgress) ServerShowModeText(lastProgress);
  ServerShowModeText(nullptr);
  ServerPostToUi(EndMenusJob, nullptr);
}

static void FormatJob(void* argument) { SetScreenFormatForCount(*(int32_t*)argument); }

void SetReceiptFormat(int32_t count) { ServerRunOnUi(FormatJob, &count); }

struct PageJobArgs {
  StudyRecord* study;
  int32_t page;
};

static void PageJob(void* argument) {
  PageJobArgs* a = (PageJobArgs*)argument;
  if (!IsOpen(a->study)) return;
  ScreenFormat* format = &gFormatTable[CurrentFormat()];
  int32_t page = a->page;
  if (page >= format->pageCount) page = format->pageCount > 0 ? format->pageCount - 1 : 0;
  if (page < 0) page = 0;
  format->page = (uint16_t)page;
  RepaintStudyPortals(a->study);
}

void ShowReceivedPage(StudyRecord* study, int32_t page) {
  PageJobArgs a = {study, page};
  ServerRunOnUi(PageJob, &a);
}

static void EchoJob(void* argument) {
  StudyRecord* study = (StudyRecord*)argument;
  if (!IsOpen(study)) return;
  ClearImageArea();
  SetScreenFormat(study, CurrentFormat());
}

void RefreshEchoDisplay(StudyRecord* study) { ServerRunOnUi(EchoJob, study); }

static void ActivePortalJob(void*) {
  ImageRecord* image = PortalImage(gActivePortal);
  if (image && image != gBlankImage) PaintOnScreen(gActivePortal);
}

void RepaintActivePortalImage() { ServerPostToUi(ActivePortalJob, nullptr); }

// The console's closes. While a modal screen, a movie or a worker uses studies they
// are kept for its end; a held study's close is kept for its last holder. Either way
// the study is gone from the screen and from the list of open studies at once.
static void CloseForConsole(StudyRecord* study) {
  if (StudyClosesWait())
    DeferStudyClose(study);
  else
    CloseStudy(study);
}

// Called on the user-interface thread.
static void CloseOne(StudyRecord* study) {
  if (!study || study->kind == StudyFree) return;
  ClearPortalImages();
  if (gActiveStudy == study) {
    gActiveStudy = nullptr;
    SetCurrentStudy(-1);
    gActivePortal = -1;
  }
  CloseForConsole(study);
}

// The study shown once the active one was closed: the most recently opened one that
// is still open, made the active study.
static void ActivateWhatStays() {
  if (IsOpen(gActiveStudy)) return;
  StudyRecord* stays = nullptr;
  for (int i = 0; i < kDiskStudySlots && gOpenStudies[i]; i++)
    if (IsOpen(gOpenStudies[i])) stays = gOpenStudies[i];
  if (!stays) return;
  gActiveStudy = SetCurrentStudy(stays->slotIndex);
  gActivePortal = -1;
  CountStudyPages(stays);
}

static void ShowWhatStays() {
  ActivateWhatStays();
  if (IsOpen(gActiveStudy))
    ClearAndRepaintStudy(gActiveStudy);
  else
    ClearImageArea();
  UpdateStudyMenu(IsOpen(gActiveStudy) ? gActiveStudy : nullptr);
}

static void CloseStudyJob(void* argument) {
  CloseOne((StudyRecord*)argument);
  ShowWhatStays();
}

void CloseStudyOnScreen(StudyRecord* study) { ServerRunOnUi(CloseStudyJob, study); }

static void CloseAllJob(void*) {
  bool any = false;
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree) any = true;
  ClearPortalImages();
  if (StudyClosesWait()) {
    for (int i = 0; i < kStudySlots; i++)
      if (gStudyTable[i].kind != StudyFree) DeferStudyClose(&gStudyTable[i]);
    gActiveStudy = nullptr;
    SetCurrentStudy(-1);
    gActivePortal = -1;
  } else {
    CloseAllStudies();
  }
  // Nothing was open (the close command took the last one): nothing to redraw.
  if (!any) return;
  ClearImageArea();
  UpdateStudyMenu(nullptr);
}

void CloseAllStudiesOnScreen() { ServerRunOnUi(CloseAllJob, nullptr); }

static void CloseOlderJob(void*) {
  int count = 0;
  while (count < kDiskStudySlots && gOpenStudies[count]) count++;
  for (int i = 0; i + 1 < count; i++) CloseOne(gOpenStudies[0]);
  if (count > 1) ShowWhatStays();
}

void CloseOlderDiskStudies() { ServerRunOnUi(CloseOlderJob, nullptr); }

struct NewStudyJobArgs {
  int derived;
  StudyRecord* study;
};

static void NewStudyJob(void* argument) {
  NewStudyJobArgs* a = (NewStudyJobArgs*)argument;
  // Taking a disk slot may close the oldest study; what it showed goes first.
  if (!a->derived && gMaxOpenStudies > 1) ClearPortalImages();
  a->study = GetNewStudy(a->derived);
  if (gActiveStudy && gActiveStudy->kind == StudyFree) {
    gActiveStudy = nullptr;
    SetCurrentStudy(-1);
    gActivePortal = -1;
  }
}

StudyRecord* GetNewStudyOnScreen(int derived) {
  NewStudyJobArgs a = {derived, nullptr};
  ServerRunOnUi(NewStudyJob, &a);
  return a.study;
}
