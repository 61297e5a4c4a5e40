// Portal painting on a real window driven by the program's window procedure:
// studies written and loaded through the program's own writer and loader, mapped in
// every screen format, painted, and read back from the window.
#include <windows.h>
#include <process.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portal_paint_win32.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/study_menu.h"
#include "state/command_ids.h"
#include "state/display_state.h"
#include "state/main_window.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/percentile_window.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/portal_fixtures.h"
#include "tests/support/portal_window_win32.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/temp_dir.h"

namespace {

const int kWidth = 1280, kHeight = 1024;

class PortalPaintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_ = CreatePaintTestWindow(kWidth, kHeight);
    PumpMessages();
  }
  static void TearDownTestSuite() {
    if (window_) DestroyWindow(window_);
    PumpMessages();
    window_ = nullptr;
    gMainWindow = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(window_ != nullptr);
    gMainWindow = window_;
    InitStudyTable();
    RECT client;
    GetClientRect(window_, &client);
    ASSERT_EQ(kWidth, client.right);
    ASSERT_EQ(kHeight, client.bottom);
    ResetPortalState(client.right, client.bottom);
    gLabeling = 0;  // the pixel checks below look at the image, not at its texts
    gHostLocked = 0;
  }
  void TearDown() override {
    gWindowHistograms = nullptr;
    gHostLocked = 0;
    ReleasePortalState();
    ClearImageArea();
  }
  // Studies of 20 images: the scout and 19 slices.
  StudyRecord* Load(const char* name, int slices = 19) {
    StudyRecord* s = LoadSampleStudy(dir_.Path(), name, slices, true);
    if (s) gActiveStudy = s;
    return s;
  }
  // The portal's image at its expected place: the white marker at the top left,
  // black below it, its own grey in the middle band, white at the right. The rows
  // sampled stay clear of the slice lines drawn across the scout's middle.
  void ExpectImageInPortal(const Capture& c, int portal, int index) {
    const PortalRecord& p = gPortalTable[portal];
    int side = p.right - p.left;
    auto at = [&](int u, int v) { return c.At(p.left + side * u / 256, p.top + side * v / 256); };
    SCOPED_TRACE("portal " + std::to_string(portal) + " image " + std::to_string(index));
    ExpectGrey(at(40, 12), 254, 2);
    ExpectGrey(at(40, 200), 0, 2);
    ExpectGrey(at(128, 20), SampleGrey(SampleValue(index)), 2);
    ExpectGrey(at(128, 220), SampleGrey(SampleValue(index)), 2);
    ExpectGrey(at(220, 200), 254, 2);
  }
  static void ExpectGrey(uint32_t colour, int grey, int tolerance) {
    EXPECT_NEAR(grey, RedOf(colour), tolerance) << std::hex << colour;
    EXPECT_NEAR(grey, GreenOf(colour), tolerance) << std::hex << colour;
    EXPECT_NEAR(grey, BlueOf(colour), tolerance) << std::hex << colour;
  }

  static HWND window_;
  TempDir dir_;
  MessageBoxRecorder boxes_;
};

HWND PortalPaintTest::window_ = nullptr;

