// The portable part of the system services: the maker's folders, the NEXL save
// refusal, the number fields' texts and the open command of an association.
#include "store/system_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/errors.h"
#include "store/ini.h"

// Turns the [FilePaths] settings of an ini file into folders, decides whether a save to a drive is
// refused, converts number fields to and from text, and builds command lines for opening a
// document. The folder and save functions come in pairs: the one ending in "In" takes the ini
// file's name and does the work, the other passes gMakerIniName. Results go into the caller's
// buffer, and several functions leave cut or unchecked text there on failure, so the return value
// must be tested before the buffer is used.
const char kNexlMarkerName[] = "NexlMedia.Start";
char gLookInFolder[kSystemPathSize];
char gBedViewerPath[kSystemPathSize];

static const char kFolderSection[] = "FilePaths";

// A [FilePaths] value of the maker's ini, cut to outSize - 1 characters.
static void ReadFolderKey(const char* makerIni, const char* key, const char* defaultText, char* out,
                          size_t outSize) {
  char value[kIniTextSize];
  // The default is put in first so that value holds a terminated string whatever the read leaves
  // there.
  snprintf(value, sizeof(value), "%s", defaultText);
  ReadIniString(makerIni, kFolderSection, key, defaultText, 0, value);
  snprintf(out, outSize, "%s", value);
}

// a + b into out; false (out holds what fitted) when it is too long.
static bool JoinPath(const char* a, const char* b, char* out, size_t outSize) {
  // No separator is added: "C:\Q\" and "pix\" give "C:\Q\pix\", so one of the parts must bring the
  // backslash.
  int n = snprintf(out, outSize, "%s%s", a, b);
  return n >= 0 && (size_t)n < outSize;
}

// Both keys must be present. The folder itself is not looked for, unlike in GetPixFolderIn, and a
// result too long for out gives 0.
int GetProgramsFolderIn(const char* makerIni, char* out, size_t outSize) {
  char home[256], programs[256];
  ReadFolderKey(makerIni, "HomePath", "", home, sizeof(home));
  ReadFolderKey(makerIni, "ProgramFiles", "", programs, sizeof(programs));
  if (!home[0] || !programs[0]) {
    ShowMessageBox(nullptr, "Error reading paths from QUARVEL.ini.\r\nTerminating QMV.\r\n",
                   "GetProgramsFolder error.", QMB_SYSTEMMODAL | QMB_ICONSTOP);
    ReportError("GetProgramsFolder", "Error reading paths from QUARVEL.ini.", ReportTrace | ReportExit);
    if (out && outSize) out[0] = 0;
    return 0;
  }
  if (!out || !outSize) return 0;
  return JoinPath(home, programs, out, outSize) ? 1 : 0;
}

int GetProgramsFolder(char* out, size_t outSize) { return GetProgramsFolderIn(gMakerIniName, out, outSize); }

// May change its argument: "C:\PIX\" is tried as given, then without the last backslash, which
// stays removed whether or not the second try succeeds. Texts of up to two characters, such as
// "C:", count as not existing.
int PathExists(char* path) {
  if (!path) return 0;
  size_t n = strlen(path);
  if (n <= 2) return 0;
  if (OsFileExists(path)) return 1;
  if (path[n - 1] != '\\') return 0;
  path[n - 1] = 0;
  return OsFileExists(path) ? 1 : 0;
}

int GetPixFolderIn(const char* makerIni, char* out, size_t outSize) {
  if (!out || !outSize) return 0;
  char home[kSystemPathSize], pix[kSystemPathSize];
  ReadFolderKey(makerIni, "HomePath", "", home, sizeof(home));
  ReadFolderKey(makerIni, "PixFiles", "", pix, sizeof(pix));
  if (!JoinPath(home, pix, out, outSize)) return 0;
  // On success the folder may come back without its trailing backslash, since PathExists edits
  // out.
  return PathExists(out);
}

int GetPixFolder(char* out, size_t outSize) { return GetPixFolderIn(gMakerIniName, out, outSize); }

int GetCdWriterPathIn(const char* makerIni, char* out, size_t outSize) {
  if (!out || !outSize) return 0;
  ReadFolderKey(makerIni, "CDWriterPath", "", out, outSize);
  // A missing or stale setting falls back to the drive FindCdromDrive reports. If there is none,
  // out still holds the text from the ini file.
  if (PathExists(out)) return 1;
  char root[8];
  if (!FindCdromDrive(root, sizeof(root))) return 0;
  snprintf(out, outSize, "%s", root);
  return 1;
}

int GetCdWriterPath(char* out, size_t outSize) { return GetCdWriterPathIn(gMakerIniName, out, outSize); }

int GetDvdWriterPathIn(const char* makerIni, char* out, size_t outSize) {
  if (!out || !outSize) return 0;
  ReadFolderKey(makerIni, "DVDWriterPath", "", out, outSize);
  // No fallback to a drive here, unlike the CD writer.
  return PathExists(out);
}

