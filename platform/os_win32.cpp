// The operating-system services of os.h, with Win32.
#include <windows.h>

#include <cstring>

#include "platform/os.h"

uint32_t OsLastError() { return GetLastError(); }

void OsSetLastError(uint32_t code) { SetLastError(code); }

void OsSystemMessage(uint32_t code, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  // Without FORMAT_MESSAGE_IGNORE_INSERTS a message holding "%1" would look for arguments, and
  // none are passed here.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                           LANG_USER_DEFAULT, out, (DWORD)outSize, nullptr);
  if (n == 0)
    out[0] = 0;
  else if (n >= outSize)
    out[outSize - 1] = 0;
}

void OsScreenSize(int* width, int* height) {
  if (width) *width = GetSystemMetrics(SM_CXSCREEN);
  if (height) *height = GetSystemMetrics(SM_CYSCREEN);
}

double OsPlatformVersion() {
  OSVERSIONINFOA info = {};
  // GetVersionExA fails unless the structure's size is filled in first.
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) return 0.0;
  return (double)info.dwMajorVersion + (double)info.dwMinorVersion / 10.0;
}

void OsExitProcess(int code) { ExitProcess((UINT)code); }

bool OsFileExists(const char* path) {
  // Folders have attributes too, so an existing folder also counts.
  return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool OsDeleteFile(const char* path) { return path && DeleteFileA(path) != 0; }

bool OsRemoveFolder(const char* path) { return path && RemoveDirectoryA(path) != 0; }

bool OsCreateFolder(const char* path) { return path && CreateDirectoryA(path, nullptr) != 0; }

bool OsTempFileName(const char* folder, const char* prefix, char* out, size_t outSize) {
  char name[MAX_PATH];
  // With 0 as the unique number GetTempFileNameA picks a free name and creates the file itself, so
  // from here on a file exists on disk.
  if (!folder || !prefix || !out || outSize == 0 || !GetTempFileNameA(folder, prefix, 0, name)) return false;
  // The terminator needs room too: a 20-character path takes an outSize of at least 21. When it
  // doesn't fit, the new file is deleted, as the caller never learns its name.
  if (strlen(name) >= outSize) {
    DeleteFileA(name);
    return false;
  }
  memcpy(out, name, strlen(name) + 1);
  return true;
}

bool OsIsReparsePoint(const char* path) {
  if (!path) return false;
  DWORD attributes = GetFileAttributesA(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // as a reparse point.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

static bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool OsIsNetworkDrive(const char* path) {
  if (!path) return false;
  // "\\server\share": no drive letter, always on the network.
  if (IsSlash(path[0]) && IsSlash(path[1])) return true;
  // Testing path[0] first keeps an empty path from being read past its terminator; it falls
  // through to the current drive.
  if (path[0] && path[1] == ':') {
    // GetDriveTypeA wants a root with its trailing backslash, so "Z:\data\a.txt" is asked about as
    // "Z:\".
    char root[4] = {path[0], ':', '\\', 0};
    return GetDriveTypeA(root) == DRIVE_REMOTE;
  }
  // A relative or rooted path lies on the current drive.
  return GetDriveTypeA(nullptr) == DRIVE_REMOTE;
}

void OsDeleteGdiObject(GdiHandle object) {
  if (object) DeleteObject((HGDIOBJ)object);
}

uint32_t OsGetProfileString(const char* section, const char* key, const char* defaultText,
                            char* out, uint32_t outSize, const char* path) {
  if (!out || outSize == 0) return 0;
  // The count leaves out the terminator. A null section or key makes Win32 list names instead of
  // reading a value.
  return GetPrivateProfileStringA(section, key, defaultText, out, outSize, path);
}

bool OsWriteProfileString(const char* section, const char* key, const char* text,
                          const char* path) {
  return WritePrivateProfileStringA(section, key, text, path) != 0;
}
