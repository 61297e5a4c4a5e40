#include "process/mip_volume.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "display/interpolation.h"
#include "process/mip_kernels.h"
#include "process/mip_stretch.h"
#include "store/work_crew.h"

uint64_t gMipSlabBytes = (uint64_t)64 << 20;

namespace {

// The stretched slices waiting for their in-plane stretch take half the slab.
uint64_t GroupBytes() { return gMipSlabBytes / 2; }
// What the in-plane stretches of one group may take in scratch together.
const uint64_t kResizeScratchBytes = (uint64_t)48 << 20;

int32_t SourceSlices(const StudyRecord* s) {
  int32_t b = s->imageCount - (s->firstImage ? 1 : 0);
  return b > 0 ? b : 0;
}

const ImageRecord* SourceSlice(const StudyRecord* s, int32_t k) { return &s->images[k + (s->firstImage ? 1 : 0)]; }

// Where the prepared slices go and who is told when a group of them is complete.
struct Destination {
  int16_t* (*slice)(void* context, int32_t k);
  bool (*done)(void* context, int32_t first, int32_t count);
  void* context;
};

// One in-plane stretch as ResizeImageRegion makes it: the rectangle of the rows x
// columns pixels resampled to side x side by the start-up engine, cut to 0..4095.
bool ResizeSlice(const int16_t* pixels, int32_t rows, int32_t columns, int32_t x, int32_t y, int32_t width,
                 int32_t height, int32_t side, double* scratch, size_t scratchDoubles, int16_t* out) {
  if (gInterpolationMethod < 0 || gInterpolationMethod > 2 || !pixels) return false;
  if (!SplineResample16(rows, columns, side, side, height, width, x, y, pixels, scratch, scratchDoubles, out))
    return false;
  size_t count = (size_t)side * (size_t)side;
  for (size_t i = 0; i < count; i++) {
    if (out[i] < 0) out[i] = 0;
    if (out[i] > 4095) out[i] = 4095;
  }
  return true;
}

// The in-plane stretches of slices first .. first + count - 1 on the crew; from(k)
// names each one's source pixels and rectangle.
struct ResizeJob {
  int32_t first, count, side, rows, columns;
  const int16_t* (*from)(void* context, int32_t k, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
  void* fromContext;
  Destination* to;
  size_t scratchDoubles;
  std::atomic<bool> failed;

  static void Run(void* c, int32_t part, int32_t parts) {
    ResizeJob* job = (ResizeJob*)c;
    double* scratch = (double*)malloc(job->scratchDoubles * sizeof(double));
    if (!scratch) {
      job->failed = true;
      return;
    }
    for (int32_t i = part; i < job->count && !job->failed; i += parts) {
      int32_t k = job->first + i, x = 0, y = 0, w = 0, h = 0;
      const int16_t* pixels = job->from(job->fromContext, k, &x, &y, &w, &h);
      int16_t* out = job->to->slice(job->to->context, k);
      if (!out || !ResizeSlice(pixels, job->rows, job->columns, x, y, w, h, job->side, scratch,
                               job->scratchDoubles, out))
        job->failed = true;
    }
    free(scratch);
  }
};

bool ResizeGroup(ResizeJob* job) {
  job->scratchDoubles = SplineScratchDoubles(job->rows, job->columns, job->side, job->side);
  if (job->scratchDoubles == 0) return false;
  uint64_t each = (uint64_t)job->scratchDoubles * sizeof(double);
  int32_t parts = CrewThreads();
  if (parts > job->count) parts = job->count;
  while (parts > 1 && each * (uint64_t)parts > kResizeScratchBytes) parts--;
  job->failed = false;
  RunCrewTask(ResizeJob::Run, job, parts < 1 ? 1 : parts);
  return !job->failed;
}

// The source's slices stretched in-plane, a group at a time from the top.
struct SourceResize {
  const StudyRecord* source;
  static const int16_t* From(void* c, int32_t k, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    const ImageRecord* image = SourceSlice(((SourceResize*)c)->source, k);
    *x = image->sourceX;
    *y = image->sourceY;
    *w = image->sourceWidth;
    *h = image->sourceHeight;
    return image->pixels;
  }
};

// The stretched stack's slices waiting in their group, stretched in-plane as the
// group completes.
struct StackThenResize {
  const MipVolumePlan* plan;
  int32_t groupLimit;
  size_t pixels;
  int16_t* group;  // groupLimit slices
  Destination* to;
  bool failed;

