// The Next Page and Previous Page commands: tile pages, stacked studies and a
// scout's own series.
#pragma once
#include <windows.h>

#include <cstdint>

// How often a command flashed the main window instead of moving; tests read it.
extern volatile long gMainWindowFlashes;

// Inverts the main window's caption once: the sign that a command could not move.
void FlashMainWindow(HWND hwnd);

// Commands 4099 (step +1) and 4100 (step -1).
void PageStudy(HWND hwnd, int32_t step);
// Stack mode: moves the stacked studies' top images by the scroll mode and repaints,
// or flashes the window.
void PageStack(HWND hwnd, int32_t step);
// While the pointer is the scout-paging cursor, the step goes to the active study's
// scout: its image is replaced by the neighbouring image of the series it was taken
// from, read from that series' files. True when the step was taken as a scout step
// (also when nothing changed); false when the study pages normally.
bool PageScoutImage(HWND hwnd, int32_t step);
