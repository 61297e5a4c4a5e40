// The hand-over to the external CSF analysis program through the command
// interpreter: a stand-in (this program started with "--csf-stand-in") records the
// command line it receives, which must be exactly what was built.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "measure/csf_analysis.h"
#include "tests/support/temp_dir.h"

namespace {

// The stand-in: runs before the tests when asked to, writes its command line after
// the marker to the file named by QMV_CSF_STANDIN_OUT and ends.
struct StandIn {
  StandIn() {
    const char* line = GetCommandLineA();
    const char* mark = strstr(line, "--csf-stand-in");
    if (!mark) return;
    char out[MAX_PATH] = "";
    GetEnvironmentVariableA("QMV_CSF_STANDIN_OUT", out, sizeof(out));
    if (FILE* f = fopen(out, "wb")) {
      fputs(mark + strlen("--csf-stand-in"), f);
      fclose(f);
    }
    ExitProcess(0);
  }
} gStandIn;

std::string ReadAll(const std::string& path) {
  std::string text;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buffer[1024];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    fclose(f);
  }
  return text;
}

TEST(CsfProgram, TheStandInReceivesTheBuiltArguments) {
  TempDir dir;
  std::string out = dir.File("args.txt");
  SetEnvironmentVariableA("QMV_CSF_STANDIN_OUT", out.c_str());
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof(self));
  std::string program = std::string(self) + " --csf-stand-in";
  // IDs with dots, dashes and underscores pass; the arguments arrive unchanged.
  for (const char* id : {"PID-7", "A_B.C"}) {
    DeleteFileA(out.c_str());
    char line[2000];
    ASSERT_EQ(1, BuildCsfCommandLine(program.c_str(), "C:\\pix\\cine", "C:\\Roi", id, 41, 3, line, sizeof(line)));
    ASSERT_EQ(1, CsfStartProgramHidden(line));
    std::string got;
    for (int i = 0; i < 200 && got.empty(); i++) {
      Sleep(50);
      got = ReadAll(out);
    }
    std::string want = std::string(" \"C:\\pix\\cine.si\" C:\\Roi\\") + id + " " + id + ".41.3";
    EXPECT_EQ(want, got) << id;
  }
  // A program that does not exist: the interpreter starts, the program does not;
  // a missing interpreter would be reported by the start itself.
  EXPECT_EQ(0, CsfStartProgramHidden(""));
}

} // namespace
