// The modeless Composite Study dialog (resource 111).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "display/portals.h"
#include "process/composite.h"
#include "state/resource_ids.h"
#include "store/errors.h"
#include "store/study_table.h"

WindowHandle gCompositeDialog;
void* gCompositeDialogModule;
void (*gCompositeGrayMenusHook)();
void (*gCompositeRefreshMenusHook)();
void (*gCompositeShowStudyHook)(StudyRecord* study);

namespace {

enum {
  IdSize = 1058,
  IdSelected = 1059,
  IdAdd = 1060,
  IdEnd = 1061,
  IdStart = 1062,
  IdSizeScroll = 1063,
  IdNextStudy = 1064,
  IdNextPage = 1065,
  IdPrevPage = 1066,
};

// The added count doubles as the index of the next free image. The study pointer is set by Start
// and read back through Composite(), since the modeless dialog leaves the shell usable between
// clicks.
struct CompositeState {
  int32_t size;
  int32_t added;
  StudyRecord* study;
};
CompositeState gComposite;

void ShowNumber(HWND d, int id, int32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  SetDlgItemTextA(d, id, text);
}

// The composite while its slot still holds it.
StudyRecord* Composite() {
  StudyRecord* s = gComposite.study;
  return s && s->kind == StudyComposite && s->images ? s : nullptr;
}

// Ends the dialog for END, Cancel, a full composite and a failed Start. The owner is fetched first
// because GetParent needs a living window, and with no composite left only the window and the
// menus are dealt with.
void Finish(HWND d, bool show) {
  HWND owner = GetParent(d);
  StudyRecord* study = Composite();
  gComposite.study = nullptr;
  DestroyWindow(d);
  if (study && !show) {
    // Cancelled: the composite goes again.
    if (gCompositeShowStudyHook) gCompositeShowStudyHook(study);
    // Sent rather than posted, so the owner has handled the command before the menus are refreshed
    // below. The hook comes first because it makes the composite the active study.
    SendMessageA(owner, WM_COMMAND, 4098, 0);
  }
  if (gCompositeRefreshMenusHook) gCompositeRefreshMenusHook();
  if (study && show) {
    // The trim needs a count of at least 1. With size 10 and three images added, the last seven
    // blank images go.
    if (gComposite.added >= 1) TrimCompositeStudy(study, gComposite.added);
    if (gCompositeShowStudyHook) gCompositeShowStudyHook(study);
  }
}

// Empty or non-numeric text reads as 0 and comes back as 1; 250 comes back as 100.
int32_t ReadSize(HWND d) {
  char text[32] = "";
  GetDlgItemTextA(d, IdSize, text, sizeof text);
  return ClampCompositeSize((int32_t)strtol(text, nullptr, 10));
}

void Start(HWND d) {
  gComposite.size = ReadSize(d);
  ShowNumber(d, IdSize, gComposite.size);
  StudyRecord* active = gActiveStudy;
  // With no active study there is no matrix to copy, so this takes the same failure path as a
  // composite that could not be made.
  gComposite.study = active ? CreateCompositeStudy(gComposite.size, active->columns, active->rows) : nullptr;
  if (!gComposite.study) {
    ShowMessageBox(d, "The composite study could not be made.", "Composite Study", MB_SYSTEMMODAL | MB_ICONSTOP);
    Finish(d, false);
    return;
  }
  EnableWindow(GetDlgItem(d, IdAdd), TRUE);
  EnableWindow(GetDlgItem(d, IdEnd), TRUE);
  // The composite now has exactly this many images, so the size must not change any more.
  EnableWindow(GetDlgItem(d, IdSize), FALSE);
  EnableWindow(GetDlgItem(d, IdSizeScroll), FALSE);
  EnableWindow(GetDlgItem(d, IdStart), FALSE);
}

void Add(HWND d) {
  StudyRecord* study = Composite();
  if (!study) return;
  ImageRecord* source = gActivePortal >= 0 ? PortalImage(gActivePortal) : nullptr;
  if (!source) {
    ShowMessageBox(d, "You must select an image.\n", "No portal is activated", MB_SYSTEMMODAL | MB_ICONWARNING);
    return;
  }
  // A full composite or a source without an image adds nothing and shows no box; the count moves
  // only on success.
  int result = AddCompositeImage(study, gComposite.added, source);
  if (result == CompositeWrongMatrix) {
    ShowMessageBox(d, "The image's matrix differs from the composite study's; it cannot be added.",
                   "Composite Study", MB_SYSTEMMODAL | MB_ICONWARNING);
    return;
  }
  if (result != CompositeAdded) return;
  gComposite.added++;
  ShowNumber(d, IdSelected, gComposite.added);
  // The last free image ends the dialog without END: at size 4, the fourth successful ADD does it.
  if (gComposite.added >= gComposite.size) Finish(d, true);
}

INT_PTR CALLBACK CompositeProc(HWND d, UINT message, WPARAM wp, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // This runs inside CreateDialogParamA, before gCompositeDialog is set, and clears what an
      // earlier dialog left behind.
      gComposite = {4, 0, nullptr};
      if (gCompositeGrayMenusHook) gCompositeGrayMenusHook();
      ShowNumber(d, IdSize, gComposite.size);
      ShowNumber(d, IdSelected, 0);
      EnableWindow(GetDlgItem(d, IdAdd), FALSE);
      EnableWindow(GetDlgItem(d, IdEnd), FALSE);
      SetScrollRange(GetDlgItem(d, IdSizeScroll), SB_CTL, 1, kCompositeMaxSize, TRUE);
      return TRUE;
    case WM_VSCROLL: {
      int code = LOWORD(wp);
      // Steps start from the text in the box, so a typed 12 goes to 13 on line up. Other scroll
      // codes just write the clamped number back.
      int32_t size = ReadSize(d);
      if (code == SB_LINEUP) size = ClampCompositeSize(size + 1);
      if (code == SB_LINEDOWN) size = ClampCompositeSize(size - 1);
      gComposite.size = size;
      ShowNumber(d, IdSize, size);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IdStart: Start(d); return TRUE;
        case IdAdd: Add(d); return TRUE;
        case IdEnd:
          // An empty composite is closed as on Cancel. One whose slot no longer holds it takes the
          // other branch, where Finish finds no study to show.
          if (Composite() && gComposite.added == 0) {
            Finish(d, false);  // nothing added: nothing to show
          } else {
            Finish(d, true);
          }
          return TRUE;
        case IDCANCEL: Finish(d, false); return TRUE;
        // The browsing buttons pass their commands to the owner, so source images can be looked up
        // while the dialog stays open.
        case IdNextStudy: SendMessageA(GetParent(d), WM_COMMAND, 4123, 0); return TRUE;
        case IdNextPage: SendMessageA(GetParent(d), WM_COMMAND, 4099, 0); return TRUE;
        case IdPrevPage: SendMessageA(GetParent(d), WM_COMMAND, 4100, 0); return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // Clearing the handle here covers each way the window can be destroyed, and lets the next
      // open create a new dialog.
      if (gCompositeDialog == (WindowHandle)d) gCompositeDialog = nullptr;
      return FALSE;
  }
  return FALSE;
}

}  // namespace

WindowHandle OpenCompositeDialog(WindowHandle owner) {
  if (gCompositeDialog) {
    SetForegroundWindow((HWND)gCompositeDialog);
    return gCompositeDialog;
  }
  HWND d = CreateDialogParamA(
      gCompositeDialogModule ? (HINSTANCE)gCompositeDialogModule : GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_COMPOSITE_STUDY), (HWND)owner,
                              CompositeProc, 0);
  if (!d) {
    ReportError("OpenCompositeDialog", "The Composite Study dialog could not be opened.", ReportTrace);
    return nullptr;
  }
  gCompositeDialog = d;
  ShowWindow(d, SW_SHOW);
  return d;
}
