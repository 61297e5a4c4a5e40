// The spine measurement screen driven through its real dialog under Wine: a quad by
// four clicks, a corner drag, a distance with its value, deletion, the table update
// with its files, region growing from its own button, and a curved reformat that is
// shown and sent to be saved.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/portals.h"
#include "spine/spine_screen.h"
#include "spine/spine_screen_state.h"
#include "spine/spine_table.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/portal_window_win32.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/temp_dir.h"

namespace {

int sSaveCommands = 0;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == 4200) {
    sSaveCommands++;
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND CreateParent() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QmvSpineParent";
    RegisterClassA(&wc);
    registered = true;
  }
  return CreateWindowExA(0, "QmvSpineParent", "QMV", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 1280, 1024,
                         nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void Click(HWND dialog, int x, int y) {
  SendMessageA(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  SendMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageA(dialog, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void Command(HWND dialog, int id) { SendMessageA(dialog, WM_COMMAND, id, 0); }

COLORREF PixelAt(HWND dialog, int x, int y) {
  HDC dc = GetDC(dialog);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(dialog, dc);
  return c;
}

// Yellow pixels in a rectangle of the dialog.
int YellowIn(HWND dialog, int left, int top, int right, int bottom) {
  HDC dc = GetDC(dialog);
  int n = 0;
  for (int y = top; y < bottom; y++)
    for (int x = left; x < right; x++)
      if (GetPixel(dc, x, y) == RGB(255, 255, 0)) n++;
  ReleaseDC(dialog, dc);
  return n;
}

class SpineScreenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    gSpineResourceModule = QmvResourceModule();
    ASSERT_NE(nullptr, gSpineResourceModule);
    SetTempStudyFolder(temp_.Path().c_str());
    std::string smDir = dir_.File("measurements");
    std::string ini = dir_.WriteText("Zrt.ini", "[MenuSettings]\r\nSMDir=" + smDir + "\r\n");
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
    std::string login = dir_.WriteText("login.ini", "[Operator]\r\nID=Tech\r\n");
    snprintf(gSpineLoginIni, sizeof(gSpineLoginIni), "%s", login.c_str());
    study_ = LoadSampleStudy(dir_.Path(), "spine", 10, false);
    ASSERT_NE(nullptr, study_);
    gPortalTable[0].image = &study_->images[3];
    gActivePortal = 0;
    parent_ = CreateParent();
    ASSERT_NE(nullptr, parent_);
  }
  void TearDown() override {
    if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
    DestroyWindow(parent_);
    gPortalTable[0].image = nullptr;
    gActivePortal = -1;
    CloseAllStudies();
    SetTempStudyFolder("C:\\QMV_TEMP_@#$%&");
    snprintf(gSpineLoginIni, sizeof(gSpineLoginIni), "VorelinLogin.ini");
    gProgramIniPath[0] = 0;
    gSpineResourceModule = nullptr;
  }
  TempDir dir_, temp_;
  StudyRecord* study_ = nullptr;
  HWND parent_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_F(SpineScreenWindow, MarksTablesRegionAndReformat) {
  MessageBoxRecorder boxes;
  dialog_ = (HWND)CreateSpineScreen(parent_);
  ASSERT_NE(nullptr, dialog_);
  PumpMessages();
  EXPECT_EQ(0u, boxes.BoxCount());
  // The table file of this patient, date, operator and bed position, numbered 0.
  EXPECT_NE(nullptr, strstr(gSpineTablePath, ".Tech.")) << gSpineTablePath;
  EXPECT_NE(nullptr, strstr(gSpineTablePath, ".0.ini"));
  int side = SpinePaneSide();
  ASSERT_GT(side, 300);
  char caption[128];
  GetWindowTextA(dialog_, caption, sizeof(caption));
  EXPECT_STREQ("Quarvel Spine Measurement System - For Investigational Use Only", caption);

  // A quad by four clicks, labelled A.
  Command(dialog_, 1223);
  EXPECT_EQ(SpineModeQuad, gSpineMouseMode);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, 2)));
  Click(dialog_, 100, 100);
  Click(dialog_, 200, 100);
  Click(dialog_, 200, 160);
  Click(dialog_, 100, 160);
  ASSERT_EQ(1, gSpineSet->quadCount);
  EXPECT_EQ(4, gSpineSet->quadCornersPlaced);
  EXPECT_STREQ("A", gSpineSet->quads[0].label);
  EXPECT_EQ(1, gSpineSet->nextLabelIndex);
  SendMessageA(dialog_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(300, 300));
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, 2)));
  EXPECT_EQ(RGB(255, 255, 0), PixelAt(dialog_, 150, 100)); // the upper edge
  EXPECT_GT(YellowIn(dialog_, 153, 133, 170, 150), 3);      // the label at centre + 3

  // Drag corner 2 to (220, 180).
  SendMessageA(dialog_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(202, 161));
  EXPECT_EQ(SpineModeDrag, gSpineMouseMode);
  EXPECT_EQ(0, gSpineSet->selection.objectCode);
  EXPECT_EQ(2, gSpineSet->selection.pointIndex);
  SendMessageA(dialog_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(222, 181));
  SendMessageA(dialog_, WM_LBUTTONUP, 0, MAKELPARAM(222, 181));
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
  EXPECT_EQ(220, gSpineSet->quads[0].corners[2].x);
  EXPECT_EQ(180, gSpineSet->quads[0].corners[2].y);
  EXPECT_EQ(200, gSpineSet->quads[0].corners[1].x); // the others stay
  EXPECT_EQ(RGB(255, 255, 0), PixelAt(dialog_, 210, 140)); // the moved edge 1-2

  // A distance pointing right: its value right of and above its end.
  Command(dialog_, 1224);
  Click(dialog_, 100, 250);
  SendMessageA(dialog_, WM_MOUSEMOVE, 0, MAKELPARAM(250, 250));
  Click(dialog_, 250, 250);
  SendMessageA(dialog_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(250, 250));
  ASSERT_EQ(1, gSpineSet->lineCount);
  EXPECT_EQ(2, gSpineSet->linePointsPlaced);
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
  EXPECT_GT(YellowIn(dialog_, 255, 234, 320, 250), 10);
  EXPECT_EQ(0, YellowIn(dialog_, 180, 252, 240, 268)); // nothing below the line
  Command(dialog_, 1271);
  EXPECT_EQ(0, gSpineSet->lineCount);
  EXPECT_EQ(0, YellowIn(dialog_, 255, 234, 320, 250));

  // The quad table update: the question, the stored image and the table files.
  boxes.Answer(QID_YES);
  Command(dialog_, 1312);
  std::string tableText;
  {
    char value[64];
    OsGetProfileString("QuadInfo_Lumbar_Neutral", "NumQuads", "", value, sizeof(value), gSpineTablePath);
    EXPECT_STREQ("1", value);
    OsGetProfileString("QMVInfo_Lumbar_Neutral", "UserID", "", value, sizeof(value), gSpineTablePath);
    EXPECT_STREQ("Tech", value);
  }
  std::string stored;
  for (const RecordedBox& b : boxes.Boxes())
    if (b.caption == "Stored Image  ") stored = b.text;
  ASSERT_TRUE(OsFileExists(stored.c_str())) << stored;
  // The pane's own picture: a 24-bit bitmap of the pane's side, with the quad's edge.
  {
    FILE* f = fopen(stored.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    unsigned char head[54];
    ASSERT_EQ(1u, fread(head, 54, 1, f));
    int w = head[18] | head[19] << 8, h = head[22] | head[23] << 8;
    EXPECT_EQ(side, w);
    EXPECT_EQ(side, h);
    EXPECT_EQ(24, head[28]);
    long stride = (w * 3 + 3) & ~3;
    fseek(f, 54 + (long)(h - 1 - 100) * stride + 150 * 3, SEEK_SET);
    unsigned char bgr[3];
    ASSERT_EQ(1u, fread(bgr, 3, 1, f));
    EXPECT_EQ(0, bgr[0]);
    EXPECT_EQ(255, bgr[1]);
    EXPECT_EQ(255, bgr[2]);
    fclose(f);
  }
  EXPECT_TRUE(OsFileExists((stored.substr(0, stored.rfind('.')) + "a.bmp").c_str())); // the quad drawing
  EXPECT_GT(SendDlgItemMessageA(dialog_, 1239, LB_GETCOUNT, 0, 0), 3);
  std::string table(gSpineTablePath);
  EXPECT_TRUE(OsFileExists((table.substr(0, table.size() - 3) + "txt").c_str()));
  EXPECT_TRUE(OsFileExists((table.substr(0, table.size() - 3) + "bmp").c_str()));

  // Region growing from its own button writes its statistics beside the study.
  boxes.Clear();
  Command(dialog_, 1370);
  EXPECT_EQ(SpineModeRegionSeed, gSpineMouseMode);
  Click(dialog_, side / 2, side / 2);
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
  ASSERT_NE(nullptr, gSpineRegion);
  EXPECT_EQ(1000u, gSpineRegion->points.size());
  char stats[1400];
  snprintf(stats, sizeof(stats), "%s_%d_%d_3.txt", study_->studyPath, study_->scanChunk->studyNumber,
           study_->scanChunk->scanNumber);
  EXPECT_TRUE(OsFileExists(stats)) << stats;

  // A path and its curved reformat.
  Command(dialog_, 1311);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Reformat images before saving.", boxes.Boxes()[0].text);
  Command(dialog_, 1274);
  EXPECT_EQ(SpineModePath, gSpineMouseMode);
  Click(dialog_, 50, 40);
  Click(dialog_, 50, 300);
  SendMessageA(dialog_, WM_MOUSEMOVE, 0, MAKELPARAM(60, 400));
  SendMessageA(dialog_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(60, 400));
  EXPECT_EQ(SpineModeIdle, gSpineMouseMode);
  EXPECT_EQ(2, gSpineSet->path.pathLastIndex);
  EXPECT_EQ(400, gSpineSet->path.drawn[2].y); // the right button keeps the trailing point
  boxes.Clear();
  Command(dialog_, 1277);
  EXPECT_EQ(0u, boxes.BoxCount()) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
  StudyRecord* curve = nullptr;
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind == StudyMip) curve = &gStudyTable[i];
  ASSERT_NE(nullptr, curve);
  EXPECT_STREQ("Curve Reformat", curve->scanChunk->derivation);
  const PortalRecord& pane = gPortalTable[kSpineReformatPortal];
  HDC dc = GetDC(dialog_);
  int lit = 0;
  for (int y = pane.top; y < pane.bottom; y += 4)
    for (int x = pane.left; x < pane.right; x += 4) lit += GetPixel(dc, x, y) != RGB(0, 0, 0);
  ReleaseDC(dialog_, dc);
  EXPECT_GT(lit, 10);
  sSaveCommands = 0;
  StudyRecord* active = gActiveStudy;
  Command(dialog_, 1311);
  EXPECT_EQ(1, sSaveCommands);
  EXPECT_EQ(active, gActiveStudy);

  PumpMessages();
  SaveCaptureBmp(CaptureClient(dialog_), ArtifactFolder() + "spine_screen.bmp");

  // Close keeps the written table (it is no longer empty).
  Command(dialog_, 2);
  PumpMessages();
  EXPECT_FALSE(IsWindow(dialog_));
  EXPECT_TRUE(OsFileExists(table.c_str()));
  dialog_ = nullptr;
}

