// Processing and output commands: saving locally and to the database, the reversed
// save, reformat, join and projections, MIP, print and film refusals and the exam
// comparison of every open study.
#include "process/view_dialogs.h"
#include "shell/output_commands_win32.h"
#include "shell/mip_commands_win32.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/display_settings.h"
#include "process/flip_rotate.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "film/film_services.h"
#include "link/study_transmit.h"
#include "process/derived_studies.h"
#include "process/mip.h"
#include "shell/command_gate.h"
#include "state/command_ids.h"
#include "shell/commands_win32.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "shell/mouse_input_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/si_text.h"
#include "display/study_derivation.h"
#include "shell/study_open.h"
#include "shell/study_open_win32.h"
#include "store/study_save.h"
#include "store/study_table.h"

static void RefusalBox(const char* text, const char* caption) {
  ShowMessageBox(gMainWindow, text, caption, QMB_OK | QMB_ICONSTOP);
}

// Callers may call this in whatever mode: outside frame selection, or without a study that has a
// scan chunk, it answers true and changes nothing. After a true answer gActiveStudy may be the
// newly opened study, so callers must read that global again and not keep an earlier pointer.
bool AdjustStudyDimensions(int gapCheck) {
  StudyRecord* study = gActiveStudy;
  if (OperatingMode != ModeFrameSelection || !study || !study->scanChunk) return true;
  char path[kStudyPathSize];
  int result = WriteSelectionStudy(study, gapCheck, path, sizeof(path));
  // A refusal stops the command that asked. An empty selection does not: the command then goes on
  // with the active study as it stands.
  if (result == SelectionRefused) return false;
  if (result == SelectionNothing) return true;
  return OpenStaticStudy(path) != 0;
}

// The message must already hold terminated text, since lines are appended and the room left is
// worked out with strlen. A null study or one without images gives false with no line added, so a
// caller that looks at the text alone must rule that case out first.
bool CheckSliceGeometry(char* message, size_t size, const StudyRecord* study, int checkSpacing) {
  if (!study || !study->images) return false;
  // Image chunks are gathered into one list without the scouts, so that neighbours in the list are
  // neighbouring slices even when a scout lies between them. The list stops at 4096 entries.
  const ImageChunk* chunks[4096];
  int n = 0;
  for (int32_t i = 0; i < study->imageCount && n < 4096; i++)
    if (!study->images[i].scoutChunk && study->images[i].imageChunk) chunks[n++] = study->images[i].imageChunk;
  bool ok = true;
  // Angles are compared exactly, without a tolerance, and against the first slice. The loop ends
  // at the first mismatch, so the line appears once however many slices are tilted.
  for (int k = 1; k < n; k++)
    if (chunks[k]->planeAngle1 != chunks[0]->planeAngle1 || chunks[k]->planeAngle2 != chunks[0]->planeAngle2 ||
        chunks[k]->planeAngle3 != chunks[0]->planeAngle3) {
      strncat(message, "Slices are not all parallel.\n", size - strlen(message) - 1);
      ok = false;
      break;
    }
  // Two slices have a single gap and nothing to compare it with, so the test needs at least three.
  if (checkSpacing && n > 2) {
    auto distance = [&](int a, int b) {
      double d1 = chunks[a]->sliceCentre1 - chunks[b]->sliceCentre1;
      double d2 = chunks[a]->sliceCentre2 - chunks[b]->sliceCentre2;
      double d3 = chunks[a]->sliceCentre3 - chunks[b]->sliceCentre3;
      return std::sqrt(d1 * d1 + d2 * d2 + d3 * d3);
    };
    // The first gap is the measure for the others, within 0.005. Centres at 0, 5 and 10.004 along
    // one axis give gaps of 5 and 5.004 and pass; 0, 5 and 10.01 fail. Two images per slice at 0,
    // 0, 5, 5 give a first gap of 0 and then 5, which is why the message mentions images per
    // slice.
    double first = distance(0, 1);
    for (int k = 2; k < n; k++)
      if (std::fabs(distance(k - 1, k) - first) > 0.005) {
        strncat(message, "Slice interval is not uniform (Images Per Slice > 1).\n", size - strlen(message) - 1);
        ok = false;
        break;
      }
  }
  return ok;
}

