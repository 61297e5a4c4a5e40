// The worker-thread pool: limits, every registered task run exactly once, and the
// refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "store/thread_pool.h"

namespace {

// Shared by every CountingTask on any worker thread. The peak outlives a test, so a test that
// checks it must reset it first.
std::atomic<int> gRunning(0), gMostRunning(0);

// The atomic member makes a Job neither copyable nor movable, so the tests size their vectors
// once. Tasks receive raw pointers to the elements, so the vector must stay alive until the run is
// over.
struct Job {
  std::atomic<int> runs{0};
  int sleepMs = 0;
  uint32_t result = 0;
};

uint32_t CountingTask(void* argument) {
  Job* job = (Job*)argument;
  int now = ++gRunning;
  int most = gMostRunning.load();
  // A failed exchange reloads most with the stored peak, so the loop ends once another thread has
  // recorded at least as much. With now 3 and most 2, if another thread stores 3 first, most
  // becomes 3 and the loop stops.
  while (now > most && !gMostRunning.compare_exchange_weak(most, now)) {
  }
  if (job->sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(job->sleepMs));
  job->runs++;
  // Leaving the count is the last shared step, so a gRunning of zero means every task that started
  // has also counted its run.
  --gRunning;
  return job->result;
}

}  // namespace

TEST(ThreadPool, ThreadLimitFollowsTasksAndProcessors) {
  int32_t cpus = ThreadPoolProcessorCount();
  ASSERT_GE(cpus, 1);
  struct {
    int32_t tasks, threads;
    bool ok;
    int32_t limit;
  } cases[] = {
      {10, 3, true, 3},
      {2, 8, true, 2},                              // never more threads than tasks
      {1000, 0, true, cpus < 1000 ? cpus : 1000},  // 0: every processor
      {1000, -cpus, true, 1},                       // all reserved: still one
      {1000, -cpus - 5, true, 1},
      {0, 4, false, 4},                             // no task: the limit is still set
      {-3, 0, false, cpus},
  };
  // Each case gets a fresh pool, so a limit left by the previous case cannot satisfy the next.
  // Refused cases are freed as well.
  for (auto& c : cases) {
    ThreadPool pool;
    InitThreadPool(&pool);
    EXPECT_EQ(pool.timeoutMs, -1);
    EXPECT_EQ(AllocThreadPool(&pool, c.tasks, c.threads), c.ok) << c.tasks << " " << c.threads;
    EXPECT_EQ(pool.threadLimit, c.limit) << c.tasks << " " << c.threads;
    EXPECT_EQ(pool.taskCount, c.tasks > 0 ? c.tasks : 0);
    FreeThreadPool(&pool);
    EXPECT_EQ(pool.states, nullptr);
  }
}

TEST(ThreadPool, RunsEveryTaskOnceWithinTheLimit) {
  const int kTasks = 40;
  std::vector<Job> jobs(kTasks);
  for (int i = 0; i < kTasks; i++) {
    // Sleeps of 0, 1 and 2 ms make tasks overlap and finish out of index order.
    jobs[i].sleepMs = i % 3;
    jobs[i].result = i % 2 ? 259 : 0;  // the platform's "still active" code must not matter
  }
  ThreadPool pool;
  InitThreadPool(&pool);
  ASSERT_TRUE(AllocThreadPool(&pool, kTasks, 3));
  SetThreadPoolTimeout(&pool, 5);
  // Valid indices are 0 to 39, so -1 and 40 lie just outside either end.
  EXPECT_FALSE(SetThreadPoolTask(&pool, -1, CountingTask, &jobs[0], kThreadPriorityBelowNormal));
  EXPECT_FALSE(SetThreadPoolTask(&pool, kTasks, CountingTask, &jobs[0], kThreadPriorityBelowNormal));
  for (int i = 0; i < kTasks; i++)
    ASSERT_TRUE(SetThreadPoolTask(&pool, i, CountingTask, &jobs[i], kThreadPriorityBelowNormal));
  // Another test in the same process may have left a higher peak, which would break the check
  // against 3.
  gMostRunning = 0;
  EXPECT_TRUE(RunThreadPool(&pool));
  EXPECT_LE(gMostRunning.load(), 3);
  EXPECT_EQ(gRunning.load(), 0);
  for (int i = 0; i < kTasks; i++) {
    EXPECT_EQ(jobs[i].runs.load(), 1) << i;
    EXPECT_EQ(pool.states[i], TaskDone) << i;
  }
  FreeThreadPool(&pool);
}

TEST(ThreadPool, ATaskNeverRegisteredIsNotStarted) {
  std::vector<Job> jobs(5);
  ThreadPool pool;
  InitThreadPool(&pool);
  ASSERT_TRUE(AllocThreadPool(&pool, 5, 0));
  for (int i = 0; i < 5; i++)
    if (i != 2) SetThreadPoolTask(&pool, i, CountingTask, &jobs[i], kThreadPriorityNormal);
  // The result is false because slot 2 has no task, yet the other four must still run.
  EXPECT_FALSE(RunThreadPool(&pool));
  for (int i = 0; i < 5; i++) EXPECT_EQ(jobs[i].runs.load(), i == 2 ? 0 : 1) << i;
  EXPECT_EQ(pool.states[2], TaskIdle);
  FreeThreadPool(&pool);

  // A pool that was never allocated runs nothing.
  InitThreadPool(&pool);
  EXPECT_FALSE(RunThreadPool(&pool));
  FreeThreadPool(&pool);
}

TEST(ThreadPool, ManyTasksOnEveryProcessorWithoutTimeout) {
  const int kTasks = 300;  // far more than one platform wait could watch
  std::vector<Job> jobs(kTasks);
  ThreadPool pool;
  InitThreadPool(&pool);
  ASSERT_TRUE(AllocThreadPool(&pool, kTasks, 0));
  for (int i = 0; i < kTasks; i++) SetThreadPoolTask(&pool, i, CountingTask, &jobs[i], kThreadPriorityBelowNormal);
  EXPECT_TRUE(RunThreadPool(&pool));
  int total = 0;
  // The workers have finished by now, so the counters can be summed without further locking.
  for (auto& j : jobs) total += j.runs.load();
  EXPECT_EQ(total, kTasks);
  FreeThreadPool(&pool);
}
