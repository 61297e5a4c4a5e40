// The pixels of maximum intensity projections: orthogonal views, rotation about the
// slice normal or the vertical axis, tumble, and the sliding slab (pan), with the
// nearest-voxel or weighted voxel sampler, and the in-plane region resize used when
// a volume is stretched.
//
// A volume is a study whose images after an optional leading scout are square
// n x n slices in ascending order along the slice normal; a slice's keep mask is its
// roiMask (0 excludes a voxel, null keeps all). The output is P images of n x n
// pixels, zero on entry; every write only raises a pixel.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// MipWeighting: how a sample between voxels is valued.
enum MipWeighting {
  MipNoAveraging = 0, // the nearest voxel
  MipConstant = 1,
  MipInvLinear = 2,
  MipInvQuadratic = 3,
  MipBiLinear = 4,
};

// SampleVoxel / SampleVoxelWeighted: in the plane of one slice, or across the slices
// within one column.
enum MipSampleMode {
  MipInPlane = 0,
  MipAcrossSlices = 1,
};

const int kMipThresholdCount = 11;
// 0.00 to 0.50 in steps of 0.05; index 5 (0.25) is the default.
extern const double MipDistanceThresholds[kMipThresholdCount];

// Progress of the long kernels ("Rotate MIP", "Tumble MIP", "Pan MIP" and a
// percentage); the shell points it at the menu bar's caption. May stay null.
typedef void (*MipProgressHook)(const char* label, int percent);
extern MipProgressHook gMipProgress;

// Frame size n and slice count b of a volume; 0 when it has no slices or its images
// are not square.
int32_t MipFrameSize(const StudyRecord* volume);
int32_t MipSliceCount(const StudyRecord* volume);

// Output image 0 along the rows, 1 along the columns, 2 along the slices (axial and
// sagittal volumes).
void ProjectOrthogonalViews(const StudyRecord* volume, int16_t* out);
// The same for a coronal volume: 0 along the slices, 1 along the columns, 2 along
// the rows.
void ProjectOrthogonalViewsCoronal(const StudyRecord* volume, int16_t* out);
// N projections a full turn about the slice normal. 0 when N is not a positive
// multiple of 4.
int ProjectRotateMipAxial(const StudyRecord* volume, int16_t* out, int32_t projections, double threshold,
                          int fourNeighbours);
// N projections a full turn about the images' vertical axis, always bilinear.
int ProjectRotateMipCoronal(const StudyRecord* volume, int16_t* out, int32_t projections);
// N projections a full turn about the images' horizontal axis.
int ProjectTumbleMip(const StudyRecord* volume, int16_t* out, int32_t projections, double threshold,
                     int fourNeighbours);
// Slabs of slicesPerMip slices overlapping by half: floor(b / (a / 2)) - 1 images. 0
// when a is not a positive even number or fewer than one image results.
int ProjectPanMip(const StudyRecord* volume, int16_t* out, int32_t slicesPerMip);
// Images the pan kernel writes for these counts, 0 when it would refuse them.
int32_t PanMipImageCount(int32_t slices, int32_t slicesPerMip);

// The slices first .. last of a volume whose other slices hold no pixels: the
// kernel of the kind (0 .. 3) and class run on them alone, without telling progress.
// Runs over windows that together cover the stack, each overlapping the next by
// kMipWindowOverlap slices, give the pixels of one run over the whole stack (a
// sample is taken in a window that holds every slice it reads; taking it twice
// changes no maximum). Null window: the whole stack, with progress. The result of
// the kind's kernel.
// Runs of at least this many samples are split among the work crew's threads, each
// part writing its own output pixels (tests raise it to run them in one part).
extern uint64_t gMipParallelSamples;
struct MipSliceWindow {
  int32_t first, last;
};
const int32_t kMipWindowOverlap = 3;
int ProjectMipInWindow(const StudyRecord* volume, int16_t* out, int32_t kind, int planeClass, int32_t n,
                       double threshold, int fourNeighbours, const MipSliceWindow* window);

// One voxel: in-plane (fixed = slice, first = row, second = column) or across slices
// (fixed = column, first = row, second = frame position of the slice, which the
// stack's centring maps to a slice). 0 outside the volume.
int SampleVoxel(const StudyRecord* volume, int32_t fixed, int32_t first, int32_t second, int mode);
// The value at the real position (a row, p column or slice position) from its four
// or nine neighbours with the MIP weighting, snapped to a single voxel when one
// lies within city-block distance threshold + 0.001. The weighting is the MIP
// settings' (MipNoAveraging means the nearest voxel everywhere else). 0..4095.
int SampleVoxelWeighted(const StudyRecord* volume, int32_t frameSize, int32_t fixed, double a, double p, int mode,
                        double threshold, int fourNeighbours);

// The image's visible rectangle resampled to newRows x newColumns (by the
// interpolation engine chosen at start), clamped to 0..4095. False, out untouched,
// when it cannot be resampled.
bool ResizeImageRegion(const ImageRecord* image, int32_t newRows, int32_t newColumns, const StudyRecord* study,
                       int16_t* out);

// Keep masks of the volume's slices from an orthogonal-views study of it: a voxel is
// kept exactly when all three views still show it (a view pixel counts when it is
// non-zero and its view's mask, if any, keeps it). The ROIs drawn on any study are
// left alone. 1, or 0 when a mask cannot be allocated, the views do not match the
// volume or the class is neither axial nor coronal.
int BuildMipRoiMasks(const StudyRecord* views, StudyRecord* volume, int planeClass);
