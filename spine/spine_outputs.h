// The outputs of the spine table: its text (file, bitmap and list box), the
// numbered measurement images, the quad drawing's geometry and the quad statistics
// file. The drawing itself is the screen's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os.h"
#include "spine/spine_set.h"
#include "spine/spine_table.h"

// The whole table text of every written suffix, each line opening with CR LF.
std::string ComposeTableText(const SpineTableStats* stats, const char* tablePath);
// The list box lines of the same table.
std::vector<std::string> ComposeTableListLines(const SpineTableStats* stats, const char* tablePath);
// Tab stops of the list box, dialog units.
extern const int kTableListTabStops[10];

// The table path with its extension replaced ("txt", "bmp"); false when it does not fit.
bool ReplaceExtension(const char* path, const char* extension, char* out, size_t outSize);
// The measurement image name with everything from its last "." replaced by "a.bmp".
bool QuadImageName(const char* imagePath, char* out, size_t outSize);

enum BitmapWriteResult {
  BitmapWritten = 0,
  BitmapFileHeaderFailed = 1,
  BitmapInfoHeaderFailed = 2,
  BitmapPixelsFailed = 3,
  BitmapOpenFailed = 4,
};
// A 24-bit bottom-up file from rows of width x 3 bytes (blue, green, red) given top
// row first.
int WriteBitmap24(const char* path, int32_t width, int32_t height, const uint8_t* topDownBgr);
// An 8-bit file from the 256 colour entries (4 bytes each) and bottom-up rows padded to 4.
int WriteBitmap8(const char* path, int32_t width, int32_t height, const uint8_t* colours,
                 const uint8_t* bottomUpRows);

// Stores the measurement pane's picture in the table folder as
// accession.scan.image.n.bmp (the first free n below 200). 1 with the path (and the
// "Stored Image" box), or 0 after the failure box.
int SaveMeasurementPicture(WindowHandle owner, const char* folder, int32_t accession, int32_t scan,
                           int32_t image, int32_t width, int32_t height, const uint8_t* topDownBgr,
                           char* outPath, size_t outSize);

// Where the quad drawing puts the table's quads: the scale 0.8 x pane width / the
// larger extent and the offsets that centre it. Quads whose corners all coincide
// get scale 1.
struct QuadDrawingFrame {
  double minX, minY, scale, offsetX, offsetY;
};
QuadDrawingFrame ComputeQuadDrawingFrame(const SpineTableStats& stats, int32_t paneWidth, int32_t paneHeight);

// The suffix whose QuadImage is the image name; -1 when none.
int FindSuffixOfImage(const SpineTableStats* stats, const char* imageName);

// The text of the quad statistics file (header and one row per disc space of the
// working set).
std::string ComposeQuadStatsText(const SpineMeasurementSet* set, const char* patientId, int32_t accession,
                                 const char* timeText, double pixelsPerMm);
// [FilePaths] HomePath + PixFiles + the safe patient ID + "\" + accession + ".txt";
// false after the box when a folder key is missing.
bool QuadStatsPath(WindowHandle owner, const char* patientId, size_t idSize, int32_t accession, char* out,
                   size_t outSize);
// Writes the quad statistics file, asking before it changes an existing one.
int WriteQuadStatsToFile2(WindowHandle owner, const SpineMeasurementSet* set, const char* patientId,
                          size_t idSize, int32_t accession, double pixelsPerMm);
// Writes the table text file beside the table. 1 / 0 after the box.
int SaveTableTextFile(WindowHandle owner, const char* tablePath);
