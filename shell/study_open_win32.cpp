// Opening studies from files.
#include "shell/study_open_win32.h"
#include "store/study_browser.h"

#include <cderr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_settings.h"
#include "display/orientation_check.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "state/command_ids.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "state/program_lock_win32.h"
#include "shell/startup_settings.h"
#include "store/errors.h"
#include "store/file_dialog_win32.h"
#include "store/image_flips.h"
#include "store/ini.h"
#include "display/study_load.h"
#include "shell/study_open.h"
#include "store/study_table.h"

OpenFileDialogFunction gOpenFileDialog = GetOpenFileNameA;

static const char kLocation[] = "OpenStaticStudy";
static const char kErrorCaption[] = "Error in OpenStaticStudy";

// The study file browser is not part of this program: its setting is told once.

static int32_t ReadMenuSetting(const char* key) {
  int32_t value = 0;
  if (gProgramIniPath[0]) ReadIniInt(gProgramIniPath, "MenuSettings", key, "0", 0, &value);
  return value;
}

static void RememberOpenFolder(const char* folder) {
  if (gProgramIniPath[0]) WriteIniString(gProgramIniPath, "FileSystem", "OpenFilePath", folder);
}

static void RestoreStartFolder() {
  if (gStartDirectory[0]) SetCurrentDirectoryA(gStartDirectory);
}

static int CountDiskStudies() {
  int used = 0;
  for (int i = 0; i < kDiskStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree) used++;
  return used;
}

// Whether GetNewStudy will give a disk slot once files are chosen. At the limit
// with MaxOpenStudies 1 or less the limit box is shown now, before the dialog.
static bool DiskSlotObtainable() {
  int used = CountDiskStudies();
  if (gMaxOpenStudies > 1 && used >= gMaxOpenStudies && gOpenStudies[0]) return true;
  if (gMaxOpenStudies <= 1 && used >= gStudyLimit) {
    GetNewStudy(0);  // refuses with the "Open Study Limit" box
    return false;
  }
  for (int i = 0; i < kDiskStudySlots; i++)
    if (gStudyTable[i].kind == StudyFree) return true;
  return false;
}

// A disk slot. When taking it closes the oldest study, nothing may go on showing
// that study's images.
static StudyRecord* TakeDiskSlot() {
  StudyRecord* oldest = gOpenStudies[0];
  bool closesOldest = gMaxOpenStudies > 1 && oldest && CountDiskStudies() >= gMaxOpenStudies;
  StudyRecord* slot = GetNewStudy(0);
  if (closesOldest) {
    if (gActiveStudy == oldest) gActiveStudy = nullptr;
    ClearPortalImages();
    gActivePortal = -1;
  }
  return slot;
}

// A slot whose load failed goes back; the current study is the active one again.
static void ReleaseFailedSlot(StudyRecord* slot) {
  if (slot && slot->kind == StudyBuilding) FreeStudySlot(slot);
  gActiveStudy = SetCurrentStudy(gCurrentStudySlot);
}

