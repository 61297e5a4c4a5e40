// Cancels the modal dialogs a command opens while the holder lives: a thread that
// looks every 50 ms for an enabled dialog window (class "#32770") of this process
// and sends it IDCANCEL. Counts the dialogs it closed.
#pragma once
#include <windows.h>

#include <atomic>
#include <thread>

class DialogCloser {
 public:
  DialogCloser();
  ~DialogCloser();
  DialogCloser(const DialogCloser&) = delete;
  DialogCloser& operator=(const DialogCloser&) = delete;
  int Closed() const { return closed_; }

 private:
  void Run();
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::thread thread_;
};
