// Typed ini access over the platform's private-profile functions.
#include "store/ini.h"

#include <cstdio>
#include <cstring>

#include "platform/os.h"
#include "store/errors.h"

// Reads and writes ini values as text, with a typed layer on top that scans or formats numbers.
// The typed reads go through ReadIni, which builds the key, fetches the text and checks it before
// a wrapper scans it; the typed writes format their value first and hand it to WriteIni. Failures
// of both pass through LogIniError, which shows a box or, while a gatherer is installed on the
// thread, adds the key to its list. GetProfileFloat stands apart from this path and reports
// nothing.
char gProgramIniPath[260] = "";
const char gMakerIniName[] = "Quarvel.ini";
// Has to stay shorter than ReadIni's value buffer: a cut-off copy would no longer match in strcmp,
// and a missing key would pass as a real value.
const char kIniKeyNotFound[] = "!@#$%^&*()--KeyNotFound--)(*&^%$#@!";

// Printing a null pointer through %s is undefined, so null parts of a message become empty text.
static const char* Text(const char* s) { return s ? s : ""; }

// Per thread, so gathering on one thread leaves the boxes of the others alone. The pointer is
// borrowed: the gatherer must outlive its installation.
static thread_local IniMissingKeys* tGathered = nullptr;

// Handing back the earlier gatherer lets uses nest: keep the result, do the reads, then pass it in
// again to restore what was there.
IniMissingKeys* GatherIniErrors(IniMissingKeys* gathered) {
  IniMissingKeys* before = tGathered;
  tGathered = gathered;
  return before;
}

// A count of 0 makes the text start afresh, whatever keys held before. Two failures give "[A] x,
// [A] y". Once the buffer is full the text is cut off but count still rises, so count can exceed
// the entries listed.
static void Gather(IniMissingKeys* gathered, const char* section, const char* key) {
  size_t used = strnlen(gathered->keys, sizeof(gathered->keys));
  if (gathered->count == 0) used = 0;
  gathered->count++;
  snprintf(gathered->keys + used, sizeof(gathered->keys) - used, "%s[%s] %s", used ? ", " : "", Text(section),
           Text(key));
}

int LogIniError(const char* message, const char* path, const char* section, const char* key,
                int required) {
  if (required <= 0) return required;
  // Only section and key are kept here; the message and path are dropped, so the list cannot tell
  // an empty value from a missing key. The caller gets the same answer as if OK had been pressed.
  if (tGathered) {
    Gather(tGathered, section, key);
    return QID_OK;
  }
  char text[1024];
  snprintf(text, sizeof(text), "%s:  Path = %s, Section = %s, Key = %s", Text(message), Text(path),
           Text(section), Text(key));
  return ShowErrorBox(text);
}

bool ReadIni(char* out, const char* path, const char* section, const char* keyTemplate,
             const char* defaultText, int required, int index) {
  char key[kIniTextSize];
  if (!MakeIniKey(keyTemplate, key, sizeof(key), index)) {
    LogIniError("ReadIni() MakeIniKey", path, section, key, required);
    if (required > 0) return false;
  }
  char value[kIniTextSize];
  // Asking with the marker as default separates two cases: length 0 is a key present with no text,
  // the marker coming back is a key that is absent.
  uint32_t n = OsGetProfileString(section, key, kIniKeyNotFound, value, sizeof(value), path);
  if (n == 0) {
    LogIniError("ReadIni() NULL value", path, section, key, required);
    if (required > 0) return false;
  } else if (strcmp(value, kIniKeyNotFound) == 0) {
    LogIniError("ReadIni() Key not found", path, section, key, required);
    if (required > 0) return false;
    snprintf(value, sizeof(value), "%s", Text(defaultText));
  }
  // The only write to out, after every failing return; working in a local buffer is what keeps the
  // caller's text intact on failure.
  if (out) snprintf(out, kIniTextSize, "%s", value);
  return true;
}

int WriteIni(const char* path, const char* section, const char* keyTemplate, const char* text,
             int index) {
  char key[kIniTextSize];
  if (!MakeIniKey(keyTemplate, key, sizeof(key), index)) {
    // Writes count as required, so an installed gatherer also collects their failures and no box
    // appears for them.
    LogIniError("WriteIni() MakeIniKey", path, section, key, 1);
    return 1;
  }
  if (!OsWriteProfileString(section, key, text, path))
    LogIniError("WriteIni() ERROR", path, section, key, 1);
  return 1;
}

// Shows its box directly, even while a gatherer is installed.
bool CheckFileExists(const char* path) {
  if (OsFileExists(path)) return true;
  char text[1024];
  snprintf(text, sizeof(text), "File error:  %s", Text(path));
  ShowErrorBox(text);
  return false;
}

// The text goes straight into out, which therefore needs the full kIniTextSize bytes, unlike in
// ReadIniStringN.
bool ReadIniString(const char* path, const char* section, const char* key, const char* defaultText,
                   int required, char* out) {
  return ReadIni(out, path, section, key, defaultText, required, -1);
}

bool ReadIniStringN(const char* path, const char* section, const char* key, const char* defaultText,
                    int required, int maxChars, char* out) {
  char value[kIniTextSize];
  if (!ReadIni(value, path, section, key, defaultText, required, -1)) return false;
  // The whole value is read locally first, so out needs only maxChars bytes. With maxChars 4,
  // "ABCDEF" stores ABCD and no NUL, while "AB" stores AB and two NULs.
  if (out && maxChars > 0) strncpy(out, value, (size_t)maxChars);
  return true;
}

