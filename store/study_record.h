// The records of an open study and of its images.
#pragma once
#include <cstdint>
#include <cstdio>

#include "store/measure_records.h"
#include "platform/os.h"
#include "store/filter_state.h"
#include "platform/dib.h"

struct PatientChunk;
struct ScanChunk;
struct ImageChunk;
struct ScoutChunk;
struct IndChunk;
struct StudyRecord;

enum StudyKind {
  StudyFree = 0,
  StudyBuilding = 1,      // slot taken, study being built
  StudyFromFile = 2,      // opened from a study file pair
  StudyInMemory = 3,      // built by duplication or interleaving; no files
  StudyReceived = 4,      // received from the console or sent to the database; files deleted at close
  StudyScoutSlices = 5,   // scout slices from the console
  StudyConsoleScout = 6,  // scout study from the console
  StudyMip = 7,           // MIP study in temporary files; files deleted at close
  StudyMipParent = 8,     // hidden study MIP studies are built from; reference-counted
  StudyComposite = 9,
  StudyEnhancePreview = 10,
};

enum ImageFlag {
  ImageSelected = 4, // selected for film or printing
  ImageFiltered = 8, // filtered by the filter panel
};

const int kStudySlots = 40;
const int kDiskStudySlots = 20; // 0..19 disk and received, 20..39 derived
const int kStudyPathSize = 1300;
const int kStudyTitleSize = 1510;
const int kComparisonTextSize = 700;

struct ImageRecord {
  int16_t* pixels;          // host order, 0..4095
  uint8_t* dibBits;         // bottom-up, rows padded to 4 bytes; directly after the header
  DibInfo* dibHeader;
  uint8_t* lut;             // 4096 entries
  GdiHandle deviceBitmap;   // only while a portal shows the image
  GdiHandle palette;        // the study's grey palette, shared
  int32_t imageIndex;       // 0-based; the scout, when present, is 0
  int32_t sourceX, sourceY, sourceWidth, sourceHeight; // shown part, image pixels
  int32_t windowLevel;
  int32_t windowWidth;
  PatientChunk* patientChunk;
  ImageChunk* imageChunk;   // own 259-byte copy; the study's scout chunk for the scout
  ScoutChunk* scoutChunk;   // set only on the scout image
  StudyRecord* study;
  ArrowRecord arrows[kArrowsPerImage];
  int32_t activeArrow;
  CursorSlot cursors[kCursorsPerImage];
  CursorSlot centeringCursor;
  RectCursor rectCursor;
  int32_t ActiveCursor;
  int32_t OtherCursor;      // -1 for none
  MeasureReadouts readouts;
  RectRoi rectRois[kRectRois];
  CircRoi circRois[kCircRois];
  ArbitRoi arbitRois[kArbitRois];
  int32_t activeRoi;        // RoiIndex or hit code, -1 for none
  double zoom;              // display pixels per image pixel
  uint8_t* roiMask;         // one byte per pixel: ROI number + 1, 0 outside
  int32_t invert;
  int32_t grid;
  ImageFilterState filter;
  int32_t flags;            // ImageFlag bits
  void* regionData;         // vessel-trace region data
  int32_t labelValid;
  char planeLabel[10];
  double acquiredPlane[6];
  double displayedPlane[6];
  char shownComparisonText[kComparisonTextSize];
  char storedComparisonText[kComparisonTextSize];
};

struct StudyRecord {
  ImageRecord* images;      // scout first when the study has one
  void* block;              // the one allocation of pixels, renderings, LUTs and image records
  char studyPath[kStudyPathSize];  // without ".si": the raw pixel file
  char fileTitle[kStudyTitleSize];
  int32_t columns;          // default 256
  int32_t rows;             // default 256
  int32_t bytesPerPixel;    // always 2
  int32_t pixelsPerImage;
  int32_t pixelBytesPerImage;
  int32_t imageCount;       // including the scout
  int32_t blackImages;      // trailing images the pixel file does not reach: they share one black pixel block and rendering
  int32_t pixelFileSize;
  int32_t dibBytesPerImage; // 1064 + rows x padded columns
  int32_t lutBytesPerImage; // 4096
  FILE* pixelFile;          // raw pixel file opened for reading, null when none
  FILE* siFile;             // the ".si" file, read-write (read-only when that fails), null when none
  int32_t kind;             // StudyKind
  int32_t slotIndex;
  PatientChunk* patientChunk;
  ScanChunk* scanChunk;
  ImageChunk* imageChunks;  // all image chunks in one array; batch-mode studies only
  IndChunk* indexChunk;     // host byte order
  ScoutChunk* scoutChunk;
  int32_t scoutPixels;
  int32_t scoutPixelBytes;
  int32_t scoutDibBytes;
  int32_t scoutSlicesFlag;
  int32_t firstSlice, lastSlice; // 1-based range shown for kind 5
  StudyRecord* parent;      // the kind-8 study this one was built from
  int32_t referenceCount;   // on a kind-8 study
  int32_t topImage;         // first image shown in stack mode
  double softwareVersion;
  int32_t examCommand;
  int32_t firstImage;       // 1 when the study has a scout image
  int32_t flags;            // bit 0: display values sent to the scanner host
  char enhancementSet[20];
};