TEST_F(PortalPaintTest, EveryFormatShowsItsPageAtTheExpectedPlaces) {
  StudyRecord* s = Load("formats");
  ASSERT_NE(nullptr, s);
  for (int format = 0; format < 6; format++) {
    SCOPED_TRACE("format " + std::to_string(format));
    gActivePortal = -1;
    SetScreenFormat(s, format);
    PumpMessages();
    Capture c = CaptureClient(window_);
    ASSERT_EQ(kWidth, c.width);
    const ScreenFormat& f = gFormatTable[format];
    int plan[45];
    int n = PlanPortalImages(s, format, 0, false, plan, 45);
    ASSERT_EQ(f.portalCount, n);
    for (int j = 0; j < n; j++) {
      ASSERT_GE(plan[j], 0);  // 20 images fill even 20 up
      ExpectImageInPortal(c, f.firstPortal + j, plan[j]);
    }
    // Left of the centred frames the area stays black.
    if (format == 0) ExpectGrey(c.At(64, 500), 0, 0);
  }
  // The next page of 6 up: the scout and slices 6..10.
  SetScreenFormat(s, 3);
  gFormatTable[3].page = 1;
  ClearAndRepaintStudy(s);
  Capture c = CaptureClient(window_);
  ExpectImageInPortal(c, 7, 0);
  for (int j = 1; j < 6; j++) ExpectImageInPortal(c, 7 + j, 5 + j);
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(PortalPaintTest, BlankPortalsAreBlackAndWithoutFrame) {
  StudyRecord* s = Load("blank", 2);
  ASSERT_NE(nullptr, s);
  gActivePortal = 8;
  SetScreenFormat(s, 3);  // scout, 1, 2, then three blank portals
  EXPECT_EQ(gBlankImage, gPortalTable[10].image);
  gActivePortal = 10;
  RepaintCurrentFormat();
  Capture c = CaptureClient(window_);
  const PortalRecord& p = gPortalTable[10];
  ExpectGrey(c.At(p.left + 100, p.top + 100), 0, 0);
  ExpectGrey(c.At(p.left, p.top + 100), 0, 0);  // no active frame on a blank portal
}

TEST_F(PortalPaintTest, FramesGridAndInversion) {
  StudyRecord* s = Load("frames", 3);
  ASSERT_NE(nullptr, s);
  gScreenFormat = 0;
  gFormatTable[0].page = 1;
  MapImagesToPortals(s);
  gActivePortal = 0;
  ImageRecord* image = gPortalTable[0].image;
  ASSERT_EQ(&s->images[1], image);
  image->grid = 1;
  gGridShow = 1;
  PaintPortal(0);
  Capture c = CaptureClient(window_);
  const PortalRecord& p = gPortalTable[0];
  ASSERT_EQ(128, p.left);
  ASSERT_EQ(1024, p.right - p.left);
  const uint32_t cyan = Rgb(0, 255, 255), white = Rgb(255, 255, 255);
  // The active frame along the portal's edges.
  EXPECT_EQ(cyan, c.At(p.left, p.top + 500));
  EXPECT_EQ(cyan, c.At(p.left + 500, p.top));
  EXPECT_EQ(cyan, c.At(p.right - 1, p.top + 500));
  // The grid's centre lines at the middle of the 25.6 cm field of view (x4 zoom),
  // white lines every 10 mm (40 pixels) beside them.
  EXPECT_EQ(cyan, c.At(p.left + 512, p.top + 300));
  EXPECT_EQ(cyan, c.At(p.left + 300, p.top + 512));
  EXPECT_EQ(white, c.At(p.left + 552, p.top + 300));
  EXPECT_EQ(white, c.At(p.left + 472, p.top + 300));
  EXPECT_EQ(white, c.At(p.left + 300, p.top + 552));
  ExpectGrey(c.At(p.left + 532, p.top + 300), SampleGrey(SampleValue(1)), 2);
  // Hide All: no grid, the image again.
  gGridShow = 0;
  PaintPortal(0);
  c = CaptureClient(window_);
  ExpectGrey(c.At(p.left + 512, p.top + 300), SampleGrey(SampleValue(1)), 2);
  EXPECT_EQ(cyan, c.At(p.left, p.top + 500));

  // Inverted: grey levels inverted, the frame keeps its colour.
  image->invert = 1;
  PaintPortal(0);
  c = CaptureClient(window_);
  ExpectGrey(c.At(p.left + 512, p.top + 300), 255 - SampleGrey(SampleValue(1)), 2);
  ExpectGrey(c.At(p.left + 900, p.top + 500), 255 - 254, 2);
  EXPECT_EQ(cyan, c.At(p.left, p.top + 500));
  image->invert = 0;

  // Frame selection: a selected image gets the yellow frame.
  image->flags |= ImageSelected;
  OperatingMode = ModeFrameSelection;
  PaintPortal(0);
  c = CaptureClient(window_);
  EXPECT_EQ(Rgb(255, 255, 0), c.At(p.left, p.top + 500));
  OperatingMode = ModeIdle;
  PaintPortal(0);
  c = CaptureClient(window_);
  EXPECT_EQ(cyan, c.At(p.left, p.top + 500));
  image->flags &= ~ImageSelected;

  // No longer active: no frame.
  gActivePortal = -1;
  PaintPortal(0);
  c = CaptureClient(window_);
  ExpectGrey(c.At(p.left, p.top + 500), 0, 0);
}

TEST_F(PortalPaintTest, TwentyUpUnzoomedPaintsTheRawBitmap) {
  StudyRecord* s = Load("raw");
  ASSERT_NE(nullptr, s);
  gActivePortal = -1;
  SetScreenFormat(s, 5);
  EXPECT_TRUE(gPortalTable[25].displayCopy == nullptr);
  EXPECT_EQ(&s->images[0], PaintSourceImage(25, OperatingMode));
  SetScreenFormat(s, 4);
  ASSERT_TRUE(gPortalTable[13].displayCopy != nullptr);
  EXPECT_EQ(gPortalTable[13].displayCopy, PaintSourceImage(13, OperatingMode));
  // A zoomed image: the shown rectangle fills the portal (the right half here).
  ImageRecord* image = &s->images[1];
  image->sourceX = 128;
  image->sourceY = 0;
  image->sourceWidth = 128;
  image->sourceHeight = 128;
  gScreenFormat = 0;
  gFormatTable[0].page = 1;
  MapImagesToPortals(s);
  PaintPortal(0);
  Capture c = CaptureClient(window_);
  const PortalRecord& p = gPortalTable[0];
  // Columns 128..170 (grey) fill the left third, then white.
  ExpectGrey(c.At(p.left + 100, p.top + 700), SampleGrey(SampleValue(1)), 2);
  ExpectGrey(c.At(p.left + 800, p.top + 700), 254, 2);
}

TEST_F(PortalPaintTest, StretchPaintImageDrawsTheShownRectangleFromTheTop) {
  StudyRecord* s = Load("stretch", 2);
  ASSERT_NE(nullptr, s);
  ImageRecord* image = &s->images[1];
  image->sourceX = 0;
  image->sourceY = 0;
  image->sourceWidth = 128;
  image->sourceHeight = 128;
  ClearImageArea();
  StretchPaintImage(image, 0, 0, 512, 0);
  Capture c = CaptureClient(window_);
  ExpectGrey(c.At(100, 50), 254, 2);   // the white block of the top rows
  ExpectGrey(c.At(100, 300), 0, 2);
  ExpectGrey(c.At(450, 300), SampleGrey(SampleValue(1)), 2);
  ExpectGrey(c.At(600, 300), 0, 0);    // nothing beyond the square
  StretchPaintImage(image, 0, 0, 512, 1);
  c = CaptureClient(window_);
  ExpectGrey(c.At(100, 50), 1, 2);
  ExpectGrey(c.At(100, 300), 255, 2);
}

TEST_F(PortalPaintTest, WindowRepaintGoesThroughDoPaint) {
  StudyRecord* s = Load("wmpaint", 5);
  ASSERT_NE(nullptr, s);
  gActivePortal = -1;
  SetScreenFormat(s, 2);
  ClearImageArea();
  Capture c = CaptureClient(window_);
  ExpectGrey(c.At(gPortalTable[3].left + 128, 128), 0, 0);
  InvalidateRect(window_, nullptr, TRUE);
  UpdateWindow(window_);
  c = CaptureClient(window_);
  ExpectImageInPortal(c, 3, 0);
  ExpectImageInPortal(c, 6, 3);
  // While the console server holds the lock the window is not repainted.
  ClearImageArea();
  gHostLocked = 1;
  InvalidateRect(window_, nullptr, TRUE);
  UpdateWindow(window_);
  c = CaptureClient(window_);
  ExpectGrey(c.At(gPortalTable[3].left + 128, 128), 0, 0);
  gHostLocked = 0;
  // A repaint of one corner paints the portal there.
  ClearImageArea();
  RECT corner = {gPortalTable[6].left + 10, gPortalTable[6].top + 10, gPortalTable[6].left + 20,
                 gPortalTable[6].top + 20};
  InvalidateRect(window_, &corner, FALSE);
  UpdateWindow(window_);
  c = CaptureClient(window_);
  ExpectImageInPortal(c, 6, 3);
  ExpectGrey(c.At(gPortalTable[3].left + 128, 128), 0, 0);
}

TEST_F(PortalPaintTest, HistogramReadoutWhileWindowing) {
  StudyRecord* s = Load("histogram", 3);
  ASSERT_NE(nullptr, s);
  std::vector<int32_t> bins((size_t)s->imageCount * 4096, 0);
  for (int i = 0; i < s->imageCount; i++) {
    int32_t* h = bins.data() + (size_t)i * 4096;
    h[0] = 20000;
    h[SampleValue(i)] = 22000;
    h[4095] = 23536;
  }
  gWindowHistograms = bins.data();
  gScreenFormat = 0;
  gFormatTable[0].page = 1;
  MapImagesToPortals(s);
  SetCursorPos(640, 512);
  PaintPortal(0);
  Capture c = CaptureClient(window_);
  const PortalRecord& p = gPortalTable[0];
  // The curve's base line: dark red or red pixels on the row 3 above the bottom.
  int reds = 0;
  for (int x = p.left; x < p.right; x++) {
    uint32_t colour = c.At(x, p.bottom - 3);
    if (GreenOf(colour) == 0 && BlueOf(colour) == 0 && RedOf(colour) >= 127) reds++;
  }
  EXPECT_GT(reds, 500);
  // A histogram block of a study that is not the active one is not read.
  gActiveStudy = nullptr;
  PaintPortal(0);
  c = CaptureClient(window_);
  ExpectGrey(c.At(p.left + 100, p.bottom - 3), 0, 0);
  gActiveStudy = s;
  // A portal so small it has no curve.
  gPortalTable[0].right = gPortalTable[0].left + 6;
  gPortalTable[0].bottom = 6;
  PaintPortal(0);
  gPortalTable[0].right = gPortalTable[0].left + 1024;
  gPortalTable[0].bottom = 1024;
  EXPECT_EQ(0u, boxes_.BoxCount());
}

struct PaintRun {
  int rounds;
  int portals;
};

unsigned __stdcall PaintFromServerThread(void* param) {
  PaintRun* run = (PaintRun*)param;
  for (int r = 0; r < run->rounds; r++)
    for (int k = 25; k < 25 + run->portals; k++) PaintPortal(k);
  return 0;
}

TEST_F(PortalPaintTest, UiAndServerThreadPaintTogether) {
  StudyRecord* s = Load("threads");
  ASSERT_NE(nullptr, s);
  gActivePortal = -1;
  SetScreenFormat(s, 5);
  PaintRun run = {15, 20};
  HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, PaintFromServerThread, &run, 0, nullptr);
  ASSERT_TRUE(thread != nullptr);
  for (int r = 0; r < 15; r++)
    for (int k = 44; k >= 25; k--) PaintPortal(k);
  WaitForSingleObject(thread, 60000);
  CloseHandle(thread);
  EXPECT_EQ(nullptr, gOffscreenDC);
  Capture c = CaptureClient(window_);
  for (int j = 0; j < 20; j++) ExpectImageInPortal(c, 25 + j, j);
  EXPECT_EQ(0u, boxes_.BoxCount());
}

