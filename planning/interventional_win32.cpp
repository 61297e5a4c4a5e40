// The interventional screen: a modeless dialog over the main window on which the
// user steers the plane the console images again and again; every plane request
// gets the current plane in the exam record, every received image is shown.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/image_update.h"
#include "display/portals.h"
#include "net/host_records.h"
#include "net/transfer_state.h"
#include "planning/interventional.h"
#include "planning/interventional_screen.h"
#include "planning/plane_swaps.h"
#include "process/image_copies.h"
#include "state/main_window.h"
#include "state/operating_mode.h"
#include "state/resource_ids.h"
#include "store/errors.h"
#include "store/exam_file.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

// Runs a modeless dialog that answers the console's plane requests and shows the images that come
// back; its state sits in gKpl and the exam record in sExam. KplDlgProc hands the messages out:
// OnInitDialog loads the exam and places the controls, OnQuery turns gKpl.plane into reply text,
// and OnStudyReceived clones, frames and paints an image. Commands, scroll bars, mouse and
// joystick change gKpl between those messages, so a change reaches the console with the next
// request. Closing has two stages: Cancel makes requests get a refusal while a timer runs, then
// IDOK leads to CloseScreen, which frees and resets everything.
KplScreenState gKpl;

// gReplyText points here from the moment the exam is read until CloseScreen; a null gReplyText is
// how OnQuery knows that no exam was read.
static uint8_t sReplyStore[kPlaneReplySize];
static ExamRecord sExam;
static const int kPortal = 56;
static const UINT_PTR kCloseTimer = 1;

int InterventionalScreenAvailable() { return 1; }

static void Shell(int request) {
  if (gKplShellHook) gKplShellHook(request);
}

// Gives null for an index past the slots, so callers need one null test for both a slot that does
// not exist and an empty one. Only the upper bound is checked; n must not be negative.
static StudyRecord* OpenStudy(int n) { return n < kDiskStudySlots ? gOpenStudies[n] : nullptr; }

// ---- Control table ----

static const int32_t kControlIds[kKplControls] = {
    1,    2,    1093, 1188, 1189, 1190, 1191, 1192, 1193, 1197, 1194, 1198, 1195, 1199, 1196, 1200, 1201, 1202,
    1203, 1204, 1205, 1206, 1207, 1208, 1214, 1215, 1216, 1217, 1209, 1210, 1211, 1212, 1213, 1218, 1219};

// Must run before anything moves or resizes the dialog, because the rectangles stored here are the
// template's and PlaceControls works from their differences. It also restores the ids that
// LoadExamButtonStructure changes. The order of kControlIds matters: 1207 (group box) is entry 22,
// 1208 (Pause) entry 23, the ten exam slots are entries 24 to 33.
static void InitControlTable(HWND dlg) {
  for (int i = 0; i < kKplControls; i++) {
    ScreenControlEntry& e = gKpl.controls[i];
    e.id = kControlIds[i];
    e.window = GetDlgItem(dlg, e.id);
    RECT r = {0, 0, 0, 0};
    if (e.window) GetWindowRect((HWND)e.window, &r);
    e.rect[0] = r.left, e.rect[1] = r.top, e.rect[2] = r.right, e.rect[3] = r.bottom;
    e.text[0] = 0;
  }
  gKpl.controlCount = kKplControls;
}

