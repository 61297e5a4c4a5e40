// The choice of scout images and series for the frames.
#include "planning/scout_frame_choice.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "planning/prescription_file.h"
#include "planning/scout_geometry.h"
#include "planning/scouting.h"
#include "planning/stack_init.h"
#include "store/geometry.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

// The result points at gExamFilePath itself, so a later call can change the text under a caller
// that kept the pointer. When no path is found the buffer keeps its earlier content.
const char* ScoutExamFile() {
  char path[260];
  if (GetScoutExamPath(path, sizeof(path))) snprintf(gExamFilePath, sizeof(gExamFilePath), "%s", path);
  return gExamFilePath;
}

bool ResumingFromPrescription() {
  const char* exam = ScoutExamFile();
  int32_t resume = 0;
  if (exam[0]) ReadIniInt(exam, "Initializations", "ResumeScoutingClicked", "0", 0, &resume);
  return resume != 0;
}

void SeriesName(const StudyRecord* study, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  if (!study) return;
  // sizeof does not evaluate its operand, so this line does not touch patientChunk even when it is
  // null. The extra byte holds a terminator, since an ID may fill its whole field without one.
  char id[sizeof(study->patientChunk->patientId) + 1] = "";
  if (study->patientChunk) {
    memcpy(id, study->patientChunk->patientId, sizeof(study->patientChunk->patientId));
    id[sizeof(id) - 1] = 0;
  }
  int accession = study->scanChunk ? (int)study->scanChunk->studyNumber : 0;
  int scan = study->scanChunk ? (int)study->scanChunk->scanNumber : 0;
  // ID "P7", study 12 and scan 3 give "P7\12.3". ResumeScoutSeriesFrom compares this text exactly
  // with the names in a prescription, so a change of format would stop those matches.
  snprintf(out, outSize, "%s\\%d.%d", id, accession, scan);
}

// ---- the study's slices ----

static int32_t FirstSlice(const StudyRecord* s) { return s->images && s->images[0].scoutChunk ? 1 : 0; }

// The result is both a loop step and a divisor, so it is held to at least 1: a 0 from the file
// would make the slice loops endless and the division in ChooseSeriesImage invalid.
static int32_t ImagesPerSlice(const StudyRecord* s) {
  int32_t ips = s->scanChunk ? s->scanChunk->imagesPerSlice : 1;
  return ips < 1 ? 1 : ips;
}

// Gives null for a bad index as well as for an image without a chunk, so callers need only one
// test.
static const ImageChunk* Chunk(const StudyRecord* s, int32_t i) {
  return s && s->images && i >= 0 && i < s->imageCount ? s->images[i].imageChunk : nullptr;
}

static int32_t ChunkView(const ImageChunk* c) {
  return ViewOfAngles(c->planeAngle1, c->planeAngle2, c->planeAngle3);
}

static void Normal(const ImageChunk* c, double* p) {
  double q[3], r[3];
  int cls, a, b, d;
  OrientationFromAngles(p, q, r, c->planeAngle1, c->planeAngle2, c->planeAngle3, &cls, &a, &b, &d);
}

// The comparison is exact: the smallest difference in one angle makes it another plane.
static bool SameAngles(const ImageChunk* a, const ImageChunk* b) {
  return a->planeAngle1 == b->planeAngle1 && a->planeAngle2 == b->planeAngle2 && a->planeAngle3 == b->planeAngle3;
}

// For unit vectors the tolerance of 0.005 on the dot product allows about 0.3 degrees away from a
// right angle. The sign is ignored, so opposite directions count alike.
static bool Orthogonal(const double* a, const double* b) {
  return fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) < 0.005;
}

int32_t ClampImageIndex(const StudyRecord* study, int32_t index) {
  if (!study || study->imageCount <= 0) return -1;
  if (index < 0) return 0;
  return index >= study->imageCount ? study->imageCount - 1 : index;
}

