/*
 * Follows bright vessels from a start slice through the stack in both directions and blanks what
 * was not traced in the slices it visited. VesselTrace segments ROI 1 and runs TraceVessel for
 * each object found; FollowBranch advances slice by slice through MarkVesselInNeighboringSlices,
 * and a split yields two records that TraceVessel follows in turn. The labels in each image's
 * region context are the result of the trace, so they must last until MaskUntracedPixels has run.
 * The first failure stays in sFailure, which stops further steps and leaves the pixels unchanged.
 */
#include "process/vessel_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "process/region_segment.h"
#include "store/errors.h"
#include "store/si_chunks.h"
#include "store/study_holds.h"

VesselProgressHook gVesselProgress = nullptr;

namespace {

const int kNodeLimit = 100;
const int32_t kStartThreshold = 1164;

int sVesselNumber = 0;
int sNodeCount = 0;
int sFailure = 0;  // a SegmentResult that stops the whole trace

const char kClusterCaption[] = "MarkVesselInNeighboringSlices()";

void TellFailure(int result) {
  const char* text = result == SegmentTooManyLabels ? "The vessel trace found more regions than it can label."
                     : result == SegmentCannotWrite ? "The vessel trace could not write analyze.txt."
                                                    : "There is not enough memory for the vessel trace.";
  ShowMessageBox(gMainWindow, text, "Vessel Trace", QMB_OK | QMB_ICONSTOP | QMB_TASKMODAL);
}

// Null until the slice has been segmented, and again after a failed segmentation.
RegionContext* Context(TraceRecord* r, int32_t slice) { return (RegionContext*)r->images[slice].regionData; }

// Segments slice `slice` inside r's box, seeded by the labels of slice `seed`.
int Segment(TraceRecord* r, int32_t slice, int32_t seed, int32_t* list) {
  // The limit of 2 passed below is why callers expect 0, 1 or 2 clusters per slice.
  ImageRecord* image = &r->images[slice];
  int result = SegmentRegion(image, &r->images[seed], image->pixels, r->size, r->top, r->bottom, r->left, r->right, 2,
                             list, r->threshold);
  // Keeps the first failure; callers test sFailure rather than the negative count.
  if (result < 0 && !sFailure) sFailure = result;
  return result;
}

// The cluster's extent becomes the starting box for the next slice, and SegmentRegion widens it as
// the region grows.
void TakeCluster(TraceRecord* r, int32_t slice, int32_t object, int32_t side) {
  const ObjectStats* s = Context(r, slice)->stats[object];
  r->top = s->minY;
  r->bottom = s->maxY;
  r->left = s->minX;
  r->right = s->maxX;
  r->threshold = s->borderThreshold;
  r->direction = side;
}

int32_t Area(TraceRecord* r, int32_t slice, int32_t object) {
  RegionContext* c = Context(r, slice);
  return c && c->stats[object] ? c->stats[object]->area : 0;
}

// KeepLargestObjects can renumber the objects, so the slice is measured again before Area or
// TakeCluster look up records by the new numbers. The -1 keeps this measurement out of the file.
void Reduce(TraceRecord* r, int32_t slice, int32_t limit, int32_t* list, int32_t* count) {
  RegionContext* c = Context(r, slice);
  if (!c) return;
  *count = KeepLargestObjects(c, limit, list);
  int result = ComputeObjectStats(c, r->images[slice].pixels, -1);
  if (result < 0 && !sFailure) sFailure = result;
}

bool CountsOk(int32_t c, int32_t p, const char* when) {
  if (c >= 0 && c <= 2 && p >= 0 && p <= 2) return true;
  char text[160];
  snprintf(text, sizeof(text), "NumCluster value not equal to 0, 1 or 2.\n%s\nThey were %d  %d .", when, c, p);
  ShowMessageBox(gMainWindow, text, kClusterCaption, QMB_OK | QMB_ICONINFORMATION | QMB_TASKMODAL);
  return false;
}

// The copy shares the images with r but has its own box and direction, and starts on the slice
// where its cluster lies. The caller frees it; null when memory runs out.
TraceRecord* Branch(const TraceRecord* r, int32_t slice, int32_t object, int32_t side) {
  TraceRecord* b = (TraceRecord*)malloc(sizeof(TraceRecord));
  if (!b) return nullptr;
  *b = *r;
  b->current = b->start = r->current + side;
  TakeCluster(b, slice, object, side);
  return b;
}

// Looks for the vessel one slice ahead and one behind and returns the step to take: d to go on, -d
// to turn back, 0 to stop. On a split it returns 0 and leaves the two branches in a and b.
int32_t MarkVesselInNeighboringSlices(bool firstStep, TraceRecord* r, TraceRecord** a, TraceRecord** b) {
  int32_t s = r->current, d = r->direction;
  int32_t nextSlice = s + d, previousSlice = s - d;
  if (nextSlice < r->first || nextSlice > r->last) return 0;
  int32_t c = Segment(r, nextSlice, s, r->next);
  if (sFailure) return 0;
  int32_t p = 0;
  bool previousInside = previousSlice >= r->first && previousSlice <= r->last;
  // The slice behind is searched for a vessel that bends back. Only objects new to that slice
  // count, so a part already traced there does not appear in p.
  if (!firstStep && previousInside) {
    p = Segment(r, previousSlice, s, r->previous);
    if (sFailure) return 0;
  }
  if (!CountsOk(c, p, "Before Size Sort.")) return 0;
  if (c + p >= 3) {
    // The two largest clusters of both slices; of equal areas the next slice's.
    bool takenNext[10] = {}, takenPrevious[10] = {};
    int fromNext = 0, fromPrevious = 0;
    // With areas 40 and 12 ahead and 20 behind, the picks are 40 and 20. One comes from each
    // slice, so the slice ahead is reduced to its largest and c and p both end at 1.
    for (int pick = 0; pick < 2; pick++) {
      int32_t best = -1, bestArea = -1;
      bool bestNext = true;
      for (int32_t i = 0; i < c; i++)
        if (!takenNext[i] && Area(r, nextSlice, r->next[i]) > bestArea) {
          best = i;
          bestArea = Area(r, nextSlice, r->next[i]);
          bestNext = true;
        }
      for (int32_t i = 0; i < p; i++)
        if (!takenPrevious[i] && Area(r, previousSlice, r->previous[i]) > bestArea) {
          best = i;
          bestArea = Area(r, previousSlice, r->previous[i]);
          bestNext = false;
        }
      if (best < 0) break;
      if (bestNext) {
        takenNext[best] = true;
        fromNext++;
      } else {
        takenPrevious[best] = true;
        fromPrevious++;
      }
    }
    // Reducing a slice clears the labels of the clusters not picked, so they do not count as
    // traced when the slice is masked.
    if (fromNext == 2) {
      Reduce(r, previousSlice, 0, r->previous, &p);
    } else if (fromPrevious == 2) {
      Reduce(r, nextSlice, 0, r->next, &c);
    } else {
      if (c > 1) Reduce(r, nextSlice, 1, r->next, &c);
      if (p > 1) Reduce(r, previousSlice, 1, r->previous, &p);
    }
    if (sFailure) return 0;
    if (!CountsOk(c, p, "After Size Sort.")) return 0;
    if (c + p > 2) {
      char text[160];
      snprintf(text, sizeof(text), "NewSliceClusterCnt + PrevSliceClusterCnt > 2.\nAfter Size Sort.\nThey were %d  %d .",
               c, p);
      ShowMessageBox(gMainWindow, text, kClusterCaption, QMB_OK | QMB_ICONINFORMATION | QMB_TASKMODAL);
      return 0;
    }
  }
  if (c + p == 0) return 0;
  // A single cluster continues r itself. At slice 10 going up, a cluster found only in slice 9
  // flips the direction and returns -1, so the caller moves to 9 and goes on downward.
  if (c + p == 1) {
    if (c == 1) {
      TakeCluster(r, nextSlice, r->next[0], d);
      return d;
    }
    TakeCluster(r, previousSlice, r->previous[0], -d);
    return -d;
  }
  // Two clusters: the vessel splits.
  if (c == 2) {
    *a = Branch(r, nextSlice, r->next[0], d);
    *b = Branch(r, nextSlice, r->next[1], d);
  } else if (p == 2) {
    *a = Branch(r, previousSlice, r->previous[0], -d);
    *b = Branch(r, previousSlice, r->previous[1], -d);
  } else {
    *a = Branch(r, nextSlice, r->next[0], d);
    *b = Branch(r, previousSlice, r->previous[0], -d);
  }
  // r ends at a split; its branches go on from the slices of their clusters.
  return 0;
}

bool FollowBranch(TraceRecord* r, TraceRecord** a, TraceRecord** b) {
  // Each slice may be passed a few times when a branch turns back; the bound keeps a
  // branch that swings between two slices from running for ever.
  int32_t steps = 4 * (r->last - r->first + 1) + 4;
  // The first step does not search the slice behind: a branch has just come from there, and at the
  // start slice the opposite direction covers it.
  bool firstStep = true;
  while (!sFailure && steps-- > 0) {
    int32_t next = r->current + r->direction;
    if (next < r->first || next > r->last) break;
    int32_t step = MarkVesselInNeighboringSlices(firstStep, r, a, b);
    firstStep = false;
    if (step == 0) break;
    r->current += step;
  }
  return *a != nullptr;
}

void TraceVessel(TraceRecord* r) {
  // The count falls again as nodes finish, so it limits the nesting depth to 100. Once exceeded it
  // is no longer lowered, so every remaining branch of this direction returns here at once;
  // VesselTrace resets it for the next direction.
  if (++sNodeCount > kNodeLimit) return;
  TraceRecord* a = nullptr;
  TraceRecord* b = nullptr;
  bool split = FollowBranch(r, &a, &b);
  if (gVesselProgress) {
    char text[64];
    snprintf(text, sizeof(text), "Vessel Number %d, Node Number %d", sVesselNumber, sNodeCount);
    gVesselProgress(text);
  }
  if (split && !sFailure) {
    if (a) TraceVessel(a);
    if (b && !sFailure) TraceVessel(b);
  }
  // Both branches are finished by now, and free accepts null. r stays with the caller.
  free(a);
  free(b);
  if (sNodeCount <= kNodeLimit) sNodeCount--;
}

}  // namespace