static bool DerivationIs(const StudyRecord* study, const char* text) {
  // One char more than the field leaves room for the terminator when the text fills the field. The
  // sizeof does not read through the pointer, but the copy does, so callers check scanChunk first.
  char derivation[sizeof(study->scanChunk->derivation) + 1];
  CopySiText(derivation, sizeof(derivation), study->scanChunk->derivation, sizeof(study->scanChunk->derivation));
  return strcmp(derivation, text) == 0;
}

// Scouts are passed over, so a flipped scout alone blocks neither the reformat nor the MIP.
static bool AnyImageFlipped(const StudyRecord* study) {
  for (int32_t i = 0; i < study->imageCount; i++)
    if (!study->images[i].scoutChunk && IsImageFlipped(&study->images[i])) return true;
  return false;
}

bool CheckReformatAllowed() {
  StudyRecord* study = gActiveStudy;
  // The text doubles as the result: it starts empty, each failed rule appends a line, and empty
  // text at the end means allowed. That is how the user gets all the reasons in one box.
  char message[1024] = "";
  if (!study || !study->scanChunk || !study->images) {
    strcpy(message, "Cannot reformat a temporary study.\n");
  } else {
    // The return value can be dropped because images is known to be non-null here, and each
    // remaining failure leaves its line in the message.
    CheckSliceGeometry(message, sizeof(message), study, 1);
    if (AnyImageFlipped(study)) strncat(message, "Cannot reformat flipped images.\n", sizeof(message) - strlen(message) - 1);
    if (study->softwareVersion < 7.0)
      strncat(message, "Cannot reformat old images (prior to Software Release 7.0).\n", sizeof(message) - strlen(message) - 1);
    if (DerivationIs(study, "Bright"))
      strncat(message, "Cannot reformat after Bright Balance.\n", sizeof(message) - strlen(message) - 1);
    if (DerivationIs(study, "Reformatted Study"))
      strncat(message, "Cannot reformat a reformatted study.  Go back to the original series.\n",
              sizeof(message) - strlen(message) - 1);
    if (study->scanChunk->imagesPerSlice > 1)
      strncat(message, "Cannot reformat a study with more than one image per slice.\n",
              sizeof(message) - strlen(message) - 1);
    // The reformatted images are as wide as the columns: taller slices do not fit them.
    if (study->rows > study->columns)
      strncat(message, "Cannot reformat images with more rows than columns.\n", sizeof(message) - strlen(message) - 1);
  }
  if (!message[0]) return true;
  RefusalBox(message, "Command Ignored");
  return false;
}

// SendMessage returns after the window has handled the close, so the transmit goes on with the
// study already dealt with.
static void CloseActiveHook() { SendMessageA((HWND)gMainWindow, WM_COMMAND, CmdCloseActiveStudy, 0); }
// Posted, so the open runs later from the message loop. Just the pointer travels in the message,
// and the path text must stay valid until then.
static void ReopenHook(const char* path) { PostMessageA((HWND)gMainWindow, WM_COMMAND, CmdOpenStudyPath, (LPARAM)path); }
static void QuitHook() { PostQuitMessage(0); }

// Filming a MIP study sends it to the database first.
static int FilmTransmit(StudyRecord* study) { return TransmitStudy(study); }

// Both database commands call this right before TransmitStudy, which reaches the window through
// these pointers. Setting them again stores the same values.
void InstallTransmitHooks() {
  gFilmSaveToDatabase = FilmTransmit;
  gTransmitCloseActiveStudy = CloseActiveHook;
  gTransmitReopenStudy = ReopenHook;
  gTransmitQuitProgram = QuitHook;
}

