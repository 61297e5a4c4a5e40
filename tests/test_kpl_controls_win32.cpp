// The interventional screen opened in this process over a real main window: the
// closing timer after Cancel, the middle button's popup (its grey and check states
// as the screen leaves them, then the command the popup would send) and the Auto
// Swap Setup dialog driven from a second thread.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "net/host_records.h"
#include "link/net_server.h"
#include "link/server_ui.h"
#include "net/transfer_state.h"
#include "planning/interventional.h"
#include "planning/interventional_screen.h"
#include "planning/plane_swaps.h"
#include "shell/kpl_wiring_win32.h"
#include "store/ini.h"
#include "tests/support/kpl_exam_fixture.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

const char kScreenCaption[] = "Quarvel Planovar (KPL) System - For Investigational Use Only";

// The managed items of the popup and the three that are never greyed.
const int kItems[] = {4024, 4026, 4025, 4027, 4015, 4016, 4028, 4029, 4032, 4033, 4023, 4034,
                      4043, 1188, 1219, 4031, 4045, 1189, 1093, 4030, 1208, 1206};

struct PopupSeen {
  int calls = 0;
  POINT at = {0, 0};
  HWND owner = nullptr;
  UINT states[sizeof(kItems) / sizeof(kItems[0])] = {};
  bool Enabled(int id) const { return !(State(id) & (MF_GRAYED | MF_DISABLED)); }
  bool Checked(int id) const { return (State(id) & MF_CHECKED) != 0; }
  UINT State(int id) const {
    for (size_t i = 0; i < sizeof(kItems) / sizeof(kItems[0]); i++)
      if (kItems[i] == id) return states[i];
    return (UINT)-1;
  }
};
PopupSeen gPopup;

void RecordPopup(void* menu, int x, int y, WindowHandle owner) {
  gPopup.calls++;
  gPopup.at = {x, y};
  gPopup.owner = (HWND)owner;
  for (size_t i = 0; i < sizeof(kItems) / sizeof(kItems[0]); i++)
    gPopup.states[i] = GetMenuState((HMENU)menu, (UINT)kItems[i], MF_BYCOMMAND);
}

void Pump(int ms) {
  DWORD end = GetTickCount() + (DWORD)ms;
  do {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    Sleep(5);
  } while ((int)(end - GetTickCount()) > 0);
}

struct CaptionCount {
  const char* caption;
  int n;
};

BOOL CALLBACK CountCaption(HWND w, LPARAM lp) {
  CaptionCount* c = (CaptionCount*)lp;
  char text[128] = "";
  GetWindowTextA(w, text, sizeof(text));
  if (IsWindowVisible(w) && strcmp(text, c->caption) == 0) c->n++;
  return TRUE;
}

// Visible top-level windows of this thread with that caption.
int CountTopWindows(const char* caption) {
  CaptionCount count = {caption, 0};
  EnumThreadWindows(GetCurrentThreadId(), CountCaption, (LPARAM)&count);
  return count.n;
}

class KplControls : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    examPath_ = dir_.WriteText("kpl.exam", KplExamText());
    // The screen reads its exam from a maker ini of the test's own.
    makerIni_ = dir_.WriteText("Quarvel.ini", "[FilePaths]\r\nScanFile=" + examPath_ + "\r\n");
    gKplMakerIni = makerIni_.c_str();
    WriteIniString(gProgramIniPath, "Interventional", "Control", "MiddleButton");
    // The exam's accession is the study number; the RIS text is another.
    study_->scanChunk->studyNumber = 4321;
    snprintf(study_->scanChunk->accession, sizeof(study_->scanChunk->accession), "ACC-0001");
    gOpenStudies[0] = study_;
    if (!TransferEventHandle(InterventionalOpenEvent)) CreateTransferEvents();
    InstallKplHooks();
    gPopup = PopupSeen();
    gKplPopupTracker = RecordPopup;
  }
  void TearDown() override {
    if (gInterventionalWindow) SendMessageA((HWND)gInterventionalWindow, WM_COMMAND, IDOK, 0);
    gKplPopupTracker = nullptr;
    gKplMakerIni = gMakerIniName;
    gKplCloseDelayMs = 20000;
    gKplShellHook = nullptr;
    gInterventionalPopupMenu = nullptr;
    MainWindowTest::TearDown();
  }
  HWND Open() {
    HWND screen = (HWND)OpenKplDialog(window_);
    Pump(50);
    return screen && IsWindow(screen) ? screen : nullptr;
  }
  void Send(HWND screen, int command) { SendMessageA(screen, WM_COMMAND, MAKEWPARAM(command, 0), 0); }
  void MiddleClick(HWND screen, int x, int y) {
    SendMessageA(screen, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(x, y));
  }

  std::string examPath_, makerIni_;
  MessageBoxRecorder boxes_;
};

}  // namespace

