// Portal painting: the rules PaintPortal follows (which bitmap it draws from, the
// cross-reference line, the 1 cm grid, the histogram read-out, the frames), the
// print flag the overlay painters look at, and the grid switches.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/line_geometry.h"
#include "store/study_record.h"

// Set while printing or filming renders through the overlay painters: white pens,
// no cross-reference. Each thread has its own, so a portal the console server
// paints during a print keeps its screen colours.
extern thread_local int32_t gPrinting;
// Grids are shown (on the images whose grid flag is set).
extern int32_t gGridShow;
// Painting keeps what it can reuse between paints (its device contexts and bitmaps,
// the portals' last annotations, the stretch of a standing shown rectangle) with the
// same pixels on screen; 0 paints everything from scratch every time (the tests
// compare the two).
extern int32_t gPaintCaches;

// Composes the portal off screen and copies it into the main window; the result of
// releasing the window's device context (0 for a portal without an image). Paints
// of the user-interface and console server threads are serialised.
int PaintPortal(int32_t portal);
// The lock PaintPortal holds while it composes: whoever frees a display copy or an
// image's device bitmap a paint may have selected takes it too. Recursive; never
// held across a message box.
void LockPortalPainting();
void UnlockPortalPainting();
// Deletes what painting keeps between paints (shutdown, tests).
void ReleasePaintCaches();
// The drags during which every portal is painted from its image's own bitmap.
bool IsPaintDragMode(int32_t mode);
// Draws the image's shown rectangle straight from its DIB onto the main window, a
// size x size square at (x, y), inverted when asked.
void StretchPaintImage(ImageRecord* image, int32_t x, int32_t y, int32_t size, int invert);
// Clears the grid flag of every image of the active study and repaints.
void DeleteAllGrids();

// True when the portal is painted from the image's own bitmap rather than from its
// interpolated copy: 20 up and unzoomed, interpolation off, or a window, zoom or
// ROI drag under way.
bool PaintFromImageBitmap(const ImageRecord* image, int32_t format, int32_t interpolation, int32_t mode);
// The image PaintPortal draws from: the image, or the portal's copy when it has one.
const ImageRecord* PaintSourceImage(int32_t portal, int32_t mode);

// Where the active image's plane cuts image I of a portal of that side, in portal
// pixels after I's zoom and pan. False when no line is drawn: blank image, printing,
// different patients, study numbers or table positions, missing records, a flipped
// image, or planes that do not meet.
bool ComputeCrossReferenceLine(const ImageRecord* image, const ImageRecord* active, int32_t side, IntPoint* end1,
                               IntPoint* end2);

struct GridLine {
  IntPoint from, to;
  int32_t centre; // the centre line of its direction (drawn cyan)
};
// The 1 cm grid over the image's field of view in portal pixels, 10 mm apart, both
// directions, centre lines first. Returns the number of lines written (at most
// capacity); 0 without a study-file index on the active study or a usable field of
// view.
int32_t ComputeGridLines(const ImageRecord* image, GridLine* lines, int32_t capacity);

// The histogram read-out of percentile windowing.
struct HistogramReadout {
  int32_t maximum, minimum;   // largest bin; smallest, starting from the pixel count
  double fx, fy, low, high;   // mouse share of the area and the window's share of pixels
  int32_t b1, b2;             // first bins past the low and high pixel counts (-1: none)
  int32_t points;             // points of the curve (portal height - 6)
  int32_t graphHeight;
  // The curve in three runs: below the window, the window, above it.
  int32_t runStart[3], runCount[3];
};
// Computes the read-out and the curve's points (points array of at least
// portalHeight - 6 entries, capacity given) from the 4096 bins. False, nothing to
// draw, for a portal too small, no bins or no area. The runs never reach past the
// points written.
bool ComputeHistogramReadout(const int32_t* bins, int32_t pixelCount, int32_t portalHeight, int32_t textHeight,
                             int32_t mouseX, int32_t mouseY, int32_t areaWidth, int32_t areaHeight,
                             HistogramReadout* out, IntPoint* points, int32_t capacity);
// The read-out line: max, mouse shares, window shares, bins, level and width.
void FormatHistogramText(const HistogramReadout* readout, int32_t level, int32_t width, char* out,
                         size_t outSize);
// The 4096 bins of the image when the window histograms exist and the image is one
// of the active study's; null otherwise.
const int32_t* ImageHistogram(const ImageRecord* image);

// The frames: active (cyan) on the active portal unless it is blank; film selection
// (yellow) on a selected image in frame selection; the dotted centre cross in a
// scouting session on an image centred at (0, 0, 0).
bool WantsActiveFrame(int32_t portal, const ImageRecord* image);
bool WantsFilmFrame(const ImageRecord* image);
bool WantsCentreCross(const ImageRecord* image);
