// The menu and accelerator resources, and the menu bar's state on a real window:
// the first-refresh pruning, the run-time captions, the mode item, frame selection
// and the popups.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "state/command_ids.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/print_settings.h"
#include "state/program_lock_win32.h"
#include "store/ini.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/temp_dir.h"

namespace {

// A menu's contents as strings in position order, so that one comparison covers texts, order and
// separators together.
typedef std::vector<std::string> Items;

// GetMenuStringA returns 0 both on failure and for an item without text, such as a bitmap or a
// separator, and either case gives an empty string here.
std::string ItemText(HMENU menu, int position) {
  char text[1024] = "";
  if (GetMenuStringA(menu, (UINT)position, text, sizeof(text), MF_BYPOSITION) <= 0) text[0] = 0;
  return text;
}

// The structure starts zeroed, so a failed lookup gives type 0, which has none of the flags the
// tests look for.
UINT ItemType(HMENU menu, int position) {
  MENUITEMINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE;
  GetMenuItemInfoA(menu, (UINT)position, TRUE, &info);
  return info.fType;
}

// "-" for a separator, ">Text" for a popup, the text otherwise.
Items Describe(HMENU menu) {
  Items items;
  // For a menu handle that is not valid the count is -1. The loop then does not run and the result
  // is an empty list, which fails against any non-empty expected one.
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; i++) {
    // Separators are tested first because they have neither a popup nor a text; further down they
    // would come out as an empty caption.
    if (ItemType(menu, i) & MFT_SEPARATOR)
      items.push_back("-");
    else if (GetSubMenu(menu, i))
      items.push_back(">" + ItemText(menu, i));
    else
      items.push_back(ItemText(menu, i));
  }
  return items;
}

// The lookup goes through FindMenuItemByCaption, so ampersands do not count. A missing caption and
// an item that opens no popup both give null, and a null menu gives null in turn, which lets calls
// be nested, as for "Movie" inside "Display".
HMENU PopupByCaption(HMENU menu, const char* caption) {
  int position = FindMenuItemByCaption(menu, caption);
  return position < 0 ? nullptr : GetSubMenu(menu, position);
}

// A search by command also goes down into the popups, so passing the bar finds an id at any depth.
// GetMenuState reports a missing id as -1.
bool HasCommand(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) != (UINT)-1; }

// A missing id yields -1, which has the MF_GRAYED bit set and so reads as grayed. Expecting false
// therefore also proves that the item is there, while expecting true does not; pair it with
// HasCommand where presence matters.
bool Grayed(HMENU menu, UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }

// Popups on the bar are reached by position, since they are not looked up by a command id. A
// position of -1, from a caption that was not found, reads as grayed too.
bool GrayedAt(HMENU menu, int position) {
  return (GetMenuState(menu, (UINT)position, MF_BYPOSITION) & MF_GRAYED) != 0;
}

// Searches nested popups as well, so the bar is enough to read an item of the File popup. A pruned
// item and one with an empty caption both give an empty string.
std::string CommandText(HMENU menu, UINT id) {
  char text[1024] = "";
  if (GetMenuStringA(menu, id, text, sizeof(text), MF_BYCOMMAND) <= 0) text[0] = 0;
  return text;
}

// An empty popup passes, and must return early because front() and back() need at least one
// element. Only this level is looked at, not the popups inside it.
void ExpectTidy(HMENU popup, const std::string& name) {
  Items items = Describe(popup);
  if (items.empty()) return;
  EXPECT_NE("-", items.front()) << name << " begins with a separator";
  EXPECT_NE("-", items.back()) << name << " ends with a separator";
  for (size_t i = 1; i < items.size(); i++)
    EXPECT_FALSE(items[i] == "-" && items[i - 1] == "-") << name << " has two separators at " << i;
}

// The bar as the resource defines it, before any refresh. The positions used elsewhere count from
// this list: "Create" is 8, "Help" is 20 and the mode item is 22, the last.
const Items kBarTopLevel = {
    ">File", ">Format", ">Zoom", ">Window", ">ROI", ">Display", ">Operations", ">Measurements",
    ">Create", "Info", "TILE/STACK", "(+/-) Scroll ALL/LINKED/ONE", "(+/-) Cross Reference",
    "{AutoEnh OFF}", "Unlocked/Locked", "(+/-) <<", "(+/-) Study i/n", "(+/-) >>", "Close",
    "Close All", "Help", "(+/-) Scout", "[        mode]",
};

// Gives each test a fresh bar from the resources on a window of its own. The code under test works
// through globals, so SetUp puts every one the tests rely on into a known state and TearDown
// clears the handles again.
class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = QmvResourceModule();
    // A fatal failure in SetUp skips the test body, but TearDown still runs, so TearDown has to
    // cope with a window that was never created.
    ASSERT_TRUE(module_ != nullptr) << "qmv.exe of this build not found";
    gInstance = module_;
    CreateMenuLock();
    // Kept before the path is cleared, so that TearDown can put it back. An empty path stands for
    // having no program ini.
    savedIni_ = gProgramIniPath;
    gProgramIniPath[0] = 0;
    gStackMode = 0;
    gScrollMode = ScrollAll;
    gCrossReference = -1;
    // Four rows, three columns and both flags off give the caption "Print Format: 4 x 3
    // Standard..." that the first-refresh test expects.
    gPrintRows = 4;
    gPrintCols = 3;
    gPrintScanInfo = 0;
    gPrintDltHeader = 0;
    OperatingMode = ModeIdle;
    gMouseMode = ModeIdle;
    gRelativeWindow = 0;
    gScoutSessionActive = 0;
    // Pruning happens once, while this flag is set, and the refresh then clears it. It has to be
    // set again whenever a bar is newly loaded from the resources, or that bar would keep its
    // unpruned items.
    gMenuBarFirstRefresh = 1;
    gImagePopupFirstRefresh = 1;
    bar_ = LoadMenuA(module_, ResMenuMain);
    ASSERT_TRUE(bar_ != nullptr);
    // Windows destroys a menu assigned to a window along with that window. That is why the bar is
    // not put into extraMenus_, where it would be destroyed a second time.
    window_ = CreateMenuTestWindow(bar_);
    ASSERT_TRUE(window_ != nullptr);
    gMainWindow = window_;
    gMenuBar = bar_;
  }
  // The window goes first, then its pending messages are handled, then the menus that no window
  // owns. The globals are set to null last, so that no later test meets a destroyed handle.
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    PumpMessages();
    for (HMENU menu : extraMenus_) DestroyMenu(menu);
    gMainWindow = nullptr;
    gMenuBar = nullptr;
    gImagePopup = nullptr;
    gPreviewPopup = nullptr;
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", savedIni_.c_str());
    OperatingMode = ModeIdle;
    gMouseMode = ModeIdle;
    gStackMode = 0;
    gScoutSessionActive = 0;
  }
  // A new file each time, so that no cached copy of an earlier one is read.
  void UseIni(const std::string& text) {
    // The counter is raised before use, so one test writes Zrt1.ini, Zrt2.ini and so on into its
    // own directory.
    std::string path = dir_.WriteText("Zrt" + std::to_string(++iniFiles_) + ".ini", text);
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", path.c_str());
  }
  HMENU Popup(const char* caption) { return PopupByCaption(bar_, caption); }
  // A menu resource loads as an outer menu with the actual popup at position 0. The outer menu is
  // what must be destroyed, as that takes the popup with it, so it is kept while the popup is
  // returned; callers must not destroy the result.
  HMENU LoadPopup(const char* name) {
    HMENU menu = LoadMenuA(module_, name);
    if (!menu) return nullptr;
    extraMenus_.push_back(menu);
    return GetSubMenu(menu, 0);
  }

  HMODULE module_ = nullptr;
  HMENU bar_ = nullptr;
  HWND window_ = nullptr;
  // Menus not attached to a window, destroyed in TearDown. DestroyMenu is recursive, so only the
  // outermost menu of each tree belongs here.
  std::vector<HMENU> extraMenus_;
  std::string savedIni_;
  int iniFiles_ = 0;
  TempDir dir_;
  // Collects the message boxes raised during a test. Most tests end by expecting none, which shows
  // that no item lookup failed aloud.
  MessageBoxRecorder boxes_;
};