// The end every creating command shares: the lock and frame selection given back.
static void EndCreation(bool tookLock) {
  StudyRecord* study = gActiveStudy;
  // Frame selection gives up the lock even when this command did not take it. The test has to come
  // before OperatingMode is reset below.
  if (tookLock || OperatingMode == ModeFrameSelection) UnlockQmv();
  if (OperatingMode == ModeFrameSelection) {
    if (study) SelectNoFrames(study, 1);
    gMouseMode = ModeIdle;
  }
  // Reset after both tests that depend on the old mode, and before the caption and the menus are
  // refreshed, so that they are drawn for Idle.
  OperatingMode = ModeIdle;
  ShowMouseModeCaption();
  RefreshMenuBar();
}

// Writes the selection out as its own study if need be, transmits the active study, then leaves
// through EndCreation. That last call also runs when the selection was refused or the transmit
// failed, so the program does not stay in frame selection.
static void SaveToDatabase() {
  if (!RequireSelectedImage(1, 0)) return;
  bool tookLock = false;
  if (AdjustStudyDimensions(0)) {
    // Read after AdjustStudyDimensions, which may have opened a new study in place of the one the
    // user selected in.
    StudyRecord* study = gActiveStudy;
    void* cursor = BeginWaitFrame();
    // The answer is kept for EndCreation: outside frame selection, it unlocks only if this command
    // took the lock.
    tookLock = TryLockQmv(0);
    GrayAllMenus();
    InstallTransmitHooks();
    // The values are saved and the flag bit is set only after a non-zero result; a failed transmit
    // skips both.
    if (study && TransmitStudy(study)) {
      SaveStudyValues(study);
      study->flags |= 1;
      ClearAndRepaintStudy(study);
    }
    EndWaitFrame(cursor);
  }
  EndCreation(tookLock);
}

static void ReverseSliceOrderCommand() {
  StudyRecord* study = gActiveStudy;
  if (!study || !study->scanChunk) return;
  int answer = ShowMessageBox(gMainWindow,
                              "This function will automatically save a new\nstudy in the Database with a new scan number\n"
                              "and slices presented in reverse order.\n\nDo you want to proceed?",
                              "Auto Save Notification.", QMB_YESNO | QMB_ICONQUESTION);
  if (answer != QID_YES) return;
  LockedFrame frame;
  BeginLockedFrame(&frame);
  InstallTransmitHooks();
  // The flag is what sets this transmit apart from the one in SaveToDatabase. It must be lowered
  // straight after, or the next ordinary save would run with it raised.
  gTransmitting = 1;
  TransmitStudy(study);
  gTransmitting = 0;
  EndLockedFrame(&frame);
}

static void ReformatCommand(int command) {
  // Checked before the question is asked, and so on the study as it is before frame selection cuts
  // anything out of it.
  if (!CheckReformatAllowed()) return;
  int answer = ShowMessageBox(gMainWindow,
                              "This function creates a new study for the reformatted images.\n"
                              "Use Create - Save Study to save the reformatted images.\n\nDo you want to proceed?",
                              "Auto Save Notification.", QMB_YESNO | QMB_ICONQUESTION);
  if (answer != QID_YES) return;
  GrayAllMenus();
  void* cursor = BeginWaitFrame();
  bool tookLock = TryLockQmv(0);
  // The gap check is on here, while the database save passes 0. The argument reads gActiveStudy
  // after the adjustment, so a newly written selection is what gets reformatted.
  if (AdjustStudyDimensions(1)) ReformatStudy(gActiveStudy, command == CmdReformat1 ? 1 : 2);
  // Repainted even when the selection was refused, because GrayAllMenus and the adjustment have
  // already run by then.
  if (gActiveStudy) {
    ClearAndRepaintStudy(gActiveStudy);
    CountStudyPages(gActiveStudy);
  }
  EndCreation(tookLock);
  EndWaitFrame(cursor);
}

