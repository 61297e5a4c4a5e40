// The Graphics Setup and Preset Window Values dialogs from the program's resources,
// driven on the real main window: changes shown at once, kept in the ini on OK, all
// taken back on Cancel; presets copied, applied, checked and saved.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "display/graphics_setup.h"
#include "display/graphics_setup_win32.h"
#include "display/measure_colors.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

// Each test opens a dialog without a modal loop and drives it by sending the notifications its
// controls would send. SendMessage returns after the dialog procedure has handled the message, so
// the globals, the image and the ini can be checked right after every step. The settings are
// globals shared by all tests, which is why SetUp gives them known values.
class GraphicsDialogTest : public MainWindowTest {
 protected:
  void SetUp() override {
    // The base set-up goes first so that the values below are the last ones written before a test
    // body runs.
    MainWindowTest::SetUp();
    gLabeling = 1;
    gPatientNameShown = 1;
    gScoutThumb = 0;
    gFontColor = 0;
    gFontBackground = 0;
    gCheckQuarvelExam = 0;
    gDisplayQuarvelExamCheck = 0;
    // The one colour that is not 0: combo box 1173 and the ini must show 3, which a control left
    // at its default could not.
    gRect1Color = 3;
    gRect2Color = gCirc1Color = gCirc2Color = gArbitColor = 0;
    gCursor1Color = gCursor2Color = gCursorLineColor = gRectCursorColor = 0;
  }
  // CreateDialogParam makes a modeless dialog and returns at once, so the caller has to destroy
  // the window itself. The check here is an EXPECT because ASSERT cannot be used in a function
  // that returns a value; callers assert on the handle.
  HWND Open(int id, DLGPROC proc) {
    HWND dialog = CreateDialogParamA(module_, MAKEINTRESOURCEA(id), window_, proc, 0);
    EXPECT_TRUE(dialog != nullptr);
    return dialog;
  }
  // Sends just the notification. The check mark of a box or radio button does not move, so a test
  // sets it first where it matters.
  void Click(HWND dialog, int id) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
  }
  void Toggle(HWND dialog, int id) {
    HWND box = GetDlgItem(dialog, id);
    // BM_SETCHECK sends no BN_CLICKED, so the new state is set first and then announced through
    // Click; the handler then finds the box already changed.
    SendMessageA(box, BM_SETCHECK, SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED,
                 0);
    Click(dialog, id);
  }
  void Choose(HWND dialog, int id, int index) {
    HWND list = GetDlgItem(dialog, id);
    // CB_SETCURSEL does not notify the parent, hence the CBN_SELCHANGE sent by hand after it.
    SendMessageA(list, CB_SETCURSEL, (WPARAM)index, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)list);
  }
  void Type(HWND dialog, int id, const char* text) {
    // Setting the text does not produce EN_KILLFOCUS. Sending it stands for the user leaving the
    // field, the moment at which the entry is checked.
    SetDlgItemTextA(dialog, id, text);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), (LPARAM)GetDlgItem(dialog, id));
  }
  // With an empty default, a key that was not written reads as "", which tells it apart from a key
  // saved as "0".
  std::string Ini(const char* section, const char* key) {
    char value[300] = "";
    ReadIniString(gProgramIniPath, section, key, "", 0, value);
    return value;
  }
};

TEST_F(GraphicsDialogTest, OpeningShowsTheSettings) {
  gDisplayQuarvelExamCheck = 0;
  HWND d = Open(IDD_GRAPHICS_SETUP, GraphicsSetupDlgProc);
  ASSERT_TRUE(d != nullptr);
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(d, 1155));
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(d, 1158));
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(d, 1156));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 1272)) && GetWindowLongA(GetDlgItem(d, 1272), GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(9, SendDlgItemMessageA(d, 1171, CB_GETCOUNT, 0, 0));
  EXPECT_EQ(4, SendDlgItemMessageA(d, 1172, CB_GETCOUNT, 0, 0));
  // The list index is the stored colour number: gRect1Color is 3, so entry 3 is selected.
  EXPECT_EQ(3, SendDlgItemMessageA(d, 1173, CB_GETCURSEL, 0, 0));
  char name[32];
  SendDlgItemMessageA(d, 1172, CB_GETLBTEXT, 0, (LPARAM)name);
  EXPECT_STREQ("Transparent", name);
  SendDlgItemMessageA(d, 1171, CB_GETLBTEXT, 8, (LPARAM)name);
  EXPECT_STREQ("Yellow", name);
  // Labeling off greys every other control.
  Toggle(d, 1155);
  EXPECT_EQ(0, gLabeling);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1171)));
  // OK stays enabled, so the dialog can still be left while labeling is off.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDOK)));
  Click(d, IDCANCEL);
  DestroyWindow(d);
  gDisplayQuarvelExamCheck = 1;
  d = Open(IDD_GRAPHICS_SETUP, GraphicsSetupDlgProc);
  // The style bit is read because IsWindowVisible is also false when a parent window is hidden.
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(d, 1272), GWL_STYLE) & WS_VISIBLE);
  Click(d, IDCANCEL);
  DestroyWindow(d);
}