TEST_F(PortalPaintTest, Screenshots) {
  StudyRecord* s = Load("shots");
  ASSERT_NE(nullptr, s);
  gLabeling = 1;
  gActivePortal = -1;
  SetScreenFormat(s, 0);
  gActivePortal = 0;
  s->images[0].grid = 1;
  gGridShow = 1;
  RepaintCurrentFormat();
  std::string folder = ArtifactFolder();
  Capture one = CaptureClient(window_);
  EXPECT_TRUE(SaveCaptureBmp(one, folder + "portals_1up.bmp"));
  gActivePortal = -1;
  SetScreenFormat(s, 5);
  gActivePortal = 31;
  RepaintCurrentFormat();
  Capture twenty = CaptureClient(window_);
  EXPECT_TRUE(SaveCaptureBmp(twenty, folder + "portals_20up.bmp"));
  EXPECT_EQ(Rgb(0, 255, 255), twenty.At(gPortalTable[31].left, gPortalTable[31].top + 100));
}

// The Format and study menus on the program's own menu bar.
class PaintMenuTest : public PortalPaintTest {
 protected:
  void SetUp() override {
    PortalPaintTest::SetUp();
    HMODULE module = QmvResourceModule();
    ASSERT_TRUE(module != nullptr) << "qmv.exe of this build not found";
    bar_ = LoadMenuA(module, "QMV");
    ASSERT_TRUE(bar_ != nullptr);
    gMenuBar = bar_;
  }
  void TearDown() override {
    gMenuBar = nullptr;
    if (bar_) DestroyMenu(bar_);
    OperatingMode = ModeIdle;
    gScoutSessionActive = 0;
    PortalPaintTest::TearDown();
  }
  bool Checked(UINT id) { return (GetMenuState(bar_, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
  bool Grayed(UINT id) { return (GetMenuState(bar_, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) != 0; }
  std::string Text(UINT id) {
    char text[512] = "";
    GetMenuStringA(bar_, id, text, sizeof(text), MF_BYCOMMAND);
    return text;
  }
  // The study item: the popup before ">>".
  int StudyItem() {
    int count = GetMenuItemCount(bar_);
    for (int i = 1; i < count; i++)
      if (GetMenuItemID(bar_, i) == CmdNextStudyItem) return i - 1;
    return -1;
  }
  HMENU bar_ = nullptr;
};

TEST_F(PaintMenuTest, FormatMarks) {
  const UINT ids[6] = {CmdFormat1Up, CmdFormat2Up, CmdFormat4Up, CmdFormat6Up, CmdFormat12Up, CmdFormat20Up};
  for (int f = 0; f < 6; f++) {
    gDisplayByEcho = f % 2;
    CheckFormatMenu(f);
    for (int g = 0; g < 6; g++) EXPECT_EQ(f == g, Checked(ids[g])) << f << " " << g;
    EXPECT_EQ(f % 2 == 0, Checked(CmdBySlice));
    EXPECT_EQ(f % 2 == 1, Checked(CmdByEcho));
  }
  CheckFormatMenu(7);
  for (int g = 0; g < 6; g++) EXPECT_FALSE(Checked(ids[g]));
  gDisplayByEcho = 0;
}

TEST_F(PaintMenuTest, StudyMenuFollowsTheOpenStudies) {
  StudyRecord* a = Load("menu1", 2);
  StudyRecord* b = Load("menu2", 2);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  ASSERT_EQ(a, gOpenStudies[0]);
  ASSERT_EQ(b, gOpenStudies[1]);
  gActiveStudy = b;
  UpdateStudyMenu(b);
  int item = StudyItem();
  ASSERT_GE(item, 0);
  HMENU popup = GetSubMenu(bar_, item);
  ASSERT_TRUE(popup != nullptr);
  char text[512] = "";
  GetMenuStringA(bar_, (UINT)item, text, sizeof(text), MF_BYPOSITION);
  EXPECT_STREQ("Study 2/2", text);
  ASSERT_EQ(2, GetMenuItemCount(popup));
  EXPECT_EQ(StudyMenuCommand(0), GetMenuItemID(popup, 0));
  EXPECT_EQ(StudyMenuCommand(1), GetMenuItemID(popup, 1));
  EXPECT_TRUE(GetMenuState(popup, 1, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(popup, 0, MF_BYPOSITION) & MF_CHECKED);
  GetMenuStringA(popup, 0, text, sizeof(text), MF_BYPOSITION);
  EXPECT_STREQ(" 1.\tT2 AX - Synthetic study,  QMV-000123\\40123.4,  12/26/2026", text);
  EXPECT_EQ("    <<", Text(CmdPrevStudyItem));
  EXPECT_EQ(">>    ", Text(CmdNextStudyItem));
  EXPECT_EQ("Close (T2 AX)  ", Text(CmdClose));
  EXPECT_EQ("Close (T2 AX)  ", Text(CmdCloseActiveStudy));
  EXPECT_FALSE(Grayed(CmdClose));

  // Again: one study item, not two.
  int count = GetMenuItemCount(bar_);
  UpdateStudyMenu(b);
  EXPECT_EQ(count, GetMenuItemCount(bar_));

  // A worker thread runs: greyed.
  OperatingMode = ModeWorkerRunning;
  UpdateStudyMenu(b);
  EXPECT_TRUE(Grayed(CmdPrevStudyItem));
  EXPECT_TRUE(Grayed(CmdClose));
  EXPECT_TRUE(GetMenuState(bar_, (UINT)StudyItem(), MF_BYPOSITION) & MF_GRAYED);
  OperatingMode = ModeIdle;

  // A scouting session: the paging items empty, the close items grey.
  gScoutSessionActive = 1;
  UpdateStudyMenu(b);
  EXPECT_EQ("", Text(CmdPrevStudyItem));
  EXPECT_TRUE(Grayed(CmdCloseActiveStudy));
  gScoutSessionActive = 0;

  // Stack mode: the shown studies carry the bullet.
  gStackMode = 1;
  gScreenFormat = 2;
  MapStudiesToPortals();
  popup = GetSubMenu(bar_, StudyItem());
  GetMenuStringA(popup, 0, text, sizeof(text), MF_BYPOSITION);
  EXPECT_EQ('\x95', text[0]);
  gStackMode = 0;

  // No open study.
  gOpenStudies[0] = gOpenStudies[1] = nullptr;
  UpdateStudyMenu(nullptr);
  GetMenuStringA(bar_, (UINT)StudyItem(), text, sizeof(text), MF_BYPOSITION);
  EXPECT_STREQ("", text);
  EXPECT_EQ("Close", Text(CmdClose));
  gOpenStudies[0] = a;
  gOpenStudies[1] = b;
}

// Page steps update the study menu for every page: the bar is left alone while it
// shows what the update would set, and set again when anything differs, also a
// state someone else changed.
TEST_F(PaintMenuTest, StudyMenuIsLeftAloneUntilSomethingChanges) {
  StudyRecord* a = Load("same1", 2);
  StudyRecord* b = Load("same2", 2);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  gActiveStudy = b;
  UpdateStudyMenu(b);
  HMENU popup = GetSubMenu(bar_, StudyItem());
  ASSERT_TRUE(popup != nullptr);
  UpdateStudyMenu(b);
  EXPECT_EQ(popup, GetSubMenu(bar_, StudyItem())) << "nothing changed: the same popup";
  // Another study active: rebuilt, the mark moved.
  gActiveStudy = a;
  UpdateStudyMenu(a);
  HMENU other = GetSubMenu(bar_, StudyItem());
  char text[64] = "";
  GetMenuStringA(bar_, (UINT)StudyItem(), text, sizeof(text), MF_BYPOSITION);
  EXPECT_STREQ("Study 1/2", text);
  EXPECT_TRUE(GetMenuState(other, 0, MF_BYPOSITION) & MF_CHECKED);
  // An item greyed by someone else comes back.
  EnableMenuItem(bar_, CmdClose, MF_BYCOMMAND | MF_GRAYED);
  UpdateStudyMenu(a);
  EXPECT_FALSE(Grayed(CmdClose));
  // The popup greyed by position (as the worker's start greys every item) comes back.
  EnableMenuItem(bar_, (UINT)StudyItem(), MF_BYPOSITION | MF_GRAYED);
  UpdateStudyMenu(a);
  EXPECT_FALSE(GetMenuState(bar_, (UINT)StudyItem(), MF_BYPOSITION) & MF_GRAYED);
}

}  // namespace
