// JoyStick mode: a thread moves the cursor at the current deflection every 30 ms
// and reads the device; samples reach the screen through WM_INTERV_JOYSTICK and
// become mouse clicks there. Tests feed samples through a scripted source.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>

#include "planning/interventional.h"
#include "planning/interventional_screen.h"
#include "store/errors.h"

// Turns joystick readings into cursor moves and mouse messages for one window. StartJoystick fills
// sBlock and sSource and starts JoystickThread, which writes plain deflections straight into
// sBlock but sends samples with a button change through QueueJoystickSample into sQueue.
// RunJoystickSamples empties that queue on its caller's thread and replays the samples through
// StepCursor. sLock guards the queue between the two sides. A replacement source must be in
// gJoystickSource before StartJoystick, which copies its two pointers.
JoystickSource* gJoystickSource = nullptr;

namespace {

const int kQueue = 64;

struct JoystickBlock {
  volatile LONG x, y;
  // button is -1 for none, 0 for middle, 1 for left and 2 for right, as StepCursor maps them;
  // release is 1 when the left button goes up.
  int32_t button, release;
  int32_t minimum, maximum, step;
  HANDLE joystickEvent, closeEvent;
  HWND window;
};

JoystickBlock sBlock;
HANDLE sThread = nullptr;
CRITICAL_SECTION sLock;
bool sLockReady = false;
JoystickSample sQueue[kQueue];
int sQueued = 0;
JoystickSource sSource = {nullptr, nullptr};
volatile LONG sThreadError = 0;  // a wait failure, shown on the user-interface thread

bool ReadSystemJoystick(void*, JoystickSample* sample) {
  JOYINFOEX info;
  info.dwSize = sizeof(info);
  info.dwFlags = JOY_RETURNALL;
  if (joyGetPosEx(JOYSTICKID1, &info) != JOYERR_NOERROR) return false;
  // 0..65535 to -1000..1000.
  sample->x = (int32_t)((long)info.dwXpos * 2000 / 65535) - 1000;
  // A centred axis gives 0: 32768 * 2000 / 65535 is 1000, less 1000. The largest product,
  // 131070000, still fits a 32-bit long.
  sample->y = (int32_t)((long)info.dwYpos * 2000 / 65535) - 1000;
  // Buttons of the previous read, kept so that a held button counts as one press and not as one
  // per read.
  static DWORD last = 0;
  DWORD now = info.dwButtons;
  sample->button = -1;
  sample->release = 0;
  if ((now & JOY_BUTTON1) && !(last & JOY_BUTTON1)) sample->button = 1;
  else if (!(now & JOY_BUTTON1) && (last & JOY_BUTTON1)) sample->release = 1;
  else if ((now & JOY_BUTTON2) && !(last & JOY_BUTTON2)) sample->button = 2;
  else if ((now & JOY_BUTTON3) && !(last & JOY_BUTTON3)) sample->button = 0;
  last = now;
  return true;
}

// The thread passes post as false and only moves the cursor. RunJoystickSamples passes true and
// must set button and release first. The move comes before the click, so the click lands at the
// new position. Full deflection moves 25 pixels a call.
void StepCursor(HWND window, bool post) {
  LONG x = sBlock.x, y = sBlock.y;
  if (x != 0 || y != 0) {
    POINT p;
    GetCursorPos(&p);
    SetCursorPos(p.x + JoystickStep(x, sBlock.maximum), p.y + JoystickStep(y, sBlock.maximum));
  }
  if (!post || !window) return;
  POINT screen;
  GetCursorPos(&screen);
  POINT client = screen;
  ScreenToClient(window, &client);
  POINT under = WindowFromPoint(screen) == window ? client : screen;
  if (sBlock.button == 0) {
    SendMessageA(window, WM_MBUTTONDOWN, 0, MAKELPARAM(client.x, client.y));
  } else if (sBlock.button == 1) {
    // The left button's messages are queued, while SendMessageA returns only after the window has
    // handled the click.
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(under.x, under.y));
    gKpl.joystickHeld = 1;
  } else if (sBlock.release == 1) {
    PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(under.x, under.y));
    gKpl.joystickHeld = 0;
  } else if (sBlock.button == 2) {
    SendMessageA(window, WM_RBUTTONDOWN, 0, MAKELPARAM(client.x, client.y));
  }
}