int GetDvdWriterPath(char* out, size_t outSize) { return GetDvdWriterPathIn(gMakerIniName, out, outSize); }

// Folds only the letters a to z and compares all else exactly, so "d:\" equals "D:\" but not "D:".
// Null counts as an empty text.
bool SamePathIgnoringCase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = (char)(y - 'a' + 'A');
    if (x != y) return false;
    // Both characters are equal here, so a zero means both texts ended together.
    if (!x) return true;
  }
}

bool LookInButtonLabel(const char* prefix, const char* path, char* out, size_t outSize) {
  // Takes only a three-character root such as "C:\"; its first two characters go into the label,
  // so the prefix "Look in" gives "Look in (C:)".
  if (!path || strlen(path) != 3 || !out || !outSize) return false;
  snprintf(out, outSize, "%s (%2.2s)", prefix ? prefix : "", path);
  return true;
}

// The drive's marker refuses the save when the root is that drive's.
static bool RefusedByMarker(const char* makerIni, const char* key, const char* root) {
  char drive[kSystemPathSize];
  ReadFolderKey(makerIni, key, "0", drive, sizeof(drive));
  // "0", also the default for an absent key, means no such drive. The comparison comes before the
  // file access, so a drive that is not the target is never touched.
  if (strcmp(drive, "0") == 0 || !SamePathIgnoringCase(drive, root)) return false;
  // The extra 32 bytes leave room for the 15-character marker name after the longest drive text.
  char marker[kSystemPathSize + 32];
  if (!JoinPath(drive, kNexlMarkerName, marker, sizeof(marker))) return false;
  // Opening for reading serves as the existence test; a marker that can't be opened does not
  // refuse the save.
  FILE* f = fopen(marker, "rb");
  if (!f) return false;
  fclose(f);
  char text[kSystemPathSize + 160];
  snprintf(text, sizeof(text),
           "Using QMV to save to %s is not permitted.\nSelect another drive or, if possible, use NEXL "
           "interface.",
           drive);
  ShowMessageBox(gMainWindow, text, "Save permission denied.", QMB_SYSTEMMODAL | QMB_ICONSTOP);
  ReportError("CheckWriteAccess", "Buffer2", ReportTrace);
  return true;
}

int CheckWriteAccessIn(const char* makerIni, const char* path) {
  char root[kSystemPathSize];
  snprintf(root, sizeof(root), "%s", path ? path : "");
  char* slash = strchr(root, '\\');
  // Cuts after the first backslash: "D:\out\a.dat" becomes "D:\". The ini value must have this
  // same form to match. A path without a backslash is compared whole.
  if (slash) slash[1] = 0;
  if (RefusedByMarker(makerIni, "OpticalPath", root)) return 0;
  // Reached only when the first key did not refuse, so at most one box appears.
  if (RefusedByMarker(makerIni, "DVDWriterPath", root)) return 0;
  return 1;
}

int CheckWriteAccess(const char* path) { return CheckWriteAccessIn(gMakerIniName, path); }

// ---- Number fields ----

void FormatEditFloat(float value, const char* format, char* out, size_t outSize) {
  if (!out || !outSize) return;
  if (!format) format = "%g";
  snprintf(out, outSize, format, (double)value);
}

// Pads to five characters on the left: 42 becomes three blanks and "42". Longer numbers are not
// cut.
void FormatEditShort(int16_t value, char* out, size_t outSize) {
  if (out && outSize) snprintf(out, outSize, "%5d", (int)value);
}

// Two decimals in at least seven characters: 3.14159 becomes three blanks and "3.14".
void FormatEditDouble(double value, char* out, size_t outSize) {
  if (out && outSize) snprintf(out, outSize, "%7.2f", value);
}

// Returns what sscanf does: 1 for a number, 0 for other text, EOF (negative) for empty or blank
// text, so callers should compare with 1. The value is untouched unless a number was read; "12abc"
// still gives 12.
int ScanEditInt(const char* text, int32_t* value) {
  int v = 0;
  int n = sscanf(text ? text : "", "%d", &v);
  if (n == 1 && value) *value = v;
  return n;
}

int ScanEditFloat(const char* text, float* value) {
  float v = 0;
  int n = sscanf(text ? text : "", "%f", &v);
  if (n == 1 && value) *value = v;
  return n;
}

int ScanEditDouble(const char* text, double* value) {
  double v = 0;
  int n = sscanf(text ? text : "", "%lf", &v);
  if (n == 1 && value) *value = v;
  return n;
}

// ---- The open command of an association ----

// Appends text to out at *used; false when it does not fit.
static bool Append(char* out, size_t outSize, size_t* used, const char* text, size_t length) {
  // The equal case is refused to keep a byte for the terminator: with size 8 and 5 used, two more
  // characters fit but three do not.
  if (*used + length >= outSize) return false;
  memcpy(out + *used, text, length);
  *used += length;
  out[*used] = 0;
  return true;
}

