// Scouting configuration, exam limits and defaults.
#include "planning/scout_config.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "planning/scout_stacks.h"
#include "planning/scout_zoom.h"
#include "store/geometry.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

// DeriveLimitsFromStudy reads these chunk fields by name, so their byte positions are pinned here.
// A change to the struct's members or packing then stops the build instead of giving limits taken
// from the wrong bytes.
static_assert(offsetof(ScanChunk, slices) == 22, "scan chunk slice count");
static_assert(offsetof(ScanChunk, acquiredPartitions) == 348, "scan chunk acquired partitions");
static_assert(offsetof(ScanChunk, reconPartitions) == 350, "scan chunk oversampled slices");
static_assert(offsetof(ScanChunk, slabThickness) == 690, "scan chunk slab thickness");
static_assert(offsetof(ImageChunk, carried44) == 44, "image chunk slice interval");

// The initialiser is positional and follows the member order of ScoutExamValues, so inserting or
// moving a member there shifts the values here. The 10000 is maxShift, which LoadScoutPaths sets
// again.
ScoutExamValues gScoutExam = {0, 1.0, 0.5, 2.0, 0.125, 0, 10000, 1.0};
ScoutZoom gScoutZoom = {1.0, 0.5, 4.0, 0.05, 0.5};

// gMultiFrame must already have its new value when this runs, because both the frame scale and the
// lower zoom bound follow from it.
void ResetZoomAndPan() {
  gScoutZoom.zoom = 1.0;
  gScoutZoom.upperBound = 4.0;
  gScoutZoom.step = 0.05;
  gScoutZoom.frameScale = gMultiFrame ? 1.0 : 0.5;
  gScoutZoom.lowerBound = gMultiFrame ? 1.0 : 0.5;
  ResetScoutImageViews();
}

// With NSlices 12, a SlcDefSli of 5 gives 5, while 0 or 20 gives 12. NSlices itself is returned as
// read, with no clamp to a slice limit.
int32_t DefaultSliceCount(const char* examPath) {
  int32_t slices = 1, byDefault = 0;
  ReadIniInt(examPath, "ExamMisc", "NSlices", "1", 0, &slices);
  ReadIniInt(examPath, "ExamMisc", "SlcDefSli", "0", 0, &byDefault);
  return byDefault > 0 && byDefault <= slices ? byDefault : slices;
}

// Without a path the caller's v comes back unchanged, which is how ReadExamLevels keeps the
// current slab values as a fallback. A null def is passed on as an empty text with the flag 1, a
// given def with the flag 0.
static double Double(const char* path, const char* section, const char* key, const char* def, double v) {
  if (path && path[0]) ReadIniDouble(path, section, key, def ? def : "", def ? 0 : 1, &v);
  return v;
}

// The slab oversampling and its bounds; 0 for a 2-D exam or a slab of no thickness.
static void SetOversampling(int32_t slices, double thickness) {
  // Testing the slab thickness here also guards the three divisions. With 40 oversampled slices,
  // 32 slices, a thickness of 2 and a slab of 64, the factor is 1.25, its lower bound 1.0 and its
  // upper bound 8.0, the last standing for 256 slices.
  if (gSlabState.threeD && gSlabState.slabThick > 0) {
    gSlabState.slabOver = gSlabState.oversampledSlices * thickness / gSlabState.slabThick;
    gSlabState.minSlabOver = slices * thickness / gSlabState.slabThick;
    gSlabState.maxSlabOver = thickness * 256 / gSlabState.slabThick;
  } else {
    gSlabState.slabOver = gSlabState.minSlabOver = gSlabState.maxSlabOver = 0;
  }
}