int32_t PickImageForView(const int32_t preferred[3], int32_t candidates[3], const int32_t views[3]) {
  // The preferences form the outer loop, so a better view wins over an earlier candidate. With
  // preferred {2, 1, 0}, views {0, 2, 2} and candidates {5, 8, 9} the result is 8, and the next
  // call with the same arrays gives 9.
  for (int p = 0; p < 3; p++)
    for (int c = 0; c < 3; c++) {
      if (candidates[c] < 0 || views[c] != preferred[p]) continue;
      int32_t chosen = candidates[c];
      candidates[c] = -1;
      return chosen;
    }
  return -1;
}

int32_t SeriesView(const StudyRecord* study) {
  if (!study || !study->images) return kSeriesMixed;
  // The -3 marks that no slice has been looked at yet. It must differ from the view numbers and
  // from the two series codes.
  int32_t ips = ImagesPerSlice(study), view = -3;
  bool agree = true;
  const ImageChunk* triples[3];
  int32_t distinct = 0;
  for (int32_t i = FirstSlice(study); i < study->imageCount; i += ips) {
    const ImageChunk* c = Chunk(study, i);
    if (!c) continue;
    int32_t v = ChunkView(c);
    if (view == -3) view = v;
    if (v != view) agree = false;
    bool seen = false;
    // Only the first three different angle triples are stored, while distinct goes on counting.
    // Past three the exact number does not matter, because the test below asks only whether it is
    // three.
    for (int32_t k = 0; k < distinct && k < 3; k++) seen = seen || SameAngles(triples[k], c);
    if (!seen) {
      if (distinct < 3) triples[distinct] = c;
      distinct++;
    }
  }
  if (view == -3) return kSeriesMixed;
  if (agree) return view;
  if (distinct != 3) return kSeriesMixed;
  double n[3][3];
  for (int k = 0; k < 3; k++) Normal(triples[k], n[k]);
  return Orthogonal(n[0], n[1]) && Orthogonal(n[0], n[2]) && Orthogonal(n[1], n[2]) ? kSeriesLocalizer : kSeriesMixed;
}

// A series of one view shows its middle slice; a mixed or localizer series shows the middle of its
// first run of view a, or else of view b. The return value lets ResumeScoutSeriesFrom decide which
// view the other frame should ask for.
int ChooseSeriesImage(const StudyRecord* study, int32_t seriesView, int32_t a, int32_t b, int32_t* index) {
  if (!study || !study->images || !index) return 0;
  int32_t first = FirstSlice(study), ips = ImagesPerSlice(study);
  int32_t slices = (study->imageCount - first) / ips;
  // The default for all cases, counted without a leading scout image, which is added at the end.
  // Eleven images, the first a scout, one per slice: 10 slices give 5, then 6.
  int32_t result = (slices / 2) * ips;
  bool foundA = false;
  if (seriesView < 0 || seriesView > 2) {
    // The first run of each wanted view, by the slice numbers of its ends.
    int32_t runFirst[2] = {0, 0}, runLast[2] = {0, 0};
    bool found[2] = {false, false}, open[2] = {false, false};
    const int32_t wanted[2] = {a, b};
    for (int32_t i = first; i < study->imageCount; i += ips) {
      const ImageChunk* c = Chunk(study, i);
      if (!c) continue;
      int32_t v = ChunkView(c);
      for (int k = 0; k < 2; k++) {
        // A run opens only if the view was not found before, and it extends only while open, so a
        // later run of the same view is ignored.
        if (v == wanted[k] && (!found[k] || open[k])) {
          if (!found[k]) runFirst[k] = c->sliceNumber;
          found[k] = open[k] = true;
          runLast[k] = c->sliceNumber;
        } else {
          open[k] = false;
        }
      }
    }
    foundA = found[0];
    int k = found[0] && runFirst[0] > 0 ? 0 : found[1] && runFirst[1] > 0 ? 1 : -1;
    // Slice numbers count from 1 and indexes from 0, hence the final -1. A run from slice 6 to 10
    // has its middle at slice 8: index 7 with one image per slice, or index 31, the last image of
    // that slice, with four.
    if (k >= 0) result = ((runLast[k] - runFirst[k] + 1) / 2 + runFirst[k]) * ips - 1;
  }
  if (first) result += 1;
  // Slice numbers come from the study file: the image is held to the study.
  *index = ClampImageIndex(study, result);
  return seriesView == a || foundA ? 1 : 0;
}

