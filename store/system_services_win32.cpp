// The system services that need Windows: drives, dialog controls, the registry's
// file associations, starting other programs and the shutdown.
#include <windows.h>

#include "store/system_services.h"

#include <cstdio>
#include <cstring>

#include "store/errors.h"
#include "store/ini.h"
#include "store/study_table.h"

// Tries the letters in order and stops at the first match: with CD-ROM drives at D: and F: the
// result is "D:\". The drive type belongs to the drive, so one without a disc counts too.
bool FindCdromDrive(char* out, size_t outSize) {
  // Three characters of root and the terminator need 4 bytes.
  if (!out || outSize < 4) return false;
  for (char letter = 'A'; letter <= 'Z'; letter++) {
    char root[8];
    snprintf(root, sizeof(root), "%c:\\", letter);
    if (GetDriveTypeA(root) == DRIVE_CDROM) {
      snprintf(out, outSize, "%s", root);
      return true;
    }
  }
  return false;
}

// ---- The file dialog's quick-folder buttons ----

enum { kPixFolderButton = 1372, kCdButton = 1373, kDvdButton = 1374 };

// The null test comes first because SamePathIgnoringCase takes null for "", and an empty path
// would then check the button although there is no current folder.
void CheckButtonIfSame(WindowHandle dialog, int button, const char* folder, const char* path) {
  bool same = folder && SamePathIgnoringCase(folder, path);
  CheckDlgButton((HWND)dialog, button, same ? BST_CHECKED : BST_UNCHECKED);
}

// Shared by the CD and DVD buttons. The label changes only when the path is a bare drive root; for
// a writer folder such as "E:\burn" LookInButtonLabel declines and the button keeps the text it
// had.
static void SetupDriveButton(HWND dialog, int button, const char* prefix, int found, const char* path,
                             const char* currentFolder) {
  EnableWindow(GetDlgItem(dialog, button), found ? TRUE : FALSE);
  char label[32];
  if (found && LookInButtonLabel(prefix, path, label, sizeof(label))) SetDlgItemTextA(dialog, button, label);
  CheckButtonIfSame(dialog, button, currentFolder, path);
}

// One path buffer serves the three look-ups in turn, so each button must be finished before the
// next look-up overwrites it.
void SetupLookInButtons(WindowHandle dialog, const char* currentFolder) {
  HWND d = (HWND)dialog;
  // GetPixFolder requires room for 520 characters, twice kSystemPathSize; the two writer look-ups
  // are told of only the first half.
  char path[2 * kSystemPathSize];
  int found = GetPixFolder(path, sizeof(path));
  EnableWindow(GetDlgItem(d, kPixFolderButton), found ? TRUE : FALSE);
  CheckButtonIfSame(dialog, kPixFolderButton, currentFolder, path);
  found = GetCdWriterPath(path, kSystemPathSize);
  SetupDriveButton(d, kCdButton, "CD", found, path, currentFolder);
  found = GetDvdWriterPath(path, kSystemPathSize);
  SetupDriveButton(d, kDvdButton, "DVD", found, path, currentFolder);
}

// ---- Number fields ----

static const int kEditTextSize = 80;

void SetEditFloatFormat(WindowHandle control, float value, const char* format) {
  char text[kEditTextSize];
  FormatEditFloat(value, format, text, sizeof(text));
  SetWindowTextA((HWND)control, text);
}

void SetEditShort(WindowHandle control, int16_t value) {
  char text[kEditTextSize];
  FormatEditShort(value, text, sizeof(text));
  SetWindowTextA((HWND)control, text);
}

void SetEditDouble(WindowHandle control, double value) {
  char text[kEditTextSize];
  FormatEditDouble(value, text, sizeof(text));
  SetWindowTextA((HWND)control, text);
}

// A control that cannot be read and an empty one both give "", which the scan reports as a
// negative count. Text beyond 79 characters is cut off.
static void ReadEditText(WindowHandle control, char* text, int size) {
  text[0] = 0;
  if (GetWindowTextA((HWND)control, text, size) <= 0) text[0] = 0;
}

int GetEditInt(WindowHandle control, int32_t* value) {
  char text[kEditTextSize];
  ReadEditText(control, text, sizeof(text));
  return ScanEditInt(text, value);
}

int GetEditFloat(WindowHandle control, float* value) {
  char text[kEditTextSize];
  ReadEditText(control, text, sizeof(text));
  return ScanEditFloat(text, value);
}

int GetEditDouble(WindowHandle control, double* value) {
  char text[kEditTextSize];
  ReadEditText(control, text, sizeof(text));
  return ScanEditDouble(text, value);
}

// ---- Documents and their associations ----

