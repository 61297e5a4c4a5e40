// The display frames (portals) of the main window: the table of 60, their layout in
// the six screen formats, the blank image of empty frames, the device-bitmap rule,
// the frames' interpolated display copies, the display scale and the zoom and pan
// of an image's shown rectangle by the mouse.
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
const int kFormatPortals = 45;  // 0..44: the frames of the six screen formats
const int kPrintPortal = 50;    // off-screen print and film portal
const int kBlankImageSide = 256;

// 0: 1 up; 1-2: 2 up; 3-6: 4 up; 7-12: 6 up; 13-24: 12 up; 25-44: 20 up; 45-48 the
// profile screen; 49, 53-55 the scouting screen; 50 print and film; 51-52 the filter
// panel (51 also the cine frames); 59 bitmap export.
extern PortalRecord gPortalTable[kPortals];

// The image area: a 25-pixel margin on each side, and the factors that spread the
// window and level ranges 0..4095 over the rest of it.
extern int32_t gImageAreaLeft;   // 25
extern int32_t gImageAreaRight;  // the client width
extern int32_t gImageAreaBottom; // the client height
extern double gScreenScaleX;     // 4096 / (right - 2 x left)
extern double gScreenScaleY;     // 4096 / (bottom - 2 x left)

// Index of the active portal, -1 for none.
extern int32_t gActivePortal;

// The image of empty frames: 256 x 256 black, grey palette, no pixels and no lookup
// table; null until CreateBlankImage succeeded.
extern ImageRecord* gBlankImage;
// A 4 x 4 bitmap compatible with the window, for painters' memory device contexts.
extern GdiHandle gScratchBitmap;

// The zoom anchor: a source rectangle the zoom drag keeps its centre on, and whether
// the next mouse move pans (set by the first move after a press).
extern int32_t gZoomAnchorX, gZoomAnchorY, gZoomAnchorWidth, gZoomAnchorHeight;
extern int32_t gPanArmed;

// The key flag of the left button in a mouse message (the platform's value).
const uint32_t kMouseLeftButton = 0x0001;

// Sets the image area from the main window's client size, makes the blank image
// when it does not exist yet and lays the portals out on the new area.
void SetImageArea(int32_t clientWidth, int32_t clientHeight);

// Side, first portal and portal count of every screen format, and the rectangles
// and regions of portals 0..44, for the current image area.
void LayoutPortals();

// The image the portal shows, or null (also for an index outside the table).
ImageRecord* PortalImage(int32_t portal);
// Side of the portal's square (right - left); 0 for an index outside the table.
int32_t PortalSide(int32_t portal);

// The portal of the current format whose rectangle holds the point (left and top
// inclusive, right and bottom exclusive) and that shows an image; -1 when none.
int32_t PortalFromPoint(int32_t x, int32_t y);

// Display pixels per image pixel of the image shown in a portal of that side: side /
// source height. 1.0 for an image without a usable source height.
double ComputeDisplayScale(const ImageRecord* image, int32_t portalSide);
// Display pixels per image pixel across and down. A portal is square and shows the
// image's whole shown rectangle, so one that is not square is stretched: the zoom
// (side / source height) holds down, side / source width across. 1 for an image
// without a usable zoom.
double DisplayScaleX(const ImageRecord* image);
double DisplayScaleY(const ImageRecord* image);
// The display scale of every image of the study for the current format's side.
void SetImageDisplayScales(StudyRecord* study);

// The mouse-move step of the zoom modes: with the left button down the shown
// rectangle grows with the mouse's height about the anchor's centre; without it the
// image follows the mouse once a first move armed the pan. The rectangle then stays
// inside the image and the display scale follows the portal.
void ZoomPanFromMouse(int32_t x, int32_t y, ImageRecord* image, int32_t portal, uint32_t keyFlags);

// Makes the portal show image index of study: the device bitmap of the image it
// showed before is deleted unless a portal of the current page before this one
// still shows that image (or it is the same image again).
void AssignPortalImage(int32_t portal, int32_t imageIndex, StudyRecord* study);
// Gives the image its device bitmap from its DIB when it has none. A bitmap that
// cannot be made goes to CheckBitmapCreated with the tag.
void EnsureImageDeviceBitmap(ImageRecord* image, const char* tag);

// Gives the portal its interpolated copy of the image when the format, the zoom and
// display interpolation call for one (always for the print portal); otherwise the
// portal's previous copy is released.
void BuildPortalDisplayImage(ImageRecord* image, int32_t portal);
// Releases the portal's copy unless it is null, the blank image or keep; the slot is
// cleared.
void ReleasePortalDisplayCopy(int32_t portal, const ImageRecord* keep);
// Whether BuildPortalDisplayImage makes a copy of the image for the portal.
bool PortalWantsDisplayCopy(const ImageRecord* image, int32_t portal);

// True when any of the image's rows x columns pixels (matrix of its image chunk,
// within its study's pixel area) is non-zero.
bool ImageHasData(const ImageRecord* image);

// Builds gBlankImage and gScratchBitmap; on a failure leaves them null.
void CreateBlankImage();
// Shutdown: deletes the blank image and the scratch bitmap.
void DeleteBlankImage();

// Every portal of the formats (0..44) forgets its image: image null, studyImageNumber
// 0; the display copies are released.
void ClearPortalImages();
