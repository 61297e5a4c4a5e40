// Private copies of an image record for screens and dialogs that show, resample or
// change an image outside the study that holds it.
//
// Two kinds, each with one owner:
// - a deep copy (CloneImage) owns its chunk copy, pixels, DIB, lookup table, palette
//   and device bitmap, and is freed with FreeClonedImage exactly once;
// - a portal copy (InterpolatePortalImage) owns only its resampled pixels, DIB and
//   device bitmap and shares the source's lookup table, palette and chunk: its owner
//   frees it with FreePortalImageCopy, never with FreeClonedImage.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// Deep copy of source into destination: chunk, pixels (DIB width x height), DIB
// (header, colour table and padded rows), lookup table, a new grey palette and a
// device bitmap filled from the DIB. The destination's other fields are left as they
// were. 1 on success. 0 when the source has no DIB or memory, the palette or the
// bitmap is short (a failed bitmap is reported through CheckBitmapCreated with the
// tag " CloneImage"); the six owned fields of the destination are then null.
int CloneImage(ImageRecord* destination, const ImageRecord* source);
// Frees what CloneImage gave the record and clears those fields; the record itself
// is not freed. Nothing for null; a record whose fields are already null is left as
// it is.
void FreeClonedImage(ImageRecord* image);

// Copies the whole record into copy, resamples copy's shown rectangle to the size of
// the portal (pixels and DIB, with a device bitmap of that size) and makes copy the
// image the portal shows. Nothing for a null copy. 1 when resampled; 0 when the
// portal, the sizes or memory are unusable: copy then has null pixels, DIB and
// device bitmap and the portal is unchanged.
int InterpolatePortalImage(const ImageRecord* image, ImageRecord* copy, int32_t portal);
// The same resampling to width x height, for drawing areas outside the portal
// table; no portal is touched.
int InterpolateImageToSize(const ImageRecord* image, ImageRecord* copy, int32_t width, int32_t height);
// Frees the pixels, DIB and device bitmap of a portal copy and clears them.
void FreePortalImageCopy(ImageRecord* copy);
