// The command dispatcher. Commands come from menus, accelerators, dialogs, the
// server thread and other programs as WM_COMMAND of the main window; each passes
// the busy gate and the operating mode's gate before its handler runs.
#include <winsock2.h>
#include <windows.h>

#include "measure/profile_screen.h"
#include "process/filter_panel.h"
#include "shell/commands_win32.h"
#include "link/dicom_store.h"
#include "shell/view_commands_win32.h"
#include "shell/table_commands_win32.h"

#include <cstdio>
#include <cstring>

#include "display/cine_player.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "film/film_services.h"
#include "link/net_server.h"
#include "net/transfer_state.h"
#include "planning/interventional.h"
#include "planning/scouting.h"
#include "platform/gdi.h"
#include "shell/command_gate.h"
#include "state/command_ids.h"
#include "shell/mouse_rules.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/menu_state_win32.h"
#include "shell/mouse_input_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "shell/study_commands_win32.h"
#include "store/errors.h"
#include "store/exam_file.h"
#include "store/ini.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "shell/study_open.h"
#include "store/study_holds.h"
#include "store/study_table.h"
#include "store/system_services.h"

HANDLE gWorkerThread = nullptr;

// ---- Guard frames ----

void BeginLockedFrame(LockedFrame* frame) {
  frame->tookLock = TryLockQmv(0);
  GrayAllMenus();
  frame->previousCursor = GdiBeginWaitCursor();
}

void EndLockedFrame(const LockedFrame* frame) {
  GdiEndWaitCursor(frame->previousCursor);
  if (frame->tookLock) UnlockQmv();
  if (OperatingMode == ModeFrameSelection)
    SetFrameSelectionMenus();
  else
    RefreshMenuBar();
}

void* BeginRenderFrame() {
  LockQmv();
  ClipCursorToImageArea();
  return GdiBeginWaitCursor();
}

void EndRenderFrame(void* previousCursor) {
  GdiEndWaitCursor(previousCursor);
  UnlockQmv();
  ReleaseCursorClip();
  ShowMouseModeCaption();
}

void* BeginWaitFrame() { return GdiBeginWaitCursor(); }

void EndWaitFrame(void* previousCursor) { GdiEndWaitCursor(previousCursor); }

// ---- Leaving modes and the program ----

void ExitCurrentMode() {
  int32_t previous = OperatingMode;
  OperatingMode = ModeIdle;
  if (previous == ModeScouting) {
    EndScouting();
    UnlockQmv();
    CloseAllStudies();
    ClearPortalImages();
  } else {
    UnlockQmv();
    RefreshMenuBar();
    CloseAllStudies();
    // The portals would otherwise still point into the freed studies.
    ClearPortalImages();
  }
  ClearImageArea();
}

static void ExitProgram(HWND hwnd) {
  if (gScoutSessionActive) {
    // The scouting screen's own handler ends the console's request.
    OperatingMode = ModeScouting;
    SendMessageA(hwnd, WM_COMMAND, CmdExit, 0);
    OperatingMode = ModeIdle;
  }
  if (gWorkerThread) {
    TerminateThread(gWorkerThread, 0);
    // The thread must be gone before its study's memory is freed.
    WaitForSingleObject(gWorkerThread, 5000);
    CloseHandle(gWorkerThread);
    gWorkerThread = nullptr;
  }
  WSACancelBlockingCall();
  ClearPortalImages();
  CloseAllStudies();
  FreeAppResources();
  PostQuitMessage(0);
}

// ---- Exam menu ----

const char* gExamMenuMakerIni = gMakerIniName;

