// The MIP dialog (107), which sets the program-wide MIP settings, and the MIP
// Filtering Thresholds dialog (101).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "process/enhance_state.h"
#include "process/mip.h"
#include "process/mip_kernels.h"
#include "process/mip_settings.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/message_box_win32.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "store/study_holds.h"

namespace {

// Control numbers are unique only within one dialog: 1011 is IdOrthogonal in the MIP dialog and
// IdMaskSize in the thresholds dialog. InitDialog walks from IdCountLabel to IdCount by number, so
// renumbering that run changes which controls it disables.
enum {
  IdMipDialog = 107,
  IdThresholdsDialog = 101,
  IdHighRes = 1046,
  IdLowRes = 1047,
  IdAutoSave = 1045,
  IdTypeGroup = 1030,
  IdOrthogonal = 1011,
  IdRotation = 1012,
  IdTumble = 1013,
  IdRotateTumble = 2001,
  IdPan = 1014,
  IdCountLabel = 1031,
  IdIncrementLabel = 1032,
  IdThresholdLabel = 1033,
  IdIncrement = 1035,
  IdThreshold = 1036,
  IdCount = 1037,
  IdCountBar = 1028,
  IdThresholdBar = 1041,
  IdEnableAveraging = 1040,
  IdWeightingGroup = 1034,
  IdConstant = 1020,
  IdBiLinear = 1043,
  IdInvLinear = 1015,
  IdInvQuadratic = 1017,
  IdNeighbourGroup = 1038,
  IdFour = 1018,
  IdNine = 1019,
  IdAveragingGroup = 1039,
  IdAutoEnhance = 1182,
  IdMaskSize = 1011,
  IdHighThreshold = 1010,
  IdLowThreshold = 1008,
  IdMeanThreshold = 1009,
};

void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }
void Check(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void ShowNumber(HWND dialog, int id, const char* format, double value) {
  char text[32];
  snprintf(text, sizeof(text), format, value);
  SetDlgItemTextA(dialog, id, text);
}

void ShowCount(HWND dialog) {
  char text[16];
  snprintf(text, sizeof(text), "%2d", (int)gMipSettings.projections);
  SetDlgItemTextA(dialog, IdCount, text);
  SetScrollPos(GetDlgItem(dialog, IdCountBar), SB_CTL, gMipSettings.projections, TRUE);
}

// Degrees between neighbouring projections: 8 projections show 45.00. The test keeps a stored
// count of 0 from dividing by zero.
void ShowIncrement(HWND dialog) {
  if (gMipSettings.projections > 0) ShowNumber(dialog, IdIncrement, "%5.2f", 360.0 / gMipSettings.projections);
}

void ShowThreshold(HWND dialog) {
  ShowNumber(dialog, IdThreshold, "%5.2f", MipDistanceThresholds[gMipSettings.thresholdIndex]);
  SetScrollPos(GetDlgItem(dialog, IdThresholdBar), SB_CTL, gMipSettings.thresholdIndex, TRUE);
}

// Greyed and enabled as one group. IdEnableAveraging is left out because it has to stay usable
// while averaging is off.
const int kAveragingControls[] = {IdWeightingGroup, IdConstant, IdBiLinear, IdInvLinear, IdInvQuadratic,
                                  IdNeighbourGroup, IdFour, IdNine, IdThresholdLabel, IdThreshold, IdThresholdBar};

// Only the weighting tells whether averaging is on; 0 is off. Switching off leaves the radio
// buttons as they are, and switching on reads the weighting back from them, so the user's choice
// survives an off and on.
void SetAveraging(HWND dialog, bool on) {
  for (int id : kAveragingControls) Enable(dialog, id, on);
  Check(dialog, IdEnableAveraging, on);
  if (!on) {
    gMipSettings.weighting = 0;
    return;
  }
  // The loop above has just enabled IdNine, so bi-linear has to disable it again here: its weights
  // are defined for the four surrounding voxels alone.
  if (Checked(dialog, IdBiLinear)) {
    gMipSettings.fourNeighbour = 1;
    Check(dialog, IdFour, true);
    Check(dialog, IdNine, false);
    Enable(dialog, IdNine, false);
  } else {
    gMipSettings.fourNeighbour = Checked(dialog, IdFour) ? 1 : 0;
  }
  if (Checked(dialog, IdInvLinear)) gMipSettings.weighting = 2;
  else if (Checked(dialog, IdInvQuadratic)) gMipSettings.weighting = 3;
  else if (Checked(dialog, IdConstant)) gMipSettings.weighting = 1;
  else gMipSettings.weighting = 4;
}

void SetResolutionChoice(HWND dialog, bool high) {
  gMipSettings.highRes = high ? 1 : 0;
  Check(dialog, IdHighRes, high);
  Check(dialog, IdLowRes, !high);
}

void SetAutoSave(HWND dialog, bool on) {
  gMipSettings.autoSave = on ? 1 : 0;
  Check(dialog, IdAutoSave, on);
}

// Averaging is switched off through SetAveraging so that the weighting and the check box agree.
// The projection count keeps its value for the next kind chosen; only its controls are greyed.
void ChooseOrthogonal(HWND dialog) {
  gMipSettings.kind = MipOrthogonalViews;
  if (gMipSettings.quickMip) {
    SetResolutionChoice(dialog, false);
    Enable(dialog, IdHighRes, false);
  }
  if (gMipSettings.weighting != 0) SetAveraging(dialog, false);
  SetDlgItemTextA(dialog, IdCountLabel, "Number of Projections");
  for (int id : kAveragingControls) Enable(dialog, id, false);
  for (int id : {IdEnableAveraging, IdCountBar, IdCountLabel, IdIncrementLabel, IdIncrement, IdCount})
    Enable(dialog, id, false);
  SetAutoSave(dialog, false);
}

// Shared by rotation, tumble and both together, which differ here only in the kind stored. Each
// choice switches auto-save and averaging on again, even when the user had turned them off for an
// earlier kind.
void ChooseTurning(HWND dialog, int kind) {
  gMipSettings.kind = kind;
  if (gMipSettings.quickMip) {
    Enable(dialog, IdHighRes, true);
    Enable(dialog, IdLowRes, true);
    SetResolutionChoice(dialog, true);
  }
  SetDlgItemTextA(dialog, IdCountLabel, "Number of Projections");
  for (int id : {IdEnableAveraging, IdCountBar, IdTypeGroup, IdCountLabel, IdIncrementLabel, IdIncrement, IdCount})
    Enable(dialog, id, true);
  SetAutoSave(dialog, true);
  SetAveraging(dialog, true);
  // The turning kernels refuse a count that is not a multiple of 4, since they fill four views
  // from each angle. So 10 becomes 8, 3 becomes 4, and 64 left over from a pan becomes 60.
  int32_t count = gMipSettings.projections / 4 * 4;
  if (count < 4) count = 4;
  if (count > 60) count = 60;
  gMipSettings.projections = count;
  // A pan leaves the bar at 2 to 64, so the range goes back before ShowCount places the thumb.
  SetScrollRange(GetDlgItem(dialog, IdCountBar), SB_CTL, 4, 60, FALSE);
  ShowCount(dialog);
  ShowIncrement(dialog);
}

// Here projections holds the number of slices in each MIP rather than a number of angles, so the
// same field and scroll bar get another label and range.
void ChoosePan(HWND dialog) {
  gMipSettings.kind = MipPan;
  if (gMipSettings.quickMip) {
    Enable(dialog, IdHighRes, true);
    Enable(dialog, IdLowRes, true);
    SetResolutionChoice(dialog, true);
  }
  if (gMipSettings.weighting != 0) SetAveraging(dialog, false);
  for (int id : kAveragingControls) Enable(dialog, id, false);
  Enable(dialog, IdEnableAveraging, false);
  Enable(dialog, IdCountBar, true);
  Enable(dialog, IdCountLabel, true);
  Enable(dialog, IdCount, true);
  for (int id : {IdIncrementLabel, IdThresholdLabel, IdIncrement, IdThreshold}) Enable(dialog, id, false);
  SetDlgItemTextA(dialog, IdCountLabel, "Images Per MIP");
  if (gMipSettings.projections > 64) gMipSettings.projections = 64;
  SetScrollRange(GetDlgItem(dialog, IdCountBar), SB_CTL, 2, 64, FALSE);
  ShowCount(dialog);
  SetAutoSave(dialog, true);
}

// The active study's or its parent's enhancement set name begins with "++QMV_".
const char* EnhancedSetName(const StudyRecord* study) {
  // Looks at the study, then at its parent, and stops there; a grandparent's name is not
  // considered. The result is the record's own text, not a copy.
  for (const StudyRecord* s = study; s; s = s == study ? study->parent : nullptr) {
    if (s->scanChunk && strncmp(s->scanChunk->filterName, "++QMV_", 6) == 0) return s->scanChunk->filterName;
    if (s == study->parent) break;
  }
  return nullptr;
}

// Opening the dialog already overwrites the program-wide settings with starting values, and
// cancelling does not bring the earlier ones back. Of these values, only the projection count
// comes from the program's ini file.
void InitDialog(HWND dialog) {
  gMipSettings.kind = MipOrthogonalViews;
  gMipSettings.autoSave = 0;
  CenterWindowOnParent(dialog);
  bool enhanced = gActiveStudy && EnhancedSetName(gActiveStudy);
  gMipSettings.autoEnhance = enhanced ? 1 : 0;
  Check(dialog, IdAutoEnhance, enhanced);
  Enable(dialog, IdAutoEnhance, enhanced);
  SetResolutionChoice(dialog, !gMipSettings.quickMip);
  // Without quickMip nothing enables the low button later, so high resolution holds until the
  // dialog ends.
  Enable(dialog, gMipSettings.quickMip ? IdHighRes : IdLowRes, false);
  Check(dialog, IdAutoSave, false);
  Check(dialog, IdOrthogonal, true);
  // Preset although averaging starts off: SetAveraging reads these buttons when it is first
  // switched on, which gives weighting 4 with four neighbours.
  Check(dialog, IdBiLinear, true);
  Check(dialog, IdFour, true);
  gMipSettings.weighting = 0;
  gMipSettings.fourNeighbour = 1;
  gMipSettings.thresholdIndex = 5;
  int32_t count = 8;
  ReadIniInt(gProgramIniPath, "Mip", "InitProjections", "8", 0, &count);
  gMipSettings.projections = count;
  for (int id : kAveragingControls) Enable(dialog, id, false);
  Enable(dialog, IdEnableAveraging, false);
  // Covers 1031 to 1037, which also takes in the threshold label and value and the weighting
  // group.
  for (int id = IdCountLabel; id <= IdCount; id++) Enable(dialog, id, false);
  Enable(dialog, IdCountBar, false);
  Enable(dialog, IdTypeGroup, true);
  Enable(dialog, IdAveragingGroup, true);
  SetScrollRange(GetDlgItem(dialog, IdCountBar), SB_CTL, 4, 60, FALSE);
  SetScrollRange(GetDlgItem(dialog, IdThresholdBar), SB_CTL, 0, kMipThresholdCount - 1, FALSE);
  ShowCount(dialog);
  ShowIncrement(dialog);
  ShowThreshold(dialog);
}

// The count moves in steps its kernel accepts: even numbers from 2 to 64 for a pan, whose images
// overlap by half, and multiples of 4 from 4 to 60 otherwise. A thumb at 23 gives 22 or 20. Other
// scroll codes, such as paging, change nothing.
void ScrollCount(HWND dialog, int code, int position) {
  int32_t count = gMipSettings.projections;
  if (gMipSettings.kind == MipPan) {
    if (code == SB_LINEUP) count -= 2;
    else if (code == SB_LINEDOWN) count += 2;
    else if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) count = position / 2 * 2;
    else return;
    if (count < 2) count = 2;
    if (count > 64) count = 64;
    gMipSettings.projections = count;
    ShowCount(dialog);
    return;
  }
  if (code == SB_LINEUP) count -= 4;
  else if (code == SB_LINEDOWN) count += 4;
  else if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) count = position / 4 * 4;
  else return;
  if (count < 4) count = 4;
  if (count > 60) count = 60;
  gMipSettings.projections = count;
  ShowCount(dialog);
  ShowIncrement(dialog);
}

