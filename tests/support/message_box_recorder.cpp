/*
 * Diverts the program's message boxes and process ends to the live recorder. The responders are
 * static functions with no object of their own, so they find it through gRecorder. Calls may come
 * from other threads than the test's, so the lists are used under lock_ and handed out as copies.
 */
#include "tests/support/message_box_recorder.h"

static MessageBoxRecorder* gRecorder = nullptr;

MessageBoxRecorder::MessageBoxRecorder() {
  previousBox_ = gMessageBoxResponder;
  previousExit_ = gExitResponder;
  gRecorder = this;
  gMessageBoxResponder = &MessageBoxRecorder::OnBox;
  gExitResponder = &MessageBoxRecorder::OnExit;
}

MessageBoxRecorder::~MessageBoxRecorder() {
  gMessageBoxResponder = previousBox_;
  gExitResponder = previousExit_;
  gRecorder = nullptr;
}

void MessageBoxRecorder::Answer(int button) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_.push_back(button);
}

std::vector<RecordedBox> MessageBoxRecorder::Boxes() {
  std::lock_guard<std::mutex> hold(lock_);
  return boxes_;
}

std::vector<int> MessageBoxRecorder::Exits() {
  std::lock_guard<std::mutex> hold(lock_);
  return exits_;
}

size_t MessageBoxRecorder::BoxCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return boxes_.size();
}

// Also drops answers not yet used, but leaves the action in place.
void MessageBoxRecorder::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  boxes_.clear();
  exits_.clear();
  answers_.clear();
}

void MessageBoxRecorder::SetAction(std::function<void(const RecordedBox&)> action) {
  std::lock_guard<std::mutex> hold(lock_);
  action_ = std::move(action);
}

int MessageBoxRecorder::OnBox(const MessageBoxCall& call) {
  MessageBoxRecorder* r = gRecorder;
  if (!r) return QID_OK;
  RecordedBox box;
  box.owner = call.owner;
  // A std::string must not be built from a null pointer, so a missing caption or text is recorded
  // as empty.
  box.caption = call.caption ? call.caption : "";
  box.text = call.text ? call.text : "";
  box.type = call.type;
  box.x = call.x;
  box.y = call.y;
  box.centre = call.centre;
  box.placed = call.placed;
  std::function<void(const RecordedBox&)> action;
  {
    std::lock_guard<std::mutex> hold(r->lock_);
    r->boxes_.push_back(box);
    // The action is copied under the lock but run without it: it may call Answer or Boxes, which
    // take the same non-recursive mutex and would deadlock.
    action = r->action_;
  }
  if (action) action(box);
  std::lock_guard<std::mutex> hold(r->lock_);
  // The queue is read only after the action has run, so an answer the action adds can serve this
  // very box. Answers go out in the order they were queued.
  if (r->answers_.empty()) return QID_OK;
  int answer = r->answers_.front();
  r->answers_.pop_front();
  return answer;
}

// Records the code and returns; it does not end the process itself.
void MessageBoxRecorder::OnExit(int code) {
  MessageBoxRecorder* r = gRecorder;
  if (!r) return;
  std::lock_guard<std::mutex> hold(r->lock_);
  r->exits_.push_back(code);
}
