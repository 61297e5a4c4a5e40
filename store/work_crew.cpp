#include "store/work_crew.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Never destroyed: the crew's threads wait on it until the process ends.
struct Crew {
  std::mutex lock;
  std::condition_variable wake;  // a task with parts left
  std::condition_variable ended; // the last part of the task returned
  CrewTask task = nullptr;
  void* context = nullptr;
  int32_t parts = 0;
  int32_t nextPart = 0;
  int32_t finished = 0;
  int32_t helpers = 0;
  bool started = false;
  bool busy = false;
};

Crew* TheCrew() {
  static Crew* crew = new (std::nothrow) Crew;
  return crew;
}

// Takes and runs parts of the current task while any are left; lock held on entry
// and on return.
void RunParts(Crew* crew, std::unique_lock<std::mutex>& hold) {
  while (crew->task && crew->nextPart < crew->parts) {
    int32_t part = crew->nextPart++;
    CrewTask task = crew->task;
    void* context = crew->context;
    int32_t parts = crew->parts;
    hold.unlock();
    task(context, part, parts);
    hold.lock();
    if (++crew->finished == crew->parts) crew->ended.notify_all();
  }
}

void HelperMain(Crew* crew) {
  std::unique_lock<std::mutex> hold(crew->lock);
  for (;;) {
    crew->wake.wait(hold, [crew] { return crew->task && crew->nextPart < crew->parts; });
    RunParts(crew, hold);
  }
}

// Starts the helpers once; fewer when the system refuses threads.
void StartHelpers(Crew* crew) {
  if (crew->started) return;
  crew->started = true;
  for (int32_t i = 1; i < CrewThreads(); i++) {
    try {
      std::thread(HelperMain, crew).detach();
      crew->helpers++;
    } catch (const std::system_error&) {
      break;
    }
  }
}

void RunInOrder(CrewTask task, void* context, int32_t parts) {
  for (int32_t k = 0; k < parts; k++) task(context, k, parts);
}

}  // namespace

int32_t CrewThreads() {
  unsigned n = std::thread::hardware_concurrency();
  if (n > (unsigned)kCrewLimit) n = (unsigned)kCrewLimit;
  return n < 1 ? 1 : (int32_t)n;
}

void RunCrewTask(CrewTask task, void* context, int32_t parts) {
  if (!task || parts < 1) return;
  Crew* crew = parts > 1 ? TheCrew() : nullptr;
  if (!crew) {
    RunInOrder(task, context, parts);
    return;
  }
  std::unique_lock<std::mutex> hold(crew->lock);
  StartHelpers(crew);
  if (crew->busy || crew->helpers == 0) {
    hold.unlock();
    RunInOrder(task, context, parts);
    return;
  }
  crew->busy = true;
  crew->task = task;
  crew->context = context;
  crew->parts = parts;
  crew->nextPart = 1;
  crew->finished = 0;
  crew->wake.notify_all();
  hold.unlock();
  task(context, 0, parts);
  hold.lock();
  if (++crew->finished < parts) {
    RunParts(crew, hold);
    crew->ended.wait(hold, [crew] { return crew->finished == crew->parts; });
  }
  crew->task = nullptr;
  crew->context = nullptr;
  crew->parts = 0;
  crew->nextPart = 0;
  crew->busy = false;
}
