// The dispatcher's gates and shared preconditions.
#include "shell/command_gate.h"

#include <cstdio>
#include <cstring>

#include "display/display_settings.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "state/command_ids.h"
#include "state/main_window.h"
#include "state/operating_mode.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/study_table.h"

// Decides whether a command may run now, and supplies checks that command handlers share.
// CheckCommandGate drops commands while the program is busy, then lets the operating mode pass,
// drop or redirect the rest. The menu helpers turn menu values into a study, a path or a name to
// compare. RequireSelectedImage applies the pure CheckSelectedImage to the global state and tells
// the user when it fails, while IsCommandPermitted asks the program's ini file about remote
// commands.
int32_t gLastFrameSelection = CmdSelectAll;
int32_t gWindowFilter = -1;

bool PassesBusyGate(int32_t command) {
  switch (command) {
    case CmdSelectAll:
    case CmdSelectNone:
    case CmdActivateScouting:
    case CmdExitMode:
    case CmdShowReceivedStudy:
    case CmdOpenKpl:
      return true;
  }
  return false;
}

bool PassesFrameSelection(int32_t command) {
  if (command >= 4098 && command <= 4101) return true;
  if (command >= 4104 && command <= 4108) return true;
  if (command >= 4337 && command <= 4342) return true;
  switch (command) {
    case 4008: case 4009: case 4059: case 4122: case 4123: case 4127: case 4128:
    case 4166: case 4169: case 4176: case 4186: case 4187: case 4201: case 4278:
    case 4292: case 4308: case 4309: case 4312: case 4320: case 4323: case 4335:
    case 4351: case 4352: case 4355: case 4356: case 4359:
      return true;
  }
  return false;
}

bool ConsoleEndsFrameSelection(int32_t mode, int32_t command, int fromServer) {
  return fromServer && mode == ModeFrameSelection && command == CmdExitMode;
}

// The busy test comes first, so a command it drops is lost in every mode. The verdict only names
// what to do; acting on it is left to the caller.
CommandGateVerdict CheckCommandGate(int busy, int32_t mode, int32_t command) {
  if (busy && !PassesBusyGate(command)) return GateDrop;
  switch (mode) {
    case ModeMousePaging:
      return command == CmdMousePaging ? GateLeavePaging : GatePass;
    case ModeScouting:
      return command == CmdExitMode ? GatePass : GateToScouting;
    case ModeFrameSelection:
      return PassesFrameSelection(command) ? GatePass : GateDrop;
    case ModeScanInfo:
      return GateLeaveInfoPage;
    case ModeProfile:
      return GateToProfile;
    case ModeFilterPanel:
      return GateToFilterPanel;
    case ModeWorkerRunning:
    case ModeWindowStudy:
    case ModeIdle:
      return GatePass;
  }
  // In a mode not listed above, just leaving the mode or closing the active study gets through.
  return command == CmdExitMode || command == CmdCloseActiveStudy ? GatePass : GateDrop;
}

// ---- Study and exam menus ----

int32_t StudyMenuIndex(uint32_t wParam) {
  uint32_t low = wParam & 0xFFFF;
  uint32_t high = (wParam >> 16) & 0xFFFF;
  // Asks that these bits be set in the low word; the slot number sits in the high word. A value of
  // 0x000310E0 gives 3, and 0 means no study entry.
  if ((low & 0x10E0) != 0x10E0) return 0;
  if (high < 1 || high > (uint32_t)kDiskStudySlots) return 0;
  return (int32_t)high;
}

StudyRecord* StudyMenuStudy(uint32_t wParam) {
  int32_t n = StudyMenuIndex(wParam);
  // Menu numbers start at 1 and table slots at 0. The result is null for an empty slot as well.
  return n ? gOpenStudies[n - 1] : nullptr;
}

bool IsExamMenuCommand(int32_t command) { return command >= CmdExamMenuFirst; }

bool BuildExamMenuPath(const char* homePath, const char* examFolder, const char* itemText, char* out,
                       size_t outSize) {
  if (!out || !outSize) return false;
  // Emptied before the other checks, so a caller that ignores the result finds no stale path.
  out[0] = 0;
  if (!homePath || !examFolder || strcmp(homePath, "0") == 0 || strcmp(examFolder, "0") == 0) return false;
  int n = snprintf(out, outSize, "%s%s%.200s.exam", homePath, examFolder, itemText ? itemText : "");
  // snprintf returns the length it needed, so a path that did not fit is discarded rather than
  // used cut short.
  if (n < 0 || (size_t)n >= outSize) {
    out[0] = 0;
    return false;
  }
  return true;
}

