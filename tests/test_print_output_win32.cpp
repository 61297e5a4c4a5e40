// Printing on a real main window: the study and selection pages laid out on a
// printer-sized memory surface (cells, header, footer, scan-information frame), the
// print and film dialogs driven as the user would, and a job through the real print
// spooler when the machine has a default printer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "film/film_dialog_rules.h"
#include "film/film_dialogs_win32.h"
#include "film/film_services.h"
#include "display/image_update.h"
#include "film/print_output_win32.h"
#include "state/print_settings.h"
#include "tests/support/main_window_fixture_win32.h"

namespace {

const PrintDevice kA4 = {2479, 3508, 209, 297, 300, 300};

// A white 24-bit surface of the page's size with a memory DC on it.
class PageSurface {
 public:
  PageSurface(int32_t width, int32_t height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, (void**)&bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    PatBlt(dc_, 0, 0, width, height, WHITENESS);
  }
  ~PageSurface() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC Dc() const { return dc_; }
  // Grey value (mean of the three channels) at x, y.
  int At(int32_t x, int32_t y) const {
    GdiFlush();
    const uint8_t* p = bits_ + (size_t)y * Stride() + (size_t)x * 3;
    return (p[0] + p[1] + p[2]) / 3;
  }
  // Distinct grey values in the rectangle: an image shows many, a flat fill one.
  int Levels(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    bool seen[256] = {};
    int n = 0;
    for (int32_t y = top; y < bottom; y++)
      for (int32_t x = left; x < right; x++) {
        int v = At(x, y);
        if (!seen[v]) n++;
        seen[v] = true;
      }
    return n;
  }
  // Pixels of exactly this colour on the whole page.
  int Count(uint8_t red, uint8_t green, uint8_t blue) const {
    GdiFlush();
    int n = 0;
    for (int32_t y = 0; y < height_; y++)
      for (int32_t x = 0; x < width_; x++) {
        const uint8_t* p = bits_ + (size_t)y * Stride() + (size_t)x * 3;
        n += p[0] == blue && p[1] == green && p[2] == red;
      }
    return n;
  }
  // Pixels darker than white in the rectangle.
  int Dark(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    int n = 0;
    for (int32_t y = top; y < bottom; y++)
      for (int32_t x = left; x < right; x++) n += At(x, y) < 250;
    return n;
  }

 private:
  size_t Stride() const { return ((size_t)width_ * 3 + 3) & ~(size_t)3; }
  int32_t width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint8_t* bits_ = nullptr;
};

class PrintOutputTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    saved_ = {gPrintRows, gPrintCols, gPrintScanInfo, gPrintPageHeader, gPrintDltHeader};
    PatientChunk* patient = (PatientChunk*)calloc(1, sizeof(PatientChunk));
    snprintf(patient->patientName, sizeof(patient->patientName), "Doe^Jane");
    snprintf(patient->patientId, sizeof(patient->patientId), "PID-9");
    snprintf(patient->siteName, sizeof(patient->siteName), "Patient Site");
    study_->patientChunk = patient;
    snprintf(study_->scanChunk->seriesDate, sizeof(study_->scanChunk->seriesDate), "Mar-05-2021");
    for (int32_t i = 0; i < study_->imageCount; i++) {
      study_->images[i].windowLevel = 2048;
      study_->images[i].windowWidth = 4096;
      update_image(&study_->images[i]);
    }
    gPatientNameShown = 1;
  }
  void TearDown() override {
    gPrintRows = saved_[0], gPrintCols = saved_[1], gPrintScanInfo = saved_[2];
    gPrintPageHeader = saved_[3], gPrintDltHeader = saved_[4];
    for (StudyRecord*& s : gOpenStudies) s = nullptr;
    MainWindowTest::TearDown();
  }
  void Ini(const std::string& text) {
    dir_.WriteText("Zrt.ini", "[communications]\r\nSERV_TCP_PORT=0\r\n" + text);
  }
  std::vector<int32_t> saved_;
};

