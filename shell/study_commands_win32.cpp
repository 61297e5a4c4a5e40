// The study and display commands of the main window.
#include "shell/study_commands_win32.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/cine_player.h"
#include "display/display_settings.h"
#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "shell/mouse_input_win32.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "measure/iso_cursor.h"
#include "display/screen_formats.h"
#include "display/study_derivation.h"
#include "display/study_menu.h"
#include "link/net_server.h"
#include "net/transfer_state.h"
#include "measure/cursors.h"
#include "planning/interventional.h"
#include "planning/scouting.h"
#include "platform/gdi.h"
#include "process/enhance_state.h"
#include "process/enhancement.h"
#include "shell/bright_pixels.h"
#include "shell/command_gate.h"
#include "state/command_ids.h"
#include "shell/commands_win32.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "shell/study_paging_win32.h"
#include "store/exam_file.h"
#include "store/errors.h"
#include "display/render.h"
#include "shell/study_open.h"
#include "shell/study_open_win32.h"
#include "store/study_holds.h"
#include "store/study_table.h"

// ---- Neighbours the program does not have yet ----
//
// Each stands for one part of the program that is not built, in this one place, so
// that the handlers below read as they will once it exists.

// A cine movie plays (its player runs a message loop of its own on the study).
static bool MoviePlaying() { return gMoviePlaying != 0; }

// ---- Shared steps ----

static bool PortalShowsValidImage(int32_t portal) {
  ImageRecord* image = PortalImage(portal);
  return image && image != gBlankImage && image->pixels;
}

static void RepaintActivePortal() {
  if (PortalShowsValidImage(gActivePortal)) PaintPortal(gActivePortal);
}

// The current slot's study as the active study; null when the slot holds none (a
// slot whose study was closed is not taken).
static StudyRecord* TakeCurrentStudy() {
  gActiveStudy = SetCurrentStudy(gCurrentStudySlot);
  return gActiveStudy;
}

StudyRecord* SwitchToStudy(int32_t slot) {
  gActiveStudy = SetCurrentStudy(slot);
  if (!gActiveStudy) {
    ClearPortalImages();
    return nullptr;
  }
  gActivePortal = -1;
  ClearPortalImages();
  RefreshStudyBitmaps(gActiveStudy);
  CountStudyPages(gActiveStudy);
  ClearAndRepaintStudy(gActiveStudy);
  return gActiveStudy;
}

// ---- Busy state ----

bool IsStudyWorkBusy() {
  return gStudyTransferBusy != 0 || ServerBusy != 0 || OperatingMode == ModeWorkerRunning || MoviePlaying();
}

static bool sWaiting = false;

bool WaitUntilNotBusy(DWORD timeoutMs) {
  if (!IsStudyWorkBusy()) return true;
  if (sWaiting) return false;
  sWaiting = true;
  DWORD start = GetTickCount();
  bool idle = false;
  for (;;) {
    if (!IsStudyWorkBusy()) {
      idle = true;
      break;
    }
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) break;
    DWORD slice = timeoutMs - elapsed < 20 ? timeoutMs - elapsed : 20;
    // Only what other threads send is handled meanwhile: the server thread and the
    // workers reach this thread that way, and nothing the user does runs now.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_SENDMESSAGE);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  sWaiting = false;
  return idle;
}

bool CloseAllStudiesWhenIdle(DWORD timeoutMs) {
  // A screen or a movie running its own loop keeps every study as it is; a worker
  // may still be building a study of its own.
  if (ModalScreenDepth() > 0 || MoviePlaying() || StudyClosesWait()) {
    ReportError("MainWndProc", "open request refused: a screen, a movie or a worker uses the studies", ReportTrace);
    return false;
  }
  if (!WaitUntilNotBusy(timeoutMs)) {
    ReportError("MainWndProc", "open request refused: studies are in use", ReportTrace);
    return false;
  }
  // What the wait let in (a receipt's end) may have begun using studies again.
  if (ModalScreenDepth() > 0 || MoviePlaying() || IsAnyStudyHeld()) {
    ReportError("MainWndProc", "open request refused: a study is in use", ReportTrace);
    return false;
  }
  bool locked = TryLockQmv(0);
  if (!locked && IsHostLocked()) {
    ReportError("MainWndProc", "open request refused: the server holds the studies", ReportTrace);
    return false;
  }
  ClearPortalImages();
  CloseAllStudies();
  ClearImageArea();
  if (locked) UnlockQmv();
  return true;
}