const char* ExamMenuCompareName(const char* scanExamFile, size_t fieldSize, const char* itemText) {
  if (!scanExamFile || !fieldSize || !itemText) return itemText;
  // The field may fill its whole size without a final null, so its length is bounded here and the
  // name is compared by length and bytes below.
  size_t length = strnlen(scanExamFile, fieldSize);
  if (length == 0) return itemText;
  const char* name = scanExamFile;
  for (size_t i = 0; i < length; i++)
    if (scanExamFile[i] == '\\') name = scanExamFile + i + 1;
  size_t nameLength = length - (size_t)(name - scanExamFile);
  // Null means the names agree: a field of C:\exams\head with the item head gives null, with the
  // item neck it gives neck.
  if (strlen(itemText) == nameLength && memcmp(name, itemText, nameLength) == 0) return nullptr;
  return itemText;
}

// ---- The image commands' precondition ----

SelectedImageCheck CheckSelectedImage(const StudyRecord* study, int32_t activePortal,
                                      const ImageRecord* portalImage, const ImageRecord* blankImage,
                                      int32_t screenFormat, int needsImageChunk, int needsSelectedImage) {
  if (!study) return ImageCheckNoStudy;
  // An empty portal shows no image or the blank one: neither is a selection, nor a
  // temporary series.
  bool shown = activePortal >= 0 && portalImage && portalImage != blankImage;
  // Tested before the selection, so an image shown without its chunk is reported as temporary even
  // when no selection is needed.
  if (needsImageChunk && shown && !portalImage->imageChunk) return ImageCheckTemporary;
  if (needsSelectedImage) {
    if (activePortal >= 0) return shown ? ImageCheckProceed : ImageCheckNotSelected;
    // With no active portal, a screen format of 0 or a study of one image leaves no doubt which
    // image is meant, so the first portal will do.
    if (screenFormat == 0 || study->imageCount == 1) return ImageCheckProceedFirstPortal;
    return ImageCheckNotSelected;
  }
  return study->scanChunk ? ImageCheckProceed : ImageCheckTemporary;
}

const char* SelectedImageCheckText(SelectedImageCheck check) {
  switch (check) {
    case ImageCheckNoStudy:
      return "Please display a study and select (right click) an image";
    case ImageCheckTemporary:
      return "Temporary image series";
    case ImageCheckNotSelected:
      return "Please select (right click) an image";
    default:
      return "";
  }
}

// Returns 1 when the command may go on. It can change gActivePortal on the way, so handlers should
// read that afterwards.
int RequireSelectedImage(int needsImageChunk, int needsSelectedImage) {
  SelectedImageCheck check = CheckSelectedImage(gActiveStudy, gActivePortal, PortalImage(gActivePortal),
                                                gBlankImage, gScreenFormat, needsImageChunk,
                                                needsSelectedImage);
  switch (check) {
    case ImageCheckProceed:
      return 1;
    case ImageCheckProceedFirstPortal:
      // The range check guards the table index; with a format outside it the active portal stays
      // as it was.
      if (gScreenFormat >= 0 && gScreenFormat < kScreenFormats)
        gActivePortal = gFormatTable[gScreenFormat].firstPortal;
      return 1;
    default:
      ShowMessageBox(gMainWindow, SelectedImageCheckText(check), "Unable to complete",
                     QMB_SYSTEMMODAL | QMB_ICONWARNING);
      return 0;
  }
}

// ---- Commands other programs send ----

const char* CommandPermissionKey(int32_t command) {
  if (command == CmdShutdownSystem) return "AllowRemoteShutdown";
  if (command >= CmdDicomStoreFirst && command <= CmdDicomStoreLast) return "AllowRemoteDicomStore";
  return nullptr;
}

// Commands without a key are permitted. Those with one are refused unless the ini file holds a
// nonzero value, so a missing entry or ini path means no.
bool IsCommandPermitted(int32_t command) {
  const char* key = CommandPermissionKey(command);
  if (!key) return true;
  int32_t allowed = 0;
  if (!gProgramIniPath[0]) return false;
  ReadIniInt(gProgramIniPath, "MenuSettings", key, "0", 0, &allowed);
  return allowed != 0;
}
