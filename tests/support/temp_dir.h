// A fresh temporary folder per test, removed with everything in it at the end.
#pragma once
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, in the platform's own form (backslashes on Windows).
  const std::string& Path() const { return path_; }
  // The full path of a file inside the folder.
  std::string File(const std::string& name) const;
  // Writes the text to the named file (bytes as given); its full path.
  std::string WriteText(const std::string& name, const std::string& text) const;
  // The whole file; empty when it cannot be read.
  std::string ReadText(const std::string& name) const;

 private:
  std::string path_;
};
