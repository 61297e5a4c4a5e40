// Error reporting and the program-wide message box: the portable part. The boxes
// themselves are shown by ShowPlatformBox and ShowPlainPlatformBox of the platform files.
#include "store/errors.h"

#include <cstdio>

#include "store/study_holds.h"
#include <cstdlib>
#include <cstring>


// A negative x means "not set": ShowMessageBoxEx then takes both coordinates from the computed
// default and ignores y.
int32_t gMessageBoxCenterX = -1;
int32_t gMessageBoxCenterY = -1;
MessageBoxResponder gMessageBoxResponder = nullptr;
ExitResponder gExitResponder = nullptr;

static const char kBitmapErrorCaption[] = "CreateCompatibleBitmap error";

// With an exit responder installed (tests) the process goes on and the caller
// returns; otherwise nothing after this runs.
static void EndProcessNow(int code) {
  if (gExitResponder) {
    gExitResponder(code);
    return;
  }
  OsExitProcess(code);
}

void ErrorTrace(const char* location, const char* text) {}

int ReportError(const char* location, const char* text, int flags) {
  // Read first: anything called below may change it.
  uint32_t code = OsLastError();
  if (!location) location = "";
  if (!text) text = "";
  ErrorTrace(location, text);
  if ((flags & ReportSystemText) && code != 0) {
    char system[512];
    OsSystemMessage(code, system, sizeof(system));
    ErrorTrace("System Message", system);
  }
  int answer = 0;
  if (flags & ReportBox)
    answer = ShowMessageBox(nullptr, text, location, QMB_SYSTEMMODAL | QMB_ICONWARNING | QMB_OK);
  // Comes after the box, so the user has answered the message before the process ends.
  if (flags & ReportExit) EndProcessNow(0);
  return answer;
}

int ShowErrorBox(const char* text) { return ReportError("Error", text, ReportTrace | ReportBox); }

int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, unsigned type) {
  return ShowMessageBoxEx(owner, text, caption, type, 0);
}

void DefaultMessageBoxCenter(int width, int height, double version, int* x, int* y) {
  *x = version > 5.0 ? width / 2 : width / 4;
  *y = height / 2;
}

struct BoxCenter {
  int x, y;
};

static BoxCenter ComputeDefaultCenter() {
  int width = 0, height = 0;
  OsScreenSize(&width, &height);
  BoxCenter c;
  DefaultMessageBoxCenter(width, height, OsPlatformVersion(), &c.x, &c.y);
  return c;
}

// One pointer per thread, so a thread that holds its boxes back does not silence the boxes of the
// others.
static thread_local HeldBoxes* tHeldBoxes = nullptr;

// The caller keeps the returned holder and passes it back at the end, which lets holds nest. The
// struct must outlive the hold, as only its address is stored.
HeldBoxes* HoldMessageBoxes(HeldBoxes* held) {
  HeldBoxes* before = tHeldBoxes;
  tHeldBoxes = held;
  return before;
}

void AddHeldBox(HeldBoxes* held, const char* text, const char* caption, unsigned type) {
  if (!held) return;
  if (!text) text = "";
  if (held->count == 0) {
    held->text[0] = 0;
    snprintf(held->caption, sizeof(held->caption), "%s", caption ? caption : "");
    held->type = type;
  }
  // Counts boxes, not texts: an empty or repeated text still raises it, so a nonzero count with an
  // empty text is possible.
  held->count++;
  // The test is for a substring: after "Disk full", a box saying "Disk" adds nothing, while the
  // opposite order keeps both.
  if (!text[0] || strstr(held->text, text)) return;
  size_t used = strlen(held->text);
  // The separator goes in only if its two characters and the terminator fit, so used may be at
  // most 1021 of the 1024 bytes. The snprintf below then cuts the new text to the space left.
  if (used > 0 && used + 2 < sizeof(held->text)) {
    memcpy(held->text + used, "\n\n", 2);
    used += 2;
    held->text[used] = 0;
  }
  snprintf(held->text + used, sizeof(held->text) - used, "%s", text);
}

// The answer of a box nobody saw: OK, or the one that starts nothing.
static int HeldAnswer(unsigned type) {
  // The low four bits carry the button set; the icon and modality bits above them are masked off.
  // Yes/No with a question icon is 0x24, which gives 4 and so the answer No. Yes/No/Cancel falls
  // to the default, Cancel.
  switch (type & 0xF) {
    case QMB_OK:
    case QMB_OKCANCEL:
      return QID_OK;
    case QMB_YESNO:
      return QID_NO;
    default:
      return QID_CANCEL;
  }
}

