// What the scouting screen reads before the operator touches it: the limits and
// defaults of the exam being planned, or limits derived from a study that did not
// come from the console, the slab levels, the zoom state and the plane kinds.
#pragma once
#include <cstddef>
#include <cstdint>

struct StudyRecord;

// The RFoV ratio with its bounds and spinner step, the information panel's time per
// sub-scan, the largest shift.
struct ScoutExamValues {
  double examThickness;
  double prFovRatio, minPrFovRatio, maxPrFovRatio, prFovStep;
  double subScanTime;
  double maxShift;
  double slabThickStep;
};
extern ScoutExamValues gScoutExam;

// Zoom of the scout frames: the lower bound keeps it from reaching 0 (0.5 on the
// single frame, 1.0 on the three frames).
struct ScoutZoom {
  double zoom, lowerBound, upperBound, step, frameScale;
};
extern ScoutZoom gScoutZoom;
void ResetZoomAndPan();

// [ExamMisc] NSlices and SlcDefSli of the scout exam file: SlcDefSli when it is
// positive and not above NSlices, else NSlices.
int32_t DefaultSliceCount(const char* examPath);
// The levels of a console scout study from the scout exam file, the base exam and
// the pulse-sequence file (any may be empty).
void ReadExamLevels(const char* examPath, const char* baseExamPath, const char* sequencePath);
// Limits for a study that did not come from the console; the readback label
// becomes "<No Readback>" (label holds labelSize bytes).
void DeriveLimitsFromStudy(const StudyRecord* study, char* label, size_t labelSize);
// The kind (1 axial, 2 coronal, 3 sagittal, 0 none) and direction of a plane by
// its label.
void PlanePlaneKind(double theta, double phi, double psi, int32_t* kind, int32_t* direction);

// The files of a scouting session: the scout exam file, the base exam it names,
// its pulse-sequence file and the presat file; empty texts for none.
struct ScoutPaths {
  char exam[260];
  char baseExam[260];
  char sequence[800];
  char presat[800];
};
extern ScoutPaths gScoutPaths;
// Builds the paths from the maker ini's [FilePaths] and the exam file. A maker key
// that is not set leaves its path empty: the screen then works without that file.
// Also takes the largest shift from the maker's [OperatorSettings] MaxShift
// (10000 without it).
void LoadScoutPaths(const char* makerIni, const char* examPath);
