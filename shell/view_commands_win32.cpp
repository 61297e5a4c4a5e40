// The screen formats, and copying, reversing and fixing the window and zoom of the
// active portal's image.
#include "shell/view_commands_win32.h"

#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "shell/command_gate.h"
#include "state/command_ids.h"
#include "shell/commands_win32.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "store/errors.h"
#include "store/ini.h"
#include "display/render.h"
#include "store/study_table.h"

// Acts on the format, zoom and window commands and returns whether the command was one of them.
// HandleViewCommand switches twice: the first switch finishes the format commands, which need no
// image, and lets the others through to a shared check for a selected image; the second carries
// them out. The copy commands change one study or all open ones inside a wait frame, then repaint
// the active study's portals. The other commands edit the active portal's ImageRecord and rebuild
// its display copy before painting.
static void ChooseFormat(int32_t format) {
  static const char* const kNames[] = {"1UP", "2UP", "4UP", "6UP", "12UP", "20UP"};
  SetScreenFormat(gActiveStudy, format);
  // format indexes kNames unchecked, so it must stay within 0 to 5; format 2, for example, stores
  // "4UP".
  WriteIniString(gProgramIniPath, "Initializations", "ScreenFormat", kNames[format]);
}

// Every open study but the hidden parents of MIP studies.
static bool IsOpenStudy(const StudyRecord& s) {
  return s.kind != StudyFree && s.kind != StudyBuilding && s.kind != StudyMipParent && s.images;
}

// Callers leave their case on false and still return true, so a refused command counts as handled.
static bool RequireStackMode() {
  if (gStackMode) return true;
  ShowMessageBox(gMainWindow, "Display must be in stack mode.", "Command Ignored", QMB_OK | QMB_ICONEXCLAMATION);
  return false;
}

// Re-renders the active portal's image after a change of its window and repaints it.
static void RepaintActiveImage(ImageRecord* image) {
  // update_image must come first, because the portal's copy is built from its result.
  update_image(image);
  // The portal's interpolated copy is made again from the changed image.
  BuildPortalDisplayImage(image, gActivePortal);
  PaintPortal(gActivePortal);
}

bool HandleViewCommand(HWND hwnd, int command, WPARAM wp, LPARAM lp) {
  switch (command) {
    case CmdFormat1Up: ChooseFormat(0); return true;
    case CmdFormat2Up: ChooseFormat(1); return true;
    case CmdFormat4Up: ChooseFormat(2); return true;
    case CmdFormat6Up: ChooseFormat(3); return true;
    case CmdFormat12Up: ChooseFormat(4); return true;
    case CmdFormat20Up: ChooseFormat(5); return true;
    case CmdCopyZoom:
    case CmdCopyZoomStack:
    case CmdCopyWindow:
    case CmdCopyWindowStack:
    case CmdReverseWindow:
    case CmdWindowBlack:
    case CmdWindowWhite:
      break;
    default:
      return false;
  }

  // A refusal returns true as well, so the caller does not take the command for an unknown one.
  if (!RequireSelectedImage(0, 1)) return true;
  ImageRecord* image = PortalImage(gActivePortal);
  if (!image) return true;
  void* cursor = nullptr;
  switch (command) {
    case CmdCopyZoom:
      cursor = BeginWaitFrame();
      PropagateZoomToStudy(gActiveStudy, gActivePortal);
      RepaintStudyPortals(gActiveStudy);
      EndWaitFrame(cursor);
      break;
    case CmdCopyZoomStack:
      // Checked before BeginWaitFrame, so that leaving here skips no EndWaitFrame.
      if (!RequireStackMode()) break;
      cursor = BeginWaitFrame();
      for (StudyRecord& s : gStudyTable)
        if (IsOpenStudy(s)) PropagateZoomToStudy(&s, gActivePortal);
      RepaintStudyPortals(gActiveStudy);
      EndWaitFrame(cursor);
      break;
    case CmdCopyWindow:
      cursor = BeginWaitFrame();
      ApplyWindowToStudy(gActiveStudy, lp != 0);
      RepaintStudyPortals(gActiveStudy);
      EndWaitFrame(cursor);
      break;
    case CmdCopyWindowStack:
      if (!RequireStackMode()) break;
      cursor = BeginWaitFrame();
      for (StudyRecord& s : gStudyTable)
        if (IsOpenStudy(s)) ApplyWindowToStudy(&s, lp != 0);
      RepaintStudyPortals(gActiveStudy);
      EndWaitFrame(cursor);
      break;
    case CmdReverseWindow:
      // Flips between 0 and -1; any non-zero value goes back to 0. The window itself is unchanged,
      // and update_image is not called.
      image->invert = image->invert ? 0 : -1;
      BuildPortalDisplayImage(image, gActivePortal);
      PaintPortal(gActivePortal);
      break;
    case CmdWindowBlack:
      image->windowLevel = 4095;
      image->windowWidth = 0;
      RepaintActiveImage(image);
      break;
    case CmdWindowWhite:
      image->windowLevel = 0;
      image->windowWidth = 0;
      RepaintActiveImage(image);
      break;
  }
  return true;
}
