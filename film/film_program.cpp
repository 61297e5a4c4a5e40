// Film program command lines.
#include "film/film_program.h"

// Splits program paths and composes the command lines for the film program. Each builder writes
// into the caller's buffer and returns false when the text does not fit; the buffer may then hold
// a cut line, so the result must be checked before use. BuildScriptArguments yields text of the
// kind that BuildFilmCommandLine can append as extra. The poll count is a variable, so a wait can
// be shortened.
int32_t gFilmWaitPolls = kFilmWaitPolls;

#include <cstdio>
#include <cstring>

// snprintf into out; false when it was cut.
static bool Put(char* out, size_t size, int written) { return written >= 0 && (size_t)written < size; }

bool SplitProgramPath(const char* path, char* folder, size_t folderSize, char* name, size_t nameSize) {
  if (!folder || !name || folderSize == 0 || nameSize == 0) return false;
  folder[0] = name[0] = 0;
  if (!path) return true;
  const char* slash = strrchr(path, '\\');
  const char* other = strrchr(path, '/');
  // Either separator may occur, so the later one wins.
  if (other && (!slash || other > slash)) slash = other;
  // Includes the separator: "C:\film\run.exe" splits at 8 into "C:\film\" and "run.exe". Without a
  // separator the folder stays empty.
  size_t split = slash ? (size_t)(slash - path) + 1 : 0;
  if (split >= folderSize || strlen(path + split) >= nameSize) return false;
  memcpy(folder, path, split);
  folder[split] = 0;
  snprintf(name, nameSize, "%s", path + split);
  return true;
}

bool BuildFilmCommandLine(char* out, size_t size, const char* program, const char* tempPath, int32_t format,
                          int32_t copies, const char* extra) {
  if (!out || size == 0) return false;
  int n = snprintf(out, size, "%s %s -FilmFormat %d -FilmCopies %d ", program, tempPath, (int)format, (int)copies);
  // A cut line must stop here, because n would then reach past the buffer and size - n would wrap
  // around.
  if (!Put(out, size, n)) return false;
  if (!extra) return true;
  return Put(out + n, size - (size_t)n, snprintf(out + n, size - (size_t)n, "%s ", extra));
}

bool BuildStackFilmCommandLine(char* out, size_t size, const char* program, const char* studyPath, int32_t top,
                               int32_t format, int32_t copies, int hasScout) {
  if (!out || size == 0) return false;
  // The scout option is left out for position 0 even when the study has a scout.
  int n = snprintf(out, size, "%s %s -OnlyPos %d -FilmFormat %d -FilmCopies %d -MixFiles 2 %s-InfoFirst 0 -InfoLast 0 ",
                   program, studyPath, (int)top, (int)format, (int)copies, top != 0 && hasScout ? "-ScoutFirst 0 " : "");
  return Put(out, size, n);
}

bool BuildFlushCommandLine(char* out, size_t size, const char* program, int32_t format, int32_t copies) {
  if (!out || size == 0) return false;
  return Put(out, size, snprintf(out, size, "%s -Flush -1 -FilmFormat %d -FilmCopies %d ", program, (int)format,
                                 (int)copies));
}

bool BuildScriptArguments(char* out, size_t size, const char* script, int32_t autoFormat, int32_t maxFormat) {
  if (!out || size == 0) return false;
  memset(out, 0, size);
  int n = 0;
  if (script) {
    n = snprintf(out, size, "%s ", script);
    if (!Put(out, size, n)) return false;
  }
  // Appends at n, which is 0 without a script, and adds no final blank.
  int m = autoFormat ? snprintf(out + n, size - (size_t)n, "-SaveFormat %d", (int)maxFormat)
                     : snprintf(out + n, size - (size_t)n, "-SaveFormat 0");
  return Put(out + n, size - (size_t)n, m);
}