// ---- Closing held studies ----

static void TellClosingRefused(bool fromOutside, const char* text) {
  if (fromOutside) {
    ReportError("DoCommand", text, ReportTrace);
    return;
  }
  ShowMessageBox(gMainWindow, text, "Study in use", QMB_OK | QMB_ICONEXCLAMATION);
}

static const StudyRecord* FirstHeldStudy() {
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree && IsStudyHeld(&gStudyTable[i])) return &gStudyTable[i];
  return nullptr;
}

bool MayRunClosingCommand(int command, bool fromOutside) {
  command &= 0x7FFF;
  if (!CommandClosesOrReplacesStudies(command)) return true;
  char text[200];
  if (ModalScreenDepth() > 0 || MoviePlaying()) {
    // The screen's own loop let the command in; the screen's studies stay as they are.
    ReportError("DoCommand", "command that closes studies refused while a screen, a dialog or a movie runs",
                ReportTrace);
    return false;
  }
  if (StudyClosesWait()) {
    TellClosingRefused(fromOutside, "No study can be closed or opened while a MIP or enhancement worker runs.");
    return false;
  }
  const StudyRecord* held = nullptr;
  switch (command) {
    case CmdCloseActiveStudy:
    case CmdClose:
    case CmdBrightPixelCleanup:
      if (gActiveStudy && IsStudyHeld(gActiveStudy)) held = gActiveStudy;
      // The clean-up rewrites the pixels in place: not even the console may do it then.
      if (held && command == CmdBrightPixelCleanup) fromOutside = false;
      break;
    case CmdCloseAllStudies:
    case CmdExitMode:
      held = FirstHeldStudy();
      break;
  }
  // Another thread's close (the console server) is kept for the holder instead.
  if (!held || fromOutside) return true;
  snprintf(text, sizeof(text), "The study is in use by %s and cannot be closed or changed now.",
           StudyHolderText(held));
  TellClosingRefused(false, text);
  return false;
}

static void PreviousStudy();

// The last holder may give its study back on another thread (the server's receipt).
static std::atomic<bool> sKeptClosesPosted{false};

static void PostKeptCloses() {
  if (!gMainWindow || sKeptClosesPosted.exchange(true)) return;
  if (!PostMessageA((HWND)gMainWindow, kKeptClosesMessage, 0, 0)) sKeptClosesPosted = false;
}

void InstallKeptClosesHook() { gPendingClosesHook = PostKeptCloses; }

void RunKeptCloses() {
  sKeptClosesPosted = false;
  StudyRecord* active = gActiveStudy;
  if (RunPendingStudyCloses() == 0) return;
  if (gActiveStudy && gActiveStudy == active) {
    ClearAndRepaintStudy(gActiveStudy);
    UpdateStudyMenu(gActiveStudy);
    return;
  }
  ClearImageArea();
  PreviousStudy();
}

bool CommandClosesOrReplacesStudies(int command) {
  switch (command) {
    case CmdOpenStudy:
    case CmdOpenStudyPath:
    case CmdOpenStackedStudies:
    case CmdCloseActiveStudy:
    case CmdClose:
    case CmdCloseAllStudies:
    case CmdExitMode:
    case CmdBrightPixelCleanup:  // rewrites a study's pixels in place
      return true;
  }
  return false;
}

// ---- Opening ----

// What automatic enhancement does once a study is open.
static void AutoEnhanceOpenedStudy(StudyRecord* study) {
  if (!gAutoEnhance || !study) return;
  EnhanceOpenedStudy(study);
}