TEST_F(PrintOutputTest, StudyPageCellsHeaderAndScanInformationOnAnA4Surface) {
  Ini("[Print]\r\nRegularHeaderHeightInches=1.75\r\n[SiteInfo0]\r\nHeader1=Test Header\r\nName=North Clinic\r\n"
      "Street=1 Main St\r\nCity=Springfield\r\nPhone=555-0100\r\nFax=555-0101\r\n");
  gPrintRows = 2, gPrintCols = 2, gPrintScanInfo = 1, gPrintPageHeader = 1, gPrintDltHeader = 0;
  int32_t renderBefore = gRenderFormat;
  MessageBoxRecorder boxes;
  {
    PageSurface page(kA4.width, kA4.height);
    // 13 images and the scan-information frame: 14 frames.
    EXPECT_EQ(DrawStudyPrint(page.Dc(), kA4, 0, 1, 1, 0), 14);
    // Header 527 pixels, cells of 1239: images in all four cells, nothing below.
    const int32_t hp = 527, cell = 1239, left = (2479 - 2 * cell) / 2;
    for (int r = 0; r < 2; r++)
      for (int c = 0; c < 2; c++) {
        int32_t x = left + c * cell, y = hp + r * cell;
        EXPECT_GT(page.Levels(x + cell / 2 - 60, y + cell / 2 - 60, x + cell / 2 + 60, y + cell / 2 + 60), 10)
            << r << "," << c;
      }
    EXPECT_EQ(page.Dark(0, hp + 2 * cell + 5, 2479, 3508), 0);
    // The header, site block and patient line are drawn in the header band.
    EXPECT_GT(page.Dark(0, 0, 2479, hp), 500);
    // The patient line: left part and the right-justified notice.
    EXPECT_GT(page.Dark(0, 0, 400, hp), 0);
    EXPECT_GT(page.Dark(2079, 0, 2479, hp), 0);
  }
  {
    // Page 4: image 12 and then the scan-information frame, dark text on white.
    PageSurface page(kA4.width, kA4.height);
    EXPECT_EQ(DrawStudyPrint(page.Dc(), kA4, 0, 4, 4, 0), 14);
    const int32_t hp = 527, cell = 1239, left = 0;
    int text = page.Dark(left + cell, hp, left + 2 * cell, hp + cell);
    EXPECT_GT(text, 2000);
    EXPECT_LT(text, cell * cell / 3);
    EXPECT_EQ(page.Dark(left, hp + cell, 2479, hp + 2 * cell), 0);
  }
  EXPECT_EQ(gRenderFormat, renderBefore);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(PrintOutputTest, SelectionPagesTakeTheSelectedFramesOfTheOpenStudies) {
  Ini("");
  gOpenStudies[0] = study_;
  gPrintRows = 1, gPrintCols = 4, gPrintScanInfo = 0, gPrintPageHeader = 0, gPrintDltHeader = 0;
  OperatingMode = ModeFrameSelection;
  for (int i : {2, 5, 7}) study_->images[i].flags |= ImageSelected;
  PageSurface page(kA4.width, kA4.height);
  EXPECT_EQ(DrawStudyPrint(page.Dc(), kA4, 1, 1, 1, 0), 3);
  OperatingMode = ModeIdle;
  // No header: cells of 619 from the top; three filled, the fourth white.
  const int32_t cell = 2479 / 4, left = (2479 - 4 * cell) / 2;
  for (int c = 0; c < 3; c++)
    EXPECT_GT(page.Levels(left + c * cell + 100, 100, left + c * cell + 500, 500), 10) << c;
  EXPECT_EQ(page.Dark(left + 3 * cell + 10, 10, 2479, cell - 10), 0);
  // Each selected frame carries its white selection border over the image: the
  // first cell's top-left pixel is white-ish.
  EXPECT_GT(page.At(left, 0), 200);
}

PRINTDLGA gSeenPrintDialog;
BOOL WINAPI CancelPrintDialog(PRINTDLGA* record) {
  gSeenPrintDialog = *record;
  return FALSE;
}

TEST_F(PrintOutputTest, PrintStudyRefusesAnEmptySelectionAndACancelledDialog) {
  Ini("");
  gOpenStudies[0] = study_;
  MessageBoxRecorder boxes;
  OperatingMode = ModeFrameSelection;
  EXPECT_EQ(PrintStudy(), 0);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Printer error.  ");
  EXPECT_EQ(shown[0].text, "You must select a frame in frame selection mode.");
  OperatingMode = ModeIdle;

  // The dialog gets the page range and the flags; cancelling prints nothing.
  auto saved = gRunPrintDialog;
  gRunPrintDialog = CancelPrintDialog;
  const PRINTDLGA& seen = gSeenPrintDialog;
  gPrintRows = 2, gPrintCols = 2, gPrintScanInfo = 1;
  EXPECT_EQ(PrintStudy(), 0);
  EXPECT_EQ(seen.nMaxPage, 4);  // 14 frames on 2 x 2 pages
  EXPECT_EQ(seen.Flags, (DWORD)(PD_RETURNDC | PD_NOSELECTION));
  OperatingMode = ModeFrameSelection;
  study_->images[0].flags |= ImageSelected;
  EXPECT_EQ(PrintStudy(), 0);
  EXPECT_EQ(seen.nMaxPage, 1);  // the image and its scan-information frame
  EXPECT_EQ(seen.Flags, (DWORD)(PD_RETURNDC | PD_NOPAGENUMS | PD_SELECTION));
  OperatingMode = ModeIdle;
  gRunPrintDialog = saved;
  EXPECT_EQ(boxes.BoxCount(), 1u);
}

// A 24-bit bitmap file of one colour; cut short by cut bytes.
std::string SolidBmp(int32_t width, int32_t height, uint8_t red, uint8_t green, uint8_t blue, size_t cut) {
  int32_t row = (width * 3 + 3) & ~3;
  std::string b(54 + (size_t)row * height, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (char)(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, (uint32_t)b.size());
  put32(10, 54);
  put32(14, 40);
  put32(18, (uint32_t)width);
  put32(22, (uint32_t)height);
  b[26] = 1;
  b[28] = 24;
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      size_t at = 54 + (size_t)y * row + (size_t)x * 3;
      b[at] = (char)blue, b[at + 1] = (char)green, b[at + 2] = (char)red;
    }
  b.resize(b.size() - cut);
  return b;
}

TEST_F(PrintOutputTest, DltFootersBitmapsAndTheMissingRecumbentImage) {
  Ini("[Print]\r\nDLTHeaderHeightInches=1.0\r\nDLTBorderThicknessMm=1.0\r\nFooter0=Plain footer\r\n"
      "Footer1=<short.bmp>\r\nFooter2=<logo.bmp>\r\nFooter3=<bogus>\r\n");
  // Without the maker's folders the bitmaps are looked for in the current folder.
  char previous[MAX_PATH];
  GetCurrentDirectoryA(sizeof(previous), previous);
  SetCurrentDirectoryA(dir_.Path().c_str());
  dir_.WriteText("logo.bmp", SolidBmp(40, 10, 0, 0, 255, 0));
  // Its header promises rows the file does not hold: nothing of it is drawn.
  std::string shortBmp = SolidBmp(30, 30, 0, 255, 0, 100);
  dir_.WriteText("short.bmp", shortBmp);
  gOpenStudies[0] = study_;
  gPrintRows = 1, gPrintCols = 4, gPrintScanInfo = 0, gPrintPageHeader = 0, gPrintDltHeader = 1;
  OperatingMode = ModeFrameSelection;
  for (int i : {0, 1, 2}) study_->images[i].flags |= ImageSelected;
  MessageBoxRecorder boxes;
  {
    PageSurface page(kA4.width, kA4.height);
    EXPECT_EQ(DrawStudyPrint(page.Dc(), kA4, 1, 1, 1, 0), 3);
    EXPECT_EQ(page.Count(0, 0, 255), 400);
    EXPECT_EQ(page.Count(0, 255, 0), 0);
    // The DLT border in its default grey.
    EXPECT_GT(page.Count(127, 127, 127), 1000);
  }
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "SendInfoToPrinter  ");
  EXPECT_EQ(shown[0].text, "Unknown \"Footer3 = bogus\"");

  // The posture icons without a recumbent comment, the recumbent image required.
  Ini("[Print]\r\nRecumbentRequired=1\r\nFooter0=<tPOScons>\r\n");
  boxes.Clear();
  {
    PageSurface page(kA4.width, kA4.height);
    EXPECT_EQ(DrawStudyPrint(page.Dc(), kA4, 1, 1, 1, 0), -1);
  }
  shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "DLT Problem  ");
  EXPECT_EQ(shown[0].text, "The recumbent image is missing");
  // With a recumbent comment and its icon the page prints.
  snprintf(study_->patientChunk->comments, sizeof(study_->patientChunk->comments), "Recumbent lumbar");
  Ini("[Print]\r\nRecumbentRequired=1\r\nFooter0=<tPOScons>\r\n[tPOScons]\r\nRecumbent=logo.bmp\r\n");
  boxes.Clear();
  {
    PageSurface page(kA4.width, kA4.height);
    EXPECT_EQ(DrawStudyPrint(page.Dc(), kA4, 1, 1, 1, 0), 3);
    // One icon under each of the three selected frames.
    EXPECT_EQ(page.Count(0, 0, 255), 3 * 400);
  }
  EXPECT_EQ(boxes.BoxCount(), 0u);
  OperatingMode = ModeIdle;
  SetCurrentDirectoryA(previous);
}

