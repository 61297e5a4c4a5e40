/*
 * Runs a fixed list of tasks, each on a thread of its own, with a limit on how many run at once.
 * The caller initializes and allocates the pool, registers the tasks, runs it and frees it.
 * RunThreadPool repeats three steps: start idle tasks into free places, wait until one has ended,
 * join the ended ones. The task states and the wait list belong to the calling thread; task
 * threads report back through the finished flags and the failed mark, which they set under the
 * lock.
 */
#include "store/thread_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

// Completion is signalled by each thread as its routine returns: the pool never
// polls exit codes, and a routine whose result equals any particular value cannot be
// mistaken for one still running.
struct ThreadPoolSync {
  std::mutex lock;
  std::condition_variable ended;
  std::thread* threads; // per task
  char* finished;       // per task, set under lock when the routine returned
};

// Only for a pool that owns nothing: arrays still attached would be lost, not freed.
void InitThreadPool(ThreadPool* pool) {
  memset(pool, 0, sizeof(*pool));
  pool->timeoutMs = -1;
}

// Expects a pool fresh from InitThreadPool or FreeThreadPool. The task arrays are attached only
// when all of them were made, so the pool never holds a partial set. After a false result
// FreeThreadPool may still be called and releases whatever was attached.
bool AllocThreadPool(ThreadPool* pool, int32_t tasks, int32_t threads) {
  if (tasks > 0) {
    int32_t* states = (int32_t*)calloc((size_t)tasks, sizeof(int32_t));
    int32_t* priorities = (int32_t*)calloc((size_t)tasks, sizeof(int32_t));
    int32_t* ids = (int32_t*)calloc((size_t)tasks, sizeof(int32_t));
    void** arguments = (void**)calloc((size_t)tasks, sizeof(void*));
    ThreadPoolRoutine* routines = (ThreadPoolRoutine*)calloc((size_t)tasks, sizeof(ThreadPoolRoutine));
    ThreadPoolSync* sync = new (std::nothrow) ThreadPoolSync;
    std::thread* handles = sync ? new (std::nothrow) std::thread[(size_t)tasks] : nullptr;
    char* finished = (char*)calloc((size_t)tasks, 1);
    if (states && priorities && ids && arguments && routines && sync && handles && finished) {
      sync->threads = handles;
      sync->finished = finished;
      pool->states = states;
      pool->priorities = priorities;
      pool->threadIds = ids;
      pool->arguments = arguments;
      pool->routines = routines;
      pool->sync = sync;
      pool->taskCount = tasks;
    } else {
      free(states);
      free(priorities);
      free(ids);
      free(arguments);
      free(routines);
      delete[] handles;
      delete sync;
      free(finished);
    }
  }
  int32_t t = threads;
  // With 8 processors, threads -2 gives 6, and -8 gives 0, which the next line raises to 1. With 3
  // tasks a limit of 6 then falls to 3.
  if (t < 1) t += ThreadPoolProcessorCount();
  if (t < 1) t = 1;
  if (tasks > 0 && t >= tasks) t = tasks;
  pool->waitList = (int32_t*)calloc((size_t)t, sizeof(int32_t));
  if (pool->waitList) pool->threadLimit = t;
  return pool->taskCount >= 1 && pool->threadLimit >= 1;
}

bool SetThreadPoolTimeout(ThreadPool* pool, int32_t milliseconds) {
  pool->timeoutMs = milliseconds;
  return true;
}

bool SetThreadPoolTask(ThreadPool* pool, int32_t index, ThreadPoolRoutine routine, void* argument,
                       int32_t priority) {
  if (index < 0 || index >= pool->taskCount || !routine) return false;
  pool->routines[index] = routine;
  pool->arguments[index] = argument;
  pool->priorities[index] = priority;
  return true;
}

struct TaskStart {
  ThreadPool* pool;
  int32_t index;
};

// Body of each task thread. The routine's result is dropped, and an exception that left the
// routine would end the whole program. A refused priority does not stop the task; it only makes
// RunThreadPool return false.
static void RunTask(ThreadPool* pool, int32_t index) {
  if (!SetCurrentThreadPriority(pool->priorities[index])) {
    std::lock_guard<std::mutex> hold(pool->sync->lock);
    pool->failed = 1;
  }
  pool->routines[index](pool->arguments[index]);
  // The flag is set under the lock so that a waiter cannot check it, miss the change and then
  // sleep through the signal.
  std::lock_guard<std::mutex> hold(pool->sync->lock);
  pool->sync->finished[index] = 1;
  pool->sync->ended.notify_all();
}