// dx and dy are the distances from the dialog's bottom right corner to the first control; the
// others keep their template offset from that one. The table's rectangles are not updated, so
// afterwards they no longer tell where the windows are.
static void PlaceControls(HWND dlg, int dx, int dy) {
  RECT d;
  GetWindowRect(dlg, &d);
  const ScreenControlEntry& first = gKpl.controls[0];
  for (int i = 0; i < gKpl.controlCount; i++) {
    const ScreenControlEntry& e = gKpl.controls[i];
    if (!e.window) continue;
    POINT p = {d.right - dx + (e.rect[0] - first.rect[0]), d.bottom - dy + (e.rect[1] - first.rect[1])};
    ScreenToClient(dlg, &p);
    SetWindowPos((HWND)e.window, nullptr, p.x, p.y, e.rect[2] - e.rect[0], e.rect[3] - e.rect[1],
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Finds the submenu by its exact caption, so it survives a change of position in the popup but not
// a change of text. Null when there is no popup or no such item.
static HMENU ExamsSubmenu() {
  HMENU popup = (HMENU)gInterventionalPopupMenu;
  if (!popup) return nullptr;
  for (int i = 0; i < GetMenuItemCount(popup); i++) {
    char text[32] = "";
    GetMenuStringA(popup, i, text, sizeof(text), MF_BYPOSITION);
    if (strcmp(text, "Exams") == 0) return GetSubMenu(popup, i);
  }
  return nullptr;
}

static void MoveSlot(HWND dlg, ScreenControlEntry& e, int x, int y, int w, int h) {
  POINT p = {x, y};
  ScreenToClient(dlg, &p);
  if (e.window) SetWindowPos((HWND)e.window, nullptr, p.x, p.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

static void LayOutExamSlots(HWND dlg, int w, int h);

// Fills the slots from the exam file's button names and, outside Screen mode, the popup's Exams
// submenu, so controlMode must be read first. Returns 0 when no name is "Pause"; the caller then
// marks the screen as closing, and requests get the refusal.
static int LoadExamButtonStructure(HWND dlg, const char* examPath) {
  int pauseIndex = -1;
  for (int i = 0; i < gKpl.controlCount; i++)
    if (gKpl.controls[i].id == 1208) pauseIndex = i;
  gKpl.firstSlot = pauseIndex + 1;
  // Clears the names of an earlier opening. One item stays because the first name is written over
  // it and only later ones are appended.
  if (HMENU exams = ExamsSubmenu())
    while (GetMenuItemCount(exams) > 1) DeleteMenu(exams, 1, MF_BYPOSITION);

  bool pause = false, firstName = true;
  int n = 0;
  for (; n < kKplExamSlots; n++) {
    char key[16], text[kIniTextSize] = "xxx";
    snprintf(key, sizeof(key), "Button%d", n);
    ReadIniString(examPath, "Interventional", key, "xxx", 0, text);
    // "xxx" is the default for a missing key, so the first gap ends the list: with Button0,
    // Button1 and Button3 in the file, n ends at 2 and Button3 is not read.
    if (strcmp(text, "xxx") == 0) break;
    ScreenControlEntry& slot = gKpl.controls[gKpl.firstSlot + n];
    snprintf(slot.text, sizeof(slot.text), "%.64s", text);
    if (strcmp(slot.text, "Pause") == 0) {
      // The slot takes over the fixed Pause button's id, so a click on that button finds this slot
      // in SelectExamButton and selects its index. The same id keeps LayOutExamSlots from showing
      // a second Pause button.
      slot.id = 1208;
      pause = true;
    } else if (gKpl.controlMode != 0) {
      if (HMENU exams = ExamsSubmenu()) {
        if (firstName)
          ModifyMenuA(exams, 0, MF_BYPOSITION | MF_STRING, (UINT_PTR)slot.id, slot.text);
        else
          AppendMenuA(exams, MF_STRING, (UINT_PTR)slot.id, slot.text);
      }
      firstName = false;
    }
  }
  gKpl.examCount = n;
  if (!pause) {
    ShowMessageBox(dlg, "Exam does not identify Pause button.\r\nTerminating ZMC command.\r\n", "Exam File Error.",
                   QMB_SYSTEMMODAL | QMB_OK);
    ReportError("LoadExamButtonStructure", "Exam does not identify Pause button.", ReportTrace);
    return 0;
  }

  const ScreenControlEntry& cancel = gKpl.controls[1];
  LayOutExamSlots(dlg, cancel.rect[2] - cancel.rect[0], cancel.rect[3] - cancel.rect[1]);
  return 1;
}

// The exam slots laid out in screen coordinates inside the "Exams" group box, w x h
// each; the others moved to the origin, hidden.
static void LayOutExamSlots(HWND dlg, int w, int h) {
  int n = gKpl.examCount;
  // Relies on the table order: the group box stands two entries before the first slot, with Pause
  // between them.
  const ScreenControlEntry& group = gKpl.controls[gKpl.firstSlot - 2];
  int aLeft = group.rect[0] + 3, aRight = group.rect[2] - 3, aTop = group.rect[1] + 17, aBottom = group.rect[3] - 3;
  ExamButtonLayout layout[kKplExamSlots];
  LayoutExamButtons(n, w, h, aLeft, aTop, aRight, aBottom, layout);
  for (int k = 0; k < kKplExamSlots; k++) {
    ScreenControlEntry& slot = gKpl.controls[gKpl.firstSlot + k];
    HWND button = (HWND)slot.window;
    // Pause is counted in n and so has a layout entry, but that entry goes unused.
    if (k < n && slot.id != 1208) {
      slot.rect[0] = layout[k].x, slot.rect[1] = layout[k].y, slot.rect[2] = layout[k].x + w,
      slot.rect[3] = layout[k].y + h;
      MoveSlot(dlg, slot, layout[k].x, layout[k].y, w, h);
      if (button) {
        SetWindowTextA(button, slot.text);
        EnableWindow(button, TRUE);
        ShowWindow(button, SW_SHOW);
      }
    } else {
      slot.rect[0] = 0, slot.rect[1] = 0, slot.rect[2] = w, slot.rect[3] = h;
      MoveSlot(dlg, slot, 0, 0, w, h);
    }
  }
}

// With the controls in place: three Cancel-sized buttons need more room than the
// dialog's "Exams" box has, so the box grows to the left over the free column right
// of the image square (never onto the image), and the buttons narrow only where
// even that is too little.
static void FitExamButtons(HWND dlg) {
  if (gKpl.examCount <= 0 || gKpl.firstSlot < 2) return;
  ScreenControlEntry& group = gKpl.controls[gKpl.firstSlot - 2];
  HWND box = (HWND)group.window;
  HWND cancel = GetDlgItem(dlg, IDCANCEL);
  if (!box || !cancel) return;
  RECT g, c, client;
  // Measured from the windows, since the table still holds the positions from before
  // PlaceControls.
  GetWindowRect(box, &g);
  GetWindowRect(cancel, &c);
  GetClientRect(dlg, &client);
  POINT origin = {0, 0};
  ClientToScreen(dlg, &origin);
  int w = c.right - c.left, h = c.bottom - c.top;
  int32_t r[4] = {g.left, g.top, g.right, g.bottom};
  // The image square is as wide as the client area is high, so its right edge is origin.x +
  // client.bottom. With the client at x 0 and 600 high, the box may grow left as far as 602.
  FitExamBox(gKpl.examCount, &w, &h, r, origin.x + client.bottom + 2);
  for (int i = 0; i < 4; i++) group.rect[i] = r[i];
  MoveSlot(dlg, group, r[0], r[1], r[2] - r[0], r[3] - r[1]);
  LayOutExamSlots(dlg, w, h);
}

// ---- Opening ----

static void SetEditNumber(HWND dlg, int id, int value) {
  char text[16];
  snprintf(text, sizeof(text), "%d", value);
  SetDlgItemTextA(dlg, id, text);
}

// ResetScreenState does not touch controlMode, so with text that names no mode the screen opens in
// the mode of the previous opening. The frame numbers go through atoi, which makes 0 of text that
// is not a number, and then through AutoFrameValue.
static void ReadSettings() {
  char text[kIniTextSize] = "";
  ReadIniString(gProgramIniPath, "Interventional", "Control", "", 0, text);
  int mode = ControlModeFromText(text);
  if (mode >= 0) gKpl.controlMode = mode;
  ReadIniString(gProgramIniPath, "Interventional", "AutoFrame1", "0", 0, text);
  gKpl.swaps.autoFrame1 = AutoFrameValue(atoi(text));
  ReadIniString(gProgramIniPath, "Interventional", "AutoFrame2", "0", 0, text);
  gKpl.swaps.autoFrame2 = AutoFrameValue(atoi(text));
}

// gKpl outlives the dialog, so whatever must not carry over from the last opening has to be set
// here or in OnInitDialog. openTick is the zero point of the elapsed seconds.
static void ResetScreenState() {
  gKpl.closing = gKpl.imageReady = gKpl.keepView = gKpl.recentre = 0;
  gKpl.interpolation = 1;
  gKpl.hvAxes = 1;
  gKpl.scoutPending = OperatingMode == ModeFrameSelection;
  ResetPlaneSwaps(&gKpl.swaps);
  gKpl.swaps.line = 0;
  gKpl.swaps.rotationAxis = 1;
  gKpl.swaps.orthoLetter = 'H';
  gKpl.dragState = 0;
  gKpl.frames = 0;
  gKpl.elapsed = 0;
  gKpl.openTick = GetTickCount();
  gKpl.vRot = gKpl.hRot = gKpl.upDown = gKpl.leftRight = gKpl.inOut = 0;
  gKpl.examIndex = 0;
  gKpl.examName[0] = 0;
  // The projections compare with the displayed image's own vectors: none yet.
  memset(&gKpl.plane, 0, sizeof(gKpl.plane));
  gKpl.lastMouse = -1;
}

static void InitScrollBars(HWND dlg) {
  static const int kRotations[2] = {1191, 1193};
  static const int kShifts[3] = {1194, 1195, 1196};
  for (int id : kRotations) {
    // Rotation bars run in degrees. The shift bars' 400 matches ShiftDragValue: an offset of half
    // the side, 300 of 600, times 800 gives 400.
    SetScrollRange(GetDlgItem(dlg, id), SB_CTL, -180, 180, FALSE);
    SetScrollPos(GetDlgItem(dlg, id), SB_CTL, 0, TRUE);
  }
  for (int id : kShifts) {
    SetScrollRange(GetDlgItem(dlg, id), SB_CTL, -400, 400, FALSE);
    SetScrollPos(GetDlgItem(dlg, id), SB_CTL, 0, TRUE);
  }
  static const int kEdits[5] = {1190, 1192, 1197, 1198, 1199};
  for (int id : kEdits) SetDlgItemTextA(dlg, id, "0");
}

static void InitPlaneLine(HWND dlg) {
  RECT c;
  GetClientRect(dlg, &c);
  // The image square starts at the left edge and has the client height as its side, so c.bottom
  // serves for x as well. A client of 1000 x 600 gives the centre 300, 300 and the other end at x
  // 150.
  double cx = (c.left + c.bottom) / 2, cy = (c.top + c.bottom) / 2;
  gKpl.line.x0 = cx, gKpl.line.y0 = cy;
  gKpl.line.x1 = (c.left + c.bottom) / 4, gKpl.line.y1 = cy;
  gKpl.crossX = cx, gKpl.crossY = cy;
  UpdateLineGeometry(&gKpl.line);
}

// The order matters: the window handle is published first, the exam is read before the plane and
// buttons that come from it, and the template geometry is taken before the dialog is resized.
static void OnInitDialog(HWND dlg) {
  gInterventionalWindow = dlg;
  ResetScreenState();
  char path[260];
  if (!GetExamPath(path, sizeof(path))) {
    // Posted, not called, so that the close runs after the dialog has been created and
    // OpenKplDialog has its handle.
    PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    return;
  }
  ReadExamFile(path, &sExam);
  gReplyText = sReplyStore;
  gReplyLength = 0;
  if (!CompareExamInfo(&sExam, OpenStudy(0))) {
    // Refused from now on: a request before the posted close gets no plane.
    gKpl.closing = 1;
    PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    return;
  }
  if (OpenStudy(0)) {
    SetPlaneFromExamRow(&sExam, &gKpl.plane);
    // OnQuery writes the steered plane into sExam, so Reset needs this separate copy to get back
    // to the opening plane.
    gKpl.openingRow = sExam.rows[0];
    gKpl.haveOpeningRow = 1;
  }
  ReadSettings();

  RECT d;
  GetWindowRect(dlg, &d);
  InitControlTable(dlg);
  if (!LoadExamButtonStructure(dlg, path)) gKpl.closing = 1;
  gKpl.examIndex = 0;
  snprintf(gKpl.examName, sizeof(gKpl.examName), "%s", gKpl.controls[gKpl.firstSlot].text);
  // d was taken before the resize below, so these distances belong to the template and keep the
  // controls at the same distance from the corner of the larger window.
  int dx = d.right - gKpl.controls[0].rect[0], dy = d.bottom - gKpl.controls[0].rect[1];

  RECT m = {0, 0, 800, 600};
  if (gMainWindow) GetWindowRect((HWND)gMainWindow, &m);
  SetWindowPos(dlg, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_SHOWWINDOW);
  InitScrollBars(dlg);
  SetTransferEvent(InterventionalOpenEvent);
  // Without Screen control the controls go out of sight to the upper left: with the dialog's right
  // edge at 1024 the first one lands at x -976.
  if (gKpl.controlMode != 0) dx = dy = 2000;
  gKpl.dx = dx, gKpl.dy = dy;
  PlaceControls(dlg, dx, dy);
  if (gKpl.controlMode == 0) FitExamButtons(dlg);
  // OnStudyReceived frees the displayed image before storing a new one, so the record must be
  // empty before the first image arrives.
  memset(&gKpl.displayed, 0, sizeof(gKpl.displayed));
  InitPlaneLine(dlg);
  if (gKpl.controlMode == 2) StartJoystick(dlg);
  Shell(KplShellKeysKpl);
}

// ---- Closing ----

static void CloseScreen(HWND dlg) {
  if (gKpl.interpRecord) {
    // The portal showed the copy; it must not keep pointing at freed memory.
    if (gPortalTable[kPortal].image == gKpl.interpRecord) gPortalTable[kPortal].image = nullptr;
    FreePortalImageCopy(gKpl.interpRecord);
    free(gKpl.interpRecord);
    gKpl.interpRecord = nullptr;
  }
  // From here on OnQuery finds no buffer and answers with length 0.
  gReplyText = nullptr;
  gReplyLength = 0;
  FreeClonedImage(&gKpl.displayed);
  memset(&gKpl.displayed, 0, sizeof(gKpl.displayed));
  if (gKpl.controlMode == 2) StopJoystick();
  KillTimer(dlg, kCloseTimer);
  if (gKpl.closingNotice) DestroyWindow((HWND)gKpl.closingNotice);
  gKpl.closingNotice = nullptr;
  if (gKpl.captured) ReleaseCapture();
  ClipCursor(nullptr);
  // gInterventionalWindow is cleared only after the window is gone; while it is set, OpenKplDialog
  // returns the old handle and opens nothing.
  DestroyWindow(dlg);
  gInterventionalWindow = nullptr;
  Shell(KplShellClosed);
  if (gMainWindow) SendMessageA((HWND)gMainWindow, WM_COMMAND, 4278, 0);
  ResetTransferEvent(InterventionalOpenEvent);
  Shell(KplShellKeysMain);
}

// Handles no button or close message, so the notice stays up until CloseScreen destroys it.
static INT_PTR CALLBACK ClosingDlgProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

static void Cancel(HWND dlg) {
  // Both are tested because closing is also set when the exam is refused or has no Pause; there
  // Cancel must still bring up the notice and start the timer.
  if (gKpl.closing && gKpl.closingNotice) return;  // one notice, one timer
  gKpl.closing = 1;
  HWND notice = CreateDialogParamA((HINSTANCE)gInstance, MAKEINTRESOURCEA(IDD_KPL_CLOSING), dlg, ClosingDlgProc, 0);
  if (notice) {
    RECT c, n;
    GetClientRect(dlg, &c);
    // Passing the rectangle as two points moves both corners to screen coordinates, which
    // SetWindowPos needs for the notice.
    MapWindowPoints(dlg, nullptr, (POINT*)&c, 2);
    GetWindowRect(notice, &n);
    int w = n.right - n.left, h = n.bottom - n.top;
    SetWindowPos(notice, HWND_TOP, (c.left + c.right - w) / 2, (c.top + c.bottom - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  gKpl.closingNotice = notice;
  // Started even when the notice could not be created, as the timer is what closes the screen. A
  // repeated Cancel then restarts this same timer id and adds no second one.
  SetTimer(dlg, kCloseTimer, gKplCloseDelayMs, nullptr);
  Shell(KplShellKeysMain);
}

// ---- Plane requests and received images ----

static void OnQuery() {
  // The event is raised last on each path, when text and length are complete.
  if (!gReplyText) {
    // No exam was read: nothing to answer but the refusal, which closes the screen.
    gReplyLength = 0;
    SetTransferEvent(ReplyReadyEvent);
    return;
  }
  if (gKpl.closing) {
    // The last argument, 1, asks for the refusal; the exam index plays no part in the choice, so 0
    // is passed.
    gReplyLength = BuildPlaneReply(gReplyText, kPlaneReplySize, &sExam, 0, 1);
    SetTransferEvent(ReplyReadyEvent);
    return;
  }
  // Stepped before the plane is written, so this very reply carries the swapped plane.
  if (gKpl.swaps.autoSwap) AutoSwapStep(&gKpl.swaps, &gKpl.plane);
  // Until an image has been received and both studies are open, the rows go out as they were read
  // from the exam file.
  if (gKpl.imageReady && OpenStudy(0) && OpenStudy(1)) WritePlaneToExamRow(&gKpl.plane, &sExam);
  gReplyLength = BuildPlaneReply(gReplyText, kPlaneReplySize, &sExam, gKpl.examIndex, 0);
  SetTransferEvent(ReplyReadyEvent);
}

// Returns 0 for an empty or reversed portal; OnStudyReceived then skips interpolation and the zoom
// calculation.
static int PortalSide() {
  const PortalRecord& p = gPortalTable[kPortal];
  return p.right - p.left > 0 ? p.right - p.left : 0;
}

// StudyDoneEvent is set on every path, also when the image is dropped, and only after the last use
// of the received study. What stays on screen is a clone, so it does not depend on that study.
static void OnStudyReceived(HWND dlg) {
  StudyRecord* second = OpenStudy(1);
  if (gKpl.closing || !second || !second->images || second->imageCount < 1) {
    SetTransferEvent(StudyDoneEvent);
    return;
  }
  ImageRecord* received = &second->images[0];
  const ImageRecord* source = received;
  if (gKpl.interpolation && PortalSide() > 0) {
    // The record itself is allocated once and reused; only its contents are freed before each new
    // interpolation. If allocation or interpolation fails, source stays the received image.
    if (gKpl.interpRecord)
      FreePortalImageCopy(gKpl.interpRecord);
    else
      gKpl.interpRecord = (ImageRecord*)calloc(1, sizeof(ImageRecord));
    if (gKpl.interpRecord && InterpolatePortalImage(received, gKpl.interpRecord, kPortal) && received->imageChunk &&
        received->dibHeader) {
      // The copy gets its own chunk because its scale differs, and the received image's chunk must
      // keep the original value.
      memcpy(&gKpl.interpChunk, received->imageChunk, sizeof(ImageChunk));
      gKpl.interpRecord->imageChunk = &gKpl.interpChunk;
      int rows = received->dibHeader->header.height;
      // A DIB stored top-down has a negative height.
      if (rows < 0) rows = -rows;
      // Enlarging raises the pixels per millimetre by the same factor: 256 rows shown on a side of
      // 600 turn 1.0 into about 2.34.
      if (rows > 0) gKpl.interpChunk.pixelsPerMm = (float)((double)PortalSide() / rows * received->imageChunk->pixelsPerMm);
      source = gKpl.interpRecord;
    }
  }
  FreeClonedImage(&gKpl.displayed);
  ImageRecord copy = *source;
  if (!CloneImage(&copy, source)) {
    // The old image is already freed, so the record is emptied; otherwise the next image or
    // CloseScreen would free it again.
    memset(&gKpl.displayed, 0, sizeof(gKpl.displayed));
    SetTransferEvent(StudyDoneEvent);
    return;
  }
  gKpl.displayed = copy;
  int columns = copy.dibHeader->header.width, rows = abs((int)copy.dibHeader->header.height);
  // keepView is 0 for the first image and after a change of exam or interpolation: the image then
  // brings its own level, width and view. Later images keep what the user has set.
  if (!gKpl.keepView) {
    gKpl.level = source->windowLevel;
    gKpl.width = source->windowWidth;
    gKpl.view[0] = source->sourceX, gKpl.view[1] = source->sourceY;
    gKpl.view[2] = source->sourceWidth, gKpl.view[3] = source->sourceHeight;
    gKpl.keptColumns = columns, gKpl.keptRows = rows;
    gKpl.keepView = 1;
  }
  gKpl.imageReady = 1;
  EnableWindow(GetDlgItem(dlg, 1093), TRUE);
  EnableWindow(GetDlgItem(dlg, 1189), TRUE);
  // Needs the previous image's size to work out the view's offset from the centre, so keptColumns
  // and keptRows are updated only further down.
  PlaceViewOnImage(gKpl.view, columns, rows, gKpl.keptColumns, gKpl.keptRows, &gKpl.recentre);
  gKpl.displayed.sourceX = gKpl.view[0], gKpl.displayed.sourceY = gKpl.view[1];
  gKpl.displayed.sourceWidth = gKpl.view[2], gKpl.displayed.sourceHeight = gKpl.view[3];
  if (PortalSide() > 0) gKpl.displayed.zoom = ComputeDisplayScale(&gKpl.displayed, PortalSide());
  gKpl.keptColumns = columns, gKpl.keptRows = rows;
  gKpl.frames++;
  // The unsigned difference stays right when the tick count wraps. 12600 ms gives 13 seconds.
  gKpl.elapsed = RoundToInt((GetTickCount() - gKpl.openTick) / 1000.0);
  PaintKplScreen(dlg);
  SetTransferEvent(StudyDoneEvent);
}

// ---- Commands ----

static void SetButtonText(HWND dlg, int id, const char* text) { SetDlgItemTextA(dlg, id, text); }

// Collects the line, portal, view and scale as they are now, for the swap calculations.
// pixelsPerMm is 0 while no image with a chunk is shown.
static SwapFrame CurrentFrame() {
  SwapFrame f;
  memset(&f, 0, sizeof(f));
  f.x0 = gKpl.line.x0, f.y0 = gKpl.line.y0, f.x1 = gKpl.line.x1, f.y1 = gKpl.line.y1;
  const PortalRecord& p = gPortalTable[kPortal];
  f.portalWidth = p.right - p.left;
  f.portalHeight = p.bottom - p.top;
  f.visibleLeft = gKpl.view[0], f.visibleTop = gKpl.view[1];
  f.visibleWidth = gKpl.view[2], f.visibleHeight = gKpl.view[3];
  f.columns = gKpl.keptColumns;
  f.pixelsPerMm = gKpl.displayed.imageChunk ? gKpl.displayed.imageChunk->pixelsPerMm : 0;
  return f;
}

// Swap commands refused while the popup last left their item grey.
static bool ItemGrayed(int id) {
  HMENU popup = (HMENU)gInterventionalPopupMenu;
  if (!popup) return false;
  UINT state = GetMenuState(popup, (UINT)id, MF_BYCOMMAND);
  // GetMenuState returns -1 for an id that is not in the menu. That has all bits set and would
  // look greyed, so it is ruled out first and the command is allowed.
  return state != (UINT)-1 && (state & (MF_GRAYED | MF_DISABLED));
}

// Puts back the opening plane and clears controls and swap marks. Without an opening row the plane
// stays as it is. The view, level and width are not touched.
static void Reset(HWND dlg) {
  if (gKpl.haveOpeningRow) {
    sExam.rows[0] = gKpl.openingRow;
    SetPlaneFromExamRow(&sExam, &gKpl.plane);
  }
  static const int kBars[5] = {1191, 1193, 1194, 1195, 1196};
  for (int id : kBars) SetScrollPos(GetDlgItem(dlg, id), SB_CTL, 0, TRUE);
  static const int kEdits[5] = {1190, 1192, 1197, 1198, 1199};
  for (int id : kEdits) SetDlgItemTextA(dlg, id, "0");
  gKpl.vRot = gKpl.hRot = gKpl.upDown = gKpl.leftRight = gKpl.inOut = 0;
  gKpl.swaps.red = gKpl.swaps.green = gKpl.swaps.blue = gKpl.swaps.purple = 0;
}

static void CursorToPortalCentre(HWND dlg) {
  const PortalRecord& p = gPortalTable[kPortal];
  // The portal rectangle is in client coordinates while SetCursorPos takes screen coordinates.
  POINT c = {(p.left + p.right) / 2, (p.top + p.bottom) / 2};
  ClientToScreen(dlg, &c);
  SetCursorPos(c.x, c.y);
}

// The flag tells CloseScreen that there may be a capture to release.
static void Capture(HWND dlg) {
  SetCapture(dlg);
  gKpl.captured = 1;
}

// The slot's index becomes the exam index of the next reply. keepView is cleared so that the new
// exam's first image sets its own view and windowing.
static bool SelectExamButton(int id) {
  for (int k = 0; k < kKplExamSlots; k++) {
    const ScreenControlEntry& slot = gKpl.controls[gKpl.firstSlot + k];
    if (slot.id == id) {
      gKpl.keepView = 0;
      gKpl.examIndex = k;
      snprintf(gKpl.examName, sizeof(gKpl.examName), "%s", slot.text);
      return true;
    }
  }
  return false;
}

static void RunSwap(HWND dlg, int command) {
  if (ItemGrayed(command)) return;
  // Frame and line state are taken before RunSwapCommand works on the swaps, since the code after
  // it needs to know how things stood before.
  SwapFrame frame = CurrentFrame();
  bool wasLine = gKpl.swaps.line != 0;
  if (command == SwapRedCmd && !gKpl.swaps.red) {
    const PortalRecord& p = gPortalTable[kPortal];
    // Only when red is not yet set: repeating the command leaves the cross where it was.
    gKpl.crossX = (p.left + p.right) / 2.0, gKpl.crossY = (p.top + p.bottom) / 2.0;
  }
  if (!RunSwapCommand(&gKpl.swaps, &gKpl.plane, command, &frame)) return;
  if (command == SwapRedCmd || command == SwapGreenCmd) {
    // Left and top are saved for SwapRestoreOrigCmd, then the view is centred: 256 columns with a
    // view 128 wide give 64, used for both left and top. The saved offsets come back only if the
    // line was off before the restore.
    gKpl.viewBackup[0] = gKpl.view[0], gKpl.viewBackup[1] = gKpl.view[1];
    int v = RoundToInt((gKpl.keptColumns - gKpl.view[2]) * 0.5);
    gKpl.view[0] = gKpl.view[1] = v;
  } else if (command == SwapRestoreOrigCmd && !wasLine) {
    gKpl.view[0] = gKpl.viewBackup[0], gKpl.view[1] = gKpl.viewBackup[1];
  }
  (void)dlg;
}

static void OnCommand(HWND dlg, int id) {
  // Comes before the switch so that the exam slots, whose ids are looked up in the table, need no
  // cases. Pause (1208) is caught here too.
  if (SelectExamButton(id)) return;
  switch (id) {
    case IDOK: CloseScreen(dlg); return;
    case IDCANCEL: Cancel(dlg); return;
    case 1188:
      gKpl.interpolation = !gKpl.interpolation;
      SetButtonText(dlg, 1188, gKpl.interpolation ? "Interpolation ON" : "Interpolation OFF");
      // Switching interpolation can change the size of the displayed image, so the next one starts
      // from its own view.
      gKpl.keepView = 0;
      return;
    case 1093: {
      Capture(dlg);
      // The cursor is put where its distance from 25, 25 stands for the present level (x) and
      // width (y). With level 400 and a scale of 4, x is 125; the 0.5 rounds.
      POINT p = {(LONG)(25 + gKpl.level / gScreenScaleX + 0.5), (LONG)(25 + gKpl.width / gScreenScaleY + 0.5)};
      ClientToScreen(dlg, &p);
      SetCursorPos(p.x, p.y);
      gKpl.dragState = 1;
      return;
    }
    case 1189: BeginKplZoom(dlg); return;
    case 1206: Reset(dlg); return;
    case 1219:
      gKpl.swaps.line = !gKpl.swaps.line;
      SetButtonText(dlg, 1219, gKpl.swaps.line ? "Line ON" : "Line OFF");
      PaintKplScreen(dlg);
      return;
    case 4012: gKpl.dragState = 7; BeginShiftDrag(dlg, 7); return;
    case 4013: gKpl.dragState = 8; BeginShiftDrag(dlg, 8); return;
    case 4014: Capture(dlg); CursorToPortalCentre(dlg); gKpl.dragState = 9; return;
    case 4018: Capture(dlg); CursorToPortalCentre(dlg); gKpl.dragState = 10; return;
    case 4019: Capture(dlg); gKpl.dragState = 14; return;
    case 4020: Capture(dlg); gKpl.dragState = 15; return;
    case 4015:
      gKpl.previousCursor = SetCursor(LoadCursor(nullptr, IDC_CROSS));
      gKpl.dragState = 12;
      BeginShiftDrag(dlg, 12);
      return;
    case 4016: gKpl.dragState = 13; BeginShiftDrag(dlg, 13); return;
    case 4024:
    case 4025:
      Capture(dlg);
      CursorToPortalCentre(dlg);
      gKpl.swaps.rotationAxis = id == 4024 ? 1 : 2;
      // Which drag mode turns the chosen axis depends on the present plane, so it is looked up at
      // each command.
      gKpl.dragState = RotationModeForAxis(&gKpl.plane, gKpl.swaps.rotationAxis);
      return;
    case 4026:
    case 4027:
      Capture(dlg);
      gKpl.swaps.rotationAxis = id == 4026 ? 1 : 2;
      // Modes 14 and 15 stand in for 9 and 10 here, and the cursor is not moved to the centre.
      gKpl.dragState = RotationModeForAxis(&gKpl.plane, gKpl.swaps.rotationAxis) == 9 ? 14 : 15;
      return;
    case SwapRestoreOrigCmd:
    case SwapRedCmd:
    case SwapGreenCmd:
    case SwapBlueCmd:
    case SwapPurpleCmd:
    case SwapRestoreGreenCmd:
    case AutoSwapCmd:
      RunSwap(dlg, id);
      return;
    case SwapPeAxisCmd: SwapPhaseEncodeAxis(&gKpl.plane); return;
    case 4031:
      gKpl.hvAxes = !gKpl.hvAxes;
      PaintKplScreen(dlg);
      return;
    case 4045: RunAutoSwapSetup(dlg); return;
    case 4349:
    case 4350:
      ApplyPlaneControl(PlaneControlInOut, id == 4349 ? 1 : -1, &gKpl.plane);
      gKpl.inOut = 0;
      PaintKplScreen(dlg);
      return;
    default: return;
  }
}

// ---- The dialog ----

// The screen is black: before the first image all of it (what the dialog's
// template showed where the controls first were goes with it), afterwards all but
// the image square, which every paint covers itself without an erase.
static void EraseKplBackground(HWND dlg, HDC dc) {
  RECT c;
  GetClientRect(dlg, &c);
  HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
  if (!gKpl.imageReady) {
    FillRect(dc, &c, black);
    return;
  }
  // With a client of 1000 x 600 this is the strip from x 600 to 1000.
  RECT right = {c.bottom, c.top, c.right, c.bottom};
  FillRect(dc, &right, black);
}

// The labels and the group box caption white on the black screen; edits and the
// other controls keep their colours.
static INT_PTR KplLabelColours(HWND control, HDC dc) {
  char name[16] = "";
  GetClassNameA(control, name, sizeof(name));
  // Read-only and disabled edits also send WM_CTLCOLORSTATIC, so the class name decides. FALSE
  // leaves the default colours.
  if (lstrcmpiA(name, "Static") != 0 && lstrcmpiA(name, "Button") != 0) return FALSE;
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkColor(dc, RGB(0, 0, 0));
  return (INT_PTR)GetStockObject(BLACK_BRUSH);
}

// TRUE only says that a message was handled; the value a sender gets back has to be stored in
// DWLP_MSGRESULT. WM_CTLCOLORSTATIC is an exception, where the returned brush itself is the
// answer.
static INT_PTR CALLBACK KplDlgProc(HWND dlg, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: OnInitDialog(dlg); return TRUE;
    case WM_INTERV_QUERY: OnQuery(); SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 1); return TRUE;
    case WM_INTERV_STUDY_RECEIVED:
      OnStudyReceived(dlg);
      SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_INTERV_JOYSTICK:
      RunJoystickSamples(dlg);
      SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_COMMAND: OnCommand(dlg, LOWORD(wp)); return TRUE;
    case WM_TIMER:
      if (wp == kCloseTimer) {
        KillTimer(dlg, kCloseTimer);
        // Posted because CloseScreen destroys the dialog, and the joystick call below still uses
        // it.
        PostMessageA(dlg, WM_COMMAND, IDOK, 0);
      }
      RunJoystickSamples(dlg);
      return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The cast keeps the thumb's sign, as the bars have negative ranges: without it -90 would
      // arrive as 65446.
      OnKplScroll(dlg, (HWND)lp, LOWORD(wp), (int16_t)HIWORD(wp));
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The BeginPaint and EndPaint pair only validates the window, without which WM_PAINT would
      // keep coming. The painting follows outside it and so is not clipped to the update region.
      BeginPaint(dlg, &ps);
      EndPaint(dlg, &ps);
      gKplInPaint = 1;
      PaintKplScreen(dlg);
      gKplInPaint = 0;
      return TRUE;
    }
    case WM_MOVE: PaintKplScreen(dlg); return FALSE;
    case WM_ERASEBKGND: EraseKplBackground(dlg, (HDC)wp); return TRUE;
    case WM_CTLCOLORSTATIC: return KplLabelColours((HWND)lp, (HDC)wp);
    // Mouse coordinates are signed: with the mouse captured they can lie left of or above the
    // window.
    case WM_LBUTTONDOWN: OnKplLeftDown(dlg, (int16_t)LOWORD(lp), (int16_t)HIWORD(lp)); return TRUE;
    case WM_LBUTTONUP: OnKplLeftUp(dlg); return TRUE;
    case WM_RBUTTONDOWN: OnKplRightDown(dlg); return TRUE;
    case WM_MBUTTONDOWN: OnKplMiddleDown(dlg, (int16_t)LOWORD(lp), (int16_t)HIWORD(lp)); return TRUE;
    case WM_MOUSEMOVE: OnKplMouseMove(dlg, (int)wp, (int16_t)LOWORD(lp), (int16_t)HIWORD(lp)); return TRUE;
    case WM_CLOSE: Cancel(dlg); return TRUE;
    default: return FALSE;
  }
}

// Allows one screen at a time: a second call returns the open one. OnInitDialog sets
// gInterventionalWindow during creation. On failure the event, the handle and the shell are put
// back to the closed state.
WindowHandle OpenKplDialog(WindowHandle owner) {
  if (gInterventionalWindow) return gInterventionalWindow;
  Shell(KplShellOpening);
  HWND dlg = CreateDialogParamA((HINSTANCE)gInstance, MAKEINTRESOURCEA(IDD_KPL_SCREEN), (HWND)owner, KplDlgProc, 0);
  if (!dlg) {
    ResetTransferEvent(InterventionalOpenEvent);
    gInterventionalWindow = nullptr;
    ReportError("OpenKplDialog", "The interventional screen could not be created.", ReportTrace);
    Shell(KplShellClosed);
    return nullptr;
  }
  return gInterventionalWindow;
}