TEST_F(PrintOutputTest, DltQuestionsAndIncompleteSiteInformation) {
  Ini("[SiteInfo0]\r\nName=Half Site\r\nStreet=2 High Street\r\n");
  gOpenStudies[0] = study_;
  auto saved = gRunPrintDialog;
  gRunPrintDialog = CancelPrintDialog;
  memset(&gSeenPrintDialog, 0, sizeof(gSeenPrintDialog));
  OperatingMode = ModeFrameSelection;
  for (int i = 0; i < 5; i++) study_->images[i].flags |= ImageSelected;
  gPrintRows = 2, gPrintCols = 2, gPrintScanInfo = 1, gPrintPageHeader = 0, gPrintDltHeader = 1;
  MessageBoxRecorder boxes;
  // Each question answered No abandons the print before the dialog.
  boxes.Answer(QID_NO);
  EXPECT_EQ(PrintStudy(), 0);
  boxes.Answer(QID_YES);
  boxes.Answer(QID_YES);
  boxes.Answer(QID_NO);
  EXPECT_EQ(PrintStudy(), 0);
  EXPECT_EQ(gSeenPrintDialog.lStructSize, 0u);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, "Do you want to print Scan Info Frames with DLT format?");
  EXPECT_EQ(shown[1].text, "Do you want to print Scan Info Frames with DLT format?");
  EXPECT_EQ(shown[2].text, "Do you want to print 6 images with DLT format (2 to 4 recommended)?");
  EXPECT_EQ(shown[2].caption, "Check Print Format  ");
  EXPECT_EQ(shown[3].text, "Do you want to 2 rows x 2 columns with DLT format (1 x 4 recommended)?");
  gRunPrintDialog = saved;

  // A site with its Name but no City: the box names the key and the patient
  // record's site takes its place.
  boxes.Clear();
  gPrintDltHeader = 0, gPrintPageHeader = 1, gPrintScanInfo = 0;
  PageSurface page(kA4.width, kA4.height);
  EXPECT_EQ(DrawStudyPrint(page.Dc(), kA4, 1, 1, 1, 0), 5);
  shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "GetSiteInfoFromList Error  ");
  EXPECT_EQ(shown[0].text, "SiteInfo0 City not found in Qmv.ini.");
  OperatingMode = ModeIdle;
}

