/*
 * Makes a uniquely named folder for each TempDir and deletes it with the object. The name joins a
 * per-object salt with a counter shared by the whole process. If no folder can be made, path_
 * stays empty.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = fs::current_path();
  std::random_device random;
  unsigned salt = random() ^ (unsigned)std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 1000; attempt++) {
    std::ostringstream name;
    name << "qmv-test-" << std::hex << salt << "-" << counter++;
    fs::path candidate = base / name.str();
    // False also when the folder already exists, so a taken name moves on to the next counter
    // value.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  // Nothing was created, so nothing is removed.
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return (fs::path(path_) / name).string(); }

std::string TempDir::WriteText(const std::string& name, const std::string& text) const {
  std::string path = File(name);
  // Binary mode keeps "\n" from becoming "\r\n" on Windows; the stream closes on return, before
  // the caller uses the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return path;
}

std::string TempDir::ReadText(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