// Works on gSlabState and gScoutExam in place, and many reads start from the value already there,
// so an empty path keeps those earlier values. The order matters: threeD, the clamped slab
// thickness and the slice counts must be settled before SetOversampling reads them.
void ReadExamLevels(const char* examPath, const char* baseExamPath, const char* sequencePath) {
  gSlabState.mustCoverage = Double(examPath, "ExamMisc", "MustCoverage", nullptr, gSlabState.mustCoverage);
  gSlabState.mustStep = Double(examPath, "ExamMisc", "MustStep", nullptr, gSlabState.mustStep);
  gSlabState.slabCount = 1;
  // The sign of the step does not affect the count, and a zero step is kept out of the division.
  // Coverage 100 with step -30 rounds 3.33 to 3 slabs; coverage 10 with step 30 rounds to 0 and is
  // raised to 1.
  if (gSlabState.mustCoverage > 0 && gSlabState.mustStep != 0) {
    long count = lround(gSlabState.mustCoverage / fabs(gSlabState.mustStep));
    gSlabState.slabCount = count < 1 ? 1 : count > kMaxPrescribedSlices ? kMaxPrescribedSlices : (int32_t)count;
  }
  gSlabState.radialStep = Double(baseExamPath, "ExamMisc", "RadialStep", "0", 0);
  int32_t inner = 0;
  if (examPath && examPath[0]) ReadIniIntRequired(examPath, "ExamLevels", "inner", &inner);
  gSlabState.threeD = inner >= 2;
  float ratio = (float)gScoutExam.prFovRatio;
  if (examPath && examPath[0]) ReadIniFloatRequired(examPath, "ExamLevels", "PRFovRatio", &ratio);
  gScoutExam.prFovRatio = ratio;
  int32_t change = 0;
  if (examPath && examPath[0]) ReadIniIntRequired(examPath, "ExamLimits", "chg_p2fft", &change);
  // A zero chg_p2fft locks the ratio: both bounds collapse onto it and the step is 0. Without an
  // exam file change stays 0, so the ratio is locked then too.
  if (change == 0) {
    gScoutExam.minPrFovRatio = gScoutExam.maxPrFovRatio = ratio;
    gScoutExam.prFovStep = 0;
  } else {
    float least = 0;
    if (examPath && examPath[0]) ReadIniFloatRequired(examPath, "ExamLimits", "PRFovRatioMin", &least);
    gScoutExam.minPrFovRatio = least;
    gScoutExam.maxPrFovRatio = 2.0;
    gScoutExam.prFovStep = 0.125;
  }
  double subScan = Double(examPath, "Initializations", "SubScanTime", "0.0", 0);
  // A smaller ratio lengthens the time: a SubScanTime of 60 at ratio 0.5 gives 120. A ratio of 0
  // or less is kept out of the division and leaves the earlier time standing.
  if (ratio > 0) gScoutExam.subScanTime = subScan / ratio;
  gSlabState.slabThick = Double(examPath, "ExamMisc", "InnerThick", nullptr, gSlabState.slabThick);
  gSlabState.minSlabThick = Double(examPath, "ExamLimits", "MinSlabThick", nullptr, gSlabState.minSlabThick);
  gSlabState.maxSlabThick = Double(examPath, "ExamLimits", "MaxSlabThick", nullptr, gSlabState.maxSlabThick);
  if (sequencePath && sequencePath[0]) {
    // The sequence file can only narrow the exam's range. Exam limits of 10 to 200 with sequence
    // limits of 20 to 300 leave 20 to 200.
    double least = Double(sequencePath, "VaGeometry", "min_slabthk_mm", nullptr, gSlabState.minSlabThick);
    double most = Double(sequencePath, "VaGeometry", "max_slabthk_mm", nullptr, gSlabState.maxSlabThick);
    if (least > gSlabState.minSlabThick) gSlabState.minSlabThick = least;
    if (most < gSlabState.maxSlabThick) gSlabState.maxSlabThick = most;
  }
  // The upper limit is applied last, so it wins should the two limits ever cross.
  if (gSlabState.slabThick < gSlabState.minSlabThick) gSlabState.slabThick = gSlabState.minSlabThick;
  if (gSlabState.slabThick > gSlabState.maxSlabThick) gSlabState.slabThick = gSlabState.maxSlabThick;
  gScoutExam.slabThickStep = 1.0;
  int32_t slices = gSlabState.slicesPerSlab, over = gSlabState.oversampledSlices;
  if (examPath && examPath[0]) {
    ReadIniIntRequired(examPath, "ExamMisc", "NSlices", &slices);
    ReadIniIntRequired(examPath, "ExamMisc", "p3_def_nfft", &over);
  }
  gSlabState.slicesPerSlab = slices;
  gSlabState.oversampledSlices = over;
  gScoutExam.examThickness = Double(examPath, "ExamGeometry", "SliceThickness[0]", nullptr, gScoutExam.examThickness);
  SetOversampling(slices, gScoutExam.examThickness);
  double shift = Double(examPath, "Private", "ExamShift", "-1", -1);
  // An exam can only lower the shift limit: from 10000, an ExamShift of 150 gives 150 and one of
  // 12000 is ignored. Zero and the default -1 fail the first test.
  if (shift > 0 && shift < gScoutExam.maxShift) gScoutExam.maxShift = shift;
}

