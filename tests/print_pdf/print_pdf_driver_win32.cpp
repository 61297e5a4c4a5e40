// Prints from the running program: starts qmv.exe on the study named by
// QMV_PDF_STUDY with print settings of its own, sends it the print command of
// QMV_PDF_COMMAND ("study": Print Study in the standard layout; "displayed": Print
// All Displayed Images in the DLT layout), presses the print dialog's Print button
// and waits for the program to be idle again. check_print_pdf.py runs it and reads
// the PDF that comes out of the spooler. Without QMV_PDF_STUDY it has nothing to do.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/command_ids.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/temp_dir.h"

namespace {

const char kSite[] =
    "[SiteInfo1]\r\nHeader1=QMV Print Test\r\nName=North Clinic\r\nName2=Imaging Department\r\n"
    "Street=1 Main Street\r\nCity=Springfield\r\nPhone=555-0100\r\nFax=555-0101\r\n";

std::string IniFor(const std::string& mode) {
  std::string common = "[Display]\r\nxStart=0\r\nyStart=0\r\nxScreen=1024\r\nyScreen=768\r\nPatientNameFlag=1\r\n"
                       "[Startup]\r\nKeyTips=0\r\n[Initializations]\r\nScreenFormat=4UP\r\n";
  if (mode == "study")
    return common + kSite +
           "[Print]\r\nRows=2\r\nCols=3\r\nScanInfo=1\r\nPageHeader=1\r\nDLTHeader=0\r\n"
           "RegularHeaderHeightInches=1.75\r\n";
  return common + kSite +
         "[Print]\r\nRows=1\r\nCols=4\r\nScanInfo=0\r\nPageHeader=0\r\nDLTHeader=1\r\nDLTHeaderHeightInches=1.75\r\n"
         "XGapInchesEvery=0.05\r\nXGapInchesCenter=0.3\r\nDLTBorderThicknessMm=1.0\r\nDLTBorderGapMm=1.0\r\n"
         "Footer0=QMV footer line\r\nFooter1=Second footer ?d end\r\n";
}

struct BoxRecord {
  DWORD pid;
  std::vector<std::string> titles;
};

BOOL CALLBACK ListBoxes(HWND hwnd, LPARAM lp) {
  BoxRecord* r = (BoxRecord*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[64] = "";
  GetClassNameA(hwnd, cls, sizeof(cls));
  if (pid == r->pid && IsWindowVisible(hwnd) && !strcmp(cls, "#32770")) r->titles.push_back(WindowText(hwnd));
  return TRUE;
}

TEST(PrintPdfDriver, PrintFromTheRunningProgram) {
  const char* study = getenv("QMV_PDF_STUDY");
  const char* mode = getenv("QMV_PDF_COMMAND");
  if (!study || !mode) GTEST_SKIP() << "run by check_print_pdf.py";
  TempDir dir;
  QmvProcess qmv(dir.Path(), IniFor(mode));
  ASSERT_TRUE(qmv.Start(std::string("\"") + study + "\""));
  HWND main = qmv.MainWindow();
  ASSERT_NE(main, nullptr);
  Sleep(3000);  // the study loads and paints
  int command = std::string(mode) == "study" ? CmdPrint : CmdPrintAllDisplayed;
  PostMessageA(main, WM_COMMAND, command, 0);
  HWND print = qmv.FindTitled("Print", 20000);
  ASSERT_NE(print, nullptr) << "no print dialog";
  // The dialog opens on the choice the program asked for (all pages, or the
  // selection); its Print button.
  Sleep(500);
  PostMessageA(print, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 100 && IsWindow(print); i++) Sleep(100);
  EXPECT_FALSE(IsWindow(print));
  // Printing ends with the program idle and no box of its own open.
  Sleep(3000);
  BoxRecord boxes = {qmv.Id(), {}};
  EnumWindows(ListBoxes, (LPARAM)&boxes);
  for (const std::string& t : boxes.titles) ADD_FAILURE() << "box open after printing: " << t;
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(qmv.WaitExit(20000), 0);
}

}  // namespace