int ReadRegistryValue(int root, const char* subkey, const char* valueName, size_t size, char* out) {
  if (!out || size < 2 || !subkey) return 0;
  out[0] = 0;
  // A root other than RegistryCurrentUser is taken as the classes root.
  HKEY rootKey = root == RegistryCurrentUser ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
  HKEY key = nullptr;
  // Read access is all a look-up needs.
  if (RegOpenKeyExA(rootKey, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0;
  // One byte is held back because the registry may store a string without its terminator. With
  // size 260 at most 259 bytes are read, and the terminator below still fits at index 259.
  DWORD bytes = (DWORD)(size - 1);
  LONG result = RegQueryValueExA(key, valueName, nullptr, &type, (BYTE*)out, &bytes);
  RegCloseKey(key);
  // A value too long for the buffer fails with ERROR_MORE_DATA and is refused here, not returned
  // cut short. Numbers and binary data are refused too. Variables in a REG_EXPAND_SZ text stay as
  // they are; FindOpenCommand expands them.
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    out[0] = 0;
    return 0;
  }
  out[bytes < size ? bytes : size - 1] = 0;
  return 1;
}

static const int kCommandSize = 1040;

// The association's open command for the extension into out; false when none.
static bool FindOpenCommand(const char* extension, char* out, size_t outSize) {
  // The current user's choice for the extension comes first; the classes root is asked only when
  // there is none.
  char key[512];
  char program[kCommandSize] = "";
  int n = snprintf(key, sizeof(key), "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\%s",
                   extension);
  // snprintf returns the length the whole key would need, so a result of 512 or more means the key
  // was cut and could name a different one.
  bool found = n > 0 && (size_t)n < sizeof(key) &&
               ReadRegistryValue(RegistryCurrentUser, key, "Application", sizeof(program), program);
  if (!found) {
    // Two steps: the extension's default value names a file type, and that type holds the command.
    // For example ".txt" may give "txtfile", whose command is under "txtfile\shell\open\command".
    char type[kSystemPathSize];
    if (!ReadRegistryValue(RegistryClassesRoot, extension, nullptr, sizeof(type), type) || !type[0])
      return false;
    n = snprintf(key, sizeof(key), "%s\\shell\\open\\command", type);
    if (n <= 0 || (size_t)n >= sizeof(key)) return false;
    if (!ReadRegistryValue(RegistryClassesRoot, key, nullptr, sizeof(program), program) || !program[0])
      return false;
  }
  // The user's choice may be a bare program name such as "notepad.exe", whose full command is
  // registered under Applications. If that look-up finds nothing, program stays as it is, which
  // also lets a complete command from the file type pass through.
  char command[kCommandSize];
  n = snprintf(key, sizeof(key), "Applications\\%s\\shell\\open\\command", program);
  if (n > 0 && (size_t)n < sizeof(key) &&
      ReadRegistryValue(RegistryClassesRoot, key, nullptr, sizeof(command), command) && command[0])
    snprintf(program, sizeof(program), "%s", command);
  // The returned count includes the terminator, so a count equal to outSize still fits; a larger
  // one means that the text did not.
  DWORD expanded = ExpandEnvironmentStringsA(program, out, (DWORD)outSize);
  if (expanded == 0 || expanded > outSize) return false;
  return true;
}

// The extension of the document's file name, with its point; null when none.
static const char* FileExtension(const char* path) {
  // The folder part is cut off first so that a point in a folder name is not taken for an
  // extension: "C:\a.b\readme" gives null, "C:\a.b\x.tar.gz" gives ".gz".
  const char* name = strrchr(path, '\\');
  name = name ? name + 1 : path;
  return strrchr(name, '.');
}

// With a null program Windows takes the program from the first part of commandLine, so that part
// must be quoted if it has blanks. CreateProcessA may write into commandLine, which therefore has
// to be a writable buffer.
static bool StartProcess(char* commandLine, const char* program, WORD show) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  // Windows reads wShowWindow only when the flag is set; SW_SHOWDEFAULT leaves the choice to the
  // started program.
  if (show != SW_SHOWDEFAULT) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show;
  }
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  // Closing the handles does not end the process; it only gives up this program's hold on it, as
  // nothing waits for its end.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

