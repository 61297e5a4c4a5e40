// A few threads for whole-study work (loading, rendering every image), started at
// their first use and then kept: under Wine a thread start costs about a
// millisecond, which a load of a few tens of milliseconds cannot carry twice over.
#pragma once
#include <cstdint>

const int32_t kCrewLimit = 8; // threads including the caller's

// One part of a split task: part k of parts.
typedef void (*CrewTask)(void* context, int32_t part, int32_t parts);

// Threads a task may be split over: the processors, at most kCrewLimit, at least 1.
int32_t CrewThreads();
// Runs task(context, k, parts) for k = 0 .. parts - 1 and returns when every part
// has returned. Part 0 runs on the calling thread first; the others go to the
// crew's threads and to the caller as they come free. When the crew is busy (a
// second caller, or a call from inside a part) or has no thread, every part runs on
// the calling thread in order 0 .. parts - 1; a task must therefore allow any part
// to run after part 0 has ended.
void RunCrewTask(CrewTask task, void* context, int32_t parts);