// The thumb position is the table index itself, because InitDialog set the bar to 0 to
// kMipThresholdCount - 1. Clamping keeps ShowThreshold within the table.
void ScrollThreshold(HWND dialog, int code, int position) {
  if (gMipSettings.kind == MipPan) return;
  int32_t index = gMipSettings.thresholdIndex;
  if (code == SB_LINEUP) index--;
  else if (code == SB_LINEDOWN) index++;
  else if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) index = position;
  else return;
  if (index < 0) index = 0;
  if (index > kMipThresholdCount - 1) index = kMipThresholdCount - 1;
  gMipSettings.thresholdIndex = index;
  ShowThreshold(dialog);
}

// The ini entries are written before the last check, so they are stored even when rotate and
// tumble is refused. A refusal returns without EndDialog, which leaves the dialog open for another
// choice.
void Confirm(HWND dialog) {
  const char* name = gActiveStudy ? EnhancedSetName(gActiveStudy) : nullptr;
  if (gMipSettings.autoEnhance && name) {
    char set[9];
    // Copies from behind the "++": the four characters "QMV_" plus four more if the first of them
    // is a digit, else three. "++QMV_1ABCD" gives "QMV_1ABC" and "++QMV_ABCD" gives "QMV_ABC".
    // Eight characters and the terminator just fill set.
    size_t length = (name[6] >= '0' && name[6] <= '9') ? 8 : 7;
    snprintf(set, sizeof(set), "%.*s", (int)length, name + 2);
    WriteIniString(gProgramIniPath, "Enhance", "Param7", set);
    gEnhanceState = 6;
  }
  WriteIniInt(gProgramIniPath, "Mip", "InitProjections", gMipSettings.projections);
  if (gMipSettings.kind == MipRotateAndTumble && !gMipSettings.autoSave) {
    RefuseRotateTumbleWithoutAutoSave();
    SetFocus(dialog);
    return;
  }
  EndDialog(dialog, IDOK);
}

