// The scouting session state the console transfer server and the screen share, and
// the choice of scout images.
#include "planning/scouting.h"

ConsoleScoutLimits gConsoleScoutLimits;
char gScoutImagePath[260];
char gExamFilePath[260];
int32_t gScoutReturnSlot = -1;
int32_t gScoutReturnFormat = 0;
StudyRecord* gScoutSeries[3];

// The images stand in the order they were marked.
int AssignScoutFrames(StudyRecord* study, int32_t indexes[3]) { return study && indexes && indexes[0] >= 0; }
int ResumeScoutSeries(int32_t series[3]) { return 0; }
int SelectScoutImages(StudyRecord* study, int32_t indexes[3]) { return 0; }
