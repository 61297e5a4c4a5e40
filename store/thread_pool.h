// A fixed list of tasks, each a thread routine with its argument and thread
// priority, run on at most a given number of threads at a time. RunThreadPool
// returns when every started task has ended, so arguments may live on the caller's
// stack. One object, owned by its creator.
#pragma once
#include <cstdint>

typedef uint32_t (*ThreadPoolRoutine)(void* argument);

// Thread priorities, with the platform's values.
enum { kThreadPriorityBelowNormal = -1, kThreadPriorityNormal = 0 };

enum TaskState { TaskIdle = 0, TaskRunning = 1, TaskDone = 2 };

struct ThreadPoolSync;

struct ThreadPool {
  int32_t taskCount;
  int32_t threadLimit;
  int32_t waitCount;    // tasks in the wait list
  int32_t timeoutMs;    // -1: wait without end
  int32_t* states;      // TaskState per task
  int32_t* priorities;
  int32_t* threadIds;   // 1-based start order, 0 before the start
  void** arguments;
  ThreadPoolRoutine* routines; // null: never registered, never started
  int32_t* waitList;    // running tasks, sized by the thread limit
  ThreadPoolSync* sync; // threads and the completion signal
  int32_t failed;       // a start or priority failure happened
};

// Counts 0, time-out -1, no arrays.
void InitThreadPool(ThreadPool* pool);
// tasks zeroed task entries; the thread limit is threads, or when threads is below 1
// the processor count plus threads (0 all, -k all but k), at least 1 and at most the
// task count. True when both the task count and the limit are at least 1.
bool AllocThreadPool(ThreadPool* pool, int32_t tasks, int32_t threads);
bool SetThreadPoolTimeout(ThreadPool* pool, int32_t milliseconds);
// False for an index outside 0 .. task count - 1 or a null routine.
bool SetThreadPoolTask(ThreadPool* pool, int32_t index, ThreadPoolRoutine routine, void* argument,
                       int32_t priority);
// Runs every registered task. True when every task ran to its end; false when a
// task was never registered, a thread could not be started or its priority set.
// Even then it returns only after every started task has ended.
bool RunThreadPool(ThreadPool* pool);
// Frees everything AllocThreadPool made; the pool is then as after InitThreadPool.
void FreeThreadPool(ThreadPool* pool);

// Internal steps of RunThreadPool, exposed for tests: rebuild the wait list and
// start idle tasks up to the limit (false on a start failure); mark ended tasks done.
bool StartThreadPoolTasks(ThreadPool* pool);
bool ReapThreadPoolTasks(ThreadPool* pool);

// The processors the program may use (all processor groups).
int32_t ThreadPoolProcessorCount();
// Sets the calling thread's priority; false when the platform refuses.
bool SetCurrentThreadPriority(int32_t priority);