static void OpenStudyByDialog() {
  GrayAllMenus();
  RepaintActivePortal();
  if (OpenStaticStudy(nullptr)) {
    StudyRecord* study = gActiveStudy;
    ChooseExamProtocol(study);
    AutoEnhanceOpenedStudy(study);
    if (!gOpenSeveral) gActivePortal = -1;
    CountStudyPages(study);
    ClearPortalImages();
    RepaintStudyPortals(study);
    if (!gStackMode) gActivePortal = -1;
  } else if (TakeCurrentStudy()) {
    gActivePortal = -1;
    RefreshStudyBitmaps(gActiveStudy);
    CountStudyPages(gActiveStudy);
    RepaintStudyPortals(gActiveStudy);
  } else {
    // The open may have closed the oldest study before it failed.
    ClearImageArea();
    UpdateStudyMenu(nullptr);
  }
  gOpenSeveral = 0;
  RefreshMenuBar();
}

// The path argument of 4133. Our own buffers pass it, but any program can post the
// number, so the text is read only inside committed, readable memory of this
// process and must end there.
static bool CopyOpenPathArgument(LPARAM lp, char* out, size_t outSize) {
  const char* text = (const char*)lp;
  if (!text) return false;
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(text, &info, sizeof(info)) != sizeof(info)) return false;
  const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                         PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  if (info.State != MEM_COMMIT || !(info.Protect & readable) || (info.Protect & PAGE_GUARD)) return false;
  size_t available = (size_t)((const char*)info.BaseAddress + info.RegionSize - text);
  size_t limit = available < outSize ? available : outSize;
  const void* end = memchr(text, 0, limit);
  if (!end) return false;
  memcpy(out, text, (size_t)((const char*)end - text) + 1);
  return true;
}

static void OpenStudyAtPath(LPARAM lp) {
  char path[kStudyPathSize];
  if (!CopyOpenPathArgument(lp, path, sizeof(path))) {
    ReportError("DoCommand", "open request without a usable study path", ReportTrace);
    return;
  }
  if (OpenStaticStudy(path)) {
    ChooseExamProtocol(gActiveStudy);
    AutoEnhanceOpenedStudy(gActiveStudy);
    ClearPortalImages();
  } else if (!TakeCurrentStudy()) {
    return;
  } else {
    RefreshStudyBitmaps(gActiveStudy);
  }
  CountStudyPages(gActiveStudy);
  ClearAndRepaintStudy(gActiveStudy);
}

// ---- Closing and moving ----

static void PreviousStudy() {
  RepaintActivePortal();
  PrevStudy();
  if (TakeCurrentStudy()) {
    gActivePortal = -1;
    ClearPortalImages();
    RefreshStudyBitmaps(gActiveStudy);
    CountStudyPages(gActiveStudy);
    RepaintStudyPortals(gActiveStudy);
    return;
  }
  ClearPortalImages();
  UpdateStudyMenu(nullptr);
  if (gMouseMode == ModeFrameSelection) {
    OperatingMode = ModeIdle;
    gMouseMode = ModeIdle;
    RefreshMenuBar();
    UnlockQmv();
    SetModeIndicator(nullptr);
  }
}

static void NextStudyCommand() {
  RepaintActivePortal();
  NextStudy();
  if (!TakeCurrentStudy()) {
    ClearPortalImages();
    return;
  }
  gActivePortal = -1;
  ClearPortalImages();
  RefreshStudyBitmaps(gActiveStudy);
  CountStudyPages(gActiveStudy);
  RepaintStudyPortals(gActiveStudy);
}

static void CloseActiveStudy() {
  StudyRecord* study = gActiveStudy;
  if (study) {
    // The enhancement preview is shown 6 up: the format in force before it comes back.
    if (study->kind == StudyEnhancePreview && gSavedScreenFormat >= 0 && gSavedScreenFormat < kScreenFormats) {
      gScreenFormat = gSavedScreenFormat;
      gRenderFormat = gSavedScreenFormat;
      CheckFormatMenu(gScreenFormat);
    }
    ClearPortalImages();
    gActiveStudy = nullptr;
    CloseStudy(study);
  }
  ClearImageArea();
  gActivePortal = -1;
  // Run here rather than sent: a mode that lets the close through may drop the
  // previous-study command, and the closed study must not stay active.
  PreviousStudy();
}

