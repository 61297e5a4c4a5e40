// Prints from the running program: starts qmv.exe on the study named by
// QMV_PDF_STUDY with print settings of its own, sends it the print command of
// QMV_PDF_COMMAND, answers the layout questions with Yes, presses the print dialog's
// Print button and waits for the program to be idle again. check_print_pdf.py runs
// it and reads the PDF that comes out of the spooler. The modes:
//   "study"     Print Study in the standard layout, 2 x 3;
//   "displayed" Print All Displayed Images in the DLT layout, 1 x 4;
//   "dltpages"  Print All Displayed Images in the DLT layout, 1 x 3 (two pages), a
//               red border;
//   "pixels"    Print Study, 2 x 2 with the scan-information frame, of a study this
//               driver writes first from QMV_PDF_FIXTURE (see WritePixelStudy), with
//               [Display] Labeling from QMV_PDF_LABELS and display interpolation
//               turned off unless QMV_PDF_INTERP is 1.
// The site header carries QMV_PDF_TOKEN, so that the reader finds its own PDF among
// those of other jobs. Without QMV_PDF_STUDY it has nothing to do.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/command_ids.h"
#include "store/si_text.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

#define SET_TEXT(field, text) CopySiText((field), sizeof(field), (text), strlen(text) + 1)

std::string Env(const char* name, const char* fallback = "") {
  const char* v = getenv(name);
  return v ? v : fallback;
}

std::string Site() {
  return "[SiteInfo1]\r\nHeader1=QMV Print Test " + Env("QMV_PDF_TOKEN") +
         "\r\nName=North Clinic\r\nName2=Imaging Department\r\n"
         "Street=1 Main Street\r\nCity=Springfield\r\nPhone=555-0100\r\nFax=555-0101\r\n";
}

std::string IniFor(const std::string& mode) {
  std::string labels = Env("QMV_PDF_LABELS", "1");
  std::string common = "[Display]\r\nxStart=0\r\nyStart=0\r\nxScreen=1024\r\nyScreen=768\r\nPatientNameFlag=1\r\n"
                       "Labeling=" + labels + "\r\n"
                       "[Startup]\r\nKeyTips=0\r\n[Initializations]\r\nScreenFormat=4UP\r\n"
                       // Any free port: another program may hold the console's.
                       "[communications]\r\nSERV_TCP_PORT=0\r\n";
  if (mode == "study")
    return common + Site() +
           "[Print]\r\nRows=2\r\nCols=3\r\nScanInfo=1\r\nPageHeader=1\r\nDLTHeader=0\r\n"
           "RegularHeaderHeightInches=1.75\r\n";
  if (mode == "pixels")
    return common + Site() +
           "[Print]\r\nRows=2\r\nCols=2\r\nScanInfo=1\r\nPageHeader=1\r\nDLTHeader=0\r\n"
           "RegularHeaderHeightInches=1.75\r\n";
  if (mode == "dltpages")
    return common + Site() +
           "[Print]\r\nRows=1\r\nCols=3\r\nScanInfo=0\r\nPageHeader=0\r\nDLTHeader=1\r\nDLTHeaderHeightInches=1.75\r\n"
           "XGapInchesEvery=0.05\r\nDLTBorderThicknessMm=1.0\r\nDLTBorderGapMm=1.0\r\nDLTBorderRed=255\r\n"
           "DLTBorderGreen=0\r\nDLTBorderBlue=0\r\nFooter0=QMV footer line\r\n";
  return common + Site() +
         "[Print]\r\nRows=1\r\nCols=4\r\nScanInfo=0\r\nPageHeader=0\r\nDLTHeader=1\r\nDLTHeaderHeightInches=1.75\r\n"
         "XGapInchesEvery=0.05\r\nXGapInchesCenter=0.3\r\nDLTBorderThicknessMm=1.0\r\nDLTBorderGapMm=1.0\r\n"
         "Footer0=QMV footer line\r\nFooter1=Second footer ?d end\r\n";
}

