// The scouting session state the console transfer server and the screen share.
// The choice of scout images is in planning/scout_frame_choice.cpp.
#include "planning/scouting.h"

#include "store/study_table.h"

ConsoleScoutLimits gConsoleScoutLimits;
char gScoutImagePath[260];
char gExamFilePath[260];
int32_t gScoutReturnSlot = -1;
int32_t gScoutReturnFormat = -1;
StudyRecord* gScoutSeries[3];
void (*gKillScoutRequestTimerHook)();

StudyRecord* FrameStudy(int32_t portal) {
  if (!gScoutSeries[0]) return gActiveStudy;
  if (portal == 54) return gScoutSeries[1];
  if (portal == 55) return gScoutSeries[2];
  return gScoutSeries[0];
}