static void CloseEveryStudy() {
  ClearImageArea();
  ClearPortalImages();
  CloseAllStudies();
  PreviousStudy();
}

// ---- Stack, scroll and cross-reference ----

static void ToggleStackMode() {
  if (gStackMode) {
    UnlockQmv();
    CountStudyPages(gActiveStudy);
  } else {
    // The server refuses studies while studies are stacked.
    LockQmv();
  }
  gStackMode = gStackMode ? 0 : 1;
  gActivePortal = -1;
  RepaintStudyPortals(gActiveStudy);
  RefreshMenuBar();
}

static void NextScrollMode() {
  if (!gStackMode) return;
  gScrollMode = gScrollMode >= 0 ? (gScrollMode + 1) % 3 : ScrollOne;
  RefreshMenuBar();
}

static void ToggleCrossReference() {
  if (gCrossReference == -1)
    ShowMessageBox(gMainWindow,
                   "A cross reference line will not indicate the actual location of the slice if\n"
                   "the patient position or posture differed between the scan upon which\n"
                   "the cross reference line appears and the scan being scrolled.\n",
                   "Cross Reference Lines", QMB_ICONWARNING | QMB_OK);
  gCrossReference = gCrossReference == -1 || gCrossReference == 0 ? 1 : 0;
  gScrollMode = gCrossReference == 1 ? ScrollOne : ScrollAll;
  RefreshMenuBar();
  RepaintStudyPortals(gActiveStudy);
}

// ---- Display settings ----

static const int32_t kGrayLevelChoices[8] = {256, 128, 64, 32, 16, 8, 4, 2};

// The check marks of the eight items and the caption of the "Gray Levels" popup.
// The first menu refresh removed them all, so normally nothing is found.
static void SetGrayLevels(int command) {
  HMENU bar = (HMENU)gMenuBar;
  if (!bar) return;
  for (int i = 0; i < 8; i++) {
    UINT id = (UINT)(CmdGrayLevels256 + i);
    CheckMenuItem(bar, id, MF_BYCOMMAND | ((int)id == command ? MF_CHECKED : MF_UNCHECKED));
  }
  int display = FindMenuItemByCaption(bar, "Display");
  HMENU popup = display >= 0 ? GetSubMenu(bar, display) : nullptr;
  if (!popup) return;
  // Once renamed the popup is no longer found by its caption: its place is kept.
  static int position = -1;
  if (position < 0) position = FindMenuItemByCaption(popup, "Gray Levels");
  if (position < 0 || !GetSubMenu(popup, position)) return;
  char caption[40];
  if (gGrayLevels == 256)
    snprintf(caption, sizeof(caption), "Gray Levels");
  else
    snprintf(caption, sizeof(caption), "Gray Levels = %d ?", (int)gGrayLevels);
  MENUITEMINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = caption;
  SetMenuItemInfoA(popup, (UINT)position, TRUE, &info);
}

static bool IsShownStudy(const StudyRecord* study) {
  return study->kind != StudyFree && study->kind != StudyBuilding && study->kind != StudyMipParent;
}

static void ChooseGrayLevels(int command) {
  gGrayLevels = kGrayLevelChoices[command - CmdGrayLevels256];
  SetGrayLevels(command);
  if (!gActiveStudy) return;
  for (int i = 0; i < kDiskStudySlots; i++) {
    StudyRecord* study = &gStudyTable[i];
    if (!IsShownStudy(study) || !study->images) continue;
    for (int32_t k = 0; k < study->imageCount; k++) update_image(&study->images[k]);
  }
  RepaintStudyPortals(gActiveStudy);
}

static void ToggleInterpolation() {
  gInterpolation = gInterpolation ? 0 : 1;
  RefreshMenuBar();
  RepaintStudyPortals(gActiveStudy);
}

static void ToggleAutoEnhance() {
  bool wasOn = gAutoEnhance != 0;
  gAutoEnhance = wasOn ? 0 : 1;
  HMENU bar = (HMENU)gMenuBar;
  if (bar)
    ModifyMenuA(bar, CmdAutoEnhance, MF_BYCOMMAND | MF_STRING, CmdAutoEnhance, wasOn ? "AutoEnh OFF" : "AutoEnh ON");
  RedrawMenuBar();
}

