// Placement and centring of the program's boxes on real windows (needs a display).
// No real modal box is shown: the placement thread is run on a plain window that
// carries a box's caption.
#include <windows.h>
#include <process.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/errors.h"
#include "store/message_box_win32.h"
#include "tests/support/message_box_recorder.h"

// Checks where boxes and dialogs land by creating real windows, running the placement or centring
// code on them, and comparing the resulting screen rectangle with one worked out by hand. The
// fixture makes the windows, remembers their handles for teardown, and puts the two global centre
// coordinates back, since tests overwrite them. Placement finds its target by window title, so
// each placement test uses a title of its own. Messages are pumped after a window is shown or
// placed, before its rectangle is read.
static const char kClass[] = "QmvBoxTestWindow";

// A class name can be registered only once per module, so the static flag turns calls from later
// tests into no-ops.
static void RegisterTestClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassA(&wc);
  registered = true;
}

// PeekMessageA returns at once when the queue is empty, where GetMessageA would block. While
// peeking it also delivers calls sent from other threads, which the test with a real placement
// thread relies on.
static void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

class BoxWindowTest : public ::testing::Test {
 protected:
  BoxWindowTest() : savedX_(gMessageBoxCenterX), savedY_(gMessageBoxCenterY) { RegisterTestClass(); }
  ~BoxWindowTest() override {
    // Windows go in creation order, so a parent takes its child or owned dialog with it. The later
    // DestroyWindow on that handle then just fails, and its result is ignored.
    for (HWND w : windows_) DestroyWindow(w);
    Pump();
    gMessageBoxCenterX = savedX_;
    gMessageBoxCenterY = savedY_;
  }
  // Width and height are the outer size, frame included, which is what WindowRect reports. A
  // failed creation is recorded and returns null, so callers assert on the handle before using it.
  HWND Make(const char* title, DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
    HWND window = CreateWindowExA(0, kClass, title, style, x, y, w, h, parent, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    EXPECT_TRUE(window != nullptr) << "CreateWindowEx error " << GetLastError();
    if (window) {
      windows_.push_back(window);
      ShowWindow(window, SW_SHOWNORMAL);
      Pump();
    }
    return window;
  }
  static RECT WindowRect(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
  }

  int32_t savedX_, savedY_;
  std::vector<HWND> windows_;
};

TEST_F(BoxWindowTest, CentreIsTheClientCentreOfTheMainWindowWhateverTheOwner) {
  HWND main = Make("QMV box test main", WS_OVERLAPPEDWINDOW, 100, 80, 800, 600);
  HWND other = Make("QMV box test other", WS_OVERLAPPEDWINDOW, 5, 5, 200, 150);
  ASSERT_TRUE(main && other);
  ASSERT_TRUE(SetMessageBoxCenter(main));
  RECT client;
  GetClientRect(main, &client);
  // GetClientRect is relative to the client area, so both corners are converted to screen
  // coordinates before the midpoint is taken.
  POINT a = {client.left, client.top}, b = {client.right, client.bottom};
  ClientToScreen(main, &a);
  ClientToScreen(main, &b);
  EXPECT_EQ(gMessageBoxCenterX, a.x + (b.x - a.x) / 2);
  EXPECT_EQ(gMessageBoxCenterY, a.y + (b.y - a.y) / 2);

  MessageBoxRecorder boxes;
  // The owner is deliberately the other window: the recorded point must still be the centre taken
  // from main.
  ShowMessageBox((WindowHandle)other, "text", "Owned", QMB_OK);
  auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].x, gMessageBoxCenterX);
  EXPECT_EQ(shown[0].y, gMessageBoxCenterY);
  EXPECT_EQ(shown[0].centre, 1);
  // The shown caption gains two trailing spaces, the same ending the placement tests give their
  // window titles.
  EXPECT_EQ(shown[0].caption, "Owned  ");
}

TEST_F(BoxWindowTest, FailedCentreClearsBothCoordinates) {
  // Starting from values other than -1 proves that the failed call writes both coordinates.
  gMessageBoxCenterX = 10;
  gMessageBoxCenterY = 20;
  EXPECT_FALSE(SetMessageBoxCenter(nullptr));
  EXPECT_EQ(gMessageBoxCenterX, -1);
  EXPECT_EQ(gMessageBoxCenterY, -1);
}

TEST_F(BoxWindowTest, DefaultCentreBeforeTheMainWindowExists) {
  // With -1 in both coordinates no centre is set, and the box falls back to the middle of the
  // primary screen.
  gMessageBoxCenterX = -1;
  gMessageBoxCenterY = -1;
  MessageBoxRecorder boxes;
  ShowMessageBox(nullptr, "text", "Early", QMB_OK);
  auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_GT(OsPlatformVersion(), 5.0);
  EXPECT_EQ(shown[0].x, GetSystemMetrics(SM_CXSCREEN) / 2);
  EXPECT_EQ(shown[0].y, GetSystemMetrics(SM_CYSCREEN) / 2);
}

