// The window rectangle, program folder and command-line study path rules of the start.
#include <gtest/gtest.h>

#include <string>

#include "display/display_settings.h"
#include "shell/start_rules.h"
#include "store/processor_info.h"

// Runs tables of literal inputs through the start rules and compares each result, so no window or
// study file is needed. In the rectangle table a start position of -1, -1 leaves the place to the
// rule: a 2560 wide screen gives x 1280 and width 1280, while 2559 gives x 0 and the full width.
// Height works alike, with 2048 as its step. A given position such as 100, 50 is kept. The
// processor and screen format rules are checked by single calls.
TEST(StartRules, WindowRectangle) {
  struct {
    int32_t xStart, yStart, xScreen, yScreen;
    int32_t x, y, width, height;
  } cases[] = {
      {-1, -1, 2560, 1024, 1280, 0, 1280, 1024},
      {-1, -1, 2559, 1024, 0, 0, 2559, 1024},
      {-1, -1, 1280, 2048, 0, 1024, 1280, 1024},
      {-1, -1, 1280, 2047, 0, 0, 1280, 2047},
      {100, 50, 2560, 2048, 100, 50, 1280, 1024},
      {-1, -1, 1920, 1080, 0, 0, 1920, 1080},
      {0, 0, 1280, 1024, 0, 0, 1280, 1024},
  };
  for (auto& c : cases) {
    MainWindowRect r = ComputeMainWindowRect(c.xStart, c.yStart, c.xScreen, c.yScreen);
    EXPECT_EQ(r.x, c.x) << c.xScreen << "x" << c.yScreen;
    EXPECT_EQ(r.y, c.y) << c.xScreen << "x" << c.yScreen;
    EXPECT_EQ(r.width, c.width) << c.xScreen;
    EXPECT_EQ(r.height, c.height) << c.yScreen;
  }
}

// The folder keeps its closing backslash. A quoted program name may hold blanks; an unquoted one
// ends at the first blank, so a study path after it does not count. Without a backslash the result
// is empty.
TEST(StartRules, ProgramFolder) {
  struct {
    const char* line;
    const char* folder;
  } cases[] = {
      {"\"C:\\Program Files\\QMV\\qmv.exe\"", "C:\\Program Files\\QMV\\"},
      {"\"C:\\Program Files\\QMV\\qmv.exe\" \"C:\\DATA\\7.1.si\"", "C:\\Program Files\\QMV\\"},
      {"C:\\QMV\\qmv.exe C:\\DATA\\7.1.si", "C:\\QMV\\"},
      {"qmv.exe", ""},
      {"", ""},
  };
  for (auto& c : cases) {
    char out[260];
    GetExeFolder(c.line, out, sizeof(out));
    EXPECT_STREQ(out, c.folder) << c.line;
  }
}

// The ending counts at the end of the path, not inside a folder name such as DATA.SI. A found path
// comes back in capitals without quotes or ending.
TEST(StartRules, CommandLineStudyPath) {
  struct {
    const char* args;
    bool found;
    const char* path;
  } cases[] = {
      {"C:\\DATA\\ACC12\\7.1.si", true, "C:\\DATA\\ACC12\\7.1"},
      {"\"C:\\DATA\\ACC12\\7.1.si\"", true, "C:\\DATA\\ACC12\\7.1"},
      {"c:\\data\\acc12\\7.1.SI", true, "C:\\DATA\\ACC12\\7.1"},
      {"C:\\DATA.SI\\ACC12\\7.1.si", true, "C:\\DATA.SI\\ACC12\\7.1"},
      {"\"C:\\MY STUDIES.SI\\7.1.si\"", true, "C:\\MY STUDIES.SI\\7.1"},
      {"C:\\DATA\\ACC12\\7.1", false, ""},
      {"C:\\DATA.SI\\ACC12\\7.1", false, ""},
      {"C:\\DATA\\7.1.sik", false, ""},
      {".si", false, ""},
      {"", false, ""},
  };
  for (auto& c : cases) {
    char out[260];
    EXPECT_EQ(GetCommandLineStudyPath(c.args, out, sizeof(out)), c.found) << c.args;
    EXPECT_STREQ(out, c.path) << c.args;
  }
  // With 303 characters the path exceeds the 260 byte buffer and is refused, not shortened.
  std::string longPath = std::string(300, 'A') + ".si";
  char out[260];
  EXPECT_FALSE(GetCommandLineStudyPath(longPath.c_str(), out, sizeof(out)));
}

TEST(StartRules, SimdLevel) {
  EXPECT_EQ(SimdLevelFromCpuid("GenuineIntel", 1u << 25 | 1u << 23), 2);
  EXPECT_EQ(SimdLevelFromCpuid("GenuineIntel", 1u << 23), 1);
  EXPECT_EQ(SimdLevelFromCpuid("GenuineIntel", 0), 0);
  EXPECT_EQ(SimdLevelFromCpuid("AuthenticAMD", 1u << 25), 0);
  // The result depends on the machine running the test, so its range is checked.
  int level = GetIntelSimdLevel();
  EXPECT_TRUE(level >= 0 && level <= 2);
}

TEST(StartRules, ScreenFormatNames) {
  const char* names[] = {"1UP", "2UP", "4UP", "6UP", "12UP", "20UP"};
  for (int i = 0; i < 6; i++) EXPECT_EQ(ScreenFormatFromName(names[i]), i);
  EXPECT_EQ(ScreenFormatFromName("6up"), 3);
  // The trailing blank makes the name unknown, and unknown names give 3, the index of 6UP.
  EXPECT_EQ(ScreenFormatFromName("1UP "), 3);
  EXPECT_EQ(ScreenFormatFromName(""), 3);
}