static void CleanBrightPixels() {
  // Only a study in slot 1 is cleaned; an empty slot leaves the active study alone.
  if (gStudyTable[1].kind == StudyFree || !SetCurrentStudy(1)) return;
  StudyRecord* study = gActiveStudy = &gStudyTable[1];
  if (!study->images) return;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    size_t count = (size_t)(image->scoutChunk ? study->scoutPixels : study->pixelsPerImage);
    // The patch lies in the image's own layout: its real width, never an assumed 256.
    int32_t width = 0, height = 0;
    GetImageDisplaySize(study, image, &width, &height);
    ClampBrightPixels(image->pixels, count, width, height);
  }
  RefreshStudyBitmaps(study);
  CountStudyPages(study);
  ClearAndRepaintStudy(study);
}

// ---- Derived studies ----

static bool StudyStillOpen(const StudyRecord* study, const ImageRecord* images) {
  return study->kind != StudyFree && study->kind != StudyBuilding && study->images == images;
}

// The new study on screen: its slot current, the screen format applied to it again.
static void ShowNewStudy(StudyRecord* study) {
  gActiveStudy = SetCurrentStudy(study->slotIndex);
  gActivePortal = -1;
  ClearPortalImages();
  RefreshStudyBitmaps(study);
  CountStudyPages(study);
  SetScreenFormat(study, gScreenFormat);
}

// Taking a slot for the new study may close the oldest open study (the open-study
// limit). When that was the active study, the display moves on as after a close.
static void RecoverFromClosedActive(StudyRecord* active, const ImageRecord* images) {
  if (StudyStillOpen(active, images)) return;
  gActiveStudy = nullptr;
  ClearImageArea();
  gActivePortal = -1;
  PreviousStudy();
}

// 106: the active study interleaved with the previous one.
static void InterleaveActiveStudy() {
  StudyRecord* first = gActiveStudy;
  if (!first || !first->images) return;
  const ImageRecord* firstImages = first->images;
  int32_t firstSlot = first->slotIndex;
  PrevStudy();
  StudyRecord* second = GetCurrentStudy();
  void* cursor = BeginWaitFrame();
  StudyRecord* made = second && second->kind != StudyFree ? InterleaveStudies(first, second) : nullptr;
  EndWaitFrame(cursor);
  if (made) {
    ShowNewStudy(made);
    return;
  }
  ReportError("DoCommand", "the studies cannot be interleaved", ReportTrace);
  if (StudyStillOpen(first, firstImages)) {
    // Nothing made: the shown study stays the current one.
    SetCurrentStudy(firstSlot);
    return;
  }
  RecoverFromClosedActive(first, firstImages);
}

// 4125: an in-memory copy of the active study.
static void CopyActiveStudy() {
  StudyRecord* source = gActiveStudy;
  if (!source || !source->images) return;
  const ImageRecord* images = source->images;
  StudyRecord* copy = GetNewStudy(0);
  if (!copy) return;
  if (!StudyStillOpen(source, images)) {
    // The copy would be made from a closed study.
    FreeStudySlot(copy);
    ReportError("DoCommand", "study copy refused: taking a slot closed the study", ReportTrace);
    RecoverFromClosedActive(source, images);
    return;
  }
  void* cursor = BeginWaitFrame();
  int copied = DuplicateStudy(source, copy);
  EndWaitFrame(cursor);
  if (!copied) {
    ReportError("DoCommand", "the study could not be copied", ReportTrace);
    return;
  }
  ShowNewStudy(copy);
}

static void ShowReceivedStudy(HWND hwnd) {
  StudyRecord* study = gActiveStudy;
  ClearPortalImages();
  RefreshStudyBitmaps(study);
  CountStudyPages(study);
  MapImagesToPortals(study);
  OperatingMode = ModeIdle;
  if (gScreenFormat >= 0 && gScreenFormat < kScreenFormats) gActivePortal = gFormatTable[gScreenFormat].firstPortal;
  SendMessageA(hwnd, WM_COMMAND, CmdOpenKpl, 0);
}

