// Display settings the program reads at start and keeps for the run.
#pragma once
#include <cstdint>

extern int32_t gCheckOriCodes;          // check orientation codes when a study is shown
extern int32_t gLabeling;               // text and measurement overlays on images
extern int32_t gScoutThumb;
extern int32_t gPatientNameShown;
extern int32_t gFontColor;              // colour index of the overlay text
extern int32_t gFontBackground;         // colour index of its background
extern int32_t gDisplayQuarvelExamCheck;
extern int32_t gCheckQuarvelExam;       // compare studies with their exam protocol
extern int32_t gDisplayByEcho;          // echo-major image order
extern int32_t gInterpolation;          // display interpolation on
extern int32_t gScreenFormat;           // 0..5: 1, 2, 4, 6, 12, 20 up
extern int32_t gRenderFormat;

// The format index of a [Initializations] ScreenFormat text: "1UP" 0 .. "20UP" 5,
// compared exactly; any other text 3.
int32_t ScreenFormatFromName(const char* name);