DWORD WINAPI JoystickThread(void*) {
  HANDLE events[2] = {sBlock.joystickEvent, sBlock.closeEvent};
  for (;;) {
    DWORD r = WaitForMultipleObjects(2, events, FALSE, 30);
    if (r == WAIT_OBJECT_0) continue;
    if (r == WAIT_OBJECT_0 + 1) return 0;
    if (r == WAIT_TIMEOUT) {
      // This step still uses the deflection of an earlier read; the one read below counts from the
      // next timeout.
      StepCursor(nullptr, false);
      JoystickSample sample;
      if (sSource.read && sSource.read(sSource.context, &sample)) {
        if (sample.button >= 0 || sample.release) {
          QueueJoystickSample(&sample);
        } else {
          InterlockedExchange(&sBlock.x, sample.x);
          InterlockedExchange(&sBlock.y, sample.y);
        }
      }
      continue;
    }
    if (r == WAIT_FAILED) {
      InterlockedExchange(&sThreadError, 1);
      return 0;
    }
  }
}

}  // namespace

void QueueJoystickSample(const JoystickSample* sample) {
  if (!sLockReady) return;
  EnterCriticalSection(&sLock);
  bool tell = false;
  // With 64 samples waiting, a further click is dropped and no message is posted, but its
  // deflection is still taken over.
  if (sQueued < kQueue) {
    sQueue[sQueued++] = *sample;
    tell = true;
  }
  // Deflection follows at once; clicks wait for the screen.
  InterlockedExchange(&sBlock.x, sample->x);
  InterlockedExchange(&sBlock.y, sample->y);
  HWND window = sBlock.window;
  LeaveCriticalSection(&sLock);
  if (tell && window) PostMessageA(window, WM_INTERV_JOYSTICK, 0, 0);
}

void StartJoystick(WindowHandle dlg) {
  if (!sLockReady) {
    InitializeCriticalSection(&sLock);
    sLockReady = true;
  }
  sBlock.minimum = -1000, sBlock.maximum = 1000, sBlock.step = 50;
  sBlock.x = sBlock.y = 0;
  sBlock.window = (HWND)dlg;
  sQueued = 0;
  sThreadError = 0;
  gKpl.joystickHeld = 0;
  sSource.read = gJoystickSource ? gJoystickSource->read : ReadSystemJoystick;
  sSource.context = gJoystickSource ? gJoystickSource->context : nullptr;
  // Both events and sSource must be ready before CreateThread, because JoystickThread copies the
  // handles as it starts.
  sBlock.joystickEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  sBlock.closeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  sThread = CreateThread(nullptr, 0, JoystickThread, nullptr, 0, nullptr);
  if (sThread) SetThreadPriority(sThread, THREAD_PRIORITY_BELOW_NORMAL);
}

void StopJoystick() {
  if (sBlock.closeEvent) SetEvent(sBlock.closeEvent);
  if (sThread) {
    // The thread ends within one 30 ms wait; a stuck one is left, not waited for.
    if (WaitForSingleObject(sThread, 2000) == WAIT_OBJECT_0) {
      CloseHandle(sThread);
    }
    sThread = nullptr;
  }
  if (sBlock.joystickEvent) CloseHandle(sBlock.joystickEvent);
  if (sBlock.closeEvent) CloseHandle(sBlock.closeEvent);
  sBlock.joystickEvent = sBlock.closeEvent = nullptr;
  if (sLockReady) {
    // QueueJoystickSample reads the window under the same lock, so calls after this one post
    // nothing.
    EnterCriticalSection(&sLock);
    sBlock.window = nullptr;
    sQueued = 0;
    LeaveCriticalSection(&sLock);
  }
}

void RunJoystickSamples(WindowHandle dlg) {
  if (!sLockReady) return;
  if (InterlockedExchange(&sThreadError, 0))
    ShowMessageBox(dlg, "Error waiting for events.", "Error in joystick", QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  // The samples are copied out so that the lock is free while StepCursor sends clicks, whose
  // handlers may take long. One call takes the whole queue, so messages posted for the same batch
  // later find it empty.
  JoystickSample taken[kQueue];
  EnterCriticalSection(&sLock);
  int n = sQueued;
  for (int i = 0; i < n; i++) taken[i] = sQueue[i];
  sQueued = 0;  // each sample once
  LeaveCriticalSection(&sLock);
  for (int i = 0; i < n; i++) {
    sBlock.x = taken[i].x, sBlock.y = taken[i].y;
    sBlock.button = taken[i].button;
    sBlock.release = taken[i].release;
    StepCursor((HWND)dlg, true);
  }
}