// ---- Clipboard and information ----

static void CopyImageToClipboard(HWND hwnd, ImageRecord* image) {
  int32_t width = image->dibHeader->header.width;
  int32_t height = image->dibHeader->header.height;
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0) return;
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  LogPalette256 grey;
  FillGrayPalette(&grey);
  HPALETTE palette = CreatePalette((const LOGPALETTE*)&grey);
  HPALETTE previous = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
  RealizePalette(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  // Once handed over, the palette and the bitmap belong to the clipboard.
  if (palette && !SetClipboardData(CF_PALETTE, palette)) {
    if (previous) SelectPalette(dc, previous, FALSE);
    previous = nullptr;
    DeleteObject(palette);
  }
  if (bitmap) {
    SetDIBits(dc, bitmap, 0, (UINT)height, image->dibBits, (const BITMAPINFO*)image->dibHeader, DIB_RGB_COLORS);
    if (!SetClipboardData(CF_BITMAP, bitmap)) DeleteObject(bitmap);
  }
  if (previous) SelectPalette(dc, previous, FALSE);
  ReleaseDC(hwnd, dc);
}

static void CopyActiveImage(HWND hwnd) {
  if (!gActiveStudy) return;
  // Opened with no owner, the emptied clipboard would refuse the data it is given.
  if (!OpenClipboard(hwnd)) {
    ShowMessageBox(gMainWindow, "Clipboard error.", "The Clipboard is in use.", QMB_OK);
    ReportError("DoCommand", "Clipboard error. The Clipboard is in use.", ReportTrace);
    return;
  }
  EmptyClipboard();
  ImageRecord* image = PortalImage(gActivePortal);
  if (PortalShowsValidImage(gActivePortal) && image->dibHeader && image->dibBits) CopyImageToClipboard(hwnd, image);
  CloseClipboard();
}

static void ShowSystemInformation() {
  char text[1024];
  int used = snprintf(text, sizeof(text),
                      "ZRT\x99 version %d.%d%s\n"
                      "Build Date %s\n"
                      "\n"
                      "Screen size %d x %d\n"
                      "\n",
                      9, 2, "", __DATE__, (int)(gMainWindowRect.right - gMainWindowRect.left),
                      (int)(gMainWindowRect.bottom - gMainWindowRect.top));
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (used > 0 && (size_t)used < sizeof(text) && GetVersionExA(&version) &&
      (version.dwPlatformId == VER_PLATFORM_WIN32_NT || version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS))
    snprintf(text + used, sizeof(text) - (size_t)used, "Windows version %d.%d (Build %d)\n%s\n",
             (int)version.dwMajorVersion, (int)version.dwMinorVersion, (int)(version.dwBuildNumber & 0xFFFF),
             version.szCSDVersion);
  ShowMessageBox(nullptr, text, "System Information", QMB_SYSTEMMODAL | QMB_ICONINFORMATION | QMB_OK);
}

// ---- Measurements started from the menu ----

static ImageRecord* ActiveImageForMeasure() {
  if (!RequireSelectedImage(1, 1)) return nullptr;
  return PortalImage(gActivePortal);
}

static void ToggleMeasureCursor(int command) {
  ImageRecord* image = ActiveImageForMeasure();
  if (!image) return;
  int32_t slot = command == CmdCursor1 ? 0 : 1;
  if (image->cursors[slot].present) {
    gSubMode = 1;
    DeleteCursor(image, slot);
    DeleteCursor(image, 2);
    DeleteCursor(image, 3);
    if (command == CmdCursor1 && image->cursors[1].present) image->ActiveCursor = 1;
    if (command == CmdCursor2 && image->cursors[0].present) image->ActiveCursor = 0;
    PaintPortal(gActivePortal);
    return;
  }
  CreatePointCursor(image, gActivePortal, slot);
  PaintPortal(gActivePortal);
  CenterCursorOnPortal();
}

