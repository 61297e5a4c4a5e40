/*
 * Opens what the program folder offers at start. Several sub-folders lead to the open command,
 * none opens nothing, and a single one is searched: its first stack file is tried, and if there is
 * none or it fails, its studies are opened in name order. Usable file pairs are counted
 * beforehand, because the count decides between the dialog and direct opening and sets the screen
 * format before the first study is drawn.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/orientation_check.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "state/command_ids.h"
#include "shell/commands_win32.h"
#include "state/display_state.h"
#include "state/menu_state_win32.h"
#include "shell/stack_open_win32.h"
#include "shell/startup_open.h"
#include "shell/startup_settings.h"
#include "store/errors.h"
#include "store/image_flips.h"
#include "store/ini.h"
#include "display/study_load.h"
#include "shell/study_open.h"
#include "store/study_table.h"

static const char* const kCaption = "Error in OnOpenZRT";

// The format must hold exactly one %s, as the path is the sole argument. Longer text is cut to the
// buffer.
static void Box(HWND window, const char* format, const std::string& path) {
  char text[kStudyPathSize + 64];
  snprintf(text, sizeof(text), format, path.c_str());
  ShowMessageBox(window, text, kCaption, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
}

// Both files of the pair open for reading; they are closed again at once.
static bool CanOpenPair(HWND window, const std::string& siPath) {
  FILE* si = fopen(siPath.c_str(), "rb");
  if (!si) {
    Box(window, "Cannot open study %s.", siPath);
    return false;
  }
  fclose(si);
  // The pixel file has the same name without the three characters of ".si": "a.si" goes with "a".
  std::string pixels = siPath.substr(0, siPath.size() - 3);
  FILE* raw = fopen(pixels.c_str(), "rb");
  if (!raw) {
    Box(window, "Cannot open study %s.", pixels);
    return false;
  }
  fclose(raw);
  return true;
}

static bool OpenStartupStudies(HWND window, const std::string& folder, const std::vector<std::string>& names,
                               int count) {
  // Becomes true with the first study that loads and stays so, so the caller still sets up the
  // display when a later one stops the loop.
  bool opened = false;
  for (const std::string& name : names) {
    std::string siPath = folder + "\\" + name;
    std::string pixels = siPath.substr(0, siPath.size() - 3);
    // The length must leave room for the terminator. Tested before a slot is taken, so there is
    // none to give back.
    if (pixels.size() >= (size_t)kStudyPathSize) {
      Box(window, "SetStudyParams - can not open study %s.", name);
      break;
    }
    StudyRecord* slot = GetNewStudy(0);
    if (!slot) {
      Box(window, "GetNewStudy - can not open study %s.", name);
      break;
    }
    // SetStudyParams takes no argument, so the slot has to be the active study, with its path and
    // title filled in, before the call.
    gActiveStudy = slot;
    snprintf(slot->studyPath, sizeof(slot->studyPath), "%s", pixels.c_str());
    snprintf(slot->fileTitle, sizeof(slot->fileTitle), "%s", name.substr(0, name.size() - 3).c_str());
    if (!SetStudyParams()) {
      // The slot of a study that did not load is given back.
      if (slot->kind == StudyBuilding) FreeStudySlot(slot);
      // The active study must not stay on the slot that failed, so it goes back to the current
      // one.
      gActiveStudy = SetCurrentStudy(gCurrentStudySlot);
      Box(window, "SetStudyParams - can not open study %s.", name);
      break;
    }
    StudyRecord* study = gActiveStudy;
    CheckStudyOriCodes(gCheckOriCodes, study);
    ApplyOpenedStudyOrientation(study);
    CountStudyPages(study);
    opened = true;
    // With several studies, each is painted as it arrives; a single one is left to the caller's
    // repaint.
    if (count > 1) {
      CenterStackTopImage();
      ClearPortalImages();
      RepaintStudyPortals(study);
    }
  }
  return opened;
}

void OnOpenZRT(WindowHandle handle) {
  HWND window = (HWND)handle;
  HCURSOR old = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  GrayAllMenus();
  gOpenSeveral = 1;

  std::vector<std::string> folders;
  StartupFolderNames(gProgramFolder, &folders, nullptr, nullptr);
  if (folders.size() > 1) {
    PostMessageA(window, WM_COMMAND, CmdOpenStudy, 0);
  } else if (folders.size() == 1) {
    std::string name = folders[0];
    // Joined without a separator, so gProgramFolder must end in a backslash. The result has none,
    // and the paths built from it add their own.
    std::string folder = std::string(gProgramFolder) + name;
    std::vector<std::string> stacks, studies;
    StartupFolderNames(folder.c_str(), nullptr, &stacks, &studies);
    bool done = false;
    if (!stacks.empty()) {
      std::string path = folder + "\\" + stacks[0];
      // The old mode is kept so that a failed stack file does not leave stack mode on for the
      // studies opened instead.
      int32_t savedStack = gStackMode;
      gStackMode = 1;
      if (OpenStackedStudyFile(path.c_str())) {
        int32_t playCine = 0, interpCine = 0;
        ReadIniInt(gProgramIniPath, "Startup", "PlayCine", "0", 0, &playCine);
        ReadIniInt(gProgramIniPath, "Startup", "InterpCine", "0", 0, &interpCine);
        int command = StartupCineCommand(playCine, interpCine);
        // Posted, so the movie starts once the message loop runs and not inside this call.
        if (command) PostMessageA(window, WM_COMMAND, command, 0);
        done = true;
      } else {
        gStackMode = savedStack;
      }
    }
    if (!done) {
      int n = 0;
      // A pair that cannot be opened gets its box and is not counted. Counting stops at 21, which
      // is enough to know that the limit of 20 is passed.
      for (const std::string& s : studies) {
        if (!CanOpenPair(window, folder + "\\" + s)) continue;
        if (++n > kStartupStudyLimit) break;
      }
      if (n > kStartupStudyLimit) {
        // The open dialog starts in the sub-folder.
        size_t used = strlen(gProgramFolder);
        // Appends in place: "C:\App\" with the sub-folder "Scans" becomes "C:\App\Scans\".
        snprintf(gProgramFolder + used, sizeof(gProgramFolder) - used, "%s\\", name.c_str());
        PostMessageA(window, WM_COMMAND, CmdOpenStudy, 0);
      } else {
        // Tiling and format must be settled before the loading, which paints each study into its
        // portals.
        if (n > 1) {
          DoCommand(window, CmdTileStack, 0);
          SetScreenFormatForCount(n);
        }
        gOpenSeveral = 0;
        // Every ".si" is tried again: one that failed the count fails its load with
        // its box and stops the opening there.
        if (OpenStartupStudies(window, folder, studies, n)) {
          // After several studies the last one opened is active, so the first is made active
          // again, along with the first portal of the format. A single study stays active with no
          // portal chosen.
          if (n == 1) {
            gActivePortal = -1;
          } else if (gOpenStudies[0]) {
            gActiveStudy = gOpenStudies[0];
            gActivePortal = gFormatTable[gScreenFormat].firstPortal;
          }
          ClearPortalImages();
          if (gActiveStudy) RepaintStudyPortals(gActiveStudy);
        }
      }
    }
  }
  RefreshMenuBar();
  SetCursor(old);
}
