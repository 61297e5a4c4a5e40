#include <windows.h>

#include <cstdio>

#include "link/dicom_store.h"

bool StartDetachedProgram(const char* program, const char* commandLine) {
  char line[kDicomCommandLineSize];
  snprintf(line, sizeof(line), "%s", commandLine);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof(process));
  // The program is named apart from its command line, so no part of a path with
  // blanks can be taken for another program.
  if (!CreateProcessA(program, line, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}