// The study of the "pixels" mode, from QMV_PDF_FIXTURE: "columns rows images level
// width roiCentreX roiCentreY roiWidth roiHeight arrowX arrowY". Pixel (x, y) of
// image i is 200 + 24 x + 12 y + 100 i + 90 ((37 x + 53 y) mod 7): ramps across and
// down, and a texture that tells each pixel from its neighbours; a bright 6 x 6
// block in the top left corner; the window is saved with the images; image 0 carries a rectangle ROI
// (with the image's window) and an arrow, image 1 is shown flipped side to side
// and image 2 upside down.
bool WritePixelStudy(const std::string& base, const std::string& fixture) {
  int cols, rows, count, level, width, rx, ry, rw, rh, ax, ay;
  if (sscanf(fixture.c_str(), "%d %d %d %d %d %d %d %d %d %d %d", &cols, &rows, &count, &level, &width, &rx, &ry,
             &rw, &rh, &ax, &ay) != 11)
    return false;
  SiStudy si;
  MakeSiStudy(&si, count, 1, false);
  SET_TEXT(si.scan.softwareRelease, "V7.1");
  memcpy(si.scan.displayValuesMarker, "fpval", 6);
  si.scan.siteNumber = 1;
  std::vector<int16_t> pixels((size_t)cols * rows * count);
  for (int i = 0; i < count; i++) {
    ImageChunk& c = si.images[(size_t)i];
    c.columns = (int16_t)cols;
    c.rows = (int16_t)rows;
    c.windowLevel = (int16_t)level;
    c.windowWidth = (int16_t)width;
    c.flipFlags = (int16_t)(i == 1 ? 1 : i == 2 ? 2 : 0);
    for (int y = 0; y < rows; y++)
      for (int x = 0; x < cols; x++) {
        int v = x < 6 && y < 6 ? 4000 : 200 + 24 * x + 12 * y + 100 * i + 90 * ((37 * x + 53 * y) % 7);
        pixels[(size_t)i * cols * rows + (size_t)y * cols + x] = (int16_t)(v > 4095 ? 4095 : v);
      }
  }
  ImageChunk& marked = si.images[0];
  marked.roiKind = 1;
  marked.roiCentreX = (int16_t)rx, marked.roiCentreY = (int16_t)ry;
  marked.roiWidth = (int16_t)rw, marked.roiHeight = (int16_t)rh;
  marked.roiLevel = (int16_t)level, marked.roiWindow = (int16_t)width;
  marked.arrows[0][0] = (int16_t)ax, marked.arrows[0][1] = (int16_t)ay, marked.arrows[0][2] = -45;
  return WriteStudyPair(base, si, pixels);
}

struct BoxRecord {
  DWORD pid;
  std::vector<HWND> boxes;
};

BOOL CALLBACK ListBoxes(HWND hwnd, LPARAM lp) {
  BoxRecord* r = (BoxRecord*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[64] = "";
  GetClassNameA(hwnd, cls, sizeof(cls));
  if (pid == r->pid && IsWindowVisible(hwnd) && !strcmp(cls, "#32770")) r->boxes.push_back(hwnd);
  return TRUE;
}

std::vector<HWND> Boxes(DWORD pid) {
  BoxRecord r = {pid, {}};
  EnumWindows(ListBoxes, (LPARAM)&r);
  return r.boxes;
}

TEST(PrintPdfDriver, PrintFromTheRunningProgram) {
  const char* study = getenv("QMV_PDF_STUDY");
  const char* mode = getenv("QMV_PDF_COMMAND");
  if (!study || !mode) GTEST_SKIP() << "run by check_print_pdf.py";
  std::string fixture = Env("QMV_PDF_FIXTURE");
  if (!fixture.empty()) {
    std::string base = study;
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".si") == 0) base.resize(base.size() - 3);
    ASSERT_TRUE(WritePixelStudy(base, fixture)) << "the study could not be written";
  }
  TempDir dir;
  QmvProcess qmv(dir.Path(), IniFor(mode));
  ASSERT_TRUE(qmv.Start(std::string("\"") + study + "\""));
  HWND main = qmv.MainWindow();
  ASSERT_NE(main, nullptr);
  Sleep(3000);  // the study loads and paints
  std::string m = mode;
  if (m == "pixels" && Env("QMV_PDF_INTERP", "0") != "1") {
    // The program starts with display interpolation on; the menu command turns it off.
    PostMessageA(main, WM_COMMAND, CmdInterpolation, 0);
    Sleep(1000);
  }
  int command = m == "study" || m == "pixels" ? CmdPrint : CmdPrintAllDisplayed;
  PostMessageA(main, WM_COMMAND, command, 0);
  // The layout questions are answered Yes until the print dialog opens.
  HWND print = nullptr;
  for (int i = 0; i < 400 && !print; i++) {
    for (HWND box : Boxes(qmv.Id())) {
      std::string title = WindowText(box);
      if (title == "Print") print = box;
      else if (title.rfind("Check Print Format", 0) == 0) PostMessageA(box, WM_COMMAND, IDYES, 0);
    }
    Sleep(50);
  }
  ASSERT_NE(print, nullptr) << "no print dialog";
  // The dialog opens on the choice the program asked for (all pages, or the
  // selection); its Print button.
  Sleep(500);
  PostMessageA(print, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 100 && IsWindow(print); i++) Sleep(100);
  EXPECT_FALSE(IsWindow(print));
  // Printing ends with the program idle and no box of its own open.
  Sleep(3000);
  for (HWND box : Boxes(qmv.Id())) ADD_FAILURE() << "box open after printing: " << WindowText(box);
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(qmv.WaitExit(20000), 0);
}

}  // namespace
