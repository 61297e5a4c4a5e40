// The file names a console sends: every name the receipt accepts must resolve, under
// the rules Windows applies to paths, to a plain file strictly inside the temporary
// folder. The checker below applies those rules on its own, without the code under
// test: both separators, ".." and "." pieces, streams (":"), device names with any
// extension (superscript digits included), and the trailing dots and blanks the
// system drops.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/received_study.h"
#include "store/temp_folder.h"
#include "tests/fuzz/support.h"
#include "tests/support/windows_path_rules.h"

static const char kTemp[] = "C:\\QMV_TEMP_@#$%&";

static void Check(bool ok, const char* what, const char* name, const char* path) {
  if (ok) return;
  fprintf(stderr, "accepted name breaks the rule '%s':\n  name %s\n  path %s\n", what, name, path);
  abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    FuzzQuietProgram();
    SetTempStudyFolder(kTemp);
    ready = true;
  }
  std::string name((const char*)data, size);
  name = name.substr(0, strnlen(name.c_str(), name.size()));
  char out[kConstructedPathSize];
  if (!BuildReceivedPath(name.c_str(), out, sizeof(out))) {
    Check(out[0] == 0, "a refused name leaves no path", name.c_str(), out);
    return 0;
  }
  std::string path(out);
  Check(path.size() < 260, "fits MAX_PATH", name.c_str(), out);
  std::string prefix = std::string(gTempStudyFolder);
  while (!prefix.empty() && (prefix.back() == '\\' || prefix.back() == '/')) prefix.pop_back();
  Check(UpperAscii(path.substr(0, prefix.size())) == UpperAscii(prefix), "starts with the temporary folder", name.c_str(), out);
  std::string rest = path.substr(prefix.size());
  Check(!rest.empty() && (rest[0] == '\\' || rest[0] == '/'), "a separator after the folder", name.c_str(), out);
  // The pieces below the folder, split at either separator.
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t i = 1; i <= rest.size(); i++) {
    if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += rest[i];
    }
  }
  Check(!pieces.empty(), "names something below the folder", name.c_str(), out);
  for (const std::string& p : pieces) {
    const char* broken = BrokenPieceRule(p);
    Check(!broken[0], broken, name.c_str(), out);
  }
  return 0;
}