// A buffer that exists but holds only zeros counts as having no data, just like a missing one.
static bool HasData(const StudyRecord* study, int32_t i) {
  const int16_t* p = study->images[i].pixels;
  if (!p) return false;
  for (int32_t k = 0; k < study->pixelsPerImage; k++)
    if (p[k]) return true;
  return false;
}

int32_t MiddleImageWithData(const StudyRecord* study, int32_t first, int32_t count) {
  int32_t middle = first + count / 2;
  if (count <= 1 || !study || !study->images) return count == 1 ? first : middle;
  // Searches outward from the middle, the lower neighbour first: a run of 5 from image 10 is tried
  // as 12, 11, 13, 10, 14. If none has data, the middle is returned all the same.
  for (int32_t n = 0; n < count; n++) {
    int32_t step = (n + 1) / 2;
    int32_t i = n % 2 ? middle - step : middle + step;
    if (i < first || i >= first + count || i < 0 || i >= study->imageCount) continue;
    if (HasData(study, i)) return i;
  }
  return middle;
}

// ---- the frames ----

int AssignScoutFramesFor(const StudyRecord* study, int32_t indexes[3], int32_t planned) {
  // Returns 0 only when there is nothing to show. A single image, or a planned view outside 0 to
  // 2, leaves the indexes in the order they came.
  if (!study || !indexes || indexes[0] < 0) return 0;
  if (indexes[1] < 0) return 1;
  if (planned < 0 || planned > 2) return 1;
  // Indexed by planned view, then frame, each row listing views from best to worst. The planned
  // view is the first choice of the last frame, and the other two frames prefer the two other
  // views.
  static const int32_t kOrder[3][3][3] = {
      {{2, 1, 0}, {1, 2, 0}, {0, 2, 1}},
      {{0, 2, 1}, {2, 0, 1}, {1, 0, 2}},
      {{1, 0, 2}, {0, 1, 2}, {2, 0, 1}},
  };
  int32_t candidates[3], views[3];
  for (int k = 0; k < 3; k++) {
    candidates[k] = indexes[k];
    const ImageChunk* c = indexes[k] >= 0 ? Chunk(study, indexes[k]) : nullptr;
    views[k] = c ? ChunkView(c) : -1;
    if (!c) candidates[k] = -1;
  }
  // The frames draw in turn from one shared set of candidates, so no entry is used twice and a
  // frame left without one gets -1. With planned view 0 and two images of views 0 and 2, frame 0
  // takes view 2, frame 1 takes view 0 and frame 2 stays empty.
  for (int f = 0; f < 3; f++) indexes[f] = PickImageForView(kOrder[planned][f], candidates, views);
  return 1;
}

int AssignScoutFrames(StudyRecord* study, int32_t indexes[3]) {
  return AssignScoutFramesFor(study, indexes, PlannedView(ScoutExamFile()));
}

// A three-plane localizer: every view present, each as one run of one angle triple,
// the three planes orthogonal. runs[v] = first image and count of view v.
static bool LocalizerRuns(const StudyRecord* study, int32_t runs[3][2]) {
  // Walks image by image and not slice by slice; SelectScoutImagesFrom has already turned away
  // studies with several images per slice.
  const ImageChunk* triple[3] = {nullptr, nullptr, nullptr};
  for (int v = 0; v < 3; v++) runs[v][0] = runs[v][1] = 0;
  int32_t previous = -1;
  for (int32_t i = FirstSlice(study); i < study->imageCount; i++) {
    const ImageChunk* c = Chunk(study, i);
    if (!c) return false;
    int32_t v = ChunkView(c);
    if (v < 0 || v > 2) return false;
    if (!triple[v]) {
      triple[v] = c;
      runs[v][0] = i;
    } else if (v != previous || !SameAngles(triple[v], c)) {
      return false;  // a second run of the view, or another plane within it
    }
    runs[v][1]++;
    previous = v;
  }
  if (!triple[0] || !triple[1] || !triple[2]) return false;
  double n[3][3];
  for (int v = 0; v < 3; v++) Normal(triple[v], n[v]);
  return Orthogonal(n[0], n[1]) && Orthogonal(n[0], n[2]) && Orthogonal(n[1], n[2]);
}