static bool HasIndex(const StudyRecord* study) { return study && study->indexChunk; }

static void JoinCommand() {
  // Counting stops at the first empty slot, so it relies on open studies filling the table from
  // the front without gaps.
  int open = 0;
  while (open < kDiskStudySlots && gOpenStudies[open]) open++;
  // The count comes first in the chain, so slots 0 and 1 are known to be filled when their indexes
  // are looked at.
  const char* refusal = nullptr;
  if (open != 2)
    refusal = "Cannot proceed, exactly 2 studies must be open.";
  else if (!HasIndex(gOpenStudies[0]) || !HasIndex(gOpenStudies[1]))
    refusal = "Cannot proceed, no .si file.";
  if (refusal) {
    RefusalBox(refusal, "Join Studies error");
    ReportError("Join Studies", refusal, ReportTrace);
    return;
  }
  LockedFrame frame;
  BeginLockedFrame(&frame);
  JoinStudies();
  if (gActiveStudy) {
    ClearAndRepaintStudy(gActiveStudy);
    CountStudyPages(gActiveStudy);
  }
  EndLockedFrame(&frame);
}

// Works in two passes over the open studies: the first counts the selected non-scout images and
// settles the refusals, the second collects the pair for the dialog.
static void CorvexCommand() {
  int selected = 0;
  bool indexes = true;
  StudyRecord* first = nullptr;
  for (int k = 0; k < kDiskStudySlots && gOpenStudies[k]; k++) {
    StudyRecord* s = gOpenStudies[k];
    for (int32_t i = 0; s->images && i < s->imageCount; i++) {
      if (s->images[i].scoutChunk || !(s->images[i].flags & ImageSelected)) continue;
      selected++;
      if (!first) first = s;
      // A missing index matters only in a study that contributes a selected image; other open
      // studies may lack one.
      if (!HasIndex(s)) indexes = false;
    }
  }
  // A missing index is reported ahead of a wrong count. With nothing selected no index is found
  // missing, so the count message appears.
  const char* refusal = nullptr;
  if (!indexes)
    refusal = "Cannot proceed, no .si file.";
  else if (selected != 2)
    refusal = "Cannot proceed, exactly 2 images must be selected.";
  if (refusal) {
    RefusalBox(refusal, "Corvex Projection error");
    ReportError("Corvex Projection", refusal, ReportTrace);
    return;
  }
  // The two images in opening order, each study from its first non-scout image on.
  ImageRecord* pair[2] = {nullptr, nullptr};
  int found = 0;
  for (int k = 0; k < kDiskStudySlots && gOpenStudies[k] && found < 2; k++) {
    StudyRecord* s = gOpenStudies[k];
    for (int32_t i = 0; s->images && i < s->imageCount && found < 2; i++)
      if (!s->images[i].scoutChunk && (s->images[i].flags & ImageSelected)) pair[found++] = &s->images[i];
  }
  // The check is on by default, also when there is no ini path. A CorvexCheckFlag that does not
  // read as 1 turns it off, and the pair goes to the dialog unchecked.
  char check[kIniTextSize] = "1";
  if (gProgramIniPath[0]) ReadIniString(gProgramIniPath, "MenuSettings", "CorvexCheckFlag", "1", 0, check);
  if (found != 2 || (atoi(check) == 1 && !CheckCorvexImages(pair[0], pair[1]))) return;
  LockedFrame frame;
  BeginLockedFrame(&frame);
  GrayAllMenus();
  gViewDialogModule = gInstance;
  ShowCorvexProjectionsDlg(gMainWindow, pair[0], pair[1]);
  RefreshMenuBar();
  if (gActiveStudy) {
    ClearAndRepaintStudy(gActiveStudy);
    CountStudyPages(gActiveStudy);
  }
  EndLockedFrame(&frame);
}