TEST_F(SpineScreenWindow, SlicePagingAndCloseRemovingAnUntouchedTable) {
  MessageBoxRecorder boxes;
  dialog_ = (HWND)CreateSpineScreen(parent_);
  ASSERT_NE(nullptr, dialog_);
  std::string table(gSpineTablePath);
  EXPECT_TRUE(OsFileExists(table.c_str()));
  // Opened on image 3: slice 4 of 10. Page left goes to 1, page right from 7 to 10.
  HWND bar = GetDlgItem(dialog_, 1361);
  EXPECT_EQ(4, GetScrollPos(bar, SB_CTL));
  SendMessageA(dialog_, WM_HSCROLL, SB_PAGELEFT, (LPARAM)bar);
  EXPECT_EQ(1, GetScrollPos(bar, SB_CTL));
  EXPECT_EQ(&study_->images[0], gSpineSource);
  SendMessageA(dialog_, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 7), (LPARAM)bar);
  EXPECT_EQ(7, GetScrollPos(bar, SB_CTL));
  SendMessageA(dialog_, WM_HSCROLL, SB_PAGERIGHT, (LPARAM)bar);
  EXPECT_EQ(10, GetScrollPos(bar, SB_CTL));
  EXPECT_EQ(&study_->images[9], gSpineSource);
  SendMessageA(dialog_, WM_HSCROLL, SB_LINERIGHT, (LPARAM)bar);
  EXPECT_EQ(10, GetScrollPos(bar, SB_CTL));
  char number[16];
  GetDlgItemTextA(dialog_, 1364, number, sizeof(number));
  EXPECT_STREQ(" 10", number);
  // A diameter click without a drag leaves no box.
  Command(dialog_, 1318);
  Click(dialog_, 120, 120);
  EXPECT_EQ(0, gSpineSet->diameterCount);
  SendMessageA(dialog_, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(120, 120));
  Command(dialog_, 2);
  EXPECT_FALSE(OsFileExists(table.c_str()));
  dialog_ = nullptr;
}