int SelectScoutImagesFrom(const StudyRecord* study, int32_t indexes[3], const char* exam, const char* prescription,
                          int32_t planned) {
  // A return of 0 means that no choice was made and indexes are untouched, so the caller's own
  // images still stand. Resuming from a prescription takes precedence over splitting a localizer.
  if (!study || !indexes) return 0;
  int32_t resume = 0, pick = 0;
  if (exam && exam[0]) {
    ReadIniInt(exam, "Initializations", "ResumeScoutingClicked", "0", 0, &resume);
    ReadIniInt(exam, "Initializations", "ScoutDoubleClick", "0", 0, &pick);
  }
  if (resume && prescription && prescription[0]) {
    // Frame 0 starts from its current index and is held to the study, so it gets an image whenever
    // there is one. For the other frames a negative or missing entry means an empty frame and must
    // stay -1 instead of being clamped to 0.
    int32_t v = indexes[0];
    ReadIniLongRequired(prescription, "General", "ImageIndex0", &v);
    indexes[0] = ClampImageIndex(study, v);
    for (int f = 1; f < 3; f++) {
      char key[24];
      snprintf(key, sizeof(key), "ImageIndex%d", f);
      int32_t w = -1;
      ReadIniLong(prescription, "General", key, "-1", 0, &w);
      indexes[f] = w < 0 ? -1 : ClampImageIndex(study, w);
    }
    return 1;
  }
  if (study->imageCount <= 1 || ImagesPerSlice(study) > 1 || !pick) return 0;
  int32_t runs[3][2];
  if (!LocalizerRuns(study, runs)) return 0;
  if (planned < 0 || planned > 2) planned = ViewAxial;
  int32_t others[2], n = 0;
  for (int v = 0; v < 3; v++)
    if (v != planned) others[n++] = v;
  // The longer run goes to frame 1; on a tie the earlier one.
  if (runs[others[1]][1] > runs[others[0]][1] ||
      (runs[others[1]][1] == runs[others[0]][1] && runs[others[1]][0] < runs[others[0]][0])) {
    int32_t t = others[0];
    others[0] = others[1];
    others[1] = t;
  }
  indexes[0] = MiddleImageWithData(study, runs[others[0]][0], runs[others[0]][1]);
  indexes[1] = MiddleImageWithData(study, runs[others[1]][0], runs[others[1]][1]);
  // The planned view goes into the last frame, the same place that AssignScoutFramesFor prefers
  // for it.
  indexes[2] = MiddleImageWithData(study, runs[planned][0], runs[planned][1]);
  return 1;
}

int SelectScoutImages(StudyRecord* study, int32_t indexes[3]) {
  const char* exam = ScoutExamFile();
  char prescription[260] = "";
  GetPrescriptionPath(prescription, sizeof(prescription));
  return SelectScoutImagesFrom(study, indexes, exam, prescription, PlannedView(exam));
}

// Series and view codes move together, because v[k] must go on describing s[k] for the tests that
// follow in ResumeScoutSeriesFrom.
static void Swap(StudyRecord* s[3], int32_t v[3], int a, int b) {
  StudyRecord* t = s[a];
  s[a] = s[b];
  s[b] = t;
  int32_t w = v[a];
  v[a] = v[b];
  v[b] = w;
}

