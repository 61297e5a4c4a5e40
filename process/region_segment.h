// Bright objects (vessel cross-sections) inside a rectangle of one image: a seed
// mask by threshold or by the objects of the previous slice, grown on the image's
// local statistics, the largest objects kept, and every object measured (area,
// perimeter, moments, ellipse axes, intensities, border and surroundings) with the
// measurements appended to "analyze.txt". Segmentations of one image accumulate in
// its region context (ImageRecord::regionData) until FreeRegionContext.
#pragma once
#include <cstdint>

#include "store/study_record.h"

const int kMaxRegionLabels = 10000;
const int kMaxRegionObjects = 10001;

#pragma pack(push, 4)
struct ObjectStats {
  int32_t area;
  int32_t perimeter;
  double compactness;
  double centroidX, centroidY;  // sums of x and y until measured
  int32_t maxX, minX, xLength;
  int32_t maxY, minY, yLength;
  double momentXX, momentYY, momentXY;  // sums of x^2, y^2, xy until measured
  double majorAxis, minorAxis, orientation;
  double weightedX, weightedY;  // sums of x I and y I until measured
  int32_t minIntensity, maxIntensity;
  double averageIntensity;  // sum of I until measured
  double stdevIntensity;    // sum of I^2 until measured
  double volume;
  int32_t minBorderStd;
  int32_t minBorder, maxBorder;
  double borderAverage;  // border sum until measured
  int32_t surroundCount, surroundMin, surroundMax;
  double surroundAverage;  // surrounding sum until measured
  int32_t borderThreshold;
};
#pragma pack(pop)
static_assert(sizeof(ObjectStats) == 196, "ObjectStats is 196 bytes");

struct RegionContext {
  int32_t size;                 // n: the image is n x n
  ObjectStats* stats[kMaxRegionObjects];  // 0 collects the background
  int32_t* labels;              // per pixel: temporary label, 0 for none
  int32_t objectByLabel[kMaxRegionObjects];
  int32_t objectCount, objectCountBefore;
  int32_t equivalence[kMaxRegionObjects];
  int32_t labelsUsed;
  int32_t* mask;                // candidate mask, 0/1
  int32_t* localMean;
  int32_t* localStd;
  int32_t top, bottom, left, right;  // bottom and right exclusive
};

// Results of a segmentation.
enum SegmentResult {
  SegmentDone = 0,
  SegmentTooManyLabels = -1,  // more than 10000 temporary labels
  SegmentNoMemory = -2,
  SegmentCannotWrite = -3,    // "analyze.txt" could not be opened or written
  SegmentBadInput = -4,
};

// The folder "analyze.txt" goes to ([Segmentation] AnalyzeFolder of the program ini,
// the program's folder when empty); the full path of the file into out.
void AnalyzeFilePath(char* out, size_t outSize);
// Set by the shell at start (the program's folder); tests point it elsewhere.
extern char gAnalyzeFolder[260];

// The image's context (made on its first segmentation with the local 3 x 3 mean and
// standard deviation maps), the box set, the seed mask built and the regions grown;
// at most objectLimit new objects are kept and listed in newObjects (10 entries).
// The number of new objects, or a SegmentResult below 0: the image's context is then
// dropped (its labels would be half made) and the caller stops; nothing else ends.
int SegmentRegion(ImageRecord* image, const ImageRecord* previous, const int16_t* pixels, int32_t n, int32_t top,
                  int32_t bottom, int32_t left, int32_t right, int32_t objectLimit, int32_t* newObjects,
                  int32_t threshold);
// Drops all but the largest limit of the objects numbered after objectCountBefore,
// renumbers, lists the new objects; their count.
int KeepLargestObjects(RegionContext* context, int32_t limit, int32_t* newObjects);
// Measures every object of the box; with slice >= 0 the results are appended to
// "analyze.txt". SegmentDone or SegmentCannotWrite / SegmentNoMemory.
int ComputeObjectStats(RegionContext* context, const int16_t* pixels, int32_t slice);
// The object number of a pixel, 0 for none.
int32_t ObjectAt(const RegionContext* context, int32_t row, int32_t column);
void FreeRegionContext(ImageRecord* image);
