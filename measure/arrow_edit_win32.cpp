// Adding arrows from the menu or a press, and the Annotate Arrow dialog (built in
// memory: label combo box with the [Arrows] labels, and the spine presets).
#include "measure/arrow_edit.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "display/portals.h"
#include "measure/arrows.h"
#include "state/main_window.h"
#include "state/program_lock_win32.h"
#include "store/ini.h"
#include "store/study_holds.h"

// While this is null the real dialog runs; once set, ShowAnnotateArrowDialog calls it instead and
// creates no window.
AnnotateArrowResponder gAnnotateArrowResponder = nullptr;

// The preset buttons take 3 and 4 because IDOK is 1 and IDCANCEL is 2, and one switch tells all
// four apart.
enum { kImageText = 1113, kArrowText = 1114, kLabelCombo = 1394, kPresetGroup = 1395, kLumbar = 3, kCervical = 4 };

// Lives on the stack of ShowAnnotateArrowDialog, which is long enough because the modal call
// returns only after the dialog has ended.
struct ArrowDialogContext {
  ImageRecord* image;
  int32_t arrow;
};

// A missing key and a key with an empty value both give false, since the default is empty text.
static bool IniHasValue(const char* key) {
  char text[kIniTextSize];
  text[0] = 0;
  ReadIniString(gProgramIniPath, "Arrows", key, "", 0, text);
  return text[0] != 0;
}

// Labels must be numbered without gaps, as the first empty one ends the list: with Label0, Label1
// and Label3 set, only the first two are offered.
static void FillLabelCombo(HWND combo) {
  for (int i = 0; i < 256; i++) {
    char key[16], text[kIniTextSize];
    snprintf(key, sizeof(key), "Label%d", i);
    text[0] = 0;
    ReadIniString(gProgramIniPath, "Arrows", key, "", 0, text);
    if (!text[0]) break;
    text[19] = 0;
    SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)text);
  }
}

static INT_PTR CALLBACK AnnotateArrowDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored it. Windows sends some messages, such as WM_SETFONT,
  // before that, so do not use it ahead of the switch.
  ArrowDialogContext* context = (ArrowDialogContext*)GetWindowLongPtrA(dialog, DWLP_USER);
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dialog, DWLP_USER, lp);
      SetModalScreenWindow(dialog);
      context = (ArrowDialogContext*)lp;
      ImageRecord* image = context->image;
      char text[32];
      StudyRecord* study = image->study;
      // A leading scout occupies index 0, so the image at index 1 is shown as "1". Without a scout
      // the index is raised by one, and index 0 is shown as "1".
      bool scoutFirst = study && study->images && study->imageCount > 0 && study->images[0].scoutChunk;
      if (image->scoutChunk)
        snprintf(text, sizeof(text), "Scout");
      else
        snprintf(text, sizeof(text), "%d", (int)(scoutFirst ? image->imageIndex : image->imageIndex + 1));
      SetDlgItemTextA(dialog, kImageText, text);
      snprintf(text, sizeof(text), "%d", (int)(context->arrow + 1));
      SetDlgItemTextA(dialog, kArrowText, text);
      HWND combo = GetDlgItem(dialog, kLabelCombo);
      SendMessageA(combo, CB_RESETCONTENT, 0, 0);
      SendMessageA(combo, CB_LIMITTEXT, 20, 0);
      FillLabelCombo(combo);
      char label[sizeof(image->arrows[0].label)];
      snprintf(label, sizeof(label), "%s", image->arrows[context->arrow].label);
      SetWindowTextA(combo, label);
      // Presets are read from key 0 upward and stop at the first empty one, so an empty key 0
      // means there is nothing to place and the button stays hidden.
      bool cervical = IniHasValue("Cervical0"), lumbar = IniHasValue("Lumbar0");
      ShowWindow(GetDlgItem(dialog, kCervical), cervical ? SW_SHOW : SW_HIDE);
      ShowWindow(GetDlgItem(dialog, kLumbar), lumbar ? SW_SHOW : SW_HIDE);
      ShowWindow(GetDlgItem(dialog, kPresetGroup), cervical || lumbar ? SW_SHOW : SW_HIDE);
      SetFocus(combo);
      // FALSE tells Windows that the focus was already set; TRUE would make it choose the focus
      // control itself.
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK: {
          char text[64];
          GetDlgItemTextA(dialog, kLabelCombo, text, sizeof(text));
          snprintf(context->image->arrows[context->arrow].label, sizeof(context->image->arrows[0].label), "%.20s", text);
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kLumbar:
        case kCervical:
          // A preset replaces all arrows of the image, including the one being annotated, and the
          // text in the combo box is not stored. The dialog must still end with IDOK: on any other
          // result AddArrow would delete its slot, which may now hold a preset arrow.
          FillPresetArrows(context->image, LOWORD(wp) == kLumbar ? "Lumbar" : "Cervical");
          CopyArrows(context->image);
          EndDialog(dialog, IDOK);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// A dialog template in memory: DLGTEMPLATE, then items, each DWORD-aligned.
struct TemplateWriter {
  std::vector<WORD> words;
  // Two WORDs make a DWORD, so an odd count gets one word of padding. Item headers must start on a
  // DWORD boundary.
  void Align() {
    if (words.size() % 2) words.push_back(0);
  }
  void Dword(DWORD v) {
    words.push_back(LOWORD(v));
    words.push_back(HIWORD(v));
  }
  // Templates hold 16-bit text even for the ANSI dialog call. Each byte is widened without sign
  // extension, which is right for the plain ASCII titles used here.
  void Text(const char* s) {
    for (; *s; s++) words.push_back((WORD)(unsigned char)*s);
    words.push_back(0);
  }
  // The order of the pushes is the DLGITEMTEMPLATE layout and must not change. The 0xFFFF word
  // says that a predefined class number follows instead of a class name, and the last zero means
  // no creation data.
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const char* text) {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    words.push_back(x), words.push_back(y), words.push_back(cx), words.push_back(cy);
    words.push_back(id);
    words.push_back(0xFFFF), words.push_back(classAtom);
    Text(text);
    words.push_back(0);
  }
};

