// Starting the CSF analysis program hidden, without waiting for it.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "measure/csf_analysis.h"

// Launches the command line as a separate process with its window hidden and returns as soon as
// that process exists.
int CsfStartProgramHidden(const char* commandLine) {
  char line[2400];
  snprintf(line, sizeof(line), "%s", commandLine);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info;
  memset(&info, 0, sizeof(info));
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return 0;
  // Closing the handles leaves the program running; keeping them would leak two on each start.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return 1;
}