// Each control writes to gMipSettings at once, so OK has nothing left to collect. FALSE hands a
// message to the dialog manager's default handling.
INT_PTR CALLBACK MipDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetModalScreenWindow(dialog);
      InitDialog(dialog);
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      int id = GetDlgCtrlID((HWND)lParam);
      if (id == IdIncrement || id == IdThreshold || id == IdCount) {
        SetBkColor((HDC)wParam, RGB(255, 255, 255));
        // For this message the dialog manager takes the returned value as the brush, so the handle
        // is returned instead of TRUE.
        return (INT_PTR)GetStockObject(WHITE_BRUSH);
      }
      return FALSE;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
      int id = GetDlgCtrlID((HWND)lParam);
      if (id == IdCountBar) ScrollCount(dialog, LOWORD(wParam), (short)HIWORD(wParam));
      else if (id == IdThresholdBar) ScrollThreshold(dialog, LOWORD(wParam), (short)HIWORD(wParam));
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IdOrthogonal: ChooseOrthogonal(dialog); return TRUE;
        case IdRotation: ChooseTurning(dialog, MipRotation); return TRUE;
        case IdTumble: ChooseTurning(dialog, MipTumble); return TRUE;
        case IdRotateTumble: ChooseTurning(dialog, MipRotateAndTumble); return TRUE;
        case IdPan: ChoosePan(dialog); return TRUE;
        case IdConstant:
        case IdInvLinear:
        case IdInvQuadratic:
          gMipSettings.weighting = LOWORD(wParam) == IdConstant ? 1 : LOWORD(wParam) == IdInvLinear ? 2 : 3;
          Enable(dialog, IdNine, true);
          return TRUE;
        case IdBiLinear:
          gMipSettings.weighting = 4;
          gMipSettings.fourNeighbour = 1;
          Check(dialog, IdFour, true);
          Check(dialog, IdNine, false);
          Enable(dialog, IdNine, false);
          return TRUE;
        case IdFour: gMipSettings.fourNeighbour = 1; return TRUE;
        case IdNine: gMipSettings.fourNeighbour = 0; return TRUE;
        // Toggles on the stored weighting, not on the check box, which SetAveraging then sets to
        // match.
        case IdEnableAveraging: SetAveraging(dialog, gMipSettings.weighting == 0); return TRUE;
        // Flipping works because the box and the setting start equal and SetAutoSave changes both
        // together.
        case IdAutoSave: gMipSettings.autoSave = !gMipSettings.autoSave; return TRUE;
        case IdAutoEnhance: gMipSettings.autoEnhance = !gMipSettings.autoEnhance; return TRUE;
        case IdHighRes: gMipSettings.highRes = 1; return TRUE;
        case IdLowRes: gMipSettings.highRes = 0; return TRUE;
        case IDOK: Confirm(dialog); return TRUE;
        case IDCANCEL:
          gMipSettings.kind = MipCancelled;
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