void DeriveLimitsFromStudy(const StudyRecord* study, char* label, size_t labelSize) {
  // Written before the study is checked, so the label changes even when the function returns early
  // and leaves all limits as they were.
  if (label && labelSize) snprintf(label, labelSize, "%s", "<No Readback>");
  if (!study || !study->scanChunk || !study->images) return;
  const ScanChunk* scan = study->scanChunk;
  // The scout chunk's image description comes first; the first image's own chunk is the fallback.
  const ImageChunk* image =
      study->scoutChunk ? &study->scoutChunk->image : study->imageCount > 0 ? study->images[0].imageChunk : nullptr;
  if (!image) return;
  bool threeD = scan->acquiredPartitions >= 2;
  ScoutLimits l;
  memset(&l, 0, sizeof(l));
  // A 3-D study carries -1 as its slice count here, and its thickness below is that of the whole
  // slab: 32 slices of 2 give 64, with bounds of 16 and 256.
  l.slices = threeD ? (int16_t)-1 : scan->slices;
  l.minSlices = 1;
  l.maxSlices = kMaxPrescribedSlices;
  l.fov = image->fovCm;
  l.minFov = image->fovCm * 0.25f;
  l.maxFov = image->fovCm * 4;
  l.thick = threeD ? scan->slices * image->sliceThickness : image->sliceThickness;
  l.minThick = l.thick * 0.25f;
  l.maxThick = l.thick * 4;
  // Taking the larger value keeps the interval from falling below the slice thickness: 0 with a
  // thickness of 5 gives 5, and 7 with 5 gives 7.
  l.interval = image->carried44 > image->sliceThickness ? image->carried44 : image->sliceThickness;
  l.minInterval = 1.0f;
  l.maxInterval = 40.0f;
  l.totalImages = 25;
  l.imagesPerSlice = 1;
  l.gapFactor = 1.0f;
  LoadScoutLimits(&l);
  gScoutExam.prFovRatio = 1.0;
  gScoutExam.minPrFovRatio = 0.5;
  gScoutExam.maxPrFovRatio = 2.0;
  gScoutExam.prFovStep = 0.125;
  gSlabState.slabThick = scan->slabThickness;
  gSlabState.minSlabThick = 2.0;
  gSlabState.maxSlabThick = 512.0;
  gScoutExam.slabThickStep = 1.0;
  gSlabState.slicesPerSlab = scan->slices;
  gScoutExam.examThickness = image->sliceThickness;
  gSlabState.oversampledSlices = scan->reconPartitions;
  gSlabState.threeD = threeD;
  // SetOversampling takes the slab thickness, the oversampled slices and threeD from gSlabState,
  // so it must follow the assignments above.
  SetOversampling(scan->slices, image->sliceThickness);
  gSlabState.radialStep = 0;
}

