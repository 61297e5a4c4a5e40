// The Windows side of the program's message boxes: the placement thread that moves
// each box onto the message-box centre, and the centring helpers.
#pragma once
#include <windows.h>

#include <cstdint>

// What a box hands to its placement thread. The thread owns the record, caption
// copy included, and frees it: the box may close, and the showing thread's stack
// unwind, before the thread is done looking.
struct MessageBoxPlacement {
  uint8_t centre; // nonzero: centre the box on x, y; else put its top-left corner there
  int32_t x, y;
  char caption[1024];
};

// A new record for PlaceMessageBoxThread (caption cut to fit); null when out of memory.
MessageBoxPlacement* NewMessageBoxPlacement(const char* caption, int x, int y, int centre);
// Thread routine: finds the top-level window titled with the record's caption (up
// to 2000 tries), moves it, makes it topmost and restores it; frees the record.
unsigned __stdcall PlaceMessageBoxThread(void* record);

// Stores the centre of the window's client area, in screen coordinates, as the
// message-box centre. On failure both coordinates become -1 and false is returned.
bool SetMessageBoxCenter(HWND window);
// Moves a dialog onto the centre of its parent's client area, size kept.
void CenterWindowOnParent(HWND window);
