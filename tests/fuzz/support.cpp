#include "tests/fuzz/support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "store/errors.h"
#include "store/ini.h"

const std::string& FuzzScratchFolder() {
  static std::string folder;
  if (folder.empty()) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qmv-fuzz-XXXXXX";
    char buffer[4096];
    snprintf(buffer, sizeof(buffer), "%s", pattern.c_str());
    if (!mkdtemp(buffer)) abort();
    folder = buffer;
  }
  return folder;
}

std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  std::string path = FuzzScratchFolder() + "/" + name;
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) abort();
  if (size && fwrite(data, 1, size, file) != size) abort();
  fclose(file);
  return path;
}

static int AnswerAtOnce(const MessageBoxCall&) { return 1; }

void FuzzQuietProgram() {
  static bool done = false;
  if (done) return;
  done = true;
  gMessageBoxResponder = AnswerAtOnce;
  std::string ini = FuzzScratchFolder() + "/Zrt.ini";
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
}