TEST_F(BoxWindowTest, PlacementCentresTheWindowOnThePointAndMakesItTopmost) {
  HWND box = Make("QMV placement centred  ", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  ASSERT_TRUE(box);
  // Called directly, the thread function runs on the test's own thread and has finished when it
  // returns.
  PlaceMessageBoxThread(NewMessageBoxPlacement("QMV placement centred  ", 500, 400, 1));
  Pump();
  RECT r = WindowRect(box);
  // The corner is the point less half the size: 500 - 300 / 2 = 350 and 400 - 200 / 2 = 300.
  EXPECT_EQ(r.left, 350);
  EXPECT_EQ(r.top, 300);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 200);
  EXPECT_TRUE(GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(IsWindowVisible(box));
}

TEST_F(BoxWindowTest, PlacementWithoutCentreFlagPutsTheCornerOnThePoint) {
  HWND box = Make("QMV placement corner  ", WS_OVERLAPPEDWINDOW, 10, 10, 301, 201);
  ASSERT_TRUE(box);
  PlaceMessageBoxThread(NewMessageBoxPlacement("QMV placement corner  ", 40, 50, 0));
  Pump();
  RECT r = WindowRect(box);
  // Centring would have given 40 - 150 = -110, so 40 shows that the flag was honoured.
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right - r.left, 301);
}

TEST_F(BoxWindowTest, PlacementRestoresAMinimisedWindow) {
  HWND box = Make("QMV placement minimised  ", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  ASSERT_TRUE(box);
  ShowWindow(box, SW_MINIMIZE);
  Pump();
  PlaceMessageBoxThread(NewMessageBoxPlacement("QMV placement minimised  ", 600, 500, 1));
  Pump();
  EXPECT_FALSE(IsIconic(box));
  RECT r = WindowRect(box);
  // 600 - 300 / 2 = 450 holds only if the restored width is used, not the minimised one.
  EXPECT_EQ(r.left, 450);
  EXPECT_EQ(r.top, 400);
}

// The thread keeps its own copy of the caption: the showing thread's buffer may be
// gone (the box closed) before the thread has looked.
TEST_F(BoxWindowTest, PlacementThreadOutlivesTheCallersCaption) {
  HWND box = Make("QMV placement thread  ", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  ASSERT_TRUE(box);
  char caption[64];
  strcpy(caption, "QMV placement thread  ");
  MessageBoxPlacement* record = NewMessageBoxPlacement(caption, 700, 600, 1);
  ASSERT_TRUE(record);
  memset(caption, 'x', sizeof(caption) - 1);
  // _beginthreadex returns 0 on failure, and its handle stays open until the caller closes it.
  uintptr_t thread = _beginthreadex(nullptr, 0, PlaceMessageBoxThread, record, 0, nullptr);
  ASSERT_NE(thread, 0u);
  // The thread's calls on the window are served by this thread's message queue.
  while (MsgWaitForMultipleObjects(1, (HANDLE*)&thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
    Pump();
  CloseHandle((HANDLE)thread);
  Pump();
  RECT r = WindowRect(box);
  EXPECT_EQ(r.left, 550);
  EXPECT_EQ(r.top, 500);
  EXPECT_TRUE(GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(BoxWindowTest, PlacementWithNoSuchWindowMovesNothing) {
  HWND other = Make("QMV placement bystander", WS_OVERLAPPEDWINDOW, 20, 30, 300, 200);
  ASSERT_TRUE(other);
  RECT before = WindowRect(other);
  // No title matches, so the call must give up by itself, and the bystander must stay where it
  // was.
  PlaceMessageBoxThread(NewMessageBoxPlacement("QMV no window has this title  ", 500, 400, 1));
  Pump();
  RECT after = WindowRect(other);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}

TEST_F(BoxWindowTest, DialogIsCentredOnItsParentsClientArea) {
  HWND parent = Make("QMV centring parent", WS_OVERLAPPEDWINDOW, 100, 100, 600, 400);
  ASSERT_TRUE(parent);
  HWND dialog = Make("QMV centring dialog", WS_POPUP | WS_CAPTION, 0, 0, 200, 101, parent);
  ASSERT_TRUE(dialog);
  CenterWindowOnParent(dialog);
  Pump();
  RECT client;
  GetClientRect(parent, &client);
  // Half of the odd height 101 is 50 in integer division. The point is converted to screen
  // coordinates because a popup is positioned on the screen, not inside its owner.
  POINT expected = {client.right / 2 - 100, client.bottom / 2 - 50};
  ClientToScreen(parent, &expected);
  RECT r = WindowRect(dialog);
  EXPECT_EQ(r.left, expected.x);
  EXPECT_EQ(r.top, expected.y);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 101);
}

TEST_F(BoxWindowTest, ChildWindowIsCentredInParentCoordinates) {
  HWND parent = Make("QMV centring parent 2", WS_OVERLAPPEDWINDOW, 150, 120, 600, 400);
  ASSERT_TRUE(parent);
  HWND child = Make("", WS_CHILD | WS_VISIBLE, 0, 0, 100, 60, parent);
  ASSERT_TRUE(child);
  // A child is positioned relative to its parent's client area. Using screen coordinates here
  // would shift it by the parent's own offset, which is why the parent is not at the origin.
  CenterWindowOnParent(child);
  Pump();
  RECT client;
  GetClientRect(parent, &client);
  RECT r = WindowRect(child);
  POINT topLeft = {r.left, r.top};
  ScreenToClient(parent, &topLeft);
  EXPECT_EQ(topLeft.x, client.right / 2 - 50);
  EXPECT_EQ(topLeft.y, client.bottom / 2 - 30);
}