// Goes from extension to association to command line, and returns 1 as soon as the process exists,
// without waiting for the document to be shown.
int LaunchApp(const char* document, int showErrors, int checkExists) {
  if (!document) return 0;
  char text[kCommandSize + 300];
  if (checkExists && !OsFileExists(document)) {
    if (showErrors) {
      snprintf(text, sizeof(text), "File status error - %s", document);
      ShowFailureBox("LaunchApp Error", text);
    }
    return 0;
  }
  const char* extension = FileExtension(document);
  char program[kCommandSize];
  if (!extension || !FindOpenCommand(extension, program, sizeof(program))) {
    if (showErrors) {
      snprintf(text, sizeof(text), "No Association: \"%s\"\n%s", extension ? extension : "", document);
      ShowMessageBox(gMainWindow, text, "LaunchApp Error", QMB_OK | QMB_ICONWARNING);
    }
    return 0;
  }
  char command[kCommandSize];
  // Quoting comes first because BuildOpenCommand then edits the same buffer in place. With "C:\My
  // Apps\v.exe %1" and "D:\a.txt" the steps give "C:\My Apps\v.exe" and "D:\a.txt", each in its
  // own quotation marks.
  bool built = QuoteProgramPath(program, command, sizeof(command)) &&
               BuildOpenCommand(command, sizeof(command), document);
  if (built && StartProcess(command, nullptr, SW_SHOWDEFAULT)) return 1;
  if (showErrors) {
    // If building failed, command may hold nothing useful, so the association's text is shown
    // instead.
    snprintf(text, sizeof(text), "CreateProcess Error\n%s", built ? command : program);
    ShowMessageBox(gMainWindow, text, "LaunchApp Error", QMB_OK | QMB_ICONWARNING);
  }
  return 0;
}

int ShowHelpFile() {
  char named[kIniTextSize];
  snprintf(named, sizeof(named), "%s", "ZrtHelp.txt");
  ReadIniString(gProgramIniPath, "MenuSettings", "HelpFile", "ZrtHelp.txt", 0, named);
  if (!named[0]) return 0;
  char found[MAX_PATH];
  // file may move on to the path found by the search, while named keeps the setting's text for the
  // failure box.
  const char* file = named;
  if (!OsFileExists(named) && SearchPathA(nullptr, named, nullptr, sizeof(found), found, nullptr) > 0 &&
      strlen(found) < sizeof(found))
    file = found;
  // LaunchApp runs without its own boxes, so a failure brings up just the one below.
  if (LaunchApp(file, 0, 1)) return 1;
  char text[kIniTextSize + 32];
  snprintf(text, sizeof(text), "Unable to view %s", named);
  ShowMessageBox(gMainWindow, text, "Help Error", QMB_SYSTEMMODAL | QMB_ICONWARNING);
  return 0;
}

int ShowBed() {
  StudyRecord* study = gActiveStudy;
  if (!study) return 0;
  if (!gBedViewerPath[0]) {
    // Without a program the study path would be read as the program to run.
    ReportError("ShowBed", "no bed viewer is configured", ReportTrace);
    ShowMessageBox(gMainWindow, "The bed viewer is not available in this version.", "Show Bed",
                   QMB_OK | QMB_ICONWARNING);
    return 0;
  }
  char command[2 * kSystemPathSize + kStudyPathSize + 16];
  // The viewer's argument is the study path with ".si" added; a command that would be cut is not
  // run.
  int n = snprintf(command, sizeof(command), "\"%s\" \"%s.si\"", gBedViewerPath, study->studyPath);
  if (n < 0 || (size_t)n >= sizeof(command)) return 0;
  // The viewer is also passed as the program itself, so Windows does not have to work it out from
  // the command line.
  if (StartProcess(command, gBedViewerPath, SW_HIDE)) return 1;
  ReportError("ShowBed() CreateProcess error", command, ReportTrace | ReportSystemText);
  return 0;
}

// ---- Shutdown ----

static bool SetShutdownPrivilege(HANDLE token, bool enable) {
  TOKEN_PRIVILEGES privileges = {};
  if (!LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) return false;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) return false;
  // AdjustTokenPrivileges reports success even when the account does not hold the privilege; only
  // the last error (ERROR_NOT_ALL_ASSIGNED) tells, so it must be read before another call changes
  // it.
  return GetLastError() == ERROR_SUCCESS;
}

int ShutdownSystem() {
  HANDLE token = nullptr;
  // Failures with the token or the privilege are only reported. The request is made all the same,
  // and its own result decides what is returned.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    ReportError("ShutdownSystem", "OpenProcessToken failed.", ReportTrace);
    token = nullptr;
  }
  if (token && !SetShutdownPrivilege(token, true))
    ReportError("ShutdownSystem", "AdjustTokenPrivileges enable failed.", ReportTrace);
  char message[] = "Click on the main window and press \n the Escape key to cancel shutdown.";
  BOOL started = InitiateSystemShutdownA(nullptr, message, 20, FALSE, FALSE);
  if (!started) ReportError("ShutdownSystem", "InitiateSystemShutdown failed.", ReportTrace | ReportSystemText);
  // The privilege is given back whether or not the shutdown started, and before the box below,
  // which waits for the user.
  if (token) {
    if (!SetShutdownPrivilege(token, false))
      ReportError("ShutdownSystem", "AdjustTokenPrivileges disable failed.", ReportTrace);
    CloseHandle(token);
  }
  if (started) return 1;
  ShowMessageBox(gMainWindow, "Windows did not start the shutdown.", "Shutdown", QMB_OK | QMB_ICONWARNING);
  return 0;
}