static void ToggleCenteringCursor() {
  ImageRecord* image = ActiveImageForMeasure();
  if (!image) return;
  if (image->scoutChunk) {
    ShowMessageBox(gMainWindow, "The centering cursor function is not available on scout images.",
                   "Function Not Available", QMB_ICONSTOP | QMB_OK);
    return;
  }
  if (image->centeringCursor.present) {
    CancelCenteringCursor();
    return;
  }
  if (!PlaceCenteringCursor(image)) return;
  CenterCursorOnPortal();
  RepaintCurrentFormat();
}

// ---- Scouting entry and the interventional screen ----

// The first three images of the study selected for film; the number selected.
static int CollectFilmSelectedImages(const StudyRecord* study, int32_t indexes[3]) {
  int count = 0;
  indexes[0] = indexes[1] = indexes[2] = -1;
  if (!study || !study->images) return 0;
  for (int32_t i = 0; i < study->imageCount; i++) {
    if (!(study->images[i].flags & ImageSelected)) continue;
    if (count < 3) indexes[count] = i;
    count++;
  }
  return count;
}

// The scouting screen on the indexes, in mode 44 under the forced lock; a screen
// that does not come up gives the lock back.
static void EnterScouting(int32_t indexes[3]) {
  if (StartScouting(indexes[0], indexes[1], indexes[2], 0)) return;
  UnlockQmv();
  RefreshMenuBar();
}

static void ScoutSelectedImages(HWND hwnd) {
  if (OperatingMode != ModeFrameSelection) return;
  int32_t console = gScoutSessionActive;
  gScoutSessionActive = 0;
  if (gAutoTimerId) {
    KillTimer(hwnd, gAutoTimerId);
    gAutoTimerId = 0;
  }
  if (StartScoutFromPage(gScoutSeries)) return;
  int32_t indexes[3];
  int count = CollectFilmSelectedImages(gActiveStudy, indexes);
  if (count >= 1 && count <= 3) {
    OperatingMode = ModeScouting;
    SetModeIndicator("");
    ForceLockQmv();
    AssignScoutFrames(gActiveStudy, indexes);
    EnterScouting(indexes);
    return;
  }
  char text[512];
  int used = snprintf(text, sizeof(text), "Select one, two, or three images.\n");
  if (count > 3 && used > 0)
    snprintf(text + used, sizeof(text) - (size_t)used,
             "There are %d images selected.\nYou may need to scroll the mouse wheel to see them.\n", count);
  ShowMessageBox(gMainWindow, text, "Scout image selection", QMB_ICONWARNING | QMB_OK | QMB_SYSTEMMODAL);
  gScoutSessionActive = console;
}

static void ActivateScouting() {
  for (int i = 0; i < 5 && ServerBusy; i++) {
    ReportError("Command", "IDM_ACTIVATE waiting on ServerBusy", ReportTrace);
    Sleep(30);
  }
  OperatingMode = ModeIdle;
  int32_t indexes[3] = {-1, -1, -1};
  if (gScoutSeries[0]) {
    OperatingMode = ModeScouting;
    SetModeIndicator("");
    ForceLockQmv();
    ResumeScoutSeries(indexes);
    UpdateStudyMenu(gScoutSeries[0]);
    EnterScouting(indexes);
    return;
  }
  StudyRecord* study = gActiveStudy;
  ClearPortalImages();
  RefreshStudyBitmaps(study);
  CountStudyPages(study);
  MapImagesToPortals(study);
  gScoutSessionActive = 0;
  if (gScreenFormat >= 0 && gScreenFormat < kScreenFormats) gActivePortal = gFormatTable[gScreenFormat].firstPortal;
  if (!study) return;
  study->kind = StudyConsoleScout;
  if (!PortalShowsValidImage(gActivePortal)) return;
  OperatingMode = ModeScouting;
  indexes[0] = PortalImage(gActivePortal)->imageIndex;
  SelectScoutImages(study, indexes);
  ForceLockQmv();
  EnterScouting(indexes);
}