int ReadIniShort(const char* path, const char* section, const char* key, const char* defaultText,
                 int required, int16_t* out) {
  char value[kIniTextSize];
  if (!ReadIni(value, path, section, key, defaultText, required, -1)) return 0;
  // The default is scanned like a stored value. Trailing text is ignored: "12 mm" stores 12 and
  // returns 1.
  return sscanf(value, "%hd", out);
}

int ReadIniInt(const char* path, const char* section, const char* key, const char* defaultText,
               int required, int32_t* out) {
  char value[kIniTextSize];
  if (!ReadIni(value, path, section, key, defaultText, required, -1)) return 0;
  return sscanf(value, "%d", out);
}

int ReadIniLong(const char* path, const char* section, const char* key, const char* defaultText,
                int required, int32_t* out) {
  char value[kIniTextSize];
  if (!ReadIni(value, path, section, key, defaultText, required, -1)) return 0;
  // A long is wider than the 32-bit output on some hosts: scan into one, then narrow.
  long scanned = 0;
  int count = sscanf(value, "%ld", &scanned);
  if (count == 1) *out = (int32_t)scanned;
  return count;
}

int ReadIniFloat(const char* path, const char* section, const char* key, const char* defaultText,
                 int required, float* out) {
  char value[kIniTextSize];
  if (!ReadIni(value, path, section, key, defaultText, required, -1)) return 0;
  return sscanf(value, "%g", out);
}

int ReadIniDouble(const char* path, const char* section, const char* key, const char* defaultText,
                  int required, double* out) {
  char value[kIniTextSize];
  if (!ReadIni(value, path, section, key, defaultText, required, -1)) return 0;
  // The l in %lg makes sscanf store a double; the float reads use %g, and the format must match
  // the pointer's type.
  return sscanf(value, "%lg", out);
}

// The default passed here is never used, because ReadIni returns false for a missing required key
// before reaching it.
bool ReadIniStringRequired(const char* path, const char* section, const char* key, char* out) {
  return ReadIni(out, path, section, key, "", 1, -1);
}

bool ReadIniStringNRequired(const char* path, const char* section, const char* key, int maxChars,
                            char* out) {
  return ReadIniStringN(path, section, key, "", 1, maxChars, out);
}

int ReadIniShortRequired(const char* path, const char* section, const char* key, int16_t* out) {
  return ReadIniShort(path, section, key, "", 1, out);
}

int ReadIniIntRequired(const char* path, const char* section, const char* key, int32_t* out) {
  return ReadIniInt(path, section, key, "", 1, out);
}

int ReadIniLongRequired(const char* path, const char* section, const char* key, int32_t* out) {
  return ReadIniLong(path, section, key, "", 1, out);
}

int ReadIniFloatRequired(const char* path, const char* section, const char* key, float* out) {
  return ReadIniFloat(path, section, key, "", 1, out);
}

int ReadIniDoubleRequired(const char* path, const char* section, const char* key, double* out) {
  return ReadIniDouble(path, section, key, "", 1, out);
}

// A result of 0 means either a failed read, which was reported, or text that is not a number,
// which was not.
int ReadIniShortIndexed(const char* path, const char* section, const char* keyTemplate, int16_t* out,
                        int index) {
  char value[kIniTextSize];
  if (!ReadIni(value, path, section, keyTemplate, "", 1, index)) return 0;
  return sscanf(value, "%hd", out);
}

int ReadIniFloatIndexed(const char* path, const char* section, const char* keyTemplate, float* out,
                        int index) {
  char value[kIniTextSize];
  if (!ReadIni(value, path, section, keyTemplate, "", 1, index)) return 0;
  return sscanf(value, "%g", out);
}

// With first 1 and count 3, indexes 1, 2 and 3 fill out[0] to out[2]. A failure does not stop the
// loop, so each bad key is reported. Nothing is returned, so callers should fill out beforehand if
// they need to know its contents afterwards.
void ReadIniDoubleArray(const char* path, const char* section, const char* keyTemplate, double* out,
                        int first, int count) {
  for (int i = 0; i < count; i++) {
    char value[kIniTextSize];
    if (ReadIni(value, path, section, keyTemplate, "", 1, first + i)) sscanf(value, "%lg", &out[i]);
  }
}

int WriteIniString(const char* path, const char* section, const char* key, const char* text) {
  return WriteIni(path, section, key, text, -1);
}

int WriteIniShort(const char* path, const char* section, const char* key, int16_t value) {
  char text[kIniTextSize];
  snprintf(text, sizeof(text), "%d", (int)value);
  return WriteIni(path, section, key, text, -1);
}

int WriteIniInt(const char* path, const char* section, const char* key, int32_t value) {
  char text[kIniTextSize];
  snprintf(text, sizeof(text), "%d", (int)value);
  return WriteIni(path, section, key, text, -1);
}

int WriteIniFloat(const char* path, const char* section, const char* key, float value) {
  char text[kIniTextSize];
  FormatIniFloat(value, text, sizeof(text));
  return WriteIni(path, section, key, text, -1);
}

int WriteIniDouble(const char* path, const char* section, const char* key, double value) {
  char text[kIniTextSize];
  FormatIniDouble(value, text, sizeof(text));
  return WriteIni(path, section, key, text, -1);
}

// Takes the path last, unlike the other reads. Text that does not begin with a number gives the
// fallback; "1.5 cm" gives 1.5.
float GetProfileFloat(const char* section, const char* key, float fallback, const char* path) {
  char value[256];
  OsGetProfileString(section, key, "", value, sizeof(value), path);
  float f = 0.0f;
  if (sscanf(value, "%f", &f) != 1) return fallback;
  return f;
}