static std::vector<WORD> BuildTemplate() {
  TemplateWriter w;
  // DS_SETFONT obliges the header to carry a point size and a font name after the title; dropping
  // the flag means dropping those two as well.
  w.Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  w.Dword(0);
  // Must equal the number of Item calls below, or Windows misreads the template.
  w.words.push_back(12);  // items
  w.words.push_back(0), w.words.push_back(0), w.words.push_back(200), w.words.push_back(120);
  w.words.push_back(0);  // menu
  w.words.push_back(0);  // class
  w.Text("Annotate Arrow");
  w.words.push_back(8);
  w.Text("MS Sans Serif");
  const WORD kButton = 0x0080, kStatic = 0x0082, kCombo = 0x0085;
  w.Item(SS_LEFT, 8, 8, 40, 10, 0xFFFF, kStatic, "Image:");
  w.Item(SS_LEFT, 50, 8, 40, 10, kImageText, kStatic, "");
  w.Item(SS_LEFT, 100, 8, 40, 10, 0xFFFF, kStatic, "Arrow:");
  w.Item(SS_LEFT, 142, 8, 40, 10, kArrowText, kStatic, "");
  w.Item(SS_LEFT, 8, 24, 60, 10, 0xFFFF, kStatic, "Label:");
  // The height of 80 includes the dropped-down list, not just the edit line.
  w.Item(CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 8, 36, 184, 80, kLabelCombo, kCombo, "");
  w.Item(BS_GROUPBOX, 8, 56, 120, 30, kPresetGroup, kButton, "DLT");
  w.Item(BS_PUSHBUTTON | WS_TABSTOP, 14, 68, 50, 14, kCervical, kButton, "Cervical");
  w.Item(BS_PUSHBUTTON | WS_TABSTOP, 70, 68, 50, 14, kLumbar, kButton, "Lumbar");
  w.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 40, 98, 50, 14, IDOK, kButton, "OK");
  w.Item(BS_PUSHBUTTON | WS_TABSTOP, 110, 98, 50, 14, IDCANCEL, kButton, "Cancel");
  w.Item(SS_LEFT, 136, 60, 60, 10, 0xFFFF, kStatic, "");
  w.Align();
  return w.words;
}

int ShowAnnotateArrowDialog(WindowHandle owner, ImageRecord* image, int32_t arrow) {
  if (!image || arrow < 0 || arrow >= kArrowsPerImage) return 0;
  // The label is written into this image when the dialog ends.
  ModalScreenScope screen(image->study);
  if (gAnnotateArrowResponder) {
    char label[sizeof(image->arrows[0].label)];
    snprintf(label, sizeof(label), "%s", image->arrows[arrow].label);
    int ok = gAnnotateArrowResponder(image, arrow, label, (int32_t)sizeof(label));
    if (ok) snprintf(image->arrows[arrow].label, sizeof(image->arrows[0].label), "%.20s", label);
    return ok ? 1 : 0;
  }
  std::vector<WORD> words = BuildTemplate();
  ArrowDialogContext context = {image, arrow};
  // A dialog that could not be created returns 0 or -1, which counts as a cancel below.
  INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), (LPCDLGTEMPLATEA)words.data(), (HWND)owner,
                                           AnnotateArrowDlgProc, (LPARAM)&context);
  return result == IDOK ? 1 : 0;
}

// The arrow is placed before the dialog opens, because the dialog edits the label of an existing
// slot. A full or null image ends here, before the hold and the lock are taken.
int AddArrow(ImageRecord* image) {
  int32_t slot = PlaceNewArrow(image);
  if (slot < 0) return 0;
  // The arrow is taken back from this image when the dialog is cancelled.
  StudyHold keep(image->study, HolderCommand);
  // Remembers whether this call got the lock, so that a lock it did not get is not released at the
  // end.
  bool took = TryLockQmv(0) != 0;
  int ok = ShowAnnotateArrowDialog(gMainWindow, image, slot);
  if (ok && gActivePortal >= 0) {
    // The midpoint is relative to the portal, while SetCursorPos wants screen coordinates: add the
    // portal's corner, then convert from the client area.
    IntPoint m = ArrowMidPoint(image, slot);
    POINT point = {m.x + gPortalTable[gActivePortal].left, m.y + gPortalTable[gActivePortal].top};
    ClientToScreen((HWND)gMainWindow, &point);
    SetCursorPos(point.x, point.y);
  } else if (!ok) {
    DeleteArrow(image, slot);
  }
  if (took) UnlockQmv();
  return ok;
}

// The source is the image in the active portal; with no valid active portal CopyArrowsToPage
// returns 0.
int CopyArrows(ImageRecord* image) { return CopyArrowsToPage(PortalImage(gActivePortal), gActivePortal); }