void ExamMenuCommand(StudyRecord* study, int32_t command) {
  if (!study) return;
  char home[kIniTextSize], examFolder[kIniTextSize];
  snprintf(home, sizeof(home), "0");
  snprintf(examFolder, sizeof(examFolder), "0");
  ReadIniString(gExamMenuMakerIni, "FilePaths", "HomePath", "0", 0, home);
  ReadIniString(gExamMenuMakerIni, "FilePaths", "QuarvelExamFiles", "0", 0, examFolder);

  char item[201] = "";
  if (!gImagePopup || GetMenuStringA((HMENU)gImagePopup, (UINT)command, item, sizeof(item), MF_BYCOMMAND) <= 0)
    item[0] = 0;
  // Without the item there is no exam to name.
  if (!item[0]) return;
  char examPath[2 * kIniTextSize + 220];
  if (!BuildExamMenuPath(home, examFolder, item, examPath, sizeof(examPath))) return;
  const char* name = item;
  if (study->scanChunk)
    name = ExamMenuCompareName(study->scanChunk->protocolPath, sizeof(study->scanChunk->protocolPath), item);
  CompareStudyWithExamIn(study, examPath, name, gExamMenuMakerIni);
  ClearAndRepaintStudy(study);
}

// ---- Study menu ----

static void SelectStudyFromMenu(StudyRecord* study) {
  StudyRecord* active = SetCurrentStudy(study->slotIndex);
  if (!active) return;
  gActiveStudy = active;
  gActivePortal = -1;
  ClearPortalImages();
  RefreshStudyBitmaps(active);
  CountStudyPages(active);
  RepaintStudyPortals(active);
}

// ---- The one-line commands of the services built here ----

static void RunShowBed() {
  LockedFrame frame;
  BeginLockedFrame(&frame);
  ShowBed();
  EndLockedFrame(&frame);
}

static void RunSaveSettings() {
  if (!RequireSelectedImage(1, 0)) return;
  bool took = TryLockQmv(0);
  void* cursor = BeginWaitFrame();
  SaveStudyValues(gActiveStudy);
  EndWaitFrame(cursor);
  if (took) UnlockQmv();
}

static void RunFilmPositionalComparison() {
  if (!gActiveStudy) return;
  LockedFrame frame;
  BeginLockedFrame(&frame);
  FilmPositionalComparison();
  EndLockedFrame(&frame);
}

static void RunDicomStore(int32_t destination) {
  if (!gActiveStudy) return;
  void* cursor = BeginWaitFrame();
  DicomStoreStudy(gActiveStudy, destination);
  EndWaitFrame(cursor);
}

static bool HandleServiceCommand(HWND hwnd, int32_t command, WPARAM wp, LPARAM lp) {
  if (command >= CmdDicomStoreFirst && command <= CmdDicomStoreLast) {
    RunDicomStore(command - CmdDicomStoreFirst);
    return true;
  }
  switch (command) {
    case CmdShutdownSystem:
      ShutdownSystem();
      return true;
    case CmdHelp:
      ShowHelpFile();
      return true;
    case CmdShowBed:
      RunShowBed();
      return true;
    case CmdExposeFilm:
      ExposeFilm();
      return true;
    case CmdOpenKpl:
      OpenKplDialog(hwnd);
      return true;
    case CmdPrintWindow:
      if (gActivePortal >= 0) PrintHwnd(hwnd, PortalImage(gActivePortal));
      return true;
    case CmdPrintSetup:
      ShowPrintSetupDialog(hwnd);
      return true;
    case CmdSaveSettings:
      RunSaveSettings();
      return true;
    case CmdFilmPositionalComparison:
      RunFilmPositionalComparison();
      return true;
  }
  return false;
}

// ---- The dispatcher ----

static void LeaveMousePaging() {
  OperatingMode = ModeIdle;
  SetModeIndicator(nullptr);
  ReleaseCursorClip();
  ShowCursorFully();
}

static void LeaveScanInfoPage() {
  OperatingMode = ModeIdle;
  gActiveStudy = GetCurrentStudy();
  if (gActiveStudy) ClearAndRepaintStudy(gActiveStudy);
  RefreshMenuBar();
}