// ---- The resources ----

TEST_F(MenuBarTest, ResourceBarHoldsTheTableInOrder) {
  EXPECT_EQ(kBarTopLevel, Describe(bar_));
  int last = GetMenuItemCount(bar_) - 1;
  EXPECT_EQ(CmdModeIndicator, (int)GetMenuItemID(bar_, last));
  EXPECT_TRUE(ItemType(bar_, last) & MFT_RIGHTJUSTIFY);
  // Windows right-justifies an item with this flag and all that follow it, so only the last item
  // may carry it.
  for (int i = 0; i < last; i++) EXPECT_FALSE(ItemType(bar_, i) & MFT_RIGHTJUSTIFY) << i;

  // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
  // its commas into several macro arguments.
  EXPECT_EQ((Items{"Open Study", "Close Active Study", "Close All Studies", "-", "Open Stacked Studies",
                   "-", "Print Format...", "Print All Displayed Images", "Print", "-",
                   "Print to DICOM Camera...", "-", "System Information", "Exit"}),
            Describe(Popup("File")));
  EXPECT_EQ((Items{"Next Page", "Previous Page", "Clear and Refresh", "Clear and Refresh Stack",
                   "Blank Screen", ">Flip Image", ">Movie", "-", "By Slice", "By Echo", "-", ">Arrows",
                   ">Grid", ">Gray Levels", "-", "Graphics Setup...", "Interpolation"}),
            Describe(Popup("Display")));
  EXPECT_EQ((Items{"Interpolate", "Pixel Replicate", "-", "First Two (Interpolate)",
                   "First Two (Pixel Replicate)"}),
            Describe(PopupByCaption(Popup("Display"), "Movie")));
  EXPECT_EQ((Items{">Select Frames", "-", "Select All in All Studies", "Select None in All Studies",
                   "Film", "Film Setup...", "Film Positional Comparison", "-", "Save Settings", "-",
                   "Image Enhancement...", "Bright Balance", "Low Pass Filter", "-", "MIP...", "-",
                   "Convert Tracker File", "-", "Show Bed"}),
            Describe(Popup("Operations")));
  EXPECT_EQ((Items{"Centering Cursor", "-", "Distance", "-", "Cursor 1", "Cursor 2", "Rectangle Cursor",
                   "Copy Cursors", "Delete Cursors", "-", "Two-Line Angle", "-", "Intensity Profile",
                   ">SNR", ">Spine Functions"}),
            Describe(Popup("Measurements")));
  EXPECT_EQ((Items{"Save Study to Database", "Save Study Locally...", "Save Image as Bitmap (*.bmp) File...",
                   ">Reformat Study", "Reverse Slice Order", "Composite Study", "Save Stacked Studies"}),
            Describe(Popup("Create")));
  EXPECT_EQ((Items{"1", "2"}), Describe(PopupByCaption(Popup("Create"), "Reformat Study")));
}

TEST_F(MenuBarTest, PopupResources) {
  HMENU image = LoadPopup(ResMenuImagePopup);
  ASSERT_TRUE(image != nullptr);
  EXPECT_EQ((Items{">Zoom", ">Window", ">ROI", ">Operations", "Centering Cursor", "Clear and Refresh",
                   "Clear and Refresh Stack", "Remove Image from MIP"}),
            Describe(image));
  // Separators count as positions in these menus. This one has none, so the last of its eight
  // items is at position 7.
  EXPECT_EQ(CmdRemoveFromMip, (int)GetMenuItemID(image, 7));

  HMENU preview = LoadPopup(ResMenuPreviewPopup);
  ASSERT_TRUE(preview != nullptr);
  EXPECT_EQ((Items{"Enhance Study"}), Describe(preview));
  EXPECT_EQ(CmdEnhanceStudy, (int)GetMenuItemID(preview, 0));

  HMENU scout = LoadPopup(ResMenuScoutPopup);
  ASSERT_TRUE(scout != nullptr);
  EXPECT_EQ((Items{"Add Stack", "Add Slice", "-", "Delete Stack", "Delete Slice", "-", "Select Next Stack",
                   "Select Prior Stack", "-", "One slice per stack", "Three slices per stack"}),
            Describe(scout));
  // Three separators come before this item, so "Three slices per stack" is at position 10 although
  // it is only the eighth command.
  EXPECT_EQ(101, (int)GetMenuItemID(scout, 10));

  HMENU kpl = LoadPopup(ResMenuInterventionalPopup);
  ASSERT_TRUE(kpl != nullptr);
  // The count is asserted first because the checks below use fixed positions up to 23.
  ASSERT_EQ(24, GetMenuItemCount(kpl));
  HMENU exams = GetSubMenu(kpl, 19);
  ASSERT_TRUE(exams != nullptr);
  EXPECT_EQ("Exams", ItemText(kpl, 19));
  EXPECT_EQ(CmdKplExamButton0, (int)GetMenuItemID(exams, 0));
  // The part after the tab is the shortcut shown at the right edge. It belongs to the item's
  // string, so it has to be in the expected text.
  EXPECT_EQ("Swap To Red Plane\tNum1", CommandText(kpl, CmdKplSwapRed));
  EXPECT_TRUE(ItemType(kpl, 13) & MFT_MENUBARBREAK) << "\"Window\" opens the second column";
  EXPECT_EQ(CmdKplExit, (int)GetMenuItemID(kpl, 23));
}

