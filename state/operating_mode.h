// The operating mode: which tool or screen owns the main window's input, the
// mouse mode the user chose last, and the captions the mode item shows for them.
#pragma once
#include <cstdint>

enum OperatingModeValue {
  ModeIdle = 37,
  ModeMousePaging = 38,
  ModeWindowImage = 39,
  ModeWindowStudy = 40,
  ModeZoomImage = 41,
  ModeZoomStudy = 42,
  ModeUnused43 = 43,
  ModeScouting = 44,        // slice prescription screen
  ModeFrameSelection = 45,
  ModeScanInfo = 46,        // scan information page
  ModeProfile = 47,         // intensity profile screen
  ModeUnused48 = 48,
  ModeFilterPanel = 49,
  ModeWorkerRunning = 50,   // MIP or enhancement worker thread
  ModeCursorPointDrag = 51,
  ModeDistanceLineDrag = 52,
  ModeAngleLineDrag = 53,
  ModeRectCursorDragFirst = 54, // 54..57
  ModeRectCursorDragLast = 57,
  ModeArrowDragFirst = 58,      // 58, 59
  ModeArrowDragLast = 59,
  ModePlaceRectRoi = 60,
  ModeDrawRectRoi = 61,
  ModeWindowRectRoi = 62,
  ModeWindowRectRois = 63,
  ModePlaceEllipseRoi = 64,
  ModeDrawEllipseRoi = 65,
  ModeWindowEllipseRoi = 66,
  ModeWindowEllipseRois = 67,
  ModePlaceArbitRoi = 68,
  ModeDrawArbitRoi = 69,
  ModeWindowArbitRoi = 70,
  ModeWindowArbitRois = 71,
  ModeRoiMove = 72,
  ModeRoiResize = 73,
  ModeRegionClick = 74,
  ModeCenteringDrag = 75,
};

// An OperatingModeValue; starts Idle.
extern int32_t OperatingMode;
// The mouse mode the user chose last (37..42 or 45); starts Idle.
extern int32_t gMouseMode;
// Set while "Window Study" windows relative to the pressed image (Alt held).
extern int32_t gRelativeWindow;
// Set while a scouting request of the console waits (frame selection for scouts).
extern int32_t gScoutSessionActive;

// The caption of a mode as the mode item shows it; "" for the modes without one.
const char* OperatingModeCaption(int32_t mode);
// The caption of a mouse mode; null for Idle, which shows the current mode's caption.
const char* MouseModeCaption(int32_t mouseMode);