int ShowMessageBoxEx(WindowHandle owner, const char* text, const char* caption, unsigned type,
                     unsigned language) {
  // Tested before any placement work, so a holding thread never blocks on a box; owner and
  // language are dropped.
  if (tHeldBoxes) {
    AddHeldBox(tHeldBoxes, text, caption, type);
    return HeldAnswer(type);
  }
  // Read anew for each box, so a centre set later replaces the default even after the default was
  // computed.
  int x = gMessageBoxCenterX, y = gMessageBoxCenterY;
  if (x < 0) {
    // Computed once, by whichever thread shows the first box.
    static const BoxCenter defaultCenter = ComputeDefaultCenter();
    x = defaultCenter.x;
    y = defaultCenter.y;
  }
  return MessageBoxAt(owner, text, caption, type, language, x, y, 1);
}

void CheckBitmapCreated(GdiHandle bitmap, const char* tag) {
  if (bitmap) return;
  if (!tag) tag = "";
  // Trace only, because the box with the choice follows below.
  ReportError(kBitmapErrorCaption, tag, ReportTrace | ReportSystemText);
  char text[1024];
  snprintf(text, sizeof(text),
           "%s\n\nThis operation cannot be completed because too many images are open.\n"
           "Click CANCEL to exit the QMV program and then restart it.\n"
           "Click OK to skip.\n",
           tag);
  // On a thread that holds its boxes back, the answer is OK at once, so the process goes on.
  int answer = ShowMessageBox(gMainWindow, text, kBitmapErrorCaption,
                              QMB_OKCANCEL | QMB_ICONSTOP | QMB_SYSTEMMODAL);
  if (answer == QID_CANCEL) {
    if (gExitResponder) {
      gExitResponder(-1);
      return;
    }
    exit(-1);
  }
}

bool ShowFailureBox(const char* caption, const char* text) {
  // Without a text CheckResultCode shows nothing and returns false, since 0 never equals 1.
  if (!text) return CheckResultCode(0, 1, caption, text);
  // The text of the last error, not of the result code 0 ("completed successfully").
  uint32_t code = OsLastError();
  char joined[1024 + 512];
  if (code != 0) {
    char system[512];
    OsSystemMessage(code, system, sizeof(system));
    snprintf(joined, sizeof(joined), "%s\n%s", text, system);
  } else {
    snprintf(joined, sizeof(joined), "%s", text);
  }
  // With the last error at zero, CheckResultCode adds no system text of its own; otherwise it
  // would append the one for result 0 after the text joined here. The code is put back afterwards
  // for the caller.
  OsSetLastError(0);
  bool result = CheckResultCode(0, 1, caption, joined);
  OsSetLastError(code);
  return result;
}

int MessageBoxAt(WindowHandle owner, const char* text, const char* caption, unsigned type,
                 unsigned language, int x, int y, int centre) {
  // The two blanks mark the box's title as one of ours.
  char shown[1024];
  // At most 1021 caption characters, two blanks and the terminator fill the 1024 bytes exactly, so
  // even an overlong caption keeps its blanks.
  snprintf(shown, sizeof(shown), "%.1021s  ", caption ? caption : "");
  if (!text) text = "";
  // Under a modal screen its boxes belong to it: the box's end must not enable the
  // main window beneath the screen.
  owner = BoxOwner(owner);
  if (gMessageBoxResponder) {
    // The call points into local buffers, so a responder that wants the strings later has to copy
    // them.
    MessageBoxCall call = {owner, text, shown, type, x, y, centre, true};
    return gMessageBoxResponder(call);
  }
  return ShowPlatformBox(owner, text, shown, type, language, x, y, centre);
}

bool CheckResultCode(int32_t result, int32_t success, const char* caption, const char* text) {
  if (result == success) return true;
  if (!text || !text[0]) return false;
  uint32_t lastError = OsLastError();
  char joined[1024 + 512];
  // The last error only decides whether a system text is joined; the text itself is that of
  // result. With result 5 and a last error of 2, the box shows the text for 5.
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
  ShowPlainPlatformBox(caption, joined);
  return false;
}

void ShowNotAvailable(const char* what) {
  char text[256];
  snprintf(text, sizeof(text), "%s is not available in this version.", what ? what : "This function");
  ReportError("ShowNotAvailable", text, ReportTrace);
  ShowMessageBox(gMainWindow, text, "QMV", QMB_OK | QMB_ICONEXCLAMATION);
}