// The default printer's DC, as the dialog's Print button gives it.
BOOL WINAPI DefaultPrinter(PRINTDLGA* record) {
  record->Flags |= PD_RETURNDEFAULT;
  record->Flags &= ~(DWORD)PD_SELECTION;
  return PrintDlgA(record);
}

TEST_F(PrintOutputTest, AJobGoesThroughTheRealSpooler) {
  PRINTDLGA probe = {};
  probe.lStructSize = sizeof(probe);
  probe.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  if (!PrintDlgA(&probe) || !probe.hDC) GTEST_SKIP() << "no default printer on this machine";
  DeleteDC(probe.hDC);
  if (probe.hDevMode) GlobalFree(probe.hDevMode);
  if (probe.hDevNames) GlobalFree(probe.hDevNames);
  Ini("");
  gPrintRows = 2, gPrintCols = 2, gPrintScanInfo = 1, gPrintPageHeader = 1;
  auto saved = gRunPrintDialog;
  gRunPrintDialog = DefaultPrinter;
  MessageBoxRecorder boxes;
  EXPECT_EQ(PrintStudy(), 1);
  gRunPrintDialog = saved;
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(PrintOutputTest, OnePortalFullPageOnThePrinterChosenInTheSetupDialog) {
  PRINTDLGA probe = {};
  probe.lStructSize = sizeof(probe);
  probe.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  if (!PrintDlgA(&probe) || !probe.hDC) GTEST_SKIP() << "no default printer on this machine";
  DeleteDC(probe.hDC);
  if (probe.hDevMode) GlobalFree(probe.hDevMode);
  if (probe.hDevNames) GlobalFree(probe.hDevNames);
  auto saved = gRunPrintDialog;
  gRunPrintDialog = DefaultPrinter;
  EXPECT_NE(ShowPrintSetupDialog(window_), 0);
  gRunPrintDialog = saved;
  MessageBoxRecorder boxes;
  boxes.Answer(QID_NO);  // pixel replicated
  EXPECT_NE(PrintHwnd(window_, &study_->images[3]), 0);
  EXPECT_TRUE(IsWindowEnabled(window_));
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Print Choice  ");
  // Nothing without an image.
  EXPECT_EQ(PrintHwnd(window_, nullptr), 0);
}

// ---- Dialogs, created modeless from the program's templates ----

// The control's own visibility, whether or not its dialog is on the screen.
bool ControlShown(HWND control) { return (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0; }

class DialogTest : public PrintOutputTest {
 protected:
  HWND Open(int id, DLGPROC proc) {
    HWND dialog = CreateDialogParamA(module_, MAKEINTRESOURCEA(id), window_, proc, 0);
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  void Click(HWND dialog, int control) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED), (LPARAM)GetDlgItem(dialog, control));
  }
  void Check(HWND dialog, int control, bool on) {
    CheckDlgButton(dialog, control, on ? BST_CHECKED : BST_UNCHECKED);
    Click(dialog, control);
  }
  std::string Text(HWND dialog, int control) {
    char text[256] = "";
    GetDlgItemTextA(dialog, control, text, sizeof(text));
    return text;
  }
  std::string IniValue(const char* section, const char* key) {
    char text[256] = "";
    GetPrivateProfileStringA(section, key, "", text, sizeof(text), gProgramIniPath);
    return text;
  }
};