// Reorders the caller's series array in place and fills the indexes to match. A prescription
// decides by series name when scouting resumes; otherwise the views decide, with the planned view
// wanted in the last of three frames.
int ResumeScoutSeriesFrom(StudyRecord* series[3], int32_t indexes[3], const char* exam, const char* prescription,
                          int32_t planned) {
  if (!series || !indexes || !series[0]) return 0;
  // Cleared up front so that frames beyond the number of series keep -1.
  indexes[0] = indexes[1] = indexes[2] = -1;
  int32_t resume = 0;
  if (exam && exam[0]) ReadIniInt(exam, "Initializations", "ResumeScoutingClicked", "0", 0, &resume);
  int32_t count = series[2] ? 3 : series[1] ? 2 : 1;
  if (resume && prescription && prescription[0]) {
    // Each frame takes the series the file names for it, when another holds that name.
    char names[3][300], wanted[3][kIniTextSize];
    for (int k = 0; k < 3; k++) {
      SeriesName(series[k], names[k], sizeof(names[k]));
      char key[24];
      snprintf(key, sizeof(key), "Series%d", k);
      wanted[k][0] = 0;
      if (k < count) ReadIniString(prescription, "General", key, "", 0, wanted[k]);
      if (k >= count || !series[k]) snprintf(names[k], sizeof(names[k]), "%s", "\x01");  // matches nothing
    }
    // The new order is built in a separate array, so series stays intact until the check for
    // doubles has passed. Series A, B with wanted names B, A are exchanged; with wanted names B
    // and nothing, both frames would show B, so the order stays A, B.
    StudyRecord* chosen[3] = {series[0], series[1], series[2]};
    static const int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    for (int f = 0; f < count; f++)
      for (int o : kOthers[f])
        if (o < count && wanted[f][0] && strcmp(names[o], wanted[f]) == 0) {
          chosen[f] = series[o];
          break;
        }
    // Names that would show one series twice leave the order as it came.
    bool twice = false;
    for (int a = 0; a < count; a++)
      for (int b = a + 1; b < count; b++) twice = twice || chosen[a] == chosen[b];
    if (!twice)
      for (int f = 0; f < count; f++) series[f] = chosen[f];
    // Runs after the reordering, so each index is clamped to the series its frame will really
    // show.
    for (int f = 0; f < count; f++) {
      char key[24];
      snprintf(key, sizeof(key), "ImageIndex%d", f);
      int32_t v = 0;
      ReadIniLong(prescription, "General", key, "0", 0, &v);
      // Indexes of another acquisition are held to the series shown.
      indexes[f] = ClampImageIndex(series[f], v);
    }
    return 1;
  }
  if (planned < 0 || planned > 2) planned = ViewAxial;
  // The two views beside the planned one, for frames 0 and 1. They equal the first choices in the
  // order table of AssignScoutFramesFor, and the two tables should change together.
  static const int32_t kA[3] = {2, 0, 1}, kB[3] = {1, 2, 0};
  int32_t a = kA[planned], b = kB[planned];
  int32_t v[3];
  for (int k = 0; k < 3; k++) v[k] = k < count ? SeriesView(series[k]) : kSeriesMixed;
  if (count == 3) {
    // Brings the planned view to the last slot. If no series shows it throughout, a localizer or
    // mixed series is moved there, as it may contain that view, but not when the exchange would
    // leave the same view in both other slots.
    if (v[2] != planned) {
      if (v[0] == planned) Swap(series, v, 0, 2);
      else if (v[1] == planned) Swap(series, v, 1, 2);
      else if (v[0] < 0 && v[2] != v[1]) Swap(series, v, 0, 2);
      else if (v[1] < 0 && v[2] != v[0]) Swap(series, v, 1, 2);
    }
    ChooseSeriesImage(series[2], v[2], planned, planned, &indexes[2]);
  }
  // Three cases swap the first two: they stand in exactly reversed order, the planned view stands
  // ahead of another, or a localizer or mixed series stands ahead of a single-view one. For
  // planned view 0 the wanted order is 2, 1, so views 1, 2 are exchanged.
  if (count >= 2 && ((v[0] == b && v[1] == a) || (v[0] == planned && v[1] != planned) ||
                     (v[0] < 0 && v[1] >= 0 && v[1] != planned)))
    Swap(series, v, 0, 1);
  int foundA = ChooseSeriesImage(series[0], v[0], a, b, &indexes[0]);
  // If the first series showed view a, the second is asked for b; if not, it is asked for a, so
  // that a still has a chance to appear.
  if (count >= 2) ChooseSeriesImage(series[1], v[1], foundA ? b : a, foundA ? a : b, &indexes[1]);
  return 1;
}

// Passes the global gScoutSeries itself, so a reordering lasts beyond this call.
int ResumeScoutSeries(int32_t indexes[3]) {
  const char* exam = ScoutExamFile();
  char prescription[260] = "";
  GetPrescriptionPath(prescription, sizeof(prescription));
  return ResumeScoutSeriesFrom(gScoutSeries, indexes, exam, prescription, PlannedView(exam));
}
