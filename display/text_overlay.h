// The annotation of a displayed image as text and numbers: the corner blocks, the
// orientation letters, the scale bar, the upper-right note, the colour codes and
// fonts every overlay painter shares, and the geometry of the scout reference lines
// and their slice numbers. The drawing itself is text_overlay_win32.cpp.
//
// Every text from a study record is read within its field, terminated or not, and
// every output is cut to its buffer and always terminated.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/portals.h"
#include "store/line_geometry.h"
#include "store/study_record.h"

// Background modes of text, with the platform's values.
enum { QBK_TRANSPARENT = 1, QBK_OPAQUE = 2 };

// Colour code -> red, green, blue: 0 white, 1 black, 2 grey 128, 3 red, 4 green,
// 5 blue, 6 cyan, 7 magenta, 8 yellow. Any other code leaves the outputs as they are.
void GetColorComponents(int32_t code, int32_t* red, int32_t* green, int32_t* blue);
// The text background of gFontBackground: 0 transparent (black), 1 opaque black,
// 2 opaque white, 3 opaque grey 128; another value leaves the outputs as they are.
void GetFontBackground(int32_t* mode, int32_t* red, int32_t* green, int32_t* blue);

// Font formats: 0..5 the screen formats (1 to 20 up), 6..8 the print sizes by paper
// (their height is a point size), 9 the DICOM film page.
const int32_t kFontFormats = 10;
// The table's height (a point size for 6..8) and width; a format outside the table
// gets the sizes of format 0.
int32_t GetFontHeight(int32_t format);
int32_t GetFontWidth(int32_t format);
bool IsPrintFontFormat(int32_t format);

// A font as the platform makes it: height < 0 is a character height, > 0 a cell
// height; ANSI character set, default precision, quality and pitch.
struct FontRequest {
  int32_t height;
  int32_t width;
  int32_t weight;
  char face[32];
};
// CreateScaledFont's rule: print formats 6..8 a cell height of height, the given
// width, weight 1000; all others a character height of trunc(height x scale),
// width trunc(width x scale), weight 100.
void ScaledFontRequest(int32_t height, int32_t width, const char* face, int32_t format, double scale,
                       FontRequest* out);
// CreateSizedFont's rule: "Arial" from the table, scale 1; for 6..8 the point size
// converted with the device's vertical pixels per inch (point x ppi / 72).
void SizedFontRequest(int32_t format, int32_t pixelsPerInchY, FontRequest* out);

// " (%d, %d:%02d)" with the elapsed-image number and seconds when 0 < number <
// count and the acquisition time text ("m:s", at most timeSize characters) is at
// least that many seconds; "" when the number is out of range; otherwise (an
// unreadable time included) out is left as the caller set it.
void FormatElapsedTime(char* out, size_t outSize, int32_t number, int32_t seconds, int32_t count,
                       const char* acquisitionTime, size_t timeSize);
// From "YYYYMMDDhhmmss.fff" (at most textSize characters read): date "Mar-05-2021",
// time "02:07:09 PM". Both empty for a shorter or unreadable text, a year of 0 or
// less, a month outside 1..12, a day outside 1..31 or a time of day out of range.
void FormatAcquisitionDateTime(const char* text, size_t textSize, char* date, size_t dateSize, char* time,
                               size_t timeSize);
// "tPOS=Hor", "tPOS=Ver" or "tPOS=<angle>" for bed codes 995..1360, else "".
void TposAngleLabel(int32_t bedCode, char* out, size_t outSize);

// The patient name of the image's patient record in its display form, or 14 blanks
// when names are hidden or there is no record.
void GetPatientNameText(int32_t shown, char* out, size_t outSize, const ImageRecord* image);
// The referring physician the same way, or "".
void GetReferringPhysicianText(int32_t shown, char* out, size_t outSize, const ImageRecord* image);

// The top and left orientation letters of the image chunk.
void GetTopLetter(const ImageRecord* image, char* out, size_t outSize);
void GetLeftLetter(const ImageRecord* image, char* out, size_t outSize);

// The text of the shown comparison block at one of its offsets (0, 60, 80, 100,
// 120, 150, 180, 200, 220, 250, 280, 540, 640), read up to the next offset.
void GetComparisonText(const ImageRecord* image, int32_t offset, char* out, size_t outSize);

// Room for any one block.
const size_t kOverlayTextSize = 2048;

// "%s\n\n%d/%d": the text of a study that was not read from a study file.
void FormatStudyPathText(char* out, size_t outSize, const ImageRecord* image);
// The patient, study and slice block of the upper-left corner (without read-outs).
void FormatUpperLeftText(char* out, size_t outSize, const ImageRecord* image, int32_t namesShown);
// "Rail= %.1f\nSlab= %.1f" with the rail offset and the slab offset negated.
void FormatBedOffsetsText(char* out, size_t outSize, double rail, double slab);
// Appends the read-out of the measurement sub-mode (0..4) to out. centeringImage is
// the image that holds the centering cursor; bedOffsets the text the centering
// read-out ends with on that image.
void AppendMeasureReadout(char* out, size_t outSize, const ImageRecord* image, int32_t subMode,
                          const ImageRecord* centeringImage, const char* bedOffsets);
