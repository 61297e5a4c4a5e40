// The interventional screen's state and the pieces its window procedure is made
// of: the portable arithmetic (exam-button layout, view placement, the line, the
// status texts) and, on Windows, painting, mouse and scroll-bar input, the joystick
// and the auto-swap setup.
#pragma once
#include <cstddef>
#include <cstdint>

#include "planning/plane_model.h"
#include "planning/plane_swaps.h"
#include "platform/os.h"
#include "store/exam_file.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

const int kKplControls = 35;
const int kKplExamSlots = 10;

struct ScreenControlEntry {
  int32_t id;
  WindowHandle window;
  int32_t rect[4];  // screen coordinates
  char text[65];
};

// The drawn line in client pixels, its length, angle and band polygon.
struct PlaneLine {
  double x0, y0, x1, y1;
  double length, angle;
  int32_t band[4][2];
};

struct KplScreenState {
  PlaneState plane;
  PlaneSwapState swaps;
  int32_t closing, imageReady, keepView, interpolation, hvAxes, recentre, scoutPending;
  int32_t controlMode;  // 0 Screen, 1 MiddleButton, 2 JoyStick
  int32_t dragState;
  int32_t vRot, hRot, upDown, leftRight, inOut;
  ExamGeometryRow openingRow;
  int32_t haveOpeningRow;
  int32_t examIndex, firstSlot, examCount;
  char examName[65];
  uint32_t openTick;
  int32_t frames, elapsed;
  int32_t keptColumns, keptRows;
  int32_t dx, dy;
  ScreenControlEntry controls[kKplControls];
  int32_t controlCount;
  ImageRecord displayed;
  ImageRecord* interpRecord;
  ImageChunk interpChunk;
  int32_t level, width;
  int32_t view[4];        // left, top, width, height
  int32_t viewBackup[2];
  int32_t zoomAnchor[4];  // width, height, left, top
  int32_t panStarted;
  PlaneLine line;
  int32_t dragOffsets[4];
  double crossX, crossY;
  int32_t lineDrag;       // 0 none; which part of the line is held
  WindowHandle closingNotice;
  void* previousCursor;
  int32_t captured;
  int32_t lastMouse;      // 16-bit x and y of the last move, -1 before one
  int32_t joystickHeld;
};
extern KplScreenState gKpl;
// The popup of the middle button (first submenu of INTERVENTIONALPOPMENU), set by
// the shell.
extern void* gInterventionalPopupMenu;
// How long Cancel waits for the console's next request before closing (ms).
extern uint32_t gKplCloseDelayMs;
// Shows the middle button's popup (menu, screen point, owner) in place of
// TrackPopupMenu when set; tests set it, the program never does.
extern void (*gKplPopupTracker)(void* menu, int x, int y, WindowHandle owner);

// [Interventional] Control: 0, 1 or 2; -1 for text that names no mode (letter case
// counts), which leaves the mode as it was.
int ControlModeFromText(const char* text);

// Exam-button positions (screen coordinates) for n names inside the area; the
// spacing of each row counts its slots, Pause included.
struct ExamButtonLayout {
  int32_t x, y;
};
void LayoutExamButtons(int n, int w, int h, int areaLeft, int areaTop, int areaRight, int areaBottom,
                       ExamButtonLayout* out);
// The "Exams" box (left, top, right, bottom; screen) made to hold the buttons of n
// names, w x h each, in rows of three with their gaps: it grows to the left, never
// past leftLimit; where even then there is no room, the buttons get narrower or
// lower (w, h). The area inside is the box less 3 pixels left, right and bottom
// and 17 at the top.
void FitExamBox(int n, int* w, int* h, int32_t box[4], int32_t leftLimit);

// The view (left, top, width, height) placed on a new image: centred when recentre
// is set (and then cleared), else kept at its offset from the image centre.
void PlaceViewOnImage(int32_t view[4], int32_t columns, int32_t rows, int32_t keptColumns, int32_t keptRows,
                      int32_t* recentre);
// Length, angle and band polygon of the line from its ends.
void UpdateLineGeometry(PlaneLine* line);
// Control value for a shift drag: the offset from the centre over the side, times 800.
int32_t ShiftDragValue(int offset, int side);
// Rotation drag value: the offset over 0.9 of the height, times 360, within -180..180.
int32_t RotationDragValue(int offset, int height);

void FormatModeText(int32_t dragState, int32_t rotationAxis, char* out, size_t outSize);
void FormatInterpText(int32_t interpolation, char* out, size_t outSize);
void FormatImagePlaneText(const PlaneSwapState* swaps, char* out, size_t outSize);
// The status text under the image: every line of it.
void FormatStatusText(const char* planeText, int32_t dragState, int32_t rotationAxis, int32_t frames,
                      int32_t elapsed, int32_t level, int32_t width, double zoom, int32_t interpolation,
                      double lineMm, const char* examName, char* out, size_t outSize);

// Windows parts (interventional_*_win32.cpp).
// 1 while WM_PAINT paints.
extern int gKplInPaint;
void PaintKplScreen(WindowHandle dlg);
void OnKplScroll(WindowHandle dlg, WindowHandle bar, int request, int thumb);
void OnKplLeftDown(WindowHandle dlg, int x, int y);
void OnKplLeftUp(WindowHandle dlg);
void OnKplRightDown(WindowHandle dlg);
void OnKplMiddleDown(WindowHandle dlg, int x, int y);
void OnKplMouseMove(WindowHandle dlg, int keys, int x, int y);
void BeginKplZoom(WindowHandle dlg);
void BeginShiftDrag(WindowHandle dlg, int kind);
void RunAutoSwapSetup(WindowHandle dlg);

// The joystick: a reader behind an interface the tests can script.
struct JoystickSample {
  int32_t x, y;        // -1000..1000
  int32_t button;      // 0 middle, 1 left down, 2 right down, -1 none
  int32_t release;     // 1: left button released
};
struct JoystickSource {
  // Fills the sample; false when no device answers.
  bool (*read)(void* context, JoystickSample* sample);
  void* context;
};
// The source the next JoyStick opening uses; null: the system joystick.
extern JoystickSource* gJoystickSource;
// Queues a sample for the screen and tells it (WM_INTERV_JOYSTICK).
void QueueJoystickSample(const JoystickSample* sample);
// The cursor step of one deflection: full deflection 25 pixels, a fifth 1 pixel.
int JoystickStep(int32_t deflection, int32_t maximum);
void StartJoystick(WindowHandle dlg);
void StopJoystick();
void RunJoystickSamples(WindowHandle dlg);