// The quick flag picks the wording of the flip refusal and which of the two runners is called; the
// conditions are the same for both.
static void MipCommand(HWND hwnd, int quick) {
  StudyRecord* study = gActiveStudy;
  if (!study || !study->scanChunk) return;
  if (AnyImageFlipped(study)) {
    RefusalBox(quick ? "Cannot Mip Flipped Images." : "Cannot MIP Flipped Images.", "Command Ignored");
    return;
  }
  // The projection works on one image per slice; a multi-echo study would make
  // nothing, and a command that does nothing and says nothing looks like a success.
  if (study->scanChunk->imagesPerSlice > 1) {
    RefusalBox("Cannot perform a MIP on a study with more than one image per slice.", "Command Ignored");
    return;
  }
  if (quick) RunQuickMip(hwnd);
  else RunMipCommand(hwnd);
}

// The print refusals of 4308, 4312 and 4055; true when refused.
static bool PrintRefused(int command) {
  // Printing all displayed images is exempt from the stack rule, but not from the protocol rule
  // that follows.
  if (command != CmdPrintAllDisplayed && gStackMode && OperatingMode != ModeFrameSelection) {
    RefusalBox("You must be in Frame Selection mode\nwhen studies are stacked.",
               command == CmdPrint ? "Cannot Print" : "Cannot Print to DICOM Camera");
    return true;
  }
  if (gCheckQuarvelExam) {
    RefusalBox("Uncheck 'Compare to Quarvel Protocol' in the Graphics Setup dialog box.", "Cannot print images.");
    return true;
  }
  // False makes HandleOutputCommand report the command as not handled, which leaves it to the
  // caller to carry on with the print.
  return false;
}

static void ExamCompareAll() {
  StudyRecord* study = gActiveStudy;
  if (!study) return;
  // The active study's exam decides whether the command may run at all. The loop below then uses
  // each study's own examCommand and skips studies without one.
  if (!study->examCommand) {
    RefusalBox("Exam not selected.", "Command Ignored");
    return;
  }
  if (!gStackMode) {
    RefusalBox("Display must be in stack mode.", "Command Ignored");
    return;
  }
  void* cursor = BeginWaitFrame();
  for (int k = 0; k < kDiskStudySlots && gOpenStudies[k]; k++)
    if (gOpenStudies[k]->examCommand) ExamMenuCommand(gOpenStudies[k], gOpenStudies[k]->examCommand);
  EndWaitFrame(cursor);
}

// True means the command is used up, even if its handler refused it or did nothing. The print
// commands differ: they answer true just when refused.
bool HandleOutputCommand(HWND hwnd, int command, WPARAM, LPARAM) {
  switch (command) {
    case CmdSaveToDatabase: SaveToDatabase(); return true;
    case CmdSaveStudyLocally:
      // The locked frame begins after the selection test, so a refused save has nothing to undo.
      if (RequireSelectedImage(1, 0)) {
        LockedFrame frame;
        BeginLockedFrame(&frame);
        SaveStudy(gActiveStudy);
        EndLockedFrame(&frame);
      }
      return true;
    case CmdReverseSliceOrder: ReverseSliceOrderCommand(); return true;
    case CmdReformat1:
    case CmdReformat2: ReformatCommand(command); return true;
    case CmdJoinStudies: JoinCommand(); return true;
    case CmdProjections: CorvexCommand(); return true;
    case CmdMip: MipCommand(hwnd, 0); return true;
    case CmdQuickMip: MipCommand(hwnd, 1); return true;
    case CmdDumpStudyPixels:
      if (gActiveStudy) DumpStudyPixels(gActiveStudy);
      return true;
    case CmdPrint:
    case CmdPrintDicomCamera:
    case CmdPrintAllDisplayed:
      // Refused here; the printing itself is the table's.
      return PrintRefused(command);
    case CmdStackExamCompare: ExamCompareAll(); return true;
  }
  return false;
}
