// The geometry and checks of the centering cursor without a window: the slab and
// rail travel that brings a patient point to the magnet's centre on the tilting
// bed, the check of the displayed study against the patient on the bed, the travel
// limits, and the texts written for the console.
#pragma once
#include <cstddef>
#include <cstdint>

// The two signed axis codes (1 S, 2 A, 3 L) of a patient orientation 0..7; false,
// with (1, 2), for any other orientation.
bool BedAxisCodes(int32_t orientation, int32_t* code1, int32_t* code2);
// The offsets for patient point (S, A, L) at bed angle t (degrees) with the scan's
// rotation offset (degrees).
void ComputeBedOffsets(double s, double a, double l, int32_t bedAngle, double rotationOffset,
                       int32_t orientation, double* slab, double* rail);

// The bed's current travel limits.
struct BedLimits {
  double slabUp, slabDown, railIn, railOut;
};
// True when the bed can bring the point with these offsets to the centre.
bool BedOffsetsReachable(double slab, double rail, double currentSlab, double currentRail, const BedLimits& limits);

// What the position check compares: the bed values of the maker ini and the
// displayed study's scan values.
struct BedCheckInput {
  int32_t bypass;
  int32_t bedCode;              // 1000 = level bed
  const char* currentId;        // [LastPatient] ID
  const char* studyId;          // the study's patient ID
  int32_t currentStudy, studyNumber;
  double currentRail, scanRail;
  double currentSlab, scanSlab;
  int32_t currentRotation;
  double scanRotation;          // the rotation reading recorded with the scan
  BedLimits limits;
};
struct BedCheckResult {
  int32_t allowed;      // 1 when the cursor may be used
  int32_t changed;      // the study or bed changed: the position box is shown and the cursor cancelled
  int32_t noLimits;     // all limits 0: the bed-limits box is shown and the cursor cancelled
  char message[1024];   // the text of the position box
};
void CheckBedPosition(const BedCheckInput& in, BedCheckResult* out);

// The rotation offset of a scan: (bed code - 1000) - its rotation reading.
double BedRotationOffset(int32_t bedCode, double scanRotation);

// The outline of the reachable cells of a grid of columns x rows cells, row by row
// (1 reachable): every reachable cell at columns 1..columns-2 and rows 1..rows-2
// with an unreachable neighbour, as (column, row) pairs in row order into points
// (room pairs); the number found (which may exceed room; only room are stored).
int32_t BedLimitOutline(const uint8_t* grid, int32_t columns, int32_t rows, int32_t* points, int32_t room);

// "%d-%d-%d %02d:%02d:%02d" of a local time.
void FormatBedTimeStamp(char* out, size_t size, int year, int month, int day, int hour, int minute, int second);
// A copy of text for an ini value: control characters dropped, at most size - 1 kept.
void CleanIniValue(char* out, size_t size, const char* text);
