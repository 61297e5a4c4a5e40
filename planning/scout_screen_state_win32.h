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

// Mouse (scout_mouse_win32.cpp). Points in client coordinates.
int32_t ScoutHandleAt(const ScoutStack* s, int32_t x, int32_t y);
int32_t DragStateOfHandle(int32_t h);
void PlaceScoutVirtualCursor(int32_t state, double value, int32_t* x, int32_t* y);

// Lifecycle (scouting_screen_win32.cpp).
bool ConfirmScout(const char* text, const char* caption);
void AcceptScouting();
void LeaveScouting();

// Zoom and pan (scout_zoom_win32.cpp). Frames 0 (single) or 1..3.
bool FramesShowOwnSeries();
void SetScoutFrameView(int32_t frame);
void UpdateScoutFrameViews();
// Where a frame image goes and the part of its bitmap shown there; false for an
// image without a bitmap.
void SetZoomFromPointer(int32_t y);
void SetPanPoint(int32_t x, int32_t y);
// The drag frame's pan point in client coordinates.
void ScoutPanPoint(int32_t* x, int32_t* y);
void RefreshFrameImages(int32_t flag);
void ReadFrameZoom(int32_t frame);
// A typed zoom: held to the bounds and applied as the zoom drag would at that height.
void ApplyScoutZoom(double zoom);

// Mouse (scout_mouse_win32.cpp).
void SetScoutCursorShape();
// A frame (0 single, 1..3) under the client point, -1 none.
int32_t ScoutFrameAtPoint(int32_t x, int32_t y);
void ApplyWindowToView(ImageRecord* image);
ScoutStack* FindStackPanHandle(int32_t x, int32_t y, int32_t* kind);
// The integer in an edit, reduced to 0 .. modulus - 1 (0 when unreadable).
void GetEditAngle(int32_t control, double* out, int32_t modulus);
// Presat mode's panel (scout_presat_panel_win32.cpp).
void ShowPresatPanel();
// Perpendicular Line as it was when presat mode began; -1 before.
int32_t PerpendicularBeforePresat();
