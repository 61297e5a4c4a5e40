#include "shell/start_rules.h"

#include <cctype>
#include <cstring>

MainWindowRect ComputeMainWindowRect(int32_t xStart, int32_t yStart, int32_t xScreen, int32_t yScreen) {
  MainWindowRect r;
  r.x = xStart;
  r.y = yStart;
  r.width = (int16_t)xScreen;
  r.height = (int16_t)yScreen;
  if (r.width > 2559) {
    r.width = 1280;
    if (r.x == -1) r.x = 1280;
  } else if (r.x == -1) {
    r.x = 0;
  }
  if (r.height > 2047) {
    r.height = 1024;
    if (r.y == -1) r.y = 1024;
  } else if (r.y == -1) {
    r.y = 0;
  }
  return r;
}

void GetExeFolder(const char* fullCommandLine, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  if (!fullCommandLine) return;
  // The program path is the first token: quoted up to the closing quote, else up to
  // the first blank. Quotes around the arguments must not be taken for its end.
  const char* start = fullCommandLine;
  const char* end;
  if (*start == '"') {
    start++;
    end = strchr(start, '"');
    if (!end) end = start + strlen(start);
  } else {
    end = start;
    while (*end && *end != ' ' && *end != '\t') end++;
  }
  size_t n = (size_t)(end - start);
  if (n > 259) n = 259;
  const char* lastSlash = nullptr;
  for (size_t i = 0; i < n; i++)
    if (start[i] == '\\') lastSlash = start + i;
  if (!lastSlash) return;
  n = (size_t)(lastSlash - start) + 1;
  if (n >= outSize) return;
  memcpy(out, start, n);
  out[n] = 0;
}

bool GetCommandLineStudyPath(const char* arguments, char* out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  if (!arguments || !arguments[0]) return false;
  const char* text = arguments;
  if (strchr(text, '"')) text++;
  size_t len = strlen(text);
  if (len >= outSize) return false;
  char copy[1024];
  if (len >= sizeof(copy)) return false;
  for (size_t i = 0; i <= len; i++) copy[i] = (char)toupper((unsigned char)text[i]);
  // The extension ends the path: ".SI" followed by the end, a quote or a blank.
  char* cut = nullptr;
  for (char* p = strstr(copy, ".SI"); p; p = strstr(p + 1, ".SI")) {
    char next = p[3];
    if (next == 0 || next == '"' || next == ' ' || next == '\t') cut = p;
  }
  if (!cut) return false;
  *cut = 0;
  // A path with nothing before the extension names no study.
  if (cut == copy) return false;
  memcpy(out, copy, (size_t)(cut - copy) + 1);
  return true;
}