TEST_F(DialogTest, PrintFormatDltResetsTheLayoutAndSaveWritesTheIni) {
  Ini("");
  gPrintRows = 3, gPrintCols = 2, gPrintScanInfo = 1, gPrintPageHeader = 1, gPrintDltHeader = 0;
  HWND d = Open(118, PrintFormatDlgProc);
  EXPECT_EQ(Text(d, 1116), "3");
  SendMessageA(d, WM_VSCROLL, SB_LINEUP, (LPARAM)GetDlgItem(d, 1118));
  EXPECT_EQ(Text(d, 1116), "4");
  Check(d, 1368, true);
  EXPECT_EQ(Text(d, 1116), "1");
  EXPECT_EQ(Text(d, 1117), "4");
  EXPECT_EQ(IsDlgButtonChecked(d, 1124), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, 1340), BST_UNCHECKED);
  // Cancel keeps the layout as it was.
  Click(d, IDCANCEL);
  DestroyWindow(d);
  EXPECT_EQ(gPrintRows, 3);
  EXPECT_EQ(gPrintCols, 2);
  EXPECT_EQ(IniValue("Print", "Rows"), "");

  d = Open(118, PrintFormatDlgProc);
  for (int i = 0; i < 8; i++) SendMessageA(d, WM_VSCROLL, SB_LINEDOWN, (LPARAM)GetDlgItem(d, 1119));
  EXPECT_EQ(Text(d, 1117), "1");
  Check(d, 1340, false);
  Click(d, IDOK);
  DestroyWindow(d);
  EXPECT_EQ(gPrintCols, 1);
  EXPECT_EQ(IniValue("Print", "Rows"), "3");
  EXPECT_EQ(IniValue("Print", "Cols"), "1");
  EXPECT_EQ(IniValue("Print", "ScanInfo"), "1");
  EXPECT_EQ(IniValue("Print", "PageHeader"), "0");
  EXPECT_EQ(IniValue("Print", "DLTHeader"), "0");
}

