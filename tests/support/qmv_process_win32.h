// Runs the real qmv.exe of this build for a test: a copy in the test's own folder
// beside its own "Zrt.ini", started as a process of its own, with its main window
// found and its boxes answered by the test.
#pragma once
#include <windows.h>

#include <string>

class QmvProcess {
 public:
  // Copies qmv.exe into folder (once) and writes folder\Zrt.ini with iniText.
  QmvProcess(const std::string& folder, const std::string& iniText);
  // The program as it already stands in folder, with whatever lies beside it.
  explicit QmvProcess(const std::string& folder);
  ~QmvProcess();  // ends the process if it still runs

  // Starts the program with the argument text; false when it cannot start.
  bool Start(const std::string& arguments = "");
  // The main window (class "QMV") of this process, waiting up to timeoutMs.
  HWND MainWindow(DWORD timeoutMs = 15000);
  // A top-level window of this process whose title is exactly title.
  HWND FindTitled(const std::string& title, DWORD timeoutMs = 15000);
  // Waits for the end of the process; its exit code, or -1000 on a time-out.
  long WaitExit(DWORD timeoutMs = 15000);
  DWORD Id() const { return info_.dwProcessId; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  PROCESS_INFORMATION info_ = {};
};

// The text of a window, at most 1023 characters.
std::string WindowText(HWND hwnd);
