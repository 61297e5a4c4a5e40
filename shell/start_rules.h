// The pure rules of the program's start: the window rectangle, the program folder
// and the study path on the command line.
#pragma once
#include <cstddef>
#include <cstdint>

struct MainWindowRect {
  int32_t x, y;
  int16_t width, height;
};

// [Display] xStart, yStart (-1 when absent), xScreen, yScreen (the screen's size when
// absent). Wider than 2559: 1280 wide, on the second screen when x is -1; higher
// than 2047: 1024 high, likewise.
MainWindowRect ComputeMainWindowRect(int32_t xStart, int32_t yStart, int32_t xScreen, int32_t yScreen);

// The folder of the program from the process's full command line, with its last
// backslash; "" when there is none.
void GetExeFolder(const char* fullCommandLine, char* out, size_t outSize);

// The study path a command line asks to open: the argument text, upper case, cut at
// its ".SI" extension (a ".SI" inside a folder name does not count). False when the
// text names no study file or does not fit.
bool GetCommandLineStudyPath(const char* arguments, char* out, size_t outSize);