int DoCommand(HWND hwnd, WPARAM wp, LPARAM lp) {
  int32_t command = (int32_t)(LOWORD(wp) & 0x7FFF);

  // Nothing runs under a playing movie: its loop owns the window and the studies it
  // plays. A close is refused; any other command sent meanwhile waits for the movie's
  // end, as the posted ones do in its loop.
  if (gMoviePlaying) {
    if (CommandClosesOrReplacesStudies(command)) {
      ReportError("DoCommand", "command that closes studies refused while a movie plays", ReportTrace);
      return 0;
    }
    PostMessageA(hwnd, WM_COMMAND, wp, lp);
    return 0;
  }
  // Under a modal screen not even the mode is left for a close that cannot run.
  if (ModalScreenDepth() > 0 && CommandClosesOrReplacesStudies(command)) {
    MayRunClosingCommand(command, InSendMessage() != FALSE);
    return 0;
  }

  // Closing and ending leave a placing or editing mode first, so that they are
  // never refused by it.
  if (ModeCancelsToIdle(OperatingMode)) {
    switch (command) {
      case CmdExit:
      case CmdExitAlias:
      case CmdCloseActiveStudy:
      case CmdClose:
      case CmdCloseAllStudies:
      case CmdExitMode:
        CancelModeToIdle();
        break;
    }
  }

  // The console's 'B' leaves frame selection, with the empty readback of a
  // cancelled scouting request, as the mode item does; then it leaves Idle as ever.
  bool fromServer = gServerSendingCommand && InSendMessage();
  if (ConsoleEndsFrameSelection(OperatingMode, command, fromServer ? 1 : 0))
    HandleModeCommand(hwnd, CmdModeIndicator, 0, 0);

  switch (CheckCommandGate(gStudyTransferBusy, OperatingMode, command)) {
    case GateDrop:
      return 0;
    case GateLeavePaging:
      LeaveMousePaging();
      break;
    case GateLeaveInfoPage:
      LeaveScanInfoPage();
      return 0;
    case GateToScouting:
      ScoutCommand((uint32_t)wp, (intptr_t)lp);
      return 0;
    case GateToProfile:
      // The profile screen takes the whole command stream; Exit closes it and then
      // runs the program's own exit clean-up.
      if (ProfileCommand((uint32_t)wp, (intptr_t)lp)) break;
      return 0;
    case GateToFilterPanel:
      // The panel takes the whole command stream; the program's ends still close it.
      if (command == CmdExit || command == CmdExitMode) {
        CloseFilterPanel();
        if (command == CmdExitMode) return 0;
        break;
      }
      FilterPanelCommand((uint32_t)wp);
      return 0;
    case GatePass:
      break;
  }

  if (IsExamMenuCommand(command)) {
    StudyRecord* study = gActiveStudy;
    if (!study) return 0;
    ExamMenuCommand(study, command);
    study->examCommand = command;
  }

  StudyRecord* chosen = StudyMenuStudy((uint32_t)wp);
  if (chosen) SelectStudyFromMenu(chosen);

  // A study the console server is receiving into, or a worker is reading, is not
  // freed under it. The server is busy from the moment it accepts a connection; the
  // close commands it sends itself from its own thread still pass.
  bool serverBusy = (gStudyTransferBusy || ServerBusy) && !fromServer;
  if ((serverBusy || OperatingMode == ModeWorkerRunning) && CommandClosesOrReplacesStudies(command)) {
    ReportError("DoCommand", "command that closes studies dropped while they are in use", ReportTrace);
    return 0;
  }
  // Whoever holds a study keeps it: a worker, a screen, a dialog, a running command.
  if (!MayRunClosingCommand(command, InSendMessage() != FALSE)) return 0;

  // Commands no menu carries that start the machine's shutdown or another program:
  // only when the program ini allows them.
  if (!IsCommandPermitted(command)) {
    char text[128];
    snprintf(text, sizeof(text), "command %d refused: [MenuSettings] %s is not set", (int)command,
             CommandPermissionKey(command));
    ReportError("DoCommand", text, ReportTrace);
    return 0;
  }

  switch (command) {
    case CmdExit:
    case CmdExitAlias:
      ExitProgram(hwnd);
      return 0;
    case CmdExitMode:
      ExitCurrentMode();
      return 0;
  }
  if (HandleModeCommand(hwnd, command, wp, lp)) return 0;
  if (HandleServiceCommand(hwnd, command, wp, lp)) return 0;
  if (HandleViewCommand(hwnd, command, wp, lp)) return 0;
  if (HandleTableCommand(hwnd, command, wp, lp)) return 0;
  HandleStudyCommand(hwnd, command, wp, lp);
  return 0;
}
