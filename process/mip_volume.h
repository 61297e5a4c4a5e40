// The prepared volume of a MIP made from its ascending source a group of slices at a
// time: the stack stretched across its slices when asked, then every slice stretched
// in-plane to the target size when asked, with the bytes of the stretching through
// transposed working studies and whole-study resizes. It is either kept as a study
// (the volume orthogonal views hold) or fed to a projection window by window and
// never held whole, so that a MIP takes the source, its result and a bounded slab.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The bytes of prepared slices a projection keeps at a time (the window's slab);
// tests lower it to run many windows on small volumes.
extern uint64_t gMipSlabBytes;

struct MipVolumePlan {
  const StudyRecord* source;  // ascending slices, a scout first when present
  int32_t stretched;          // the stretched slice count s, or 0: the stack as it is
  int32_t target;             // the in-plane side M, or 0: the source's side
};

// The prepared volume's slice count and side.
int32_t MipVolumeSlices(const MipVolumePlan& plan);
int32_t MipVolumeSide(const MipVolumePlan& plan);

// Every slice of the prepared volume into the volume's slices (as many, of its side),
// with the "%s: Stack Stretching" or "%s: Image Stretching" progress of the label.
// False when memory is short or a resize fails.
bool FillMipVolume(const MipVolumePlan& plan, StudyRecord* volume, const char* label);

// The kernel of the kind (1 rotation, 2 tumble, 3 pan) and class run on the prepared
// volume window by window into out, with its progress: 1, 0 when the kernel refuses
// the count or class (before anything is prepared), -1 when memory is short or a
// resize fails.
int ProjectPreparedVolume(const MipVolumePlan& plan, int32_t kind, int planeClass, int32_t n, double threshold,
                          int fourNeighbours, int16_t* out);

// The bytes a projection through ProjectPreparedVolume holds besides the source and
// its output, for the reports of the tests and benchmarks.
uint64_t PreparedVolumeWorkBytes(const MipVolumePlan& plan);
