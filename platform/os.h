// The few operating-system services the portable core needs. The Windows build
// implements them with Win32 (os_win32.cpp); the native build, which exists to run
// the core's tests under sanitizers, with POSIX (os_posix.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

// Opaque handles of a GDI object (bitmap, palette) and of a window; null when none.
// Windows code casts them to HBITMAP, HPALETTE, HWND.
typedef void* GdiHandle;
typedef void* WindowHandle;

// The program's main window: the owner of its boxes and the window whose device
// context GDI work borrows. The shell sets it when it creates the window; null
// before that and in programs without one.
extern WindowHandle gMainWindow;
// The module whose resources the program loads (menus, dialogs, bitmaps); set by
// the shell at start, by tests to the program they load the resources from.
extern void* gInstance;

uint32_t OsLastError();
void OsSetLastError(uint32_t code);
// The system's message text for an error code, in the user's default language.
// Empty when the system has none.
void OsSystemMessage(uint32_t code, char* out, size_t outSize);

void OsScreenSize(int* width, int* height);
// Platform version as major + minor / 10 (6.1 for Windows 7).
double OsPlatformVersion();

[[noreturn]] void OsExitProcess(int code);

bool OsFileExists(const char* path);
bool OsDeleteFile(const char* path);
bool OsRemoveFolder(const char* path);
bool OsCreateFolder(const char* path);
// True when the path is a symbolic link, a junction or another reparse point.
bool OsIsReparsePoint(const char* path);
// True when the path's drive is a network drive.
bool OsIsNetworkDrive(const char* path);
// A new, empty file of a unique name in the folder, the name starting with the
// prefix (the system's temporary-name service); its full path into out. False when
// none could be made or the path does not fit.
bool OsTempFileName(const char* folder, const char* prefix, char* out, size_t outSize);

void OsDeleteGdiObject(GdiHandle object);

// Private-profile strings, with the Windows semantics (case-insensitive section and
// key names, the value trimmed of blanks and of one pair of enclosing quotes).
// Returns the number of characters copied, as GetPrivateProfileString does; a value
// longer than outSize - 1 is cut there. A write creates the file and the section; a
// null text deletes the key, a null key the section; all three null flush the
// profile cache (the native stand-in drops the lines it kept of the last file read).
// Reads do not list names: the native stand-in answers a null section or key with
// the default.
uint32_t OsGetProfileString(const char* section, const char* key, const char* defaultText,
                            char* out, uint32_t outSize, const char* path);
bool OsWriteProfileString(const char* section, const char* key, const char* text,
                          const char* path);
// Native build, test seam: when set, profile reads ask it for a file's bytes before
// they look on the disk (fuzz targets keep their inputs in memory); it returns false
// when it holds no file of that path. Writes always go to the disk.
typedef bool (*ProfileFileSource)(const char* path, const char** bytes, size_t* size);
extern ProfileFileSource gProfileFileSource;
// Native build, test seam: when set, every profile read tells it the path, section
// and key it looks up (the fuzz seeds list the names a reader asks for).
typedef void (*ProfileReadObserver)(const char* path, const char* section, const char* key);
extern ProfileReadObserver gProfileReadObserver;