// Overwrites the pixels in place; a slice without a context, or with one of another size, is left
// alone.
void MaskUntracedPixels(ImageRecord* image, int16_t* pixels, int32_t n) {
  const RegionContext* c = image ? (const RegionContext*)image->regionData : nullptr;
  if (!c || !pixels || c->size != n) return;
  size_t cells = (size_t)n * n;
  for (size_t i = 0; i < cells; i++)
    if (c->labels[i] == 0) pixels[i] = 0;
}

int VesselTrace(StudyRecord* study, ImageRecord* startImage) {
  if (!study || !study->images || !startImage) return 0;
  // Its boxes let other commands in before the trace goes on over the slices.
  StudyHold keep(study, HolderCommand);
  sFailure = 0;
  int32_t first = study->firstImage ? 1 : 0, last = study->imageCount - 1;
  int32_t n = study->columns;
  // The start slice is the index the image's 1-based slice number names.
  int32_t start = (int32_t)(startImage - study->images);
  // With first at 1, slice number 5 is index 5; with first at 0 it is index 4. The clamp below
  // handles numbers outside the stack.
  if (startImage->imageChunk && startImage->imageChunk->sliceNumber >= 1)
    start = first + startImage->imageChunk->sliceNumber - 1;
  if (start < first) start = first;
  if (start > last) start = last;
  // Labels left from an earlier run would count as old objects and keep their regions out of the
  // new lists.
  for (int32_t i = first; i <= last; i++) FreeRegionContext(&study->images[i]);

  char path[300];
  AnalyzeFilePath(path, sizeof(path));
  // Segmentations append to this file, so removing it first leaves only the measurements of this
  // trace.
  OsDeleteFile(path);
  ImageRecord* image = &study->images[start];
  int32_t objects[10] = {};
  int32_t count = 0;
  const RectRoi& roi = startImage->rectRois[0];
  if (!roi.present) {
    ShowMessageBox(gMainWindow, "You must draw ROI 1 before Contrast Enhance.", "QMV Cannot Perform Contrast Enhance",
                   QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
  } else {
    // Without a previous image the threshold picks the seeds. The limit of 10 matches the size of
    // objects.
    count = SegmentRegion(image, nullptr, image->pixels, n, roi.top, roi.bottom, roi.left, roi.right, 10, objects,
                          kStartThreshold);
    if (count < 0) {
      sFailure = count;
      count = 0;
    } else if (count == 0) {
      // Nothing to follow: masking now would wipe the whole start slice.
      for (int32_t i = first; i <= last; i++) FreeRegionContext(&study->images[i]);
      return ShowMessageBox(nullptr, "VesselTrace found no vessel inside ROI 1.\n\nNo image was changed.",
                            "Vessel Trace", QMB_OK | QMB_ICONINFORMATION | QMB_TASKMODAL);
    }
  }
  for (int32_t j = 0; j < count && !sFailure; j++) {
    const ObjectStats* s = ((RegionContext*)image->regionData)->stats[objects[j]];
    TraceRecord base = {};
    base.images = study->images;
    base.current = base.start = start;
    base.first = first;
    base.last = last;
    base.size = n;
    base.top = s->minY;
    base.bottom = s->maxY;
    base.left = s->minX;
    base.right = s->maxX;
    base.threshold = s->borderThreshold;
    sVesselNumber = j + 1;
    const int32_t directions[2] = {-1, +1};
    for (int32_t direction : directions) {
      // A start slice at the end of the range has no neighbour on that side.
      if ((direction < 0 && start == first) || (direction > 0 && start == last) || sFailure) continue;
      // TraceVessel changes its record, so each direction starts from a fresh copy of base.
      TraceRecord record = base;
      record.direction = direction;
      sNodeCount = 0;
      TraceVessel(&record);
    }
  }
  if (sFailure) {
    TellFailure(sFailure);
  } else {
    // Pixels are changed only after all vessels are traced, because segmenting further slices
    // still reads them. Slices the trace never reached have no context and keep their pixels.
    for (int32_t i = first; i <= last; i++)
      if (study->images[i].regionData) MaskUntracedPixels(&study->images[i], study->images[i].pixels, n);
  }
  for (int32_t i = first; i <= last; i++) FreeRegionContext(&study->images[i]);
  return ShowMessageBox(gMainWindow, "VesselTrace is complete.\n\nPlease choose QuickMIP or MIP\nto generate images.",
                        "Vessel Trace", QMB_OK | QMB_ICONINFORMATION | QMB_TASKMODAL);
}
