// What the console transfer server asks of the user interface. The server thread
// never touches a window itself: commands and mouse messages are sent or posted to
// the main window, the interventional screen gets its messages, and every other job
// that belongs to the user-interface thread (portals, painting, closing studies that
// may be on screen, the reminder timer, boxes that must not hold the server up) runs
// there through ServerRunOnUi. The program lock and the menus are reached through
// here too, so that the server's core builds and runs natively.
//
// server_ui_win32.cpp does it with window messages and the program lock of the
// shell; server_ui_posix.cpp is the native stand-in (jobs run in place, the lock is
// a flag). In both builds a test may install gServerUiStandIn, which then answers
// every request instead of the platform.
#pragma once
#include <cstdint>

#include "net/net_io.h"
#include "platform/os.h"

enum ServerUiRequest {
  UiSendCommand,        // value: WM_COMMAND id, sent to the main window
  UiPostCommand,        // value: WM_COMMAND id, posted to the main window
  UiSendRightButton,    // WM_RBUTTONDOWN at (0, 0) to the main window: leaves the mode
  UiSendInterventional, // value: message 1037 or 1038 to the interventional window
  UiCloseInterventional,// WM_COMMAND IDOK to the interventional window
  UiStartReminder,      // timer 1 of the main window, 20000 ms, id into gAutoTimerId
  UiGrayMenus,
  UiEnableMenus,        // the menu bar refreshed: every item enabled again
  UiModeText,           // text: the mode item's text (null: the mode's caption)
  UiShowBoxLater,       // text, caption: a box that the server does not wait for
  UiTryLock,            // question: TryLockQmv from the host; 1 taken
  UiReleaseLock,        // the server's hold released
  UiPassLock,           // the server's hold handed to the user interface
  UiClearHostLock,      // host-lock flag cleared; the hold passes to the interface
  UiOpModeLocked,       // question: OpModeLocked
  UiQmvLocked,          // question: IsQmvLocked, for the trace
};

// Test seam: when set, every request goes here instead of the platform; for the
// two questions its result is the answer. text and caption are null unless named.
typedef int (*ServerUiStandIn)(int request, uint32_t value, const char* text, const char* caption);
extern ServerUiStandIn gServerUiStandIn;

void ServerSendCommand(uint32_t command);
void ServerPostCommand(uint32_t command);
void ServerSendRightButton();
// Nothing while the interventional screen is closed (no window).
void ServerSendInterventional(uint32_t message);
void ServerCloseInterventional();
void ServerStartReminder();
void ServerGrayMenus();
void ServerEnableMenus();
void ServerShowModeText(const char* text);
// A system-modal box shown on the user-interface thread; the caller goes on at once.
// The texts are copied.
void ServerShowBoxLater(const char* text, const char* caption, unsigned type);

// Runs job(argument) on the user-interface thread and returns when it is done (in
// place when the caller is that thread, or when there is no window to run it on).
typedef void (*ServerUiJob)(void* argument);
void ServerRunOnUi(ServerUiJob job, void* argument);
// Queues job(argument) for the user-interface thread and returns at once. Queued
// jobs run in order, and all of them before any later request of this file reaches
// that thread, so the order the server asked for is kept; the argument must live
// until the next such request (or be freed by the job). In place natively.
void ServerPostToUi(ServerUiJob job, void* argument);

bool ServerTryLock();
void ServerReleaseLock();
void ServerPassLock();
void ServerClearHostLock();
bool ServerOpModeLocked();
bool ServerQmvLocked();

// The window that runs the jobs, made on the user-interface thread before the
// server starts and destroyed after it ended. False when it could not be made: the
// jobs then run on the server thread.
bool CreateServerUiWindow(WindowHandle mainWindow);
void DestroyServerUiWindow();

// The IPv4 address (network order) of the connection's peer; false when unknown.
bool ServerPeerAddress(NetSocket connection, uint32_t* address);
// Ends both directions of a connection, waking a thread blocked on it.
void ServerShutdownSocket(NetSocket s);
