// The scouting screen (operating mode 44), on which stacks of slices and presat
// bands are prescribed on up to three scout images and sent to the scanner console:
// what the rest of the program calls, and the session state the console transfer
// server sets up for it.
//
// This version has no scouting screen: StartScouting says so and leaves the mode,
// and a console scouting request cannot be answered with a prescription.
#pragma once
#include <cstdint>

#include "net/host_records.h"
#include "platform/os.h"
#include "store/study_record.h"

// The console's scan limits, in the layout the server thread fills from every
// served header (offsets 542 .. 611): words 0..2 and values 0..8 converted, then 18
// bytes as they arrived (word 3 and value 9, which the screen converts itself, and
// six unused words), then words 4..6 and value 10 converted.
#pragma pack(push, 1)
struct ConsoleScoutLimits {
  int16_t words[3];
  float values[9];
  uint8_t asArrived[18];
  int16_t words4[3];
  float value10;
};
#pragma pack(pop)
static_assert(sizeof(ConsoleScoutLimits) == kXferLimitsSize, "console limits as on the wire");

extern ConsoleScoutLimits gConsoleScoutLimits;
// Name 1 of the scout-slice header: the path the readback sends back.
extern char gScoutImagePath[260];
// The session's exam file; LaunchMSS reads its [ScoutList].
extern char gExamFilePath[260];
// Where the display returns when the session ends: the slot of the study active
// before the request (-1 for none) and the screen-format index (-1: nothing
// recorded; the readback uses them once and sets both to -1).
extern int32_t gScoutReturnSlot;
extern int32_t gScoutReturnFormat;
// Up to three scout-series studies (null when unused), filled by LaunchMSS or by
// StartScoutFromPage before command 4120.
extern StudyRecord* gScoutSeries[3];

// Opens the screen on the image indexes (-1 for none); the caller has set mode 44.
// 1 when the screen is up; 0 after telling the user, with the mode back to Idle.
int StartScouting(int32_t image1, int32_t image2, int32_t image3, int32_t callMode);
// Every command but 4167 while mode 44 is in force, including the exit path's 4116,
// which ends a pending console scouting request.
void ScoutCommand(uint32_t wParam, intptr_t lParam);
void ScoutLButtonDown(WindowHandle window, uint32_t keys, int32_t x, int32_t y);
void ScoutLButtonUp(WindowHandle window, uint32_t keys, int32_t x, int32_t y);
void ScoutRButtonDown(WindowHandle window, uint32_t keys, int32_t x, int32_t y);
void ScoutMouseMove(WindowHandle window, uint32_t keys, int32_t x, int32_t y);
// Paints the parts of the screen that meet the rectangle (client coordinates).
void PaintScoutScreen(int32_t left, int32_t top, int32_t right, int32_t bottom);
// WM_HSCROLL and WM_VSCROLL of the main window: the filter panel's or the scouting
// screen's scroll handling by the operating mode, else nothing.
void DoScroll(WindowHandle window, uint32_t scrollCode, WindowHandle scrollBar);

// Orders the selected images of the study into the three frames by view; 1 when
// done.
int AssignScoutFrames(StudyRecord* study, int32_t indexes[3]);
// Orders the console's scout series (gScoutSeries) into frames; 1 when done.
int ResumeScoutSeries(int32_t series[3]);
// Chooses the scout images of received scout slices or of a console activation;
// nonzero when chosen (the indexes then set), 0 to let the user pick them.
int SelectScoutImages(StudyRecord* study, int32_t indexes[3]);

// Leaves a console-requested scouting without a prescription and ends the screen;
// the pending request's reminder timer is stopped first.
void AbortScouting();
// Set by the shell: stops the console request's reminder timer (the timer and its
// id belong to the host link).
extern void (*gKillScoutRequestTimerHook)();
// Tears the screen down and restores Idle.
void EndScouting();
// The 'C' readback of the prescription to the scanner host; 1 when it was sent.
int TransmitScoutValues();

// The scout study a frame portal shows: series 1 for portals 49 and 53, series 2
// for 54, series 3 for 55 (null when absent); the active study when the console
// sent no series.
StudyRecord* FrameStudy(int32_t portal);
