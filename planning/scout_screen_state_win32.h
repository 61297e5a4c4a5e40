// What the scouting screen's files share among themselves: the screen's state and
// the routines one part of the screen calls in another. Not for the rest of the
// program (that is planning/scouting.h and planning/scouting_screen_win32.h).
#pragma once
#include <windows.h>

#include <cstdint>

#include "planning/scout_config.h"
#include "planning/stack_drawing.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

struct ScoutScreenState {
  bool up;
  int32_t images[3], startImages[3];
  int32_t single, third;
  ScoutLimits startLimits;
  StudyRecord* study;
  int32_t side;
  HWND controls[kScoutControls];
  HFONT panelFont, annotationFont;
  HPEN pens[ScoutPenCount];
  HBRUSH brushes[ScoutBrushCount];
  int32_t handle;      // the handle being dragged, -1 none
  int32_t sliceGrey;   // 255, 128, 0
  int32_t instructions;
  char label[260];
  IntPoint pointer;     // client coordinates of the last move
  int32_t dragView;     // the stack's view when a turn began
};
extern ScoutScreenState gScoutScreen;

// Frames (scout_frames_win32.cpp).
const ImageChunk* ScoutChunkAt(StudyRecord* study, int32_t index);
// The study a frame shows (0 the single frame, 1..3): with the console's scout
// series frame k shows series k (null when it was not sent), else every frame shows
// the screen's study.
StudyRecord* ScoutFrameStudy(int32_t frame);
void SetUpScoutFrames();
void ScrollScoutFrameImage(int32_t step);
// Pages the frame to scroll by step, or with step 0 shows image index in the single
// frame (Next and Prior stack: its reference image), then re-enters the screen.
void ScrollFrameImage(int32_t step, int32_t index);

// Panel (scout_panel_win32.cpp).
void PlaceScoutControls();
void DestroyScoutControls();
void SetScoutEditNumber(int32_t id, const char* format, double value);
bool ReadScoutEditNumber(int32_t id, double* out);
void EnableScoutControl(int32_t id, bool on);
void CheckScoutControl(int32_t id, int32_t on);
void ShowScoutStackValues();
void ShowScoutListing();
void RefreshScoutValues();
void ApplyScoutEdit(int32_t id);

// Painting (scout_portal_win32.cpp).
void CreateScoutDrawingObjects();
void SetScoutSlicePen(int32_t grey);
void DeleteScoutDrawingObjects();
void DrawScoutFrameImage(HDC dc, int32_t frame);
void PaintScoutDragReadout(HDC dc);

// Mouse (scout_mouse_win32.cpp).
int32_t ScoutHandleAt(const ScoutStack* s, int32_t x, int32_t y);
int32_t DragStateOfHandle(int32_t h);
void PlaceScoutVirtualCursor(int32_t state, double value, int32_t* x, int32_t* y);

// Lifecycle (scouting_screen_win32.cpp).
bool ConfirmScout(const char* text, const char* caption);
void AcceptScouting();
void LeaveScouting();
