// The temporary folder of received and derived studies, and the check that keeps
// deletions inside it.
#include "store/temp_folder.h"

#include <cctype>
#include <cstdio>
#include <cstring>

char gTempStudyFolder[260] = "C:\\QMV_TEMP_@#$%&";

void SetTempStudyFolder(const char* folder) {
  snprintf(gTempStudyFolder, sizeof(gTempStudyFolder), "%s", folder ? folder : "");
}

static bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsInsideTempFolder(const char* path) {
  if (!path) return false;
  size_t n = strlen(gTempStudyFolder);
  while (n > 0 && IsSlash(gTempStudyFolder[n - 1])) n--;
  if (n == 0) return false;
  for (size_t i = 0; i < n; i++) {
    char a = gTempStudyFolder[i], b = path[i];
    if (!b) return false;
    if (IsSlash(a) && IsSlash(b)) continue;
    if (tolower((unsigned char)a) != tolower((unsigned char)b)) return false;
  }
  if (!IsSlash(path[n])) return false;
  // The rest must name something below the folder: no empty name, no "." or "..".
  const char* p = path + n;
  bool any = false;
  while (*p) {
    while (IsSlash(*p)) p++;
    if (!*p) break;
    const char* start = p;
    while (*p && !IsSlash(*p)) p++;
    size_t len = (size_t)(p - start);
    if ((len == 1 && start[0] == '.') || (len == 2 && start[0] == '.' && start[1] == '.')) return false;
    if (memchr(start, ':', len)) return false;
    any = true;
  }
  return any;
}
