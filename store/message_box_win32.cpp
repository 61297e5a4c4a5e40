// The program's message boxes on Windows. Each box gets a short placement thread
// that waits for the box to appear and moves it onto the message-box centre.
#include "store/message_box_win32.h"

#include <process.h>

#include <cstdio>
#include <cstdlib>

#include "store/errors.h"

static_assert(sizeof(WINDOWPLACEMENT) == 44, "placement length the system expects");

MessageBoxPlacement* NewMessageBoxPlacement(const char* caption, int x, int y, int centre) {
  MessageBoxPlacement* record = (MessageBoxPlacement*)calloc(1, sizeof(MessageBoxPlacement));
  if (!record) return nullptr;
  record->centre = centre ? 1 : 0;
  record->x = x;
  record->y = y;
  snprintf(record->caption, sizeof(record->caption), "%s", caption ? caption : "");
  return record;
}

static void PlaceWindow(HWND window, const MessageBoxPlacement* record) {
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(window, &placement)) return;
  RECT& normal = placement.rcNormalPosition;
  int width = normal.right - normal.left;
  int height = normal.bottom - normal.top;
  int left = record->x, top = record->y;
  if (record->centre) {
    left = record->x - width / 2;
    top = record->y - height / 2;
  }
  normal.left = left;
  normal.top = top;
  normal.right = left + width;
  normal.bottom = top + height;
  placement.showCmd = SW_SHOWNORMAL;
  SetWindowPlacement(window, &placement);

  RECT now;
  if (GetWindowRect(window, &now))
    SetWindowPos(window, HWND_TOPMOST, now.left, now.top, now.right - now.left, now.bottom - now.top,
                 SWP_SHOWWINDOW);
  ShowWindow(window, SW_RESTORE);
}

unsigned __stdcall PlaceMessageBoxThread(void* param) {
  MessageBoxPlacement* record = (MessageBoxPlacement*)param;
  if (!record) return 0;
  // The box appears a moment after the showing thread enters its call: try again
  // and again, without waiting, until it is there.
  HWND box = nullptr;
  for (int i = 0; i < 2000 && !box; i++) box = FindWindowA(nullptr, record->caption);
  // The box exists before it has its final size: it is sized while it initialises and
  // shown after that. Placing it earlier would write back the size it had at birth
  // and cut off its buttons.
  for (int i = 0; box && i < 200 && IsWindow(box) && !IsWindowVisible(box); i++) Sleep(10);
  if (box && IsWindow(box)) PlaceWindow(box, record);
  free(record);
  return 0;
}

int ShowPlatformBox(WindowHandle owner, const char* text, const char* caption, unsigned type,
                    unsigned language, int x, int y, int centre) {
  MessageBoxPlacement* record = NewMessageBoxPlacement(caption, x, y, centre);
  if (record) {
    uintptr_t thread = _beginthreadex(nullptr, 0, PlaceMessageBoxThread, record, 0, nullptr);
    if (thread)
      CloseHandle((HANDLE)thread);
    else
      free(record);
  }
  return MessageBoxExA((HWND)owner, text, caption, type, (WORD)language);
}

void ShowPlainPlatformBox(const char* caption, const char* text) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

bool SetMessageBoxCenter(HWND window) {
  RECT client;
  if (window && GetClientRect(window, &client)) {
    POINT topLeft = {client.left, client.top};
    POINT bottomRight = {client.right, client.bottom};
    if (ClientToScreen(window, &topLeft) && ClientToScreen(window, &bottomRight)) {
      gMessageBoxCenterX = topLeft.x + (bottomRight.x - topLeft.x) / 2;
      gMessageBoxCenterY = topLeft.y + (bottomRight.y - topLeft.y) / 2;
      return true;
    }
  }
  gMessageBoxCenterX = -1;
  gMessageBoxCenterY = -1;
  return false;
}

void CenterWindowOnParent(HWND window) {
  HWND parent = window ? GetParent(window) : nullptr;
  if (!parent) return;
  RECT client, own;
  if (!GetClientRect(parent, &client) || !GetWindowRect(window, &own)) return;
  int width = own.right - own.left;
  int height = own.bottom - own.top;
  POINT at = {client.left + (client.right - client.left) / 2 - width / 2,
              client.top + (client.bottom - client.top) / 2 - height / 2};
  // A child window is moved in its parent's client coordinates, a dialog on the screen.
  if (!(GetWindowLongA(window, GWL_STYLE) & WS_CHILD) && !ClientToScreen(parent, &at)) return;
  MoveWindow(window, at.x, at.y, width, height, TRUE);
}

