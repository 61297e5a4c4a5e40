// Finding the program's own ini in the system's search-path order.
#include <windows.h>

#include "store/ini.h"

bool FindProgramIni() {
  DWORD n = SearchPathA(nullptr, "Zrt.ini", nullptr, sizeof(gProgramIniPath), gProgramIniPath, nullptr);
  if (n == 0 || n >= sizeof(gProgramIniPath)) {
    gProgramIniPath[0] = 0;
    return false;
  }
  return true;
}
