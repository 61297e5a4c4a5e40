// The display frames (portals) of the main window.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// One square display frame of the main window (or of a special screen, or the
// off-screen print portal).
struct PortalRecord {
  GdiHandle region;            // rectangular region of the frame
  int32_t left, top, right, bottom; // client coordinates; right = left + side
  ImageRecord* image;          // the image shown; gBlankImage when empty; null when never mapped
  StudyRecord* study;          // the study of the shown image
  int32_t imageIndex;          // index of the shown image in its study
  uint16_t studyImageNumber;   // index as written by the mapping routines
  ImageRecord* displayCopy;    // the frame's own interpolated copy, gBlankImage, or null
};

const int kPortals = 60;
const int kPrintPortal = 50;  // off-screen print and film portal

// The image area: a 25-pixel margin on each side, and the factors that spread the
// window and level ranges 0..4095 over the rest of it.
extern int32_t gImageAreaLeft;   // 25
extern int32_t gImageAreaRight;  // the client width
extern int32_t gImageAreaBottom; // the client height
extern double gScreenScaleX;     // 4096 / (right - 2 x left)
extern double gScreenScaleY;     // 4096 / (bottom - 2 x left)

// Sets the image area from the main window's client size.
void SetImageArea(int32_t clientWidth, int32_t clientHeight);

// Index of the active portal, -1 for none.
extern int32_t gActivePortal;

// The image the portal shows, or null. Until the portal table exists no portal
// shows anything.
ImageRecord* PortalImage(int32_t portal);