TEST_F(DialogTest, PrintFormatButtonsPrintTheDisplayedImagesOrTheStudy) {
  Ini("");
  gOpenStudies[0] = study_;
  gPrintRows = 2, gPrintCols = 2, gPrintScanInfo = 0, gPrintPageHeader = 0, gPrintDltHeader = 0;
  auto saved = gRunPrintDialog;
  gRunPrintDialog = CancelPrintDialog;
  memset(&gSeenPrintDialog, 0, sizeof(gSeenPrintDialog));
  MessageBoxRecorder boxes;
  // The six images the 6-up page shows, as a selection: two pages of four.
  HWND d = Open(118, PrintFormatDlgProc);
  Click(d, 3);
  DestroyWindow(d);
  EXPECT_EQ(gSeenPrintDialog.Flags, (DWORD)(PD_RETURNDC | PD_NOPAGENUMS | PD_SELECTION));
  EXPECT_EQ(gSeenPrintDialog.nMaxPage, 2);
  EXPECT_EQ(OperatingMode, ModeIdle);
  EXPECT_EQ(SelectedCount(study_), 0);
  // The whole study: 13 images on four pages.
  d = Open(118, PrintFormatDlgProc);
  Click(d, 4);
  DestroyWindow(d);
  EXPECT_EQ(gSeenPrintDialog.Flags, (DWORD)(PD_RETURNDC | PD_NOSELECTION));
  EXPECT_EQ(gSeenPrintDialog.nMaxPage, 4);
  gRunPrintDialog = saved;
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(IniValue("Print", "Rows"), "2");
}