static void ShowCannotOpen(const char* path) {
  char text[kStudyPathSize + 64];
  snprintf(text, sizeof(text), "Cannot open study %s", path);
  ShowMessageBox(gMainWindow, text, kErrorCaption, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  ReportError(kLocation, text, ReportTrace);
}

// The checks every opened study gets.
static void RunOpenedStudyChecks(StudyRecord* study) {
  CheckStudyOriCodes(gCheckOriCodes, study);
  // The file holds the acquired pixels; its flip flags say how they were shown.
  ApplyOpenedStudyOrientation(study);
  // The comparison with the exam protocol joins here once its routine exists.
}

// The raw pixel file of a chosen study must be readable; checked before a slot is
// taken, so that a study that cannot open never costs the oldest one its place.
static bool CanReadPixelFile(const char* path) {
  FILE* pixels = fopen(path, "rb");
  if (!pixels) {
    ShowCannotOpen(path);
    return false;
  }
  fclose(pixels);
  return true;
}

// Takes a slot and loads the chosen study into it. False after the failure's box;
// no slot stays taken.
static bool LoadChosenStudy(const char* path, const char* title) {
  if (!CanReadPixelFile(path)) return false;
  StudyRecord* slot = TakeDiskSlot();
  if (!slot) return false;
  snprintf(slot->studyPath, sizeof(slot->studyPath), "%s", path);
  snprintf(slot->fileTitle, sizeof(slot->fileTitle), "%s", title);
  gActiveStudy = slot;
  if (!SetStudyParams()) {
    ReleaseFailedSlot(slot);
    return false;
  }
  CenterStackTopImage();
  RunOpenedStudyChecks(gActiveStudy);
  return true;
}

static int OpenByPath(const char* studyPath) {
  if (strlen(studyPath) >= (size_t)kStudyPathSize) {
    ReportError(kLocation, "study path too long; not opened", ReportTrace);
    return 0;
  }
  StudyRecord* slot = TakeDiskSlot();
  if (!slot) return 0;
  snprintf(slot->studyPath, sizeof(slot->studyPath), "%s", studyPath);
  const char* name = strrchr(studyPath, '\\');
  snprintf(slot->fileTitle, sizeof(slot->fileTitle), "%s", name ? name + 1 : studyPath);
  gActiveStudy = slot;
  if (!SetStudyParams()) {
    ReleaseFailedSlot(slot);
    return 0;
  }
  char folder[kStudyPathSize];
  GetPathFolder(studyPath, folder, sizeof(folder));
  RememberOpenFolder(folder);
  RunOpenedStudyChecks(gActiveStudy);
  return 1;
}

static int OpenSinglePath(const char* chosen) {
  char path[kStudyPathSize], title[kStudyTitleSize];
  if (!StudyPathFromSiName(chosen, path, sizeof(path))) {
    ShowCannotOpen(chosen);
    return 0;
  }
  const char* name = strrchr(path, '\\');
  snprintf(title, sizeof(title), "%s", name ? name + 1 : path);
  if (!LoadChosenStudy(path, title)) return 0;
  char folder[kStudyPathSize];
  GetPathFolder(path, folder, sizeof(folder));
  RememberOpenFolder(folder);
  return 1;
}

// Several studies opened at start are tiled one per portal.
static void PrepareStackForSeveral(int count) {
  if (!gStackMode) SendMessageA((HWND)gMainWindow, WM_COMMAND, CmdTileStack, 0);
  SetScreenFormatForCount(count);
  if (gScreenFormat < 0 || gScreenFormat >= kScreenFormats) return;
  const ScreenFormat* format = &gFormatTable[gScreenFormat];
  int shown = count < format->portalCount ? count : format->portalCount;
  gActivePortal = shown > 0 ? format->firstPortal + shown - 1 : -1;
}

static int OpenSelectedStudies(char* buffer, size_t bufferSize) {
  int count = SortSelectedStudyNames(buffer, bufferSize);
  const char* folder = buffer;
  if (gOpenSeveral && count > 1) PrepareStackForSeveral(count);
  for (const char* name = FirstSelectedName(buffer, bufferSize); name;
       name = NextSelectedName(buffer, bufferSize, name)) {
    char path[kStudyPathSize], title[kStudyTitleSize];
    if (!JoinStudyPath(folder, name, path, sizeof(path))) {
      char shown[kStudyPathSize];
      snprintf(shown, sizeof(shown), "%s\\%s", folder, name);
      ShowCannotOpen(shown);
      return 0;
    }
    StudyPathFromSiName(name, title, sizeof(title));
    if (!LoadChosenStudy(path, title)) return 0;
  }
  RememberOpenFolder(folder);
  return 1;
}

// Exit ran while the dialog's own message loop was in charge: its quit message waits.
static bool ProgramIsEnding() {
  MSG msg;
  return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}

// The open dialog with the program's extension; a quick-folder button shows it
// again in that folder, and only a real cancel ends it.
static bool ShowOpenDialog(OPENFILENAMEA* dialog) {
  char initial[MAX_PATH] = "";
  if (dialog->lpstrInitialDir) snprintf(initial, sizeof(initial), "%s", dialog->lpstrInitialDir);
  for (;;) {
    dialog->lpstrInitialDir = initial[0] ? initial : nullptr;
    AttachFileDialogExtension(dialog, 0);
    dialog->lpstrFile[0] = 0;
    bool chosen = gOpenFileDialog(dialog) != 0;
    dialog->lpstrInitialDir = nullptr;
    if (chosen) return true;
    const char* quick = FileDialogQuickFolder();
    if (!quick[0] || strlen(quick) >= sizeof(initial)) return false;
    snprintf(initial, sizeof(initial), "%s", quick);
  }
}

static int OpenByDialog() {
  if (!DiskSlotObtainable()) return 0;
  bool alt = GetKeyState(VK_MENU) < 0;
  bool browser = (ReadMenuSetting("SiBrowser") != 0) != alt;
  bool allFiles = ReadMenuSetting("AllFiles") != 0;

  char* buffer = (char*)calloc(kOpenDialogBufferSize, 1);
  if (!buffer) {
    ReportError(kLocation, "no memory for the open dialog", ReportTrace);
    return 0;
  }
  char title[kStudyTitleSize] = "";
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = (HWND)gMainWindow;
  dialog.lpstrFilter = allFiles ? "Study Files (*.si)\0*.si\0All Files (*.*)\0*.*\0" : "Study Files (*.si)\0*.si\0";
  dialog.nFilterIndex = 0;
  dialog.lpstrFile = buffer;
  dialog.nMaxFile = kOpenDialogBufferSize;
  dialog.lpstrFileTitle = title;
  dialog.nMaxFileTitle = sizeof(title);
  dialog.lpstrInitialDir = gProgramFolder[0] ? gProgramFolder : nullptr;
  dialog.lpstrTitle = "Select image series files";
  dialog.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;

  int result = 0;
  if (browser) {
    char showNames[16] = "1";
    ReadIniString(gProgramIniPath, "Display", "PatientNameFlag", "1", 0, showNames);
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(folder), folder);
    if (gProgramFolder[0]) SetCurrentDirectoryA(gProgramFolder);
    int chosen = ShowStudyBrowser(gInstance, gMainWindow, buffer, kOpenDialogBufferSize, atoi(showNames), "",
                                  "Select image series files");
    SetCurrentDirectoryA(folder);
    buffer[kOpenDialogBufferSize - 1] = 0;
    buffer[kOpenDialogBufferSize - 2] = 0;
    if (!chosen) {
    } else if (!gMainWindow || !IsWindow((HWND)gMainWindow) || ProgramIsEnding()) {
      PostQuitMessage(0);
    } else if (IsMultipleSelection(buffer, kOpenDialogBufferSize, SelectionFileOffset(buffer, kOpenDialogBufferSize))) {
      result = OpenSelectedStudies(buffer, kOpenDialogBufferSize);
    } else if (buffer[0]) {
      result = OpenSinglePath(buffer);
    }
  } else if (!ShowOpenDialog(&dialog)) {
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
      ShowMessageBox(gMainWindow, "Too many files were selected at once.\nPlease select fewer study files.",
                     kErrorCaption, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  } else if (!gMainWindow || !IsWindow((HWND)gMainWindow) || ProgramIsEnding()) {
    // The program ended while the dialog was open: nothing more is loaded.
    PostQuitMessage(0);
  } else {
    // Whatever the dialog wrote, nothing is read past the buffer.
    buffer[kOpenDialogBufferSize - 1] = 0;
    buffer[kOpenDialogBufferSize - 2] = 0;
    if (IsMultipleSelection(buffer, kOpenDialogBufferSize, dialog.nFileOffset))
      result = OpenSelectedStudies(buffer, kOpenDialogBufferSize);
    else if (buffer[0])
      result = OpenSinglePath(buffer);
  }
  free(buffer);
  return result;
}

int OpenStaticStudy(const char* studyPath) {
  int result;
  if (studyPath) {
    result = OpenByPath(studyPath);
  } else {
    LockOpMode();
    result = OpenByDialog();
    UnlockOpMode();
  }
  RestoreStartFolder();
  return result;
}
