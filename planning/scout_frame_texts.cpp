/*
 * Builds the strings shown with a scout frame from the image's chunk and the screen's shared drag,
 * zoom, pan and reference state; nothing is drawn here. FormatScoutFrameTexts clears the whole
 * result before its checks, so a refused frame leaves empty texts, then fills the labels,
 * read-out, marker and position line in turn. The position line can also be made on its own from a
 * study and an index.
 */
#include "planning/scout_frame_texts.h"

#include <cstdio>
#include <cstring>

#include "display/portals.h"
#include "planning/scout_config.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/stack_edit.h"
#include "planning/scout_zoom.h"
#include "store/geometry.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

// At least 1 even without a scan chunk, because the slice count is divided by it.
static int32_t ImagesPerSlice(const StudyRecord* study) {
  return study->scanChunk && study->scanChunk->imagesPerSlice > 0 ? study->scanChunk->imagesPerSlice : 1;
}

void FormatScoutPositionLine(const StudyRecord* study, int32_t index, char* out, size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  if (!study || !study->images || index < 0 || index >= study->imageCount) return;
  const ImageChunk* c = study->images[index].imageChunk;
  if (!c) return;
  int used;
  if (index == 0 && study->scoutChunk) {
    used = snprintf(out, size, "Scout");
  } else {
    int32_t perSlice = ImagesPerSlice(study);
    // Without a slice count in the scan chunk it is worked out from the images: 21 images, one of
    // them the scout, at 2 per slice give (21 - 1) / 2 = 10.
    int32_t slices = study->scanChunk && study->scanChunk->slices > 0
                         ? study->scanChunk->slices
                         : (study->imageCount - (study->scoutChunk ? 1 : 0)) / perSlice;
    used = snprintf(out, size, " Slice %d/%d", (int)c->sliceNumber, (int)slices);
    // snprintf returns the length it wanted to write, so used may pass size; the test keeps out +
    // used inside the buffer and leaves a cut line as it is.
    if (perSlice > 1 && used >= 0 && (size_t)used < size)
      used += snprintf(out + used, size - (size_t)used, ", Image %d/%d", (int)c->echoNumber, (int)perSlice);
  }
  if (used >= 0 && (size_t)used < size)
    snprintf(out + used, size - (size_t)used, ", S=%.1f, A=%.1f, L=%.1f", c->sliceCentre3, c->sliceCentre2,
             c->sliceCentre1);
}

// The read-out of a drag on the picture itself: window, zoom or pan.
static void FormatPictureReadout(const StudyRecord* study, const ImageRecord* image, char* out, size_t size) {
  // In other drag states nothing is written, and the read-out stays empty because the caller has
  // zeroed it.
  switch (gScoutDrag.state) {
    case 17:
      snprintf(out, size, "L %d\nW %d", (int)image->windowLevel, (int)image->windowWidth);
      break;
    case 18:
      snprintf(out, size, "Zoom %0.2f", gScoutZoom.zoom);
      break;
    case 19: {
      // The pan is shown as a fraction of the image area, so an area of 0 becomes 1 before the
      // division. Without a pan point the centre is used, which reads (0.50, 0.50).
      double w = gImageAreaRight > 0 ? gImageAreaRight : 1, h = gImageAreaBottom > 0 ? gImageAreaBottom : 1;
      const ScoutImageView* v = image->imageChunk ? ScoutViewOf(study, ViewOfImage(image->imageChunk)) : nullptr;
      double px = v && v->panSet ? v->panX : w / 2, py = v && v->panSet ? v->panY : h / 2;
      snprintf(out, size, "Pan (%0.2f, %0.2f)", px / w, py / h);
      break;
    }
    default:
      break;
  }
}

bool FormatScoutFrameTexts(int32_t frame, const StudyRecord* study, int32_t index, ScoutFrameTexts* out) {
  if (!out) return false;
  memset(out, 0, sizeof(*out));
  if (!study || !study->images || index < 0 || index >= study->imageCount) return false;
  const ImageRecord* image = &study->images[index];
  const ImageChunk* c = image->imageChunk;
  if (!c) return false;

  // The chunk is packed: its doubles are copied out before use.
  double plane[6], u[3], v[3];
  memcpy(plane, c->acquiredPlane, sizeof(plane));
  int16_t flips;
  memcpy(&flips, &c->flipFlags, sizeof(flips));
  FlipPlaneVectors(plane, plane + 3, flips, u, v);
  FormatImageOrientationLabels(u, v, c->planeAngle1, c->planeAngle2, c->planeAngle3, out->top, sizeof(out->top),
                               out->left, sizeof(out->left), out->plane, sizeof(out->plane));
  FormatPictureReadout(study, image, out->readout, sizeof(out->readout));

  bool single = frame == 0 || !gMultiFrame;
  bool reference = false;
  // The single frame compares with the active stack's own reference image, the multiple frames
  // with gCurrentRefImage, where a negative value means none.
  if (gCursorType != CursorPresat && (!gScoutStudy || study == gScoutStudy)) {
    if (single)
      reference = gActiveStack && gActiveStack->RefImgNum == index;
    else
      reference = gCurrentRefImage >= 0 && gCurrentRefImage == index;
  }
  if (reference) {
    snprintf(out->marker, sizeof(out->marker), " Reference%s", single ? " for active stack" : "");
    out->reference = 1;
  } else if (single) {
    snprintf(out->marker, sizeof(out->marker), "%s", kRecenterHint);
  }
  FormatScoutPositionLine(study, index, out->position, sizeof(out->position));
  return true;
}