void FillUnsigned(HWND dialog, int id, int32_t value) { SetDlgItemInt(dialog, id, (UINT)value, FALSE); }
// Empty or non-numeric text reads as 0 with no error reported, since the success flag is not asked
// for. An empty mask field thus becomes 0, which ApplyMipFilterThresholds refuses.
int32_t ReadUnsigned(HWND dialog, int id) { return (int32_t)GetDlgItemInt(dialog, id, nullptr, FALSE); }

// The stored thresholds change only on OK, all four together; cancelling leaves them untouched.
INT_PTR CALLBACK MipThresholdsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    FillUnsigned(dialog, IdMaskSize, gMipFilterThresholds.maskSize);
    FillUnsigned(dialog, IdHighThreshold, gMipFilterThresholds.high);
    FillUnsigned(dialog, IdLowThreshold, gMipFilterThresholds.low);
    FillUnsigned(dialog, IdMeanThreshold, gMipFilterThresholds.meanThreshold);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    gMipFilterThresholds.maskSize = ReadUnsigned(dialog, IdMaskSize);
    gMipFilterThresholds.high = ReadUnsigned(dialog, IdHighThreshold);
    gMipFilterThresholds.low = ReadUnsigned(dialog, IdLowThreshold);
    gMipFilterThresholds.meanThreshold = ReadUnsigned(dialog, IdMeanThreshold);
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

