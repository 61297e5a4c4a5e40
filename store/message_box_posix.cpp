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

int MessageBoxAt(WindowHandle owner, const char* text, const char* caption, unsigned type,
                 unsigned language, int x, int y, int centre) {
  char shown[1024];
  snprintf(shown, sizeof(shown), "%.1021s  ", caption ? caption : "");
  if (!text) text = "";
  if (gMessageBoxResponder) {
    MessageBoxCall call = {owner, text, shown, type, x, y, centre, true};
    return gMessageBoxResponder(call);
  }
  fprintf(stderr, "[%s] %s\n", shown, text);
  return FirstButton(type);
}

bool CheckResultCode(int32_t result, int32_t success, const char* caption, const char* text) {
  if (result == success) return true;
  if (!text || !text[0]) return false;
  uint32_t lastError = OsLastError();
  char joined[1024 + 512];
  if (lastError != 0) {
    char system[512];
    OsSystemMessage((uint32_t)result, system, sizeof(system));
    snprintf(joined, sizeof(joined), "%s\n%s", text, system);
  } else {
    snprintf(joined, sizeof(joined), "%s", text);
  }
  if (!caption) caption = "";
  if (gMessageBoxResponder) {
    MessageBoxCall call = {nullptr, joined, caption, QMB_OK, 0, 0, 0, false};
    gMessageBoxResponder(call);
    return false;
  }
  fprintf(stderr, "[%s] %s\n", caption, joined);
  return false;
}