TEST_F(DialogTest, FilmSetupFormatsCopiesAndDefaults) {
  Ini("[FilmDefaultValues]\r\nFormat=7\r\nCopies=3\r\nFilmScriptTitle0=Laser\r\nFilmScriptTitle1=Wet\r\n"
      "ScriptIndex=2\r\n");
  HWND d = Open(106, FilmSetupDlgProc);
  // A format outside the table opens on 20 Up.
  EXPECT_EQ(IsDlgButtonChecked(d, 1388), BST_CHECKED);
  EXPECT_FALSE(ControlShown(GetDlgItem(d, 1155)));
  EXPECT_EQ(SendDlgItemMessageA(d, 1154, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendDlgItemMessageA(d, 1154, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Text(d, 1003), "3");
  // Copies typed as 0 become 1, 25 become 10; the scroll bar steps.
  SetDlgItemTextA(d, 1003, "0");
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(1003, EN_KILLFOCUS), (LPARAM)GetDlgItem(d, 1003));
  EXPECT_EQ(Text(d, 1003), "1");
  SetDlgItemTextA(d, 1003, "25");
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(1003, EN_KILLFOCUS), (LPARAM)GetDlgItem(d, 1003));
  EXPECT_EQ(Text(d, 1003), "10");
  SendMessageA(d, WM_VSCROLL, SB_LINEDOWN, (LPARAM)GetDlgItem(d, 1153));
  EXPECT_EQ(Text(d, 1003), "9");
  // Enter in the copies field takes the number as leaving it does.
  SetDlgItemTextA(d, 1003, "40");
  SendMessageA(GetDlgItem(d, 1003), WM_CHAR, '\r', 0);
  EXPECT_EQ(Text(d, 1003), "10");

  // Auto format with 12 Up and max 20 Up.
  Click(d, 1385);
  Check(d, 1150, true);
  Click(d, 1148);
  EXPECT_TRUE(ControlShown(GetDlgItem(d, 1155)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1144)));  // max 9 Up
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1143)));   // max 12 Up
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1021)));  // min 30 Up
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1022)));  // min 24 Up
  Click(d, 1384);                                      // 9 Up
  EXPECT_EQ(IsDlgButtonChecked(d, 1148), BST_CHECKED);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1144)));
  Click(d, 1149);                                      // max 16 Up
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1388)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1387)));

  Click(d, 1012);
  EXPECT_TRUE(IsWindow(d));  // Save as Default keeps the dialog open
  DestroyWindow(d);
  EXPECT_EQ(IniValue("FilmDefaultValues", "Format"), "9");
  EXPECT_EQ(IniValue("FilmDefaultValues", "Copies"), "10");
  EXPECT_EQ(IniValue("FilmDefaultValues", "AutoFormat"), "1");
  EXPECT_EQ(IniValue("FilmDefaultValues", "MaxFormat"), "16");
  EXPECT_EQ(IniValue("FilmDefaultValues", "ScriptIndex"), "2");
}

TEST_F(DialogTest, DicomCameraSheetCountAndPrintValues) {
  Ini("[Print]\r\nDicomFormat=4\r\nDicomScanInfo=0\r\n");
  gOpenStudies[0] = study_;
  OperatingMode = ModeFrameSelection;
  for (int i = 0; i < 7; i++) study_->images[i].flags |= ImageSelected;
  HWND d = Open(120, DicomCameraDlgProc);
  EXPECT_EQ(IsDlgButtonChecked(d, 1131), BST_CHECKED);
  EXPECT_EQ(Text(d, 1389), "2 Sheets");
  SendMessageA(d, WM_VSCROLL, SB_LINEUP, (LPARAM)GetDlgItem(d, 1129));
  EXPECT_EQ(Text(d, 1389), "4 Sheets (2 per copy)");
  EXPECT_EQ(Text(d, 1391), "Number of frames: 7");
  EXPECT_EQ(Text(d, 1390), "The last sheet uses 3 of 4 frames");
  Click(d, 1136);  // 20 Up
  EXPECT_EQ(Text(d, 1389), "2 Sheets (1 per copy)");
  EXPECT_EQ(Text(d, 1390), "The sheet uses 7 of 20 frames");
  Check(d, 1124, true);
  EXPECT_EQ(Text(d, 1391), "Number of frames: 8");
  Click(d, 1393);
  DestroyWindow(d);
  OperatingMode = ModeIdle;
  EXPECT_EQ(IniValue("Print", "DicomFormat"), "20");
  EXPECT_EQ(IniValue("Print", "DicomScanInfo"), "1");
  EXPECT_EQ(gDicomCopies, 2);
}

}  // namespace