TEST_F(GraphicsDialogTest, CancelTakesEveryChangeBack) {
  HWND d = Open(IDD_GRAPHICS_SETUP, GraphicsSetupDlgProc);
  ASSERT_TRUE(d != nullptr);
  // The values 8, 2 and 5 all differ from the zeros of SetUp, so both the change and its return
  // can be seen.
  Choose(d, 1171, 8);
  Choose(d, 1172, 2);
  Choose(d, 1181, 5);
  Click(d, 1157);
  EXPECT_EQ(8, gFontColor);
  EXPECT_EQ(2, gFontBackground);
  EXPECT_EQ(5, gRectCursorColor);
  EXPECT_EQ(1, gScoutThumb);
  Toggle(d, 1155);
  EXPECT_EQ(0, gLabeling);
  Click(d, IDCANCEL);
  DestroyWindow(d);
  EXPECT_EQ(1, gLabeling);
  EXPECT_EQ(0, gFontColor);
  EXPECT_EQ(0, gFontBackground);
  EXPECT_EQ(0, gRectCursorColor);
  EXPECT_EQ(0, gScoutThumb);
  // A setting nobody changed must come through Cancel as 3, not be reset to 0.
  EXPECT_EQ(3, gRect1Color);
  EXPECT_EQ("", Ini("Display", "FontColor"));
}

TEST_F(GraphicsDialogTest, OkWritesTheFifteenKeys) {
  HWND d = Open(IDD_GRAPHICS_SETUP, GraphicsSetupDlgProc);
  ASSERT_TRUE(d != nullptr);
  Choose(d, 1171, 6);
  Choose(d, 1178, 4);
  Toggle(d, 1158);
  Click(d, IDOK);
  DestroyWindow(d);
  EXPECT_EQ("6", Ini("Display", "FontColor"));
  EXPECT_EQ("4", Ini("Display", "Cursor1Color"));
  EXPECT_EQ("0", Ini("Display", "PatientNameFlag"));
  // Labeling and Rect1Color were not changed here, yet OK writes them too.
  EXPECT_EQ("1", Ini("Display", "Labeling"));
  EXPECT_EQ("3", Ini("Display", "Rect1Color"));
  for (int i = 0; i < kGraphicsSettings; i++) EXPECT_NE("", Ini("Display", kGraphicsSettingKeys[i])) << i;
}

TEST_F(GraphicsDialogTest, PresetsCopyApplyCheckAndSave) {
  // Mean2 is not a number and the later keys are absent; the dialog shows the former as 0 and
  // later saves the absent Width5 as 0.
  dir_.WriteText("Zrt.ini",
                 "[communications]\r\nSERV_TCP_PORT=0\r\n[PresetWindowValues]\r\nMean1=100\r\nWidth1=200\r\n"
                 "Mean2=x\r\n");
  MessageBoxRecorder boxes;
  SelectPortal(1);
  ImageRecord* image = Shown(1);
  // 700 and 300 match no preset, so applying one is visible.
  image->windowLevel = 700;
  image->windowWidth = 300;
  HWND d = Open(IDD_PRESET_WINDOWS, PresetWindowDlgProc);
  ASSERT_TRUE(d != nullptr);
  // The fields run in pairs: 1001 and 1002 are Mean1 and Width1, 1003 and 1004 are Mean2 and
  // Width2, and 1005 is Mean3. Radio buttons 1011 to 1015 pick the preset.
  EXPECT_EQ(100u, GetDlgItemInt(d, 1001, nullptr, TRUE));
  EXPECT_EQ(200u, GetDlgItemInt(d, 1002, nullptr, TRUE));
  EXPECT_EQ(0u, GetDlgItemInt(d, 1003, nullptr, TRUE));
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(d, 1011));
  // Apply preset 1 to the image.
  Click(d, 1017);
  EXPECT_EQ(100, image->windowLevel);
  EXPECT_EQ(200, image->windowWidth);
  // Out of range: the box, and the value stays.
  Type(d, 1004, "5000");
  // An ASSERT, because the next lines index the first box.
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Enter a value between 0 and 4095.", boxes.Boxes()[0].text);
  EXPECT_EQ(0, boxes.Boxes()[0].caption.find("Window Entry Error"));
  Type(d, 1003, "1500");
  // Preset 3 takes the image's current window.
  CheckRadioButton(d, 1011, 1015, 1013);
  Click(d, 1016);
  // The current window is the 100 and 200 just applied from preset 1, not the 700 and 300 the
  // image started with.
  EXPECT_EQ(100u, GetDlgItemInt(d, 1005, nullptr, TRUE));
  Click(d, 1334);
  DestroyWindow(d);
  EXPECT_EQ("100", Ini("PresetWindowValues", "Mean1"));
  EXPECT_EQ("1500", Ini("PresetWindowValues", "Mean2"));
  // The refused 5000 did not reach the preset, so Width2 is saved as 0.
  EXPECT_EQ("0", Ini("PresetWindowValues", "Width2"));
  EXPECT_EQ("100", Ini("PresetWindowValues", "Mean3"));
  EXPECT_EQ("200", Ini("PresetWindowValues", "Width3"));
  EXPECT_EQ("0", Ini("PresetWindowValues", "Width5"));

  // Cancel gives the image its window back.
  d = Open(IDD_PRESET_WINDOWS, PresetWindowDlgProc);
  CheckRadioButton(d, 1011, 1015, 1012);
  Click(d, 1017);
  EXPECT_EQ(1500, image->windowLevel);
  Click(d, IDCANCEL);
  DestroyWindow(d);
  // Cancel goes back to the window at this opening, 100 and 200, which the earlier OK had left in
  // place.
  EXPECT_EQ(100, image->windowLevel);
  EXPECT_EQ(200, image->windowWidth);
}

TEST_F(GraphicsDialogTest, PresetDialogEndsWithoutAnImage) {
  // With no active portal there is no image to apply to. Both clicks must still return, and
  // nothing is written to the ini.
  gActivePortal = -1;
  HWND d = Open(IDD_PRESET_WINDOWS, PresetWindowDlgProc);
  ASSERT_TRUE(d != nullptr);
  Click(d, 1017);
  Click(d, 1334);
  DestroyWindow(d);
  EXPECT_EQ("", Ini("PresetWindowValues", "Mean1"));
}

}  // namespace
