// Starting the film program and the comparison program; their folders.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "film/film_program.h"
#include "state/main_window.h"
#include "store/errors.h"

// The system's text of the last error in a system-modal stop box.
static void ShowSystemTextBox(const char* caption, const char* location, const char* trace) {
  // Fetched before the box opens, because later system calls can overwrite the last error.
  char text[512];
  OsSystemMessage(OsLastError(), text, sizeof(text));
  ShowMessageBox(nullptr, text, caption, QMB_OK | QMB_SYSTEMMODAL | QMB_ICONSTOP);
  ReportError(location, trace, ReportTrace | ReportSystemText);
}

// On success the caller owns the returned process handle and must give it to CloseFilmProgram.
// Null means no program runs and the user has already been told.
FilmProcess StartFilmProgram(const char* application, const char* commandLine, const char* caption,
                             const char* location) {
  // A writable copy, as CreateProcess takes a non-const command line. Up to 2047 characters fit; a
  // longer line is refused, not cut.
  char line[2048];
  if (snprintf(line, sizeof(line), "%s", commandLine) >= (int)sizeof(line)) {
    ShowMessageBox(nullptr, "The film command line is too long.", caption, QMB_OK | QMB_SYSTEMMODAL | QMB_ICONSTOP);
    ReportError(location, "The film command line is too long.", ReportTrace);
    return nullptr;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  // Without this flag wShowWindow, and so SW_HIDE, would be ignored.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(application, line, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &info)) {
    ShowSystemTextBox(caption, location, "CreateProcess Error.");
    return nullptr;
  }
  // Closing the thread handle does not stop the program; only the process handle is needed later.
  CloseHandle(info.hThread);
  return info.hProcess;
}

// Waits polls + 1 times: 2 polls of 500 ms give up after 1500 ms. Only a timeout counts as still
// running, so a null process or a failed wait returns true.
bool WaitFilmProgram(FilmProcess process, int32_t polls, int32_t pollMs) {
  if (!process) return true;
  for (int32_t i = 0; i <= polls; i++)
    if (WaitForSingleObject((HANDLE)process, (DWORD)pollMs) != WAIT_TIMEOUT) return true;
  return false;
}

void CloseFilmProgram(FilmProcess process) {
  if (process) CloseHandle((HANDLE)process);
}

bool EndFilmProgram(FilmProcess process) {
  if (!process) return true;
  if (WaitForSingleObject((HANDLE)process, 0) != WAIT_TIMEOUT) return true;
  // TerminateProcess returns before the process is gone, so the wait below gives it up to 5
  // seconds to let go of its files.
  TerminateProcess((HANDLE)process, 1);
  return WaitForSingleObject((HANDLE)process, 5000) != WAIT_TIMEOUT;
}

bool EnterFilmFolder(const char* folder, char* previous, size_t previousSize) {
  if (previous && previousSize) {
    DWORD n = GetCurrentDirectoryA((DWORD)previousSize, previous);
    // A failed call or a buffer too small leaves an empty text, which makes LeaveFilmFolder do
    // nothing.
    if (n == 0 || n >= previousSize) previous[0] = 0;
  }
  if (!folder || !folder[0]) return true;
  return SetCurrentDirectoryA(folder) != 0;
}

void LeaveFilmFolder(const char* previous) {
  if (previous && previous[0]) SetCurrentDirectoryA(previous);
}

// The folder must end with a backslash, since the names are joined straight onto it. Subfolders
// stay, and the first file that cannot be deleted ends the work.
bool EmptyFilmFolder(const char* folder) {
  char pattern[MAX_PATH + 4];
  if (snprintf(pattern, sizeof(pattern), "%s*", folder) >= (int)sizeof(pattern)) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool ok = true;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    char path[2 * MAX_PATH];
    snprintf(path, sizeof(path), "%s%s", folder, found.cFileName);
    if (!DeleteFileA(path)) {
      char text[512];
      OsSystemMessage(OsLastError(), text, sizeof(text));
      ShowMessageBox(gMainWindow, text, "Error Deleting File From Directory", QMB_OK | QMB_SYSTEMMODAL | QMB_ICONSTOP);
      ok = false;
      break;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return ok;
}

// Takes the folder without a trailing backslash, unlike EmptyFilmFolder, and removes subfolders by
// calling itself. A folder that does not exist counts as removed.
bool KillFilmFolder(const char* folder) {
  DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  char pattern[MAX_PATH + 4];
  if (snprintf(pattern, sizeof(pattern), "%s\\*", folder) >= (int)sizeof(pattern)) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  bool ok = true;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // Following these two entries would recurse into the folder itself or its parent.
      if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, "..")) continue;
      char path[2 * MAX_PATH];
      snprintf(path, sizeof(path), "%s\\%s", folder, found.cFileName);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        ok = KillFilmFolder(path) && ok;
      else
        ok = DeleteFileA(path) && ok;
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // Comes last because only an empty folder can be removed. A failure above does not stop the
  // loop, but it still makes the result false.
  return RemoveDirectoryA(folder) && ok;
}