bool StartThreadPoolTasks(ThreadPool* pool) {
  // Running tasks are listed first and keep their places, so idle ones get only what is left: with
  // a limit of 3 and 2 still running, one more starts. Tasks already done drop out of the list.
  pool->waitCount = 0;
  for (int32_t i = 0; i < pool->taskCount && pool->waitCount < pool->threadLimit; i++)
    if (pool->states[i] == TaskRunning) pool->waitList[pool->waitCount++] = i;
  // Shared by all pools, so ids go on counting from one pool to the next; being atomic, it gives
  // distinct ids to pools run from different threads.
  static std::atomic<int32_t> nextId(0);
  for (int32_t i = 0; i < pool->taskCount && pool->waitCount < pool->threadLimit; i++) {
    // A task without a routine stays idle, which the final check of RunThreadPool turns into a
    // failure.
    if (pool->states[i] != TaskIdle || !pool->routines[i]) continue;
    try {
      pool->sync->threads[i] = std::thread(RunTask, pool, i);
    } catch (const std::system_error&) {
      pool->failed = 1;
      return false;
    }
    pool->threadIds[i] = ++nextId;
    pool->states[i] = TaskRunning;
    pool->waitList[pool->waitCount++] = i;
  }
  return true;
}

bool ReapThreadPoolTasks(ThreadPool* pool) {
  for (int32_t k = 0; k < pool->waitCount; k++) {
    int32_t i = pool->waitList[k];
    bool finished;
    {
      std::lock_guard<std::mutex> hold(pool->sync->lock);
      finished = pool->sync->finished[i] != 0;
    }
    if (finished && pool->states[i] == TaskRunning) {
      // Joined outside the lock, so other tasks can report their end meanwhile. The wait is short,
      // as the routine has already returned.
      if (pool->sync->threads[i].joinable()) pool->sync->threads[i].join();
      pool->states[i] = TaskDone;
    }
  }
  return true;
}

// The caller must hold the lock.
static bool AnyFinished(ThreadPool* pool) {
  for (int32_t k = 0; k < pool->waitCount; k++)
    if (pool->sync->finished[pool->waitList[k]]) return true;
  return false;
}

// Waits until a task of the wait list has ended or the time-out has passed.
static void WaitForAnyTask(ThreadPool* pool) {
  std::unique_lock<std::mutex> hold(pool->sync->lock);
  // A time-out that passes is no failure: nothing is reaped, and RunThreadPool goes round and
  // waits again.
  if (pool->timeoutMs < 0)
    pool->sync->ended.wait(hold, [pool] { return AnyFinished(pool); });
  else
    pool->sync->ended.wait_for(hold, std::chrono::milliseconds(pool->timeoutMs), [pool] { return AnyFinished(pool); });
}

bool RunThreadPool(ThreadPool* pool) {
  if (!pool->sync || pool->threadLimit < 1) return false;
  bool startFailed = false;
  for (;;) {
    if (!startFailed && !StartThreadPoolTasks(pool)) {
      // Nothing more is started, but the tasks already running are seen to their
      // end: their arguments belong to the caller.
      startFailed = true;
      pool->waitCount = 0;
      for (int32_t i = 0; i < pool->taskCount && pool->waitCount < pool->threadLimit; i++)
        if (pool->states[i] == TaskRunning) pool->waitList[pool->waitCount++] = i;
    }
    // An empty list means that nothing is running and nothing more can be started.
    if (pool->waitCount == 0) break;
    WaitForAnyTask(pool);
    ReapThreadPoolTasks(pool);
    // The list is no longer rebuilt after a failed start, so ended tasks are taken out here. Left
    // in, their finished flags would end each wait at once and the count would never reach 0.
    if (startFailed) {
      int32_t left = 0;
      for (int32_t k = 0; k < pool->waitCount; k++)
        if (pool->states[pool->waitList[k]] == TaskRunning) pool->waitList[left++] = pool->waitList[k];
      pool->waitCount = left;
    }
  }
  if (startFailed || pool->failed) return false;
  for (int32_t i = 0; i < pool->taskCount; i++)
    if (pool->states[i] != TaskDone) return false;
  return true;
}

// Threads are joined first, since they still use the arrays and destroying a joinable std::thread
// ends the program. A pool that was never allocated, or is already freed, passes through without
// effect.
void FreeThreadPool(ThreadPool* pool) {
  if (pool->sync) {
    for (int32_t i = 0; i < pool->taskCount; i++)
      if (pool->sync->threads[i].joinable()) pool->sync->threads[i].join();
    delete[] pool->sync->threads;
    free(pool->sync->finished);
    delete pool->sync;
  }
  free(pool->states);
  free(pool->priorities);
  free(pool->threadIds);
  free(pool->arguments);
  free(pool->routines);
  free(pool->waitList);
  InitThreadPool(pool);
}