typedef std::tuple<int, int, int> Key; // flags, key, command

// The first copy, without a buffer, only returns the number of entries, and the second fills the
// vector. Sorting makes the comparison independent of the order in the resource, and a table that
// cannot be loaded gives an empty list.
std::vector<Key> LoadKeys(HMODULE module, const char* name) {
  std::vector<Key> keys;
  HACCEL table = LoadAcceleratorsA(module, name);
  if (!table) return keys;
  int count = CopyAcceleratorTableA(table, nullptr, 0);
  std::vector<ACCEL> entries(count);
  CopyAcceleratorTableA(table, entries.data(), count);
  for (const ACCEL& a : entries) keys.push_back(Key(a.fVirt, a.key, a.cmd));
  DestroyAcceleratorTable(table);
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST_F(MenuBarTest, AcceleratorTablesHoldTheirKeys) {
  // V marks virtual keys and A character codes. A character entry matches one case only, which is
  // why letters such as 'B' and 'b' appear twice with the same command. FNOINVERT is stored in the
  // entry's flags, so it must be part of the expected value.
  const int V = FVIRTKEY | FNOINVERT, A = FNOINVERT, C = FCONTROL;
  std::vector<Key> main = {
      Key(A, 'B', 4137),      Key(A, 'b', 4137),         Key(A, 'C', 4101),     Key(A, 'c', 4101),
      Key(V | C, 'C', 4279),  Key(V | C, 'D', 4285),     Key(V | C, 'I', 4283), Key(V | C, 'L', 4286),
      Key(V | C, 'P', 4242),  Key(A, 'S', 4123),         Key(A, 's', 4123),     Key(A, 'W', 4119),
      Key(A, 'w', 4119),      Key(A, 'Z', 4118),         Key(A, 'z', 4118),     Key(V, VK_F1, 4104),
      Key(V, VK_F2, 4128),    Key(V, VK_F3, 4105),       Key(V, VK_F4, 4106),   Key(V, VK_F5, 4107),
      Key(V, VK_F6, 4108),    Key(V, VK_F7, 4137),       Key(V, VK_F8, 4096),   Key(V, VK_F9, 4099),
      Key(V, VK_F10, 4100),   Key(V | C | FALT | FSHIFT, 'A', 4343),
  };
  std::vector<Key> profile = {Key(V | C, VK_RIGHT, 4051), Key(V | C, VK_LEFT, 4052)};
  // With FVIRTKEY set, 97 to 103 are the virtual key codes of the numeric keypad's 1 to 7, in line
  // with the "Num1" shown in the popup's caption.
  std::vector<Key> kpl = {Key(V, 97, 4037),  Key(V, 98, 4038),  Key(V, 99, 4039),
                          Key(V, 100, 4040), Key(V, 101, 4041), Key(V, 102, 4042),
                          Key(V, 103, 4044), Key(V | C, VK_UP, 4047), Key(V | C, VK_DOWN, 4048)};
  std::sort(main.begin(), main.end());
  std::sort(profile.begin(), profile.end());
  std::sort(kpl.begin(), kpl.end());
  EXPECT_EQ(main, LoadKeys(module_, ResAccelMain));
  EXPECT_EQ(profile, LoadKeys(module_, ResAccelProfile));
  EXPECT_EQ(kpl, LoadKeys(module_, ResAccelKpl));
}

TEST_F(MenuBarTest, BitmapResourcesLoad) {
  for (int id = 0; id < kMenuBitmapCount; id++) {
    HBITMAP bitmap = (HBITMAP)LoadMenuBitmap(id);
    ASSERT_TRUE(bitmap != nullptr) << id;
    BITMAP info = {};
    ASSERT_TRUE(GetObjectA(bitmap, sizeof(info), &info));
    EXPECT_EQ(16, info.bmHeight) << id;
    // A second call must return the same handle. The picture tests below rely on this, since they
    // compare an item's bitmap with what a new LoadMenuBitmap call returns.
    EXPECT_EQ(bitmap, (HBITMAP)LoadMenuBitmap(id)) << "loaded once";
  }
}

// ---- First refresh ----

struct PruneCase {
  const char* name;
  const char* ini; // null: no program ini
  // Only these two popups differ with the ini, so only they are listed per case; the others are
  // compared with fixed lists in the loop.
  Items measurements;
  Items create;
};

TEST_F(MenuBarTest, FirstRefreshPrunesTheBar) {
  // The resource's list without "Centering Cursor", "Intensity Profile", "SNR" and "Spine
  // Functions". The separator after the first and the one before the last three no longer divide
  // anything and go as well.
  const Items measurementsBase = {"Distance", "-", "Cursor 1", "Cursor 2", "Rectangle Cursor",
                                  "Copy Cursors", "Delete Cursors", "-", "Two-Line Angle"};
  // With the spine popup kept, the separator after "Two-Line Angle" has an item behind it again
  // and so stays.
  Items measurementsSpine = measurementsBase;
  measurementsSpine.push_back("-");
  measurementsSpine.push_back(">Spine Functions");
  // An SMDir that is present but empty must act like a missing ini. Only a non-empty value keeps
  // the spine functions, the local save and the reformat popup.
  const PruneCase cases[] = {
      {"no program ini", nullptr, measurementsBase, {"Save Image as Bitmap (*.bmp) File..."}},
      {"SMDir empty", "[MenuSettings]\r\nSMDir=\r\n", measurementsBase,
       {"Save Image as Bitmap (*.bmp) File..."}},
      {"SMDir set", "[MenuSettings]\r\nSMDir=C:\\Spine\r\n", measurementsSpine,
       {"Save Study Locally...", "Save Image as Bitmap (*.bmp) File...", ">Reformat Study"}},
  };
  for (const PruneCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bar from the resources for each case.
    DestroyWindow(window_);
    bar_ = LoadMenuA(module_, ResMenuMain);
    window_ = CreateMenuTestWindow(bar_);
    gMainWindow = window_;
    gMenuBar = bar_;
    // The previous case's refresh cleared the flag, so without this line the new bar would not be
    // pruned.
    gMenuBarFirstRefresh = 1;
    if (c.ini)
      UseIni(c.ini);
    else
      gProgramIniPath[0] = 0;
    boxes_.Clear();

    EXPECT_TRUE(RefreshMenuBar());
    EXPECT_EQ(0, gMenuBarFirstRefresh);
    EXPECT_EQ(0u, boxes_.BoxCount()) << (boxes_.BoxCount() ? boxes_.Boxes()[0].text : "");

    // These look-ups cover the whole tree, so they also prove that "Interpolation" is gone from
    // inside the Display popup.
    EXPECT_FALSE(HasCommand(bar_, CmdLockIndicator));
    EXPECT_FALSE(HasCommand(bar_, CmdScout));
    EXPECT_FALSE(HasCommand(bar_, CmdAutoEnhance));
    EXPECT_FALSE(HasCommand(bar_, CmdInterpolation));
    // Three of the 23 items are pruned, leaving 20. The scroll and cross-reference items are not
    // removed in tile mode but stay in place with empty captions, and the mode item still has its
    // resource text because the refresh does not set it.
    EXPECT_EQ((Items{">File", ">Format", ">Zoom", ">Window", ">ROI", ">Display", ">Operations",
                     ">Measurements", ">Create", "Info", "=> STACK", "", "", "(+/-) <<", "(+/-) Study i/n",
                     "(+/-) >>", "Close", "Close All", "Help", "[        mode]"}),
              Describe(bar_));

    EXPECT_EQ((Items{"Open Study", "Close Active Study", "Close All Studies", "-", "Open Stacked Studies",
                     "-", "Print Format: 4 x 3 Standard...", "Print All Displayed Images", "Print", "-",
                     "System Information", "Exit"}),
              Describe(Popup("File")));
    EXPECT_EQ((Items{"Window Image", "Copy Window", "Copy Window Stack"}), Describe(Popup("Window")));
    EXPECT_EQ((Items{"Next Page", "Previous Page", "Clear and Refresh", "Clear and Refresh Stack",
                     "Blank Screen", ">Flip Image", ">Movie", "-", "By Slice", "By Echo", "-",
                     "Graphics Setup..."}),
              Describe(Popup("Display")));
    // The "Select Frames" popup is gone and its two commands stand directly in Operations. The ids
    // are checked too, since the captions alone would not show that the right commands are behind
    // them.
    HMENU operations = Popup("Operations");
    EXPECT_EQ((Items{"Select All", "Select None", "-", "Select All in All Studies",
                     "Select None in All Studies"}),
              Describe(operations));
    EXPECT_EQ(CmdSelectAll, (int)GetMenuItemID(operations, 0));
    EXPECT_EQ(CmdSelectNone, (int)GetMenuItemID(operations, 1));
    EXPECT_EQ(CmdSelectAllStudies, (int)GetMenuItemID(operations, 3));
    EXPECT_EQ(CmdSelectNoneStudies, (int)GetMenuItemID(operations, 4));
    EXPECT_EQ(c.measurements, Describe(Popup("Measurements")));
    EXPECT_EQ(c.create, Describe(Popup("Create")));
    // True only for the case with SMDir set; in the others the spine commands have been pruned.
    if (HasCommand(bar_, CmdSpineMeasurements)) {
      EXPECT_FALSE(Grayed(bar_, CmdSpineMeasurements));
      EXPECT_FALSE(Grayed(bar_, CmdJoinStudies));
    }

    int count = GetMenuItemCount(bar_);
    for (int i = 0; i < count; i++)
      if (HMENU popup = GetSubMenu(bar_, i)) ExpectTidy(popup, ItemText(bar_, i));

    // Later refreshes prune nothing more.
    Items before = Describe(Popup("Measurements"));
    // The flag is now 0, so this refresh must update captions and states without removing items
    // again.
    RefreshMenuBar();
    EXPECT_EQ(before, Describe(Popup("Measurements")));
    EXPECT_EQ(0u, boxes_.BoxCount());
  }
}

TEST_F(MenuBarTest, TidyMenuSeparatorsLeavesNoSurplus) {
  struct Case {
    const char* name;
    // The captions put into the popup, and those expected to be left after tidying.
    Items in, out;
  };
  const Case cases[] = {
      {"leading and trailing", {"-", "A", "B", "-"}, {"A", "B"}},
      {"runs", {"A", "-", "-", "-", "B", "-", "-"}, {"A", "-", "B"}},
      {"only separators", {"-", "-"}, {}},
      {"already tidy", {"A", "-", "B", "-", "C"}, {"A", "-", "B", "-", "C"}},
      {"empty", {}, {}},
  };
  // All cases share one bar, one popup each, so a single call tidies them all and case i is found
  // at position i.
  HMENU bar = CreateMenu();
  for (const Case& c : cases) {
    HMENU popup = CreatePopupMenu();
    // Ids start again at 100 in every popup. The repeats do no harm because the results are
    // compared by position and text only.
    UINT id = 100;
    for (const std::string& item : c.in) {
      if (item == "-")
        AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
      else
        AppendMenuA(popup, MF_STRING, id++, item.c_str());
    }
    // MF_POPUP hands the popup over to the bar, so destroying the bar in TearDown frees all of
    // them.
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)popup, c.name);
  }
  // A radio-checked item is not a separator.
  HMENU radio = CreatePopupMenu();
  AppendMenuA(radio, MF_STRING, 1, "1 Up");
  AppendMenuA(radio, MF_STRING, 2, "2 Up");
  // This sets the MFT_RADIOCHECK type flag on the second item, so a test for "any type other than
  // plain text" would wrongly take it for a separator.
  CheckMenuRadioItem(radio, 1, 2, 2, MF_BYCOMMAND);
  AppendMenuA(bar, MF_POPUP, (UINT_PTR)radio, "radio");
  extraMenus_.push_back(bar);

  // TidyMenuSeparators works on the global bar, so the hand-made one takes its place. The
  // fixture's own bar stays with its window and goes with it.
  gMenuBar = bar;
  TidyMenuSeparators();
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
    EXPECT_EQ(cases[i].out, Describe(GetSubMenu(bar, (int)i))) << cases[i].name;
  EXPECT_EQ((Items{"1 Up", "2 Up"}), Describe(radio));
}

