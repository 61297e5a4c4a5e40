// The DICOM store program's settings and command line: the destination's keys, the
// defaults, the quoted program path and the 254-character limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/dicom_store.h"
#include "store/ini.h"
#include "tests/support/temp_dir.h"

namespace {

// Settings for a numbered destination are read from the ini file that gProgramIniPath names, then
// joined into one command line in the caller's buffer. The first test takes the whole path from
// key names to finished line; the second fills the settings directly to reach the length limit
// exactly.
TEST(DicomStore, DestinationKeysAndDefaults) {
  char key[40];
  DicomDestinationKey("CStoreServerIP0", 3, key, sizeof(key));
  EXPECT_STREQ("CStoreServerIP3", key);
  DicomDestinationKey("FitAETitle0", 9, key, sizeof(key));
  EXPECT_STREQ("FitAETitle9", key);

  TempDir dir;
  // Only destination 3 has an address and a port here; the program path has no number and serves
  // every destination.
  std::string ini = dir.WriteText("Zrt.ini", "[DicomValues]\nFitPathName=C:\\Store Programs\\store.exe\n"
                                             "CStoreServerIP3=10.1.2.3\nCStoreServerPort3=4242\n");
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
  DicomStoreSettings s;
  ReadDicomStoreSettings(3, &s);
  char line[kDicomCommandLineSize];
  ASSERT_TRUE(BuildDicomStoreCommandLine(s, line, sizeof(line)));
  EXPECT_STREQ("\"C:\\Store Programs\\store.exe\" c:\\DicomTemp.1 10.1.2.3 4242 Remote LocalTitle 0", line);
  // The same struct is read again, so the defaults must replace the address and port left from
  // destination 3.
  ReadDicomStoreSettings(0, &s);
  ASSERT_TRUE(BuildDicomStoreCommandLine(s, line, sizeof(line)));
  EXPECT_STREQ("\"C:\\Store Programs\\store.exe\" c:\\DicomTemp.1 NotSpecified 104 Remote LocalTitle 0", line);
  // The path is global; clearing it keeps later tests off this ini file.
  gProgramIniPath[0] = 0;
}

TEST(DicomStore, LongLinesAreRefused) {
  DicomStoreSettings s;
  memset(&s, 0, sizeof(s));
  // The quotes around the program make these 200 characters 202 in the line.
  snprintf(s.program, sizeof(s.program), "%s", std::string(200, 'p').c_str());
  snprintf(s.tempPath, sizeof(s.tempPath), "%s", "t");
  snprintf(s.address, sizeof(s.address), "a");
  snprintf(s.port, sizeof(s.port), "1");
  snprintf(s.calledTitle, sizeof(s.calledTitle), "%s", std::string(30, 'c').c_str());
  snprintf(s.callingTitle, sizeof(s.callingTitle), "d");
  snprintf(s.scoutFlag, sizeof(s.scoutFlag), "0");
  char line[kDicomCommandLineSize];
  // 202 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 30 + 1 + 1 + 1 + 1 = 243 characters: fits.
  ASSERT_TRUE(BuildDicomStoreCommandLine(s, line, sizeof(line)));
  EXPECT_EQ(243u, strlen(line));
  // 11 characters more than before: 243 + 11 = 254, the longest line accepted.
  snprintf(s.calledTitle, sizeof(s.calledTitle), "%s", std::string(41, 'c').c_str());
  ASSERT_TRUE(BuildDicomStoreCommandLine(s, line, sizeof(line)));
  EXPECT_EQ(254u, strlen(line));
  snprintf(s.calledTitle, sizeof(s.calledTitle), "%s", std::string(42, 'c').c_str());
  EXPECT_FALSE(BuildDicomStoreCommandLine(s, line, sizeof(line)));
  // At 255 characters the build fails and leaves an empty string, so no shortened command remains
  // in the buffer.
  EXPECT_STREQ("", line);
}

}  // namespace