HINSTANCE Module() { return gMipDialogModule ? (HINSTANCE)gMipDialogModule : GetModuleHandleA(nullptr); }

enum { IdUnsharpDialog = 102, IdUnsharpHigh = 1001, IdUnsharpLow = 1002, IdUnsharpMask = 1003, IdMaxGain = 1004 };

INT_PTR CALLBACK UnsharpFilterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    FillUnsigned(dialog, IdUnsharpHigh, gUnsharpFilterParams.high);
    FillUnsigned(dialog, IdUnsharpLow, gUnsharpFilterParams.low);
    FillUnsigned(dialog, IdUnsharpMask, gUnsharpFilterParams.mask);
    // Six decimals are shown and OK reads the text back, so a gain with finer digits is rounded
    // even if untouched.
    ShowNumber(dialog, IdMaxGain, "%f", gUnsharpFilterParams.maxGain);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    gUnsharpFilterParams.high = ReadUnsigned(dialog, IdUnsharpHigh);
    gUnsharpFilterParams.low = ReadUnsigned(dialog, IdUnsharpLow);
    gUnsharpFilterParams.mask = ReadUnsigned(dialog, IdUnsharpMask);
    char text[20] = "";
    // The gain is a fraction, which GetDlgItemInt cannot read. Up to 19 characters are taken, and
    // atof gives 0 for text that is not a number.
    GetDlgItemTextA(dialog, IdMaxGain, text, sizeof(text));
    gUnsharpFilterParams.maxGain = atof(text);
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// DialogBoxParamA returns -1 when the dialog cannot be created, so such a failure gives 0, the
// same as cancelling.
int ShowUnsharpFilterDialog(WindowHandle owner) {
  return DialogBoxParamA(Module(), MAKEINTRESOURCEA(IdUnsharpDialog), (HWND)owner, UnsharpFilterDlgProc, 0) ==
                 IDOK
             ? 1
             : 0;
}

int ShowMipDialog(WindowHandle owner) {
  // The command goes on with the active study once the dialog has ended.
  ModalScreenScope screen(gActiveStudy);
  return DialogBoxParamA(Module(), MAKEINTRESOURCEA(IdMipDialog), (HWND)owner, MipDlgProc, 0) ==
                 IDOK
             ? 1
             : 0;
}

int ShowMipFilterDialog(WindowHandle owner) {
  return DialogBoxParamA(Module(), MAKEINTRESOURCEA(IdThresholdsDialog), (HWND)owner,
                         MipThresholdsDlgProc, 0) == IDOK
             ? 1
             : 0;
}