// What the corner texts show of the measurement under way: its sub-mode (0 none, 1
// the measurement cursors, 2 an ROI, 3 the rectangle cursor, 4 the centering
// cursor), the image that holds the centering cursor and the bed offsets' text its
// read-out ends with. The measurements set the hook when the program starts; null
// when they are not linked, and the texts show no measurement.
struct MeasureOverlayState {
  int32_t subMode;
  const ImageRecord* centeringImage;
  char bedOffsets[64];
};
typedef void (*MeasureOverlayHook)(MeasureOverlayState* state);
extern MeasureOverlayHook gMeasureOverlayHook;
// The window the upper-right block shows: the active ROI's own in sub-mode 2,
// else the image's.
void GetOverlayWindow(const ImageRecord* image, int32_t subMode, int32_t* level, int32_t* width);
// "L %d\nW %d\n%s\n%s\n" with window, acquisition time and date, then the zoom line
// when zoomed beyond 1.005.
void FormatUpperRightText(char* out, size_t outSize, const ImageRecord* image, int32_t subMode);
// True when the lower-right block gives way to the scout thumbnail: the study's
// image 0 is a scout, this image is not, and the setting is 1.
bool UsesScoutThumb(const ImageRecord* image, int32_t scoutThumb);
void FormatLowerRightText(char* out, size_t outSize, const ImageRecord* image, bool thumb);
// The sequence block of the lower-left corner; voxVolume non-zero gives the voxel
// layout.
void FormatLowerLeftText(char* out, size_t outSize, const ImageRecord* image, int32_t voxVolume);

// The millimetre scale bar at the right edge of a portal.
struct ScaleBar {
  double pixelsPerMm; // display pixels per mm
  double lengthMm;
  double tickMm;
  int32_t x;          // side - 3
  int32_t top, bottom;
  int32_t tickY[6];   // at -0.5, -0.3, -0.1, +0.1, +0.3, +0.5 of the length
  int32_t tickLength; // pixels, pointing left
  IntRect label;      // right-aligned below the bottom tick
  char labelText[16];
};
// Bar and tick lengths (mm) for q = portal side in mm / 7.
void ScaleBarLengths(double q, double* lengthMm, double* tickMm);
// False (nothing to draw) when the scale cannot be known: no side, no pixels per mm
// or no source height.
bool ComputeScaleBar(int32_t side, double pixelsPerMm, int32_t sourceHeight, ScaleBar* out);

// The upper-right note and its settings ([Display] URText1, URParam1, FontStyle,
// FontScale0..5), read once on first use from the program ini.
struct UpperRightNote {
  int32_t loaded;
  char text[256];    // escapes expanded
  int32_t minBedAngle;
  char face[32];
  double scale[6];
};
extern UpperRightNote gUpperRightNote;
void LoadUpperRightNote();
// True when the note is drawn for the study in the format (0..5).
bool UpperRightNoteShown(const StudyRecord* study, int32_t format);
// [Display] VoxVolume, read at every call.
int32_t ReadVoxVolumeSetting();

// Scout lines. A line's end computed for the unzoomed display square of the scout
// (f display pixels per scout pixel) moved to the zoomed and panned portal (z =
// matrix / source height).
void ScoutLineToPortal(IntPoint* end, double f, double z, int32_t sourceX, int32_t sourceY);
// Brings an end outside (0, 0)-(side, side) onto the first edge (top, bottom, left,
// right) whose crossing with the line lies on that edge; otherwise it stays.
void ClipEndToSquare(IntPoint* end, IntPoint other, int32_t side);
// Where a slice number goes: with alongLine at 0.07, 0.93, 0.14 or 0.86 of the way
// from end 1 to end 2 by (number - 1) mod 4, else at the midpoint; the ends are
// first clipped to the square.
void SliceNumberPoint(int32_t number, int32_t alongLine, IntPoint end1, IntPoint end2, int32_t side,
                      IntPoint* out);

enum { ScoutLineWhite = 0, ScoutLineRed = 1, ScoutLineCyan = 2 };
// The colour of slice's line on the scout in portal: red when a portal after it
// on the page shows an image of that slice, cyan when that portal is the active
// one. portals is the portal table; the page is first .. first + count - 1.
int32_t ScoutLineRole(const PortalRecord* portals, int32_t portal, int32_t first, int32_t count,
                      int32_t activePortal, const StudyRecord* study, int32_t slice, int32_t imagesPerSlice);
// For the slab outlines of a 3-D scan: the image of the next portal, the highest
// image of the following portals and the image of the active portal, each within
// 1..study image count - 1, or -1.
void MatchSlabImages(const PortalRecord* portals, int32_t portal, int32_t first, int32_t count,
                     int32_t activePortal, const StudyRecord* study, int32_t* next, int32_t* last,
                     int32_t* active);