TEST_F(SpineScreenWindow, ScoutPaneShowsTheCrossReferenceLine) {
  CloseAllStudies();
  StudyRecord* withScout = LoadSampleStudy(dir_.Path(), "scouted", 10, true);
  ASSERT_NE(nullptr, withScout);
  ASSERT_EQ(1, withScout->firstImage);
  MessageBoxRecorder boxes;
  // The scout itself cannot be measured.
  gActivePortal = 0;
  gPortalTable[0].image = &withScout->images[0];
  EXPECT_EQ(nullptr, CreateSpineScreen(parent_));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Do not select scout for measurement.", boxes.Boxes()[0].text);
  gPortalTable[0].image = &withScout->images[5];
  dialog_ = (HWND)CreateSpineScreen(parent_);
  ASSERT_NE(nullptr, dialog_);
  PumpMessages();
  const PortalRecord& pane = gPortalTable[kSpineScoutPortal];
  SendMessageA(dialog_, WM_COMMAND, 1341, 0); // any repaint
  Capture shot = CaptureClient(dialog_);
  int yellow = 0;
  for (int y = pane.top; y < pane.bottom; y++)
    for (int x = pane.left; x < pane.right; x++) yellow += shot.At(x, y) == Rgb(255, 255, 0);
  // The axial slices cross the sagittal scout: a line across the pane.
  EXPECT_GT(yellow, 20);
  Command(dialog_, 2);
  dialog_ = nullptr;
}

} // namespace

