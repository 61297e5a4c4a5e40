// Answers the program's message boxes in tests: installs both responders of
// store/errors.h, records every box and every process end, and answers boxes from a
// scripted queue (OK when it is empty). Restores the previous responders on
// destruction. One recorder at a time.
#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "store/errors.h"

struct RecordedBox {
  WindowHandle owner;
  std::string caption;
  std::string text;
  unsigned type;
  int x, y, centre;
  bool placed;
};

class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  // The answer of the next box not yet shown.
  void Answer(int button);
  std::vector<RecordedBox> Boxes();
  std::vector<int> Exits();
  size_t BoxCount();
  void Clear();
  // Runs on the box's own thread for every box, after it is recorded and before it is
  // answered: the time a real box's loop would be running (null for none).
  void SetAction(std::function<void(const RecordedBox&)> action);

 private:
  static int OnBox(const MessageBoxCall& call);
  static void OnExit(int code);

  std::mutex lock_;
  std::deque<int> answers_;
  std::function<void(const RecordedBox&)> action_;
  std::vector<RecordedBox> boxes_;
  std::vector<int> exits_;
  MessageBoxResponder previousBox_;
  ExitResponder previousExit_;
};