static void ForwardKplKey(int command) {
  static const int kFrom[9] = {CmdKplKey1, CmdKplKey2, CmdKplKey3,   CmdKplKey4,    CmdKplKey5,
                               CmdKplKey6, CmdKplKey7, CmdKplCtrlUp, CmdKplCtrlDown};
  static const int kTo[9] = {CmdKplSwapRed,          CmdKplSwapGreen, CmdKplSwapBlue,
                             CmdKplSwapPurple,       CmdKplAutoSwap,  CmdKplRestoreGreen,
                             CmdKplRestoreOrigPlane, 4349,            4350};
  HWND window = (HWND)gInterventionalWindow;
  if (!window || !IsTransferEventSet(InterventionalOpenEvent)) return;
  for (int i = 0; i < 9; i++)
    if (kFrom[i] == command) PostMessageA(window, WM_COMMAND, (WPARAM)kTo[i], 0);
}

// ---- The dispatch ----

bool HandleStudyCommand(HWND hwnd, int command, WPARAM wp, LPARAM lp) {
  command &= 0x7FFF;
  // The dispatcher refuses these while a worker runs; one that gets here all the
  // same must not free a study under the worker.
  if (OperatingMode == ModeWorkerRunning && CommandClosesOrReplacesStudies(command)) return true;
  switch (command) {
    case CmdOpenStudy:
      OpenStudyByDialog();
      return true;
    case CmdOpenStudyPath:
      OpenStudyAtPath(lp);
      return true;
    case CmdCloseActiveStudy:
    case CmdClose:
      CloseActiveStudy();
      return true;
    case CmdCloseAllStudies:
      CloseEveryStudy();
      return true;
    case CmdPreviousStudy:
    case CmdPrevStudyItem:
      PreviousStudy();
      return true;
    case CmdNextStudyItem:
      NextStudyCommand();
      return true;
    case CmdInterleave:
      InterleaveActiveStudy();
      return true;
    case CmdCopyStudyForCine:
      CopyActiveStudy();
      return true;
    case CmdShowReceivedStudy:
      ShowReceivedStudy(hwnd);
      return true;
    case CmdNextPage:
      PageStudy(hwnd, 1);
      return true;
    case CmdPreviousPage:
      PageStudy(hwnd, -1);
      return true;
    case CmdTileStack:
    case CmdTileStackKey:
      ToggleStackMode();
      return true;
    case CmdScrollMode:
    case CmdScrollModeKey:
      NextScrollMode();
      return true;
    case CmdCrossReference:
      ToggleCrossReference();
      return true;
    case CmdGrayLevels256:
    case CmdGrayLevels128:
    case CmdGrayLevels64:
    case CmdGrayLevels32:
    case CmdGrayLevels16:
    case CmdGrayLevels8:
    case CmdGrayLevels4:
    case CmdGrayLevels2:
      ChooseGrayLevels(command);
      return true;
    case CmdInterpolation:
    case CmdInterpolationKey:
      ToggleInterpolation();
      return true;
    case CmdInterpolationOn:
      if (!gInterpolation) ToggleInterpolation();
      return true;
    case CmdInterpolationOff:
      if (gInterpolation) ToggleInterpolation();
      return true;
    case CmdAutoEnhance:
      ToggleAutoEnhance();
      return true;
    case CmdBrightPixelCleanup:
      CleanBrightPixels();
      return true;
    case CmdCopyToClipboard:
      CopyActiveImage(hwnd);
      return true;
    case CmdSystemInformation:
      ShowSystemInformation();
      return true;
    case CmdStudyInformation:
      ShowStudyInformation(gActiveStudy);
      return true;
    case CmdCursor1:
    case CmdCursor2:
      ToggleMeasureCursor(command);
      return true;
    case CmdCenteringCursor:
      ToggleCenteringCursor();
      return true;
    case CmdScout:
      ScoutSelectedImages(hwnd);
      return true;
    case CmdActivateScouting:
      ActivateScouting();
      return true;
    case CmdKplKey1:
    case CmdKplKey2:
    case CmdKplKey3:
    case CmdKplKey4:
    case CmdKplKey5:
    case CmdKplKey6:
    case CmdKplKey7:
    case CmdKplCtrlUp:
    case CmdKplCtrlDown:
      ForwardKplKey(command);
      return true;
  }
  return false;
}
