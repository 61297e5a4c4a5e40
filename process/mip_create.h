// Making a MIP study from a study: the checks, the slices brought into ascending
// order, the stack stretched across slices (and, for the full MIP, in-plane) so the
// voxels are isotropic, the new study with its temporary study file, one projection
// kernel and an automatic window on every image. Orthogonal views keep their
// prepared volume as a hidden reference-counted parent, always a study of their own
// (never the source or a temporary copy of it), so that a later MIP on the views
// projects that volume restricted by what the user removed from the views.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// Set by the shell: the one-stack check (the text of a refusal into message), the
// mode indicator text, and the repaint of the active portal. Null: the check passes,
// nothing is shown.
typedef bool (*MipSliceCheckHook)(char* message, size_t size, const StudyRecord* study);
typedef void (*MipStatusHook)(const char* text);
typedef void (*MipRepaintHook)();
extern MipSliceCheckHook gMipSliceCheck;
extern MipStatusHook gMipStatus;
extern MipRepaintHook gMipRepaintActivePortal;

// The label of a MIP kind in captions ("Orthogonal Views MIP", ..., "MIP").
const char* MipKindLabel(int32_t kind);

// The study itself when its last slice lies beyond its first along the class axis,
// else a copy of its record whose slices are reversed (scout first), sharing the
// pixels; FreeReorderedCopy releases it. Null when memory is short.
StudyRecord* ReorderSlicesAscending(StudyRecord* study, int planeClass);
void FreeReorderedCopy(StudyRecord* study, StudyRecord* copy);
// b = slices; s = round((first-to-last distance + first thickness) x ppmm x d),
// d = 1 for Quick MIP or a held volume, else 2. 0 when the end slices coincide.
int ComputeStretchedSliceCount(const StudyRecord* study, int32_t* slices, int32_t* stretched);
// The in-plane size of a full MIP: max(2 x first slice width, s), made even.
int32_t MipTargetSize(const StudyRecord* study, int32_t stretched);
// to-image i, row j = from-slice j, row i; a voxel its slice's keep mask drops is 0.
void TransposeSlicesAndRows(const StudyRecord* from, StudyRecord* to);

// The MIP of the study (kind 0 orthogonal views, 1 rotation, 2 tumble, 3 pan; n
// projections or slices per pan MIP), shown with its own messages on failure.
// firstPass is 0 only for the tumble pass of Rotate & Tumble. Null when none.
StudyRecord* CreateMip3(StudyRecord* study, int32_t kind, int32_t n, double threshold, int fourNeighbour,
                        int firstPass);