// ---- Captions ----

TEST_F(MenuBarTest, StackAndTileCaptions) {
  struct Case {
    int stack, scroll, cross;
    const char *tile, *scrollText, *crossText;
  };
  const Case cases[] = {
      {0, ScrollAll, 1, "=> STACK", "", ""},
      {1, ScrollOne, 1, "=> TILE", "Scroll ONE", "Cross Ref. ON"},
      {1, ScrollAll, 0, "=> TILE", "Scroll ALL", "Cross Ref. OFF"},
      {1, ScrollLinked, -1, "=> TILE", "Scroll LINKED", "Cross Ref. OFF"},
      {1, 7, 1, "=> TILE", "Scroll ???", "Cross Ref. ON"},
  };
  // Gets the pruning over with, so that the cases below see only the ordinary refresh.
  RefreshMenuBar();
  for (const Case& c : cases) {
    gStackMode = c.stack;
    gScrollMode = c.scroll;
    gCrossReference = c.cross;
    RefreshMenuBar();
    EXPECT_EQ(c.tile, CommandText(bar_, CmdTileStack));
    EXPECT_EQ(c.scrollText, CommandText(bar_, CmdScrollMode));
    EXPECT_EQ(c.crossText, CommandText(bar_, CmdCrossReference));
    // The three stack commands lie in different popups but follow the same rule: grayed exactly
    // when the stack mode is off.
    bool stack = c.stack != 0;
    EXPECT_EQ(!stack, Grayed(bar_, CmdCopyZoomStack));
    EXPECT_EQ(!stack, Grayed(bar_, CmdCopyWindowStack));
    EXPECT_EQ(!stack, Grayed(bar_, CmdClearRefreshStack));
  }
  // The pruned stack items are looked for quietly.
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(MenuBarTest, PrintFormatCaption) {
  // The two flags act independently: dlt replaces "Standard" by "DLT", and scanInfo adds the
  // suffix to either.
  struct Case {
    int rows, cols, dlt, scanInfo;
    const char* caption;
  };
  const Case cases[] = {
      {4, 3, 0, 0, "Print Format: 4 x 3 Standard..."},
      {2, 2, 1, 0, "Print Format: 2 x 2 DLT..."},
      {5, 4, 0, 1, "Print Format: 5 x 4 Standard with Scan Info..."},
      {1, 1, 1, 1, "Print Format: 1 x 1 DLT with Scan Info..."},
  };
  for (const Case& c : cases) {
    gPrintRows = c.rows;
    gPrintCols = c.cols;
    gPrintDltHeader = c.dlt;
    gPrintScanInfo = c.scanInfo;
    RefreshMenuBar();
    EXPECT_EQ(c.caption, CommandText(bar_, CmdPrintFormat));
  }
}

TEST_F(MenuBarTest, FilmCaption) {
  struct Case {
    const char* ini;
    int stack;
    const char* caption;
    int maxFormat;
  };
  // Zero or negative copies count as 1 and an unreadable format as 4. The automatic range, as in
  // "4 to 12 Up", appears only outside stack mode. ScriptIndex counts from 1 while the titles
  // count from 0, so index 2 shows FilmScriptTitle1, "Spine"; a missing title still leaves the
  // comma and space.
  const Case cases[] = {
      {nullptr, 0, "Film:  4 Up, 1 Copy", 20},
      {"[FilmDefaultValues]\r\nFormat=4\r\nCopies=0\r\nAutoFormat=0\r\n", 0, "Film:  4 Up, 1 Copy", 20},
      {"[FilmDefaultValues]\r\nFormat=6\r\nCopies=2\r\n", 0, "Film:  6 Up, 2 Copies", 20},
      {"[FilmDefaultValues]\r\nFormat=4\r\nCopies=-3\r\nAutoFormat=1\r\nMaxFormat=12\r\n", 0,
       "Film:  4 to 12 Up, 1 Copy, Auto", 12},
      {"[FilmDefaultValues]\r\nFormat=2\r\nCopies=3\r\nAutoFormat=1\r\n", 0, "Film:  2 to 20 Up, 3 Copies, Auto",
       20},
      {"[FilmDefaultValues]\r\nFormat=2\r\nCopies=3\r\nAutoFormat=1\r\n", 1, "Film:  2 Up, 3 Copies", 20},
      {"[FilmDefaultValues]\r\nScriptIndex=2\r\nFilmScriptTitle0=Head\r\nFilmScriptTitle1=Spine\r\n", 0,
       "Film:  4 Up, 1 Copy, Spine", 20},
      {"[FilmDefaultValues]\r\nScriptIndex=1\r\n", 0, "Film:  4 Up, 1 Copy, ", 20},
      {"[FilmDefaultValues]\r\nFormat=x\r\nCopies=\r\n", 0, "Film:  4 Up, 1 Copy", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    if (c.ini)
      UseIni(c.ini);
    else
      gProgramIniPath[0] = 0;
    gStackMode = c.stack;
    // Cleared before each case, so that the expected maximum can only come from this call and not
    // from the one before.
    gFilmMaxFormat = 0;
    SetFilmCaption(); // item 4166 is still in the unpruned Operations popup
    EXPECT_EQ(c.caption, CommandText(bar_, CmdFilm));
    EXPECT_EQ(c.maxFormat, gFilmMaxFormat);
  }

  // A long script title is cut to the item's 255 characters.
  UseIni("[FilmDefaultValues]\r\nScriptIndex=1\r\nFilmScriptTitle0=" + std::string(290, 'x') + "\r\n");
  SetFilmCaption();
  std::string caption = CommandText(bar_, CmdFilm);
  // The text before the title, "Film:  4 Up, 1 Copy, ", takes 21 characters, so with 290 more the
  // full caption would have 311. The cut leaves 234 of the title's characters.
  EXPECT_EQ(255u, caption.size());
  EXPECT_EQ(0u, caption.find("Film:  4 Up, 1 Copy, xxx"));
}

// ---- Mode item ----

TEST_F(MenuBarTest, ModeIndicatorRedrawsOnlyOnChange) {
  RefreshMenuBar();
  // Sets a different text first, so that the next call is certain to be a change. Of the two
  // "Idle" calls only the first may then redraw.
  SetModeIndicator("Busy");
  long before = gMenuBarRedraws;
  SetModeIndicator("Idle");
  SetModeIndicator("Idle");
  EXPECT_EQ(before + 1, gMenuBarRedraws);
  int last = GetMenuItemCount(bar_) - 1;
  EXPECT_EQ(CmdModeIndicator, (int)GetMenuItemID(bar_, last));
  EXPECT_EQ("Idle", ItemText(bar_, last));
  // Changing an item's text can lose its type flags, so the justification is checked after the
  // change.
  EXPECT_TRUE(ItemType(bar_, last) & MFT_RIGHTJUSTIFY);
}

TEST_F(MenuBarTest, ModeCaptions) {
  struct Case {
    int mode, relative;
    const char* caption;
  };
  // The relative flag shows in the study window caption. The three ROI shapes share one text, with
  // a plural for the modes that act on several, and the last three modes give an empty caption.
  const Case cases[] = {
      {ModeIdle, 0, "Idle"},
      {ModeMousePaging, 0, "Mouse Paging"},
      {ModeWindowImage, 0, "Window Image"},
      {ModeWindowStudy, 0, "Window Study"},
      {ModeWindowStudy, 1, "Window Study (Relative)"},
      {ModeZoomImage, 0, "Zoom Image"},
      {ModeZoomStudy, 0, "Zoom Study"},
      {ModeWindowRectRoi, 0, "Window ROI"},
      {ModeWindowEllipseRoi, 0, "Window ROI"},
      {ModeWindowArbitRoi, 0, "Window ROI"},
      {ModeWindowRectRois, 0, "Window ROIs"},
      {ModeWindowEllipseRois, 0, "Window ROIs"},
      {ModeWindowArbitRois, 0, "Window ROIs"},
      {ModeScouting, 0, ""},
      {ModeProfile, 0, ""},
      {ModeCenteringDrag, 0, ""},
  };
  for (const Case& c : cases) {
    OperatingMode = c.mode;
    gRelativeWindow = c.relative;
    // Null asks for the caption that belongs to the current operating mode.
    SetModeIndicator(nullptr);
    EXPECT_EQ(c.caption, CommandText(bar_, CmdModeIndicator)) << c.mode;
  }
  // A given text wins in every mode, frame selection included.
  OperatingMode = ModeFrameSelection;
  SetModeIndicator("Bright Balance ...");
  EXPECT_EQ("Bright Balance ...", CommandText(bar_, CmdModeIndicator));
}

TEST_F(MenuBarTest, FrameSelectionShowsAPicture) {
  struct Case {
    int scouting;
    int bitmap;
  };
  const Case cases[] = {{0, MenuBitmapFrameSelection}, {1, MenuBitmapCancelScout}};
  for (const Case& c : cases) {
    // Starts from a text, so that the switch to a picture is a change and costs exactly one redraw
    // in both cases.
    SetModeIndicator("Idle");
    OperatingMode = ModeFrameSelection;
    gScoutSessionActive = c.scouting;
    long before = gMenuBarRedraws;
    SetModeIndicator(nullptr);
    EXPECT_EQ(before + 1, gMenuBarRedraws);
    MENUITEMINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_BITMAP;
    ASSERT_TRUE(GetMenuItemInfoA(bar_, CmdModeIndicator, FALSE, &info));
    EXPECT_TRUE(info.fType & MFT_RIGHTJUSTIFY);
    // Comparing handles works because LoadMenuBitmap returns the same one for an id each time.
    EXPECT_EQ((HBITMAP)LoadMenuBitmap(c.bitmap), info.hbmpItem);
    // Back to idle, so that the call after the loop derives "Idle" from the mode instead of
    // showing a picture again.
    OperatingMode = ModeIdle;
    gScoutSessionActive = 0;
  }
  // Back to a text, right-justified again.
  SetModeIndicator(nullptr);
  EXPECT_EQ("Idle", CommandText(bar_, CmdModeIndicator));
  EXPECT_TRUE(ItemType(bar_, GetMenuItemCount(bar_) - 1) & MFT_RIGHTJUSTIFY);
}

TEST_F(MenuBarTest, ProgressCaption) {
  ShowProgressCaption("Enhancing", 42);
  EXPECT_EQ("Enhancing 42% Complete", CommandText(bar_, CmdModeIndicator));
  ShowProgressCaption(std::string(200, 'L').c_str(), 100);
  std::string caption = CommandText(bar_, CmdModeIndicator);
  // The limit holds for the whole caption, so a label of 200 characters fills all 79 and pushes
  // the percentage out.
  EXPECT_EQ(79u, caption.size());
  EXPECT_EQ(std::string(79, 'L'), caption);
}

TEST_F(MenuBarTest, MouseModeCaption) {
  struct Case {
    int mouseMode, mode;
    const char* caption;
  };
  // With an idle mouse mode the operating mode decides between "Mouse Paging" and "Idle";
  // otherwise the mouse mode alone does. One without a text of its own gives a single space, which
  // is what ModeMousePaging gives here although it has a text as an operating mode.
  const Case cases[] = {
      {ModeIdle, ModeMousePaging, "Mouse Paging"},
      {ModeIdle, ModeIdle, "Idle"},
      {ModeWindowImage, ModeIdle, "Window Image"},
      {ModeWindowStudy, ModeIdle, "Window Study"},
      {ModeZoomImage, ModeIdle, "Zoom Image"},
      {ModeZoomStudy, ModeIdle, "Zoom Study"},
      {ModeFrameSelection, ModeFrameSelection, " "},
      {ModeMousePaging, ModeIdle, " "},
  };
  for (const Case& c : cases) {
    gMouseMode = c.mouseMode;
    OperatingMode = c.mode;
    ShowMouseModeCaption();
    EXPECT_EQ(c.caption, CommandText(bar_, CmdModeIndicator)) << c.mouseMode << " " << c.mode;
  }
}

TEST_F(MenuBarTest, ScoutItem) {
  // Called before any refresh, because the first one prunes the scout item from the bar.
  ShowScoutMenuBitmap(1);
  MENUITEMINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_BITMAP;
  ASSERT_TRUE(GetMenuItemInfoA(bar_, CmdScout, FALSE, &info));
  EXPECT_EQ((HBITMAP)LoadMenuBitmap(MenuBitmapScout), info.hbmpItem);
  ShowScoutMenuBitmap(0);
  EXPECT_EQ("", CommandText(bar_, CmdScout));
  EXPECT_TRUE(Grayed(bar_, CmdScout));
  // Once pruned, the scout and lock items change nothing and report nothing.
  RefreshMenuBar();
  ShowScoutMenuBitmap(1);
  ShowLockIndicator(LockIndicatorLocked);
  EXPECT_FALSE(HasCommand(bar_, CmdScout));
  EXPECT_EQ(0u, boxes_.BoxCount());
}

// ---- Finding items by caption ----

TEST_F(MenuBarTest, FindMenuItemByCaptionIgnoresAmpersands) {
  // Puts an ampersand into the menu's own caption, so that the cases cover ampersands on either
  // side of the comparison. The command id stays the same.
  ModifyMenuA(bar_, CmdHelp, MF_BYCOMMAND | MF_STRING, CmdHelp, "&Help");
  // Ampersands are dropped before comparing, doubled ones included. What remains must match in
  // full and in case, so "help" and "Fil" find nothing, and neither does an empty caption.
  const std::pair<const char*, int> cases[] = {
      {"File", 0}, {"&File", 0}, {"Cr&eate", 8}, {"Help", 20}, {"&&Help", 20},
      {"help", -1}, {"Fil", -1}, {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, FindMenuItemByCaption(bar_, c.first)) << c.first;
  // Separators count here too: three come before "SNR", which puts it at 13.
  EXPECT_EQ(13, FindMenuItemByCaption(Popup("Measurements"), "S&NR"));
  // PopupByCaption depends on this result when the outer popup of a nested lookup is missing.
  EXPECT_EQ(-1, FindMenuItemByCaption(nullptr, "File"));
}

TEST_F(MenuBarTest, CaptionNotFoundShowsTheBoxAndChangesNothing) {
  HMENU display = Popup("Display");
  Items before = Describe(display);
  EXPECT_FALSE(DisableItemByName(display, "No Such Item"));
  EXPECT_FALSE(RemoveMenuBranch(display, "No Such Branch"));
  EXPECT_EQ(before, Describe(display));
  std::vector<RecordedBox> boxes = boxes_.Boxes();
  // A fatal check, since the lines below index both entries.
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ("DisableItemByName  ", boxes[0].caption);
  EXPECT_EQ("Unable to find menu index for No Such Item", boxes[0].text);
  EXPECT_EQ("RemoveMenuBranch  ", boxes[1].caption);
  EXPECT_EQ("Unable to find menu index for No Such Branch", boxes[1].text);

  // The same two functions with captions that exist: they succeed, and the count of boxes stays at
  // 2.
  EXPECT_TRUE(DisableItemByName(display, "By Echo"));
  EXPECT_TRUE(Grayed(display, CmdByEcho));
  EXPECT_TRUE(RemoveMenuBranch(display, "Grid"));
  // Removing a branch takes its commands with it, not just the entry that opens it.
  EXPECT_FALSE(HasCommand(display, CmdGridCreate));
  EXPECT_EQ(2u, boxes_.BoxCount());
}

// ---- Held redraws ----

TEST_F(MenuBarTest, HeldRedrawsAreMadeOnceAtTheOutermostRelease) {
  RefreshMenuBar();
  SetModeIndicator("Idle");
  long before = gMenuBarRedraws;
  HoldMenuBarRedraws();
  GrayAllMenus();
  EXPECT_TRUE(TryLockQmv(0));
  HoldMenuBarRedraws();  // nested: its release draws nothing
  SetModeIndicator("Busy");
  // The depth goes from 2 to 1, so the redraws asked for so far stay pending.
  EXPECT_EQ(1, ReleaseMenuBarRedraws());
  // Another thread's redraw goes at once (it waits for this thread's messages).
  std::atomic<bool> done{false};
  std::thread other([&] {
    RedrawMenuBar();
    done = true;
  });
  // The window belongs to this thread, so the other thread's redraw cannot finish until messages
  // are handled here. Joining without this loop would leave the two threads waiting for each
  // other. The loop gives up after 2000 rounds of at least about a millisecond.
  for (int i = 0; i < 2000 && !done; i++) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    Sleep(1);
  }
  other.join();
  // The one redraw counted so far is the other thread's; the graying and the "Busy" caption have
  // added none.
  EXPECT_EQ(before + 1, gMenuBarRedraws);
  // The bar holds every change made meanwhile (the mode item, set afresh, is last).
  for (int i = 0; i + 1 < GetMenuItemCount(bar_); i++) EXPECT_TRUE(GrayedAt(bar_, i)) << i;
  EXPECT_EQ("Busy", CommandText(bar_, CmdModeIndicator));
  EXPECT_EQ(1, ReleaseMenuBarRedraws());
  // Several requests were held, yet the release adds a single redraw for all of them.
  EXPECT_EQ(before + 2, gMenuBarRedraws);
  // Redraws go at once again; a hold in which nothing asked for one draws nothing.
  SetModeIndicator("Idle");
  EXPECT_EQ(before + 3, gMenuBarRedraws);
  HoldMenuBarRedraws();
  EXPECT_EQ(1, ReleaseMenuBarRedraws());
  EXPECT_EQ(before + 3, gMenuBarRedraws);
  // A release without a hold changes nothing.
  EXPECT_EQ(1, ReleaseMenuBarRedraws());
  // Counts at once, which shows that the surplus release did not upset the hold depth.
  RedrawMenuBar();
  EXPECT_EQ(before + 4, gMenuBarRedraws);
  // Gives back the lock taken by TryLockQmv above, so that later tests find it free.
  UnlockQmv();
}

// ---- Greying ----

TEST_F(MenuBarTest, GrayAndEnableAll) {
  long before = gMenuBarRedraws;
  GrayAllMenus();
  // One redraw for the whole bar, not one per item.
  EXPECT_EQ(before + 1, gMenuBarRedraws);
  int count = GetMenuItemCount(bar_);
  for (int i = 0; i < count; i++) EXPECT_TRUE(GrayedAt(bar_, i)) << i;

  // This item lies in a popup inside a popup, so enabling everything has to go down through all
  // levels, not just the bar and its popups.
  EnableMenuItem(bar_, CmdSpineMeasurements, MF_BYCOMMAND | MF_GRAYED); // third level
  EnableMenuItem(bar_, CmdExit, MF_BYCOMMAND | MF_GRAYED);
  EnableAllMenuItems();
  for (int i = 0; i < count; i++) EXPECT_FALSE(GrayedAt(bar_, i)) << i;
  EXPECT_FALSE(Grayed(bar_, CmdSpineMeasurements));
  EXPECT_FALSE(Grayed(bar_, CmdExit));
}

TEST_F(MenuBarTest, FrameSelectionMenus) {
  for (int scouting = 0; scouting < 2; scouting++) {
    SCOPED_TRACE(scouting ? "console scouting" : "frame selection");
    // Set before both calls, since scouting grays more of the bar than plain frame selection does.
    gScoutSessionActive = scouting;
    // The first pass prunes the bar here. In the second the bar is already pruned and still
    // carries the graying of the first, so the refresh and the call below work on a used bar.
    RefreshMenuBar();
    boxes_.Clear();
    EXPECT_TRUE(SetFrameSelectionMenus());
    EXPECT_EQ(0u, boxes_.BoxCount()) << (boxes_.BoxCount() ? boxes_.Boxes()[0].text : "");

    for (const char* name : {"Zoom", "Window", "ROI"})
      EXPECT_TRUE(GrayedAt(bar_, FindMenuItemByCaption(bar_, name))) << name;
    // These are grayed one by one because the File popup must still open in plain frame selection,
    // where closing the active study remains possible.
    for (UINT id : {CmdOpenStudy, CmdOpenStackedStudies, CmdSystemInformation, CmdExit, CmdInfo,
                    CmdTileStack, CmdHelp})
      EXPECT_TRUE(Grayed(bar_, id)) << id;
    EXPECT_FALSE(Grayed(bar_, CmdCloseActiveStudy));

    HMENU display = Popup("Display");
    // Paging and the sort order stay available in both passes, while the rest of the Display popup
    // checked here does not.
    for (UINT id : {CmdNextPage, CmdPreviousPage, CmdBySlice, CmdByEcho}) EXPECT_FALSE(Grayed(display, id));
    for (UINT id : {CmdClearRefresh, CmdBlankScreen, CmdGraphicsSetup}) EXPECT_TRUE(Grayed(display, id));
    EXPECT_EQ(scouting != 0, GrayedAt(display, FindMenuItemByCaption(display, "Flip Image")));

    HMENU measurements = Popup("Measurements");
    int measurementCount = GetMenuItemCount(measurements);
    for (int i = 0; i < measurementCount; i++) EXPECT_TRUE(GrayedAt(measurements, i)) << i;
    EXPECT_TRUE(Grayed(bar_, CmdSaveImageBitmap));

    // Closed off as a whole only while scouting; in plain frame selection they stay enabled on the
    // bar.
    for (const char* name : {"File", "Operations", "Measurements", "Create", "Close All"})
      EXPECT_EQ(scouting != 0, GrayedAt(bar_, FindMenuItemByCaption(bar_, name))) << name;
    EXPECT_FALSE(GrayedAt(bar_, FindMenuItemByCaption(bar_, "Format")));
  }
}

TEST_F(MenuBarTest, FrameSelectionKeepsSpineAndReformatReachable) {
  // Without SMDir the first refresh would prune both branches and there would be nothing to check.
  UseIni("[MenuSettings]\r\nSMDir=C:\\Spine\r\n");
  RefreshMenuBar();
  SetFrameSelectionMenus();
  HMENU measurements = Popup("Measurements");
  // The entry that opens the branch stays enabled while the commands checked below are grayed, so
  // it can be opened but not used to run them.
  EXPECT_FALSE(GrayedAt(measurements, FindMenuItemByCaption(measurements, "Spine Functions")));
  EXPECT_TRUE(Grayed(bar_, CmdSpineMeasurements));
  EXPECT_TRUE(Grayed(bar_, CmdJoinStudies));
  HMENU create = Popup("Create");
  EXPECT_FALSE(GrayedAt(create, FindMenuItemByCaption(create, "Reformat Study")));
  EXPECT_TRUE(Grayed(create, CmdSaveStudyLocally));
  EXPECT_EQ(0u, boxes_.BoxCount());
}

// ---- Popups ----

TEST_F(MenuBarTest, ImagePopupFirstShowing) {
  HMENU image = LoadPopup(ResMenuImagePopup);
  ASSERT_TRUE(image != nullptr);
  gImagePopup = image;
  gStackMode = 0;
  RefreshPopupMenu();
  EXPECT_EQ(0, gImagePopupFirstRefresh);
  // "ROI", "Operations" and "Centering Cursor" are pruned from the eight items, leaving five.
  EXPECT_EQ((Items{">Zoom", ">Window", "Clear and Refresh", "Clear and Refresh Stack", "Remove Image from MIP"}),
            Describe(image));
  EXPECT_EQ((Items{"Window Image", "Copy Window", "Copy Window Stack"}), Describe(GetSubMenu(image, 1)));
  EXPECT_TRUE(Grayed(image, CmdCopyZoomStack));
  EXPECT_TRUE(Grayed(image, CmdCopyWindowStack));
  EXPECT_TRUE(Grayed(image, CmdClearRefreshStack));

  // Grayed by hand, so that the next refresh has to enable it again for the check below to hold.
  EnableMenuItem(image, 0, MF_BYPOSITION | MF_GRAYED);
  gStackMode = 1;
  RefreshPopupMenu();
  // The count is unchanged because the first-showing flag is already 0; this refresh only updates
  // states.
  EXPECT_EQ(5, GetMenuItemCount(image));
  EXPECT_FALSE(GrayedAt(image, 0));
  EXPECT_FALSE(Grayed(image, CmdCopyZoomStack));
  EXPECT_FALSE(Grayed(image, CmdCopyWindowStack));
  EXPECT_FALSE(Grayed(image, CmdClearRefreshStack));
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(MenuBarTest, PreviewPopupEnabled) {
  HMENU preview = LoadPopup(ResMenuPreviewPopup);
  ASSERT_TRUE(preview != nullptr);
  gPreviewPopup = preview;
  // Grayed first, so that the check can pass only if EnablePreviewPopup really enables the item.
  EnableMenuItem(preview, CmdEnhanceStudy, MF_BYCOMMAND | MF_GRAYED);
  EnablePreviewPopup();
  EXPECT_FALSE(Grayed(preview, CmdEnhanceStudy));
}

} // namespace
