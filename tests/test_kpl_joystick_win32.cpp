// JoyStick mode with a scripted source: deflection moves the cursor from the
// thread, each queued click reaches the window once, and stopping ends the thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "planning/interventional.h"
#include "planning/interventional_screen.h"

namespace {

std::vector<UINT> gSeen;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_INTERV_JOYSTICK) {
    RunJoystickSamples(hwnd);
    return 1;
  }
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_RBUTTONDOWN ||
      message == WM_MBUTTONDOWN)
    gSeen.push_back(message);
  return DefWindowProcA(hwnd, message, wp, lp);
}

// No device: the thread only steps the cursor.
bool NoDevice(void*, JoystickSample*) { return false; }

void Pump(int ms) {
  DWORD end = GetTickCount() + (DWORD)ms;
  while ((int)(end - GetTickCount()) > 0) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    Sleep(5);
  }
}

TEST(KplJoystick, ScriptedSamples) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KplJoystickTest";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowA("KplJoystickTest", "joy", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr,
                            wc.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);
  JoystickSource source = {NoDevice, nullptr};
  gJoystickSource = &source;
  gKpl.controlMode = 2;
  SetCursorPos(100, 100);
  StartJoystick(hwnd);

  // Full deflection right: 25 pixels a step, every 30 ms.
  JoystickSample right = {1000, 0, -1, 0};
  QueueJoystickSample(&right);
  Pump(200);
  POINT p;
  GetCursorPos(&p);
  EXPECT_GT(p.x, 125);
  EXPECT_EQ(p.y, 100);
  JoystickSample still = {0, 0, -1, 0};
  QueueJoystickSample(&still);
  Pump(60);

  // A left press and its release: each reaches the window once.
  gSeen.clear();
  JoystickSample press = {0, 0, 1, 0}, release = {0, 0, -1, 1};
  QueueJoystickSample(&press);
  QueueJoystickSample(&release);
  Pump(150);
  EXPECT_EQ(gSeen, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(gKpl.joystickHeld, 0);
  // Another message finds nothing to replay.
  gSeen.clear();
  SendMessageA(hwnd, WM_INTERV_JOYSTICK, 0, 0);
  Pump(50);
  EXPECT_TRUE(gSeen.empty());

  StopJoystick();
  GetCursorPos(&p);
  Pump(100);
  POINT after;
  GetCursorPos(&after);
  EXPECT_EQ(after.x, p.x);
  gJoystickSource = nullptr;
  DestroyWindow(hwnd);
}

}  // namespace