// Appends the doubled text [begin, end) with every "%%" made single again.
static bool AppendUndoubled(char* out, size_t outSize, size_t* used, const char* begin, const char* end) {
  for (const char* p = begin; p < end; p++) {
    if (!Append(out, outSize, used, p, 1)) return false;
    // The first "%" is already copied, so the second is skipped. The check against end keeps the
    // look ahead inside the piece.
    if (*p == '%' && p + 1 < end && p[1] == '%') p++;
  }
  return true;
}

static int CountOccurrences(const char* text, const char* what, const char** first) {
  int count = 0;
  size_t n = strlen(what);
  *first = nullptr;
  // Searching on from behind each match counts occurrences that do not overlap.
  for (const char* p = strstr(text, what); p; p = strstr(p + n, what)) {
    if (!*first) *first = p;
    count++;
  }
  return count;
}

// Rewrites command in place and leaves it unchanged on false. A document containing a quote is
// refused, since it would end the quoting around it early.
bool BuildOpenCommand(char* command, size_t size, const char* document) {
  if (!command || !size || !document || strchr(document, '"')) return false;
  size_t commandLength = strnlen(command, size);
  if (commandLength >= size) return false;

  // The text with every "%" doubled and "%L" taken as "%1", as the association's
  // placeholders are read.
  size_t doubledSize = 2 * commandLength + 1;
  char* doubled = (char*)malloc(doubledSize);
  char* result = (char*)malloc(size);
  if (!doubled || !result) {
    free(doubled);
    free(result);
    return false;
  }
  size_t d = 0;
  for (size_t i = 0; i < commandLength; i++) {
    doubled[d++] = command[i];
    if (command[i] == '%') doubled[d++] = '%';
  }
  doubled[d] = 0;
  // Only the capital "L" is converted; the replacement has the same length, so d stays right.
  for (char* p = strstr(doubled, "%%L"); p; p = strstr(p + 3, "%%L")) p[2] = '1';

  size_t used = 0;
  result[0] = 0;
  bool ok = true;
  const char* quoted = nullptr;
  const char* bare = nullptr;
  const char* at = nullptr;
  size_t atLength = 0;
  if (!strchr(command, '%')) {
    // No placeholder: the document goes at the end.
  } else if (CountOccurrences(doubled, "\"%%1\"", &quoted) == 1) {
    at = quoted;
    atLength = 5;
  } else if (CountOccurrences(doubled, "%%1", &bare) == 1) {
    at = bare;
    atLength = 3;
  }
  if (at) {
    ok = AppendUndoubled(result, size, &used, doubled, at) && Append(result, size, &used, "\"", 1) &&
         Append(result, size, &used, document, strlen(document)) && Append(result, size, &used, "\"", 1) &&
         AppendUndoubled(result, size, &used, at + atLength, doubled + d);
  } else {
    // Also taken when a command has other placeholders or "%1" more than once; these stay in the
    // text and the document is added behind them.
    ok = AppendUndoubled(result, size, &used, doubled, doubled + d) && Append(result, size, &used, " \"", 2) &&
         Append(result, size, &used, document, strlen(document)) && Append(result, size, &used, "\"", 1);
  }
  // The extra byte is the terminator. The copy fits because Append keeps used below size.
  if (ok) memcpy(command, result, used + 1);
  free(doubled);
  free(result);
  return ok;
}

static bool EndsProgramName(char c) { return c == 0 || c == ' ' || c == '\t' || c == '"'; }

bool QuoteProgramPath(const char* command, char* out, size_t outSize) {
  if (!out || !outSize) return false;
  if (!command) command = "";
  while (*command == ' ' || *command == '\t') command++;
  if (*command == '"' || !*command) {
    int n = snprintf(out, outSize, "%s", command);
    return n >= 0 && (size_t)n < outSize;
  }
  size_t length = strlen(command);
  size_t end = length;
  bool found = false;
  // The bound lets i + 4 reach the terminator but not pass it. The first ".exe" that ends a name
  // wins, so the one in C:\a.exe.d\b.exe that is followed by a dot is passed over.
  for (size_t i = 0; i + 4 <= length && !found; i++) {
    if (command[i] == '.' && (command[i + 1] == 'e' || command[i + 1] == 'E') &&
        (command[i + 2] == 'x' || command[i + 2] == 'X') && (command[i + 3] == 'e' || command[i + 3] == 'E') &&
        EndsProgramName(command[i + 4])) {
      end = i + 4;
      found = true;
    }
  }
  // Without ".exe" the program ends at the first blank: notepad %1 becomes "notepad" %1. With no
  // blank the whole text is quoted.
  if (!found) {
    const char* blank = strpbrk(command, " \t");
    if (blank) end = (size_t)(blank - command);
  }
  int n = snprintf(out, outSize, "\"%.*s\"%s", (int)end, command, command + end);
  return n >= 0 && (size_t)n < outSize;
}