// Cancel: one notice and one timer however often it is pressed; the plane requests
// meanwhile are refused; another timer number closes nothing; the closing timer
// (20 s in the program, shortened here) closes the screen and the notice.
TEST_F(KplControls, CancelTimerClosesTheScreen) {
  EXPECT_EQ(gKplCloseDelayMs, 20000u);
  gKplCloseDelayMs = 300;
  HWND screen = Open();
  ASSERT_NE(screen, nullptr);
  char caption[128] = "";
  GetWindowTextA(screen, caption, sizeof(caption));
  EXPECT_STREQ(caption, kScreenCaption);
  EXPECT_EQ(WaitForSingleObject(TransferEventHandle(InterventionalOpenEvent), 0), WAIT_OBJECT_0);
  EXPECT_EQ(gKpl.closing, 0);

  Send(screen, IDCANCEL);
  Send(screen, IDCANCEL);
  EXPECT_EQ(gKpl.closing, 1);
  EXPECT_EQ(CountTopWindows("Closing KPL"), 1);
  SendMessageA(screen, WM_INTERV_QUERY, 0, 0);
  ASSERT_NE(gReplyText, nullptr);
  EXPECT_EQ(memcmp(gReplyText, "NAK", 3), 0);
  EXPECT_EQ(gReplyLength, kAckNakSize);

  SendMessageA(screen, WM_TIMER, 7, 0);
  Pump(20);
  EXPECT_TRUE(IsWindow(screen));

  DWORD start = GetTickCount();
  while (IsWindow(screen) && GetTickCount() - start < 5000) Pump(20);
  EXPECT_FALSE(IsWindow(screen));
  EXPECT_GE(GetTickCount() - start, 200u);
  EXPECT_EQ(gInterventionalWindow, nullptr);
  EXPECT_EQ(CountTopWindows("Closing KPL"), 0);
  EXPECT_EQ(WaitForSingleObject(TransferEventHandle(InterventionalOpenEvent), 0), (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

// After Cancel the console's next request is refused and the server closes the
// screen from its own thread while it is still busy with that request: the
// screen's "close all studies" must not be dropped as a command that frees studies
// under a transfer (there is none: the refusal has gone out).
TEST_F(KplControls, TheServersCloseAfterCancelClosesTheStudies) {
  HWND screen = Open();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(StudyOpen());
  Send(screen, IDCANCEL);
  std::atomic<bool> done{false};
  std::thread server([&done] {
    ServerBusy = 1;
    ServerCloseInterventional();
    ServerBusy = 0;
    done = true;
  });
  DWORD start = GetTickCount();
  while (!done && GetTickCount() - start < 10000) Pump(10);
  server.join();
  EXPECT_FALSE(IsWindow(screen));
  EXPECT_EQ(gInterventionalWindow, nullptr);
  EXPECT_FALSE(StudyOpen());
  EXPECT_EQ(gActiveStudy, nullptr);
}

// The exam buttons on the dialog itself, with its controls in place (Screen mode):
// every shown button lies inside the "Exams" group box, no two overlap, and the
// box stays inside the column right of the image square.
TEST_F(KplControls, ExamButtonsInsideTheirBoxOnTheDialog) {
  WriteIniString(gProgramIniPath, "Interventional", "Control", "Screen");
  const char* const extra[] = {
      "",                                                  // Scan A, Pause, Scan B
      "Button3=Scan C\r\nButton4=Scan D\r\n",              // five: a second row of two
      "Button3=Scan C\r\nButton4=Scan D\r\nButton5=Scan E\r\nButton6=Scan F\r\n"
      "Button7=Scan G\r\nButton8=Scan H\r\nButton9=Scan I\r\n",  // ten: four rows
  };
  for (const char* more : extra) {
    SCOPED_TRACE(more);
    dir_.WriteText("kpl.exam", KplExamText() + more);
    HWND screen = Open();
    ASSERT_NE(screen, nullptr);
    RECT client, box;
    GetClientRect(screen, &client);
    MapWindowPoints(screen, nullptr, (POINT*)&client, 2);
    ASSERT_TRUE(GetWindowRect(GetDlgItem(screen, 1207), &box));
    int squareRight = client.left + (client.bottom - client.top);
    EXPECT_GE(box.left, squareRight);
    EXPECT_LE(box.right, client.right);
    RECT cancel;
    GetWindowRect(GetDlgItem(screen, IDCANCEL), &cancel);
    std::vector<RECT> shown;
    for (int id : {1214, 1215, 1216, 1217, 1209, 1210, 1211, 1212, 1213, 1218}) {
      HWND b = GetDlgItem(screen, id);
      if (!b || !IsWindowVisible(b)) continue;
      RECT r;
      GetWindowRect(b, &r);
      EXPECT_GE(r.left, box.left) << id;
      EXPECT_LE(r.right, box.right) << id;
      EXPECT_GE(r.top, box.top) << id;
      EXPECT_LE(r.bottom, box.bottom) << id;
      // Cancel's size where the column has room for it: the width for three in a
      // row, the height for up to three rows (ten names need four).
      EXPECT_GE(r.right - r.left, (cancel.right - cancel.left) * 3 / 4) << id;
      EXPECT_LE(r.right - r.left, cancel.right - cancel.left) << id;
      if (strlen(more) < 40) EXPECT_EQ(r.bottom - r.top, cancel.bottom - cancel.top) << id;
      for (const RECT& o : shown) {
        RECT common;
        EXPECT_FALSE(IntersectRect(&common, &r, &o)) << id;
      }
      shown.push_back(r);
    }
    int names = 3 + (int)(std::count(more, more + strlen(more), '='));
    EXPECT_EQ((int)shown.size(), names - 1);  // Pause is not shown
    // Closing closes every study: the next exam opens on a new one.
    Send(screen, IDOK);
    Pump(50);
    ASSERT_FALSE(IsWindow(screen));
    study_ = MakeMemoryStudy(64, 64, 13, 2, Pixel);
    ASSERT_NE(study_, nullptr);
    study_->scanChunk->studyNumber = 4321;
    gOpenStudies[0] = study_;
    gActiveStudy = SetCurrentStudy(study_->slotIndex);
  }
}

namespace {
// Pixels of the window's client rectangle r that are black, and those that are
// white.
void CountBlackWhite(HWND window, const RECT& r, int* black, int* white) {
  HDC dc = GetDC(window);
  *black = *white = 0;
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++) {
      COLORREF c = GetPixel(dc, x, y);
      *black += c == RGB(0, 0, 0);
      *white += c == RGB(255, 255, 255);
    }
  ReleaseDC(window, dc);
}
RECT ClientRectOf(HWND screen, int id) {
  RECT r = {0, 0, 0, 0};
  GetWindowRect(GetDlgItem(screen, id), &r);
  MapWindowPoints(nullptr, screen, (POINT*)&r, 2);
  return r;
}
int16_t Zero(int32_t, int32_t, int32_t) { return 0; }
}  // namespace

// Screen mode before the first image: the screen is black where the controls stood
// in the dialog's template (nothing of them is left there), and the labels beside
// the bars are white on that black, not in boxes of their own colour.
TEST_F(KplControls, BlackScreenAndLabelsBeforeTheFirstImage) {
  WriteIniString(gProgramIniPath, "Interventional", "Control", "Screen");
  HWND screen = Open();
  ASSERT_NE(screen, nullptr);
  Pump(300);
  RECT c;
  GetClientRect(screen, &c);
  // The image square, left of the controls' column.
  RECT square = {0, 0, c.bottom, c.bottom};
  int black = 0, white = 0;
  HDC dc = GetDC(screen);
  int lit = 0, samples = 0;
  for (int y = square.top; y < square.bottom; y += 3)
    for (int x = square.left; x < square.right; x += 3, samples++) lit += GetPixel(dc, x, y) != RGB(0, 0, 0);
  ReleaseDC(screen, dc);
  EXPECT_EQ(lit, 0) << samples;
  for (int id : {1200, 1201, 1202, 1203, 1204, 1205}) {
    RECT r = ClientRectOf(screen, id);
    ASSERT_GT(r.right - r.left, 0) << id;
    CountBlackWhite(screen, r, &black, &white);
    int all = (r.right - r.left) * (r.bottom - r.top);
    EXPECT_GT(black, all / 2) << id;  // the background
    EXPECT_GT(white, 0) << id;        // the letters
  }
}

// With the popup menu instead of the controls: once an image is shown, the
// program's picture (bitmap 121, a round phantom black around it) fills the foot
// of the right column at its width, the band between the small scout and it is
// black, and the small scout carries its direction letters in white.
TEST_F(KplControls, PictureAndScoutLettersInTheRightColumn) {
  ImageRecord& scout = study_->images[0];
  ASSERT_NE(scout.dibBits, nullptr);
  memset(scout.dibBits, 0, (size_t)(((scout.dibHeader->header.width + 3) & ~3) * abs(scout.dibHeader->header.height)));
  snprintf(scout.imageChunk->label1, sizeof(scout.imageChunk->label1), "A");
  snprintf(scout.imageChunk->label2, sizeof(scout.imageChunk->label2), "R");
  StudyRecord* image = MakeMemoryStudy(64, 64, 1, 1, Zero);
  ASSERT_NE(image, nullptr);
  gOpenStudies[1] = image;
  HWND screen = Open();
  ASSERT_NE(screen, nullptr);
  SendMessageA(screen, WM_INTERV_STUDY_RECEIVED, 0, 0);
  ASSERT_EQ(gKpl.imageReady, 1);
  Pump(200);
  PaintKplScreen(screen);
  RECT c;
  GetClientRect(screen, &c);
  int s = c.right - c.bottom;
  ASSERT_GT(s, 100);
  int height = (280 * s + 120) / 240;  // the picture is 240 x 280
  HDC dc = GetDC(screen);
  // The phantom's centre is its brightest grey, 240 (and 237 a pixel off it); its
  // corners are black.
  COLORREF middle = GetPixel(dc, c.bottom + s / 2, c.bottom - height / 2);
  EXPECT_EQ(GetRValue(middle), GetGValue(middle));
  EXPECT_EQ(GetRValue(middle), GetBValue(middle));
  EXPECT_GE(GetRValue(middle), 230);
  EXPECT_EQ(GetPixel(dc, c.bottom + 3, c.bottom - height + 3), RGB(0, 0, 0));
  ReleaseDC(screen, dc);
  // The band between the small scout (s high at the top) and the picture.
  RECT band = {c.bottom, s, c.right, c.bottom - height};
  ASSERT_GT(band.bottom - band.top, 10);
  int black = 0, white = 0;
  CountBlackWhite(screen, band, &black, &white);
  EXPECT_EQ(black, (band.right - band.left) * (band.bottom - band.top));
  // The letters: white only where they are written on the black scout.
  RECT top = {c.bottom + s / 2, 10, c.bottom + s / 2 + 12, 26};
  RECT left = {c.bottom + 10, s / 2, c.bottom + 22, s / 2 + 16};
  RECT elsewhere = {c.bottom + s / 2 + 30, s / 2 + 30, c.bottom + s / 2 + 60, s / 2 + 60};
  CountBlackWhite(screen, top, &black, &white);
  EXPECT_GT(white, 3);
  CountBlackWhite(screen, left, &black, &white);
  EXPECT_GT(white, 3);
  CountBlackWhite(screen, elsewhere, &black, &white);
  EXPECT_EQ(white, 0);
  Send(screen, IDOK);
  Pump(50);
}

// WM_TIMER of the closing timer itself closes at once.
TEST_F(KplControls, ClosingTimerMessageCloses) {
  HWND screen = Open();
  ASSERT_NE(screen, nullptr);
  Send(screen, IDCANCEL);
  SendMessageA(screen, WM_TIMER, 1, 0);
  Pump(100);
  EXPECT_FALSE(IsWindow(screen));
  EXPECT_EQ(CountTopWindows("Closing KPL"), 0);
}

// The middle button's popup through the swaps: each showing greys and checks the
// items by the screen's flags, and the commands it would send act only while their
// item is left enabled.
TEST_F(KplControls, MiddleButtonPopupFollowsTheSwaps) {
  HWND screen = Open();
  ASSERT_NE(screen, nullptr);
  // MiddleButton mode puts the controls out of sight and lists the exams in the popup.
  RECT cancel, whole, common;
  GetWindowRect(GetDlgItem(screen, IDCANCEL), &cancel);
  GetWindowRect(screen, &whole);
  EXPECT_FALSE(IntersectRect(&common, &cancel, &whole));
  HMENU popup = (HMENU)gInterventionalPopupMenu;
  ASSERT_NE(popup, nullptr);
  HMENU exams = nullptr;
  for (int i = 0; i < GetMenuItemCount(popup) && !exams; i++) {
    char text[32] = "";
    GetMenuStringA(popup, i, text, sizeof(text), MF_BYPOSITION);
    if (strcmp(text, "Exams") == 0) exams = GetSubMenu(popup, i);
  }
  ASSERT_NE(exams, nullptr);
  ASSERT_EQ(GetMenuItemCount(exams), 2);
  char name[32] = "";
  GetMenuStringA(exams, 1214, name, sizeof(name), MF_BYCOMMAND);
  EXPECT_STREQ(name, "Scan A");
  GetMenuStringA(exams, 1216, name, sizeof(name), MF_BYCOMMAND);
  EXPECT_STREQ(name, "Scan B");

  // At opening: no swap, line off, interpolation and H-V axes on.
  MiddleClick(screen, 100, 120);
  ASSERT_EQ(gPopup.calls, 1);
  POINT at = {100, 120};
  ClientToScreen(screen, &at);
  EXPECT_EQ(gPopup.at.x, at.x);
  EXPECT_EQ(gPopup.at.y, at.y);
  EXPECT_EQ(gPopup.owner, screen);
  struct Expect {
    int item;
    bool enabled;
  };
  auto check = [&](const char* step, std::initializer_list<Expect> list) {
    for (const Expect& e : list) EXPECT_EQ(gPopup.Enabled(e.item), e.enabled) << step << " item " << e.item;
  };
  check("open", {{4024, true}, {4015, true}, {4016, true}, {4028, false}, {4029, false}, {4032, false},
                 {4034, false}, {4023, false}, {4043, false}, {4045, true}, {1219, true}, {1189, true},
                 {4031, false}, {1093, true}, {4030, true}, {1208, true}, {1206, true}});
  EXPECT_TRUE(gPopup.Checked(1188));
  EXPECT_FALSE(gPopup.Checked(1219));
  EXPECT_TRUE(gPopup.Checked(4031));
  EXPECT_FALSE(gPopup.Checked(4043));

  // A swap its item greys is refused: Swap To Blue with no green plane.
  Send(screen, 4032);
  EXPECT_EQ(gKpl.swaps.blue, 0);

  // Line on: the red and green swaps open up.
  Send(screen, 1219);
  MiddleClick(screen, 100, 120);
  check("line", {{4028, true}, {4029, true}, {4043, false}, {4031, false}});
  EXPECT_TRUE(gPopup.Checked(1219));

  // Green: blue, purple and the original plane's restore open up; the rotations stay.
  Send(screen, 4029);
  EXPECT_EQ(gKpl.swaps.green, 1);
  EXPECT_EQ(gKpl.swaps.line, 0);
  MiddleClick(screen, 100, 120);
  check("green", {{4024, true}, {4028, false}, {4029, false}, {4032, true}, {4033, true}, {4023, true},
                  {4043, false}, {4031, true}, {1219, false}, {1189, false}});

  // Blue: the green restore and auto swap open up, the rotations close.
  Send(screen, 4032);
  EXPECT_EQ(gKpl.swaps.blue, 1);
  EXPECT_EQ(gKpl.swaps.green, 0);
  MiddleClick(screen, 100, 120);
  check("blue", {{4024, false}, {4015, false}, {4016, false}, {4034, true}, {4043, true}, {4023, false},
                 {4031, true}});

  // Auto swap on: only itself (checked) and the never-greyed items stay.
  Send(screen, 4043);
  EXPECT_EQ(gKpl.swaps.autoSwap, 1);
  MiddleClick(screen, 100, 120);
  check("auto", {{4043, true}, {4034, false}, {4045, false}, {4016, false}, {1093, true}, {1206, true}});
  EXPECT_TRUE(gPopup.Checked(4043));
  // Restore Green is grey now: refused.
  Send(screen, 4034);
  EXPECT_EQ(gKpl.swaps.green, 0);
  EXPECT_EQ(gKpl.swaps.blue, 1);

  // The popup's exam item selects that exam.
  Send(screen, 1216);
  EXPECT_EQ(gKpl.examIndex, 2);
  EXPECT_STREQ(gKpl.examName, "Scan B");

  // No popup during a drag or in Screen mode.
  int calls = gPopup.calls;
  Send(screen, 1093);
  ASSERT_NE(gKpl.dragState, 0);
  MiddleClick(screen, 100, 120);
  SendMessageA(screen, WM_RBUTTONDOWN, 0, 0);
  EXPECT_EQ(gKpl.dragState, 0);
  gKpl.controlMode = 0;
  MiddleClick(screen, 100, 120);
  EXPECT_EQ(gPopup.calls, calls);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
}

// Auto Swap Setup from the popup's command: the values come from the ini (0 gives 5,
// above 100 gives 100), the arrows step within 1..100, out-of-range text is refused
// with the range box and the position put back, a valid first value is kept even
// when the second is refused, and Cancel changes nothing.
TEST_F(KplControls, AutoSwapSetupDialog) {
  WriteIniString(gProgramIniPath, "Interventional", "AutoFrame1", "0");
  WriteIniString(gProgramIniPath, "Interventional", "AutoFrame2", "250");
  HWND screen = Open();
  ASSERT_NE(screen, nullptr);
  struct Texts {
    std::string first, second;
  };
  Texts opened, stepped, afterRefusal, afterSecondRefusal;
  bool closedByOk = false;
  auto text = [](HWND d, int id) {
    char t[16] = "";
    GetDlgItemTextA(d, id, t, sizeof(t));
    return std::string(t);
  };
  std::thread user([&] {
    HWND d = nullptr;
    for (int i = 0; i < 400 && !d; i++, Sleep(20)) d = FindWindowA("#32770", "Auto Swap Setup");
    if (!d) return;
    opened = {text(d, 1253), text(d, 1255)};
    SendMessageA(d, WM_VSCROLL, SB_LINEUP, (LPARAM)GetDlgItem(d, 1254));
    SendMessageA(d, WM_VSCROLL, SB_LINEUP, (LPARAM)GetDlgItem(d, 1029));   // already 100
    SendMessageA(d, WM_VSCROLL, SB_PAGEUP, (LPARAM)GetDlgItem(d, 1254));  // ignored
    stepped = {text(d, 1253), text(d, 1255)};
    SetDlgItemTextA(d, 1253, "101");
    SendMessageA(d, WM_COMMAND, IDOK, 0);
    afterRefusal = {text(d, 1253), text(d, 1255)};
    SetDlgItemTextA(d, 1253, "100");
    SetDlgItemTextA(d, 1255, "0");
    SendMessageA(d, WM_COMMAND, IDOK, 0);
    afterSecondRefusal = {text(d, 1253), text(d, 1255)};
    SetDlgItemTextA(d, 1255, "7");
    SendMessageA(d, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 200 && IsWindow(d); i++) Sleep(10);
    closedByOk = !IsWindow(d);
  });
  Send(screen, 4045);
  user.join();
  EXPECT_EQ(opened.first, "5");
  EXPECT_EQ(opened.second, "100");
  EXPECT_EQ(stepped.first, "6");
  EXPECT_EQ(stepped.second, "100");
  EXPECT_EQ(afterRefusal.first, "6");
  EXPECT_EQ(afterSecondRefusal.second, "100");
  EXPECT_TRUE(closedByOk);
  std::vector<RecordedBox> boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const RecordedBox& b : boxes) {
    EXPECT_EQ(b.caption.find("Data Entry Error."), 0u);
    EXPECT_EQ(b.text, "Frames must be in range 1 to 100");
  }
  char value[kIniTextSize] = "";
  ReadIniString(gProgramIniPath, "Interventional", "AutoFrame1", "", 0, value);
  EXPECT_STREQ(value, "100");
  ReadIniString(gProgramIniPath, "Interventional", "AutoFrame2", "", 0, value);
  EXPECT_STREQ(value, "7");
  EXPECT_EQ(gKpl.swaps.autoFrame1, 100);
  EXPECT_EQ(gKpl.swaps.autoFrame2, 7);

  // Cancel: nothing written, the values in effect as the opening read them.
  std::thread canceller([&] {
    HWND d = nullptr;
    for (int i = 0; i < 400 && !d; i++, Sleep(20)) d = FindWindowA("#32770", "Auto Swap Setup");
    if (!d) return;
    SetDlgItemTextA(d, 1253, "42");
    SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
  });
  Send(screen, 4045);
  canceller.join();
  ReadIniString(gProgramIniPath, "Interventional", "AutoFrame1", "", 0, value);
  EXPECT_STREQ(value, "100");
  EXPECT_EQ(gKpl.swaps.autoFrame1, 100);
  EXPECT_EQ(boxes_.BoxCount(), 2u);
}