  int16_t* Slot(int32_t k) { return group + (size_t)(k % groupLimit) * pixels; }
  static int16_t* Target(void* c, int32_t k) { return ((StackThenResize*)c)->Slot(k); }
  static const int16_t* From(void* c, int32_t k, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    StackThenResize* self = (StackThenResize*)c;
    int32_t side = self->plan->source->columns;
    *x = *y = 0;
    *w = *h = side;
    return self->Slot(k);
  }
  static bool Ready(void* c, int32_t first, int32_t count) {
    StackThenResize* self = (StackThenResize*)c;
    int32_t side = self->plan->source->columns;
    ResizeJob job = {first, count, self->plan->target, side, side, From, self, self->to, 0, false};
    if (!ResizeGroup(&job)) return false;
    return self->to->done(self->to->context, first, count);
  }
};

// Makes the prepared slices, groups of at most groupLimit from the top down.
bool Produce(const MipVolumePlan& plan, int32_t groupLimit, Destination* to) {
  const StudyRecord* r = plan.source;
  int32_t b = SourceSlices(r), c = r->columns;
  size_t pixels = (size_t)c * (size_t)r->rows;
  if (plan.stretched > 0) {
    std::vector<const int16_t*> slices((size_t)b);
    std::vector<const uint8_t*> masks((size_t)b);
    for (int32_t j = 0; j < b; j++) {
      slices[(size_t)j] = SourceSlice(r, j)->pixels;
      masks[(size_t)j] = SourceSlice(r, j)->roiMask;
    }
    if (plan.target <= 0) {
      StackStretchSink sink = {to->slice, to->done, to->context};
      return StretchAcrossSlices(slices.data(), masks.data(), b, pixels, plan.stretched, groupLimit, sink);
    }
    int16_t* group = (int16_t*)malloc((size_t)groupLimit * pixels * sizeof(int16_t));
    if (!group) return false;
    StackThenResize stage = {&plan, groupLimit, pixels, group, to, false};
    StackStretchSink sink = {StackThenResize::Target, StackThenResize::Ready, &stage};
    bool ok = StretchAcrossSlices(slices.data(), masks.data(), b, pixels, plan.stretched, groupLimit, sink);
    free(group);
    return ok;
  }
  if (plan.target <= 0) return false;  // nothing to prepare: the source is the volume
  SourceResize from = {r};
  for (int32_t hi = b - 1; hi >= 0; hi -= groupLimit) {
    int32_t lo = hi - groupLimit + 1 < 0 ? 0 : hi - groupLimit + 1;
    ResizeJob job = {lo, hi - lo + 1, plan.target, r->rows, c, SourceResize::From, &from, to, 0, false};
    if (!ResizeGroup(&job) || !to->done(to->context, lo, hi - lo + 1)) return false;
  }
  return true;
}

int32_t GroupFor(uint64_t budget, uint64_t sliceBytes, int32_t reserve) {
  uint64_t n = sliceBytes ? budget / sliceBytes : 1;
  int64_t g = (int64_t)n - reserve;
  return g < 1 ? 1 : g > (1 << 20) ? (1 << 20) : (int32_t)g;
}

// Filling a kept volume.
struct Fill {
  StudyRecord* volume;
  int32_t count;
  char caption[128];
  static int16_t* Slice(void* c, int32_t k) {
    Fill* f = (Fill*)c;
    if (k < 0 || k >= f->count) return nullptr;
    return f->volume->images[k + (f->volume->firstImage ? 1 : 0)].pixels;
  }
  static bool Done(void* c, int32_t first, int32_t) {
    Fill* f = (Fill*)c;
    // The last group (they come top down) is followed at once by the next step's
    // caption: its 100% would be replaced before it could be seen.
    if (first == 0) return true;
    if (gMipProgress) gMipProgress(f->caption, (f->count - first) * 100 / f->count);
    return true;
  }
};

// Projecting window by window.
struct Stream {
  StudyRecord volume;            // the prepared volume as the kernels see it
  std::vector<ImageRecord> images;
  std::vector<int16_t*> slots;   // slice k in slots[k % slots.size()]
  int32_t count, kind, planeClass, n, four, result;
  double threshold;
  int16_t* out;
  const char* label;
  static int16_t* Slice(void* c, int32_t k) {
    Stream* s = (Stream*)c;
    return s->slots[(size_t)k % s->slots.size()];
  }
  static bool Done(void* c, int32_t first, int32_t count) {
    Stream* s = (Stream*)c;
    int32_t last = first + count - 1 + kMipWindowOverlap;
    if (last > s->count - 1) last = s->count - 1;
    for (int32_t k = 0; k < s->count; k++)
      s->images[(size_t)k].pixels = k >= first && k <= last ? Slice(c, k) : nullptr;
    MipSliceWindow window = {first, last};
    s->result = ProjectMipInWindow(&s->volume, s->out, s->kind, s->planeClass, s->n, s->threshold, s->four,
                                   &window);
    if (gMipProgress) gMipProgress(s->label, (s->count - first) * 100 / s->count);
    return s->result != 0;
  }
};

}  // namespace

int32_t MipVolumeSlices(const MipVolumePlan& plan) {
  return plan.stretched > 0 ? plan.stretched : SourceSlices(plan.source);
}

int32_t MipVolumeSide(const MipVolumePlan& plan) { return plan.target > 0 ? plan.target : plan.source->columns; }

bool FillMipVolume(const MipVolumePlan& plan, StudyRecord* volume, const char* label) {
  int32_t count = MipVolumeSlices(plan), side = MipVolumeSide(plan);
  if (!volume || !volume->images || volume->columns != side || volume->rows != side ||
      volume->imageCount - (volume->firstImage ? 1 : 0) != count)
    return false;
  Fill fill = {volume, count, ""};
  snprintf(fill.caption, sizeof(fill.caption), plan.target > 0 ? "%s: Image Stretching" : "%s: Stack Stretching",
           label);
  Destination to = {Fill::Slice, Fill::Done, &fill};
  // Straight into the volume unless the stretched slices wait for their in-plane
  // stretch.
  uint64_t c = (uint64_t)plan.source->columns;
  int32_t group = plan.target > 0 ? GroupFor(GroupBytes(), c * c * 2, 0) : count;
  return Produce(plan, group, &to);
}

int ProjectPreparedVolume(const MipVolumePlan& plan, int32_t kind, int planeClass, int32_t n, double threshold,
                          int fourNeighbours, int16_t* out) {
  int32_t count = MipVolumeSlices(plan), side = MipVolumeSide(plan);
  // What the kernel would refuse is refused before anything is prepared.
  bool turns = n >= 4 && n % 4 == 0;
  if (!out || (kind == 1 && (!turns || (planeClass != 0 && planeClass != 1))) || (kind == 2 && !turns) ||
      (kind == 3 && PanMipImageCount(count, n) < 1) || kind < 1 || kind > 3)
    return 0;
  uint64_t sliceBytes = (uint64_t)side * (uint64_t)side * sizeof(int16_t);
  int32_t group = GroupFor(gMipSlabBytes, sliceBytes, kMipWindowOverlap);
  if (plan.target > 0 && plan.stretched > 0) {
    // The stretched slices wait in a group of their own size too.
    uint64_t c = (uint64_t)plan.source->columns;
    int32_t waiting = GroupFor(GroupBytes(), c * c * 2, 0);
    if (waiting < group) group = waiting;
  }
  if (group > count) group = count;
  Stream* s = new (std::nothrow) Stream();
  if (!s) return -1;
  bool ok = true;
  try {
    s->images.assign((size_t)count, ImageRecord());
  } catch (...) {
    ok = false;
  }
  for (int32_t i = 0; ok && i < group + kMipWindowOverlap && i < count; i++) {
    int16_t* slot = (int16_t*)malloc((size_t)sliceBytes);
    if (!slot) ok = false;
    else s->slots.push_back(slot);
  }
  int result = 0;
  if (ok) {
    memset(&s->volume, 0, sizeof(s->volume));
    s->volume.images = s->images.data();
    s->volume.imageCount = count;
    s->volume.columns = s->volume.rows = side;
    s->count = count;
    s->kind = kind;
    s->planeClass = planeClass;
    s->n = n;
    s->four = fourNeighbours;
    s->threshold = threshold;
    s->out = out;
    s->label = kind == 1 ? "Rotate MIP" : kind == 2 ? "Tumble MIP" : "Pan MIP";
    s->result = 1;
    Destination to = {Stream::Slice, Stream::Done, s};
    // The kernel has refused nothing it was given: a stop is a shortage.
    result = Produce(plan, group, &to) ? s->result : -1;
  } else {
    result = -1;
  }
  for (int16_t* slot : s->slots) free(slot);
  delete s;
  return result;
}

uint64_t PreparedVolumeWorkBytes(const MipVolumePlan& plan) {
  int32_t count = MipVolumeSlices(plan), side = MipVolumeSide(plan);
  uint64_t c = (uint64_t)plan.source->columns;
  uint64_t sliceBytes = (uint64_t)side * side * 2;
  int32_t group = GroupFor(gMipSlabBytes, sliceBytes, kMipWindowOverlap);
  if (group > count) group = count;
  uint64_t bytes = (uint64_t)(group + kMipWindowOverlap) * sliceBytes + (uint64_t)count * sizeof(ImageRecord);
  if (plan.stretched > 0) bytes += StackStretchWorkBytes(SourceSlices(plan.source), (size_t)(c * c));
  if (plan.target > 0) bytes += kResizeScratchBytes + (plan.stretched > 0 ? GroupBytes() : 0);
  return bytes;
}