namespace {

// Every caption of the screen's buttons, check boxes, radio buttons and texts fits the
// control it is drawn in, with the check mark's room for check and radio buttons.
BOOL CALLBACK CollectCutCaption(HWND control, LPARAM param) {
  std::string* cut = (std::string*)param;
  if (!(GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE)) return TRUE;
  char cls[32] = "", text[128] = "";
  GetClassNameA(control, cls, sizeof(cls));
  GetWindowTextA(control, text, sizeof(text));
  if (!text[0]) return TRUE;
  LONG style = GetWindowLongA(control, GWL_STYLE);
  int kind = style & BS_TYPEMASK;
  bool button = _stricmp(cls, "Button") == 0;
  if (button && kind == BS_GROUPBOX) return TRUE;
  if (!button && _stricmp(cls, "Static") != 0) return TRUE;
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(control, WM_GETFONT, 0, 0));
  SIZE extent;
  GetTextExtentPoint32A(dc, text, (int)strlen(text), &extent);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  RECT client;
  GetClientRect(control, &client);
  bool check = button && (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                          kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE);
  // The mark and its gap, and a push button's frame and its text margins.
  int needed = extent.cx + (check ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : button ? 8 : 0);
  if (needed > client.right)
    *cut += std::string(text) + " (" + std::to_string(needed) + " > " + std::to_string(client.right) + ")\n";
  return TRUE;
}

// The visible controls other than group boxes, with their rectangles in the dialog.
struct PlacedControl {
  int id;
  RECT rect;
};
BOOL CALLBACK CollectPlaced(HWND control, LPARAM param) {
  auto* placed = (std::vector<PlacedControl>*)param;
  char cls[32] = "";
  GetClassNameA(control, cls, sizeof(cls));
  LONG style = GetWindowLongA(control, GWL_STYLE);
  if (!(style & WS_VISIBLE)) return TRUE;
  if (_stricmp(cls, "Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX) return TRUE;
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), (POINT*)&r, 2);
  placed->push_back({GetDlgCtrlID(control), r});
  return TRUE;
}

TEST_F(SpineScreenWindow, EveryCaptionFitsItsControl) {
  dialog_ = (HWND)CreateSpineScreen(parent_);
  ASSERT_NE(nullptr, dialog_);
  std::string cut;
  EnumChildWindows(dialog_, CollectCutCaption, (LPARAM)&cut);
  EXPECT_EQ("", cut);
  // Sized to their texts, no two controls cover each other.
  std::vector<PlacedControl> placed;
  EnumChildWindows(dialog_, CollectPlaced, (LPARAM)&placed);
  EXPECT_GT(placed.size(), 60u);
  for (size_t i = 0; i < placed.size(); i++)
    for (size_t j = i + 1; j < placed.size(); j++) {
      RECT both;
      EXPECT_FALSE(IntersectRect(&both, &placed[i].rect, &placed[j].rect))
          << placed[i].id << " and " << placed[j].id;
    }
  Command(dialog_, 2);
  dialog_ = nullptr;
}

} // namespace