// Works from the text of FormatPlaneLabel, not from the angles, so a change to that label's
// wording or arrows changes the result here.
void PlanePlaneKind(double theta, double phi, double psi, int32_t* kind, int32_t* direction) {
  char label[32] = "";
  FormatPlaneLabel(theta, phi, psi, label, sizeof(label));
  char lower[32];
  size_t n = strnlen(label, sizeof(label) - 1);
  // The loop runs to n inclusive to copy the terminating zero as well, which the strstr and
  // strncmp calls below depend on.
  for (size_t i = 0; i <= n; i++) lower[i] = label[i] >= 'A' && label[i] <= 'Z' ? (char)(label[i] - 'A' + 'a') : label[i];
  *kind = 0;
  *direction = 0;
  // Skips the three letters that name the plane, so only the remainder is searched for a
  // direction. A label of three characters or fewer gives an empty remainder and direction 0.
  const char* rest = n > 3 ? lower + 3 : "";
  bool ap = strstr(rest, "a/p") != nullptr, lr = strstr(rest, "l/r") != nullptr, si = strstr(rest, "s/i") != nullptr;
  bool up = strstr(rest, "/\\") != nullptr, across = strstr(rest, "->") != nullptr;
  // Direction 1 stands for a/p, 2 for l/r and 3 for s/i. A bare arrow is read relative to the
  // plane: upward means 1 on an axial plane but 3 on the others, and across means 1 on a sagittal
  // plane but 2 on the others. A label starting "Axi" that contains "L/R" gives kind 1, direction
  // 2.
  if (strncmp(lower, "axi", 3) == 0) {
    *kind = 1;
    *direction = ap || up ? 1 : lr || across ? 2 : 0;
  } else if (strncmp(lower, "cor", 3) == 0) {
    *kind = 2;
    *direction = si || up ? 3 : lr || across ? 2 : 0;
  } else if (strncmp(lower, "sag", 3) == 0) {
    *kind = 3;
    *direction = si || up ? 3 : ap || across ? 1 : 0;
  }
}

ScoutPaths gScoutPaths;

// out must hold kIniTextSize bytes. It is emptied first, so a missing maker file or key leaves a
// text that callers can test by its first character.
static void MakerText(const char* makerIni, const char* key, char* out) {
  out[0] = 0;
  char value[kIniTextSize] = "";
  if (makerIni && makerIni[0] && ReadIniString(makerIni, "FilePaths", key, "", 0, value))
    snprintf(out, kIniTextSize, "%s", value);
}

// a + b + c + d into out; a path that does not fit is left empty, never cut.
static void JoinPath(char* out, size_t size, const char* a, const char* b, const char* c, const char* d) {
  size_t need = strlen(a) + strlen(b) + strlen(c) + strlen(d);
  out[0] = 0;
  // The equal case is refused too, since the terminating zero needs a byte: a 260-byte buffer
  // takes at most 259 characters.
  if (need >= size) return;
  snprintf(out, size, "%s%s%s%s", a, b, c, d);
}

void LoadScoutPaths(const char* makerIni, const char* examPath) {
  // Clearing everything first means that each early return or failed read below leaves the paths
  // not yet built empty.
  memset(&gScoutPaths, 0, sizeof(gScoutPaths));
  // The largest shift, taken again at every start: an exam's own lower ExamShift
  // (ReadExamLevels) holds for that exam only.
  gScoutExam.maxShift = 10000;
  if (makerIni && makerIni[0])
    ReadIniDouble(makerIni, "OperatorSettings", "MaxShift", "10000", 0, &gScoutExam.maxShift);
  if (examPath && examPath[0]) JoinPath(gScoutPaths.exam, sizeof(gScoutPaths.exam), examPath, "", "", "");
  char home[kIniTextSize], programs[kIniTextSize], presat[kIniTextSize], sequences[kIniTextSize];
  MakerText(makerIni, "HomePath", home);
  MakerText(makerIni, "ProgramFiles", programs);
  MakerText(makerIni, "PreSatFile", presat);
  MakerText(makerIni, "PulseSequenceFiles", sequences);
  // JoinPath puts no separators between the pieces, so the ini values must bring their own. This
  // path needs only the maker file and is therefore built before the exam path is required.
  if (presat[0]) JoinPath(gScoutPaths.presat, sizeof(gScoutPaths.presat), home, programs, presat, "");
  if (!gScoutPaths.exam[0]) return;
  char value[kIniTextSize] = "";
  if (ReadIniString(gScoutPaths.exam, "FilePaths", "BaseExam", "", 0, value))
    JoinPath(gScoutPaths.baseExam, sizeof(gScoutPaths.baseExam), value, "", "", "");
  // The buffer still holds the base exam's text and is emptied before it is used again for the
  // sequence name.
  value[0] = 0;
  if (sequences[0] && ReadIniString(gScoutPaths.exam, "ExamTechnique", "VaPath", "", 0, value) && value[0])
    JoinPath(gScoutPaths.sequence, sizeof(gScoutPaths.sequence), home, sequences, value, ".va");
}
