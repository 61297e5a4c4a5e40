// Native stand-in for the message boxes: no window system, so a box is answered by
// the installed responder (tests) or written to stderr and answered with its first
// button. It never blocks.
#include <cstdio>

#include "store/errors.h"

static int FirstButton(unsigned type) {
  switch (type & 0xF) {
    case 2: return 3;            // abort, retry, ignore
    case 3: case 4: return QID_YES;
    case 5: return 4;            // retry, cancel
    case 6: return QID_CANCEL;   // cancel, try again, continue
    default: return QID_OK;
  }
}

int ShowPlatformBox(WindowHandle owner, const char* text, const char* caption, unsigned type,
                    unsigned language, int x, int y, int centre) {
  fprintf(stderr, "[%s] %s\n", caption, text);
  return FirstButton(type);
}

void ShowPlainPlatformBox(const char* caption, const char* text) {
  fprintf(stderr, "[%s] %s\n", caption, text);
}
