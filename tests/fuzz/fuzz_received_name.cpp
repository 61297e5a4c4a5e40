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

static const char kTemp[] = "C:\\QMV_TEMP_@#$%&";

static std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return s;
}

// The name the system looks up for a piece: trailing dots and blanks dropped.
static std::string Effective(const std::string& piece) {
  size_t n = piece.size();
  while (n > 0 && (piece[n - 1] == '.' || piece[n - 1] == ' ')) n--;
  return piece.substr(0, n);
}

static bool IsDevice(const std::string& piece) {
  std::string base = Upper(Effective(piece));
  size_t dot = base.find('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* name : kNames)
    if (base == name) return true;
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '0' &&
      base[3] <= '9')
    return true;
  // COM and LPT with a superscript one, two or three (Windows-1252 bytes).
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
    unsigned char d = (unsigned char)base[3];
    if (d == 0xB9 || d == 0xB2 || d == 0xB3) return true;
  }
  return false;
}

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
  Check(Upper(path.substr(0, prefix.size())) == Upper(prefix), "starts with the temporary folder", name.c_str(), out);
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
    Check(!p.empty(), "no empty piece", name.c_str(), out);
    Check(!Effective(p).empty(), "no piece the system reads as '.' or '..' or nothing", name.c_str(), out);
    Check(Effective(p) == p, "no trailing dot or blank", name.c_str(), out);
    Check(p.find(':') == std::string::npos, "no stream or drive", name.c_str(), out);
    for (unsigned char c : p) Check(c >= 32 && !strchr("<>\"|?*", c), "no reserved character", name.c_str(), out);
    Check(!IsDevice(p), "no device name", name.c_str(), out);
  }
  return 0;
}
