/*
 * Flips or turns images and moves the ROI and arrows drawn on them by the same step. The command
 * picks its targets, the selected frames of the open studies or the image in the active portal,
 * and hands each to a check of its flip flags and shape before the pixels are changed. Once its
 * images are done, each study gets its orientation updated and is repainted.
 */
#include "process/flip_rotate.h"

#include "measure/roi_commands.h"
#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "measure/roi_stats.h"
#include "state/main_window.h"
#include "store/errors.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

static const char kFlipCaption[] = "Flip Image Error.";

static void FlipBox(const char* text) {
  ShowMessageBox(gMainWindow, text, kFlipCaption, QMB_OK | QMB_ICONWARNING | QMB_SYSTEMMODAL);
}

// A negative DIB height marks top-down rows, so the sign is dropped. Without a usable header the
// study's matrix counts; with no study either, the sizes stay as they were read.
static void DisplaySize(const ImageRecord* image, int32_t* c, int32_t* r) {
  *c = image->dibHeader ? image->dibHeader->header.width : 0;
  *r = image->dibHeader ? image->dibHeader->header.height : 0;
  if (*r < 0) *r = -*r;
  if ((*c <= 0 || *r <= 0) && image->study) {
    *c = image->study->columns;
    *r = image->study->rows;
  }
}

int FlipImage(ImageRecord* image, int32_t command) {
  if (!image || !image->pixels) return 0;
  int32_t c, r;
  DisplaySize(image, &c, &r);
  if (!TransformPixels(image->pixels, c, r, command)) return 0;
  FlipRoiCoordinates(image, command, c, r);
  FlipArrowCoordinates(image, command, c, r);
  // Must follow both the pixel and the ROI step, because the statistics depend on the two
  // together.
  ComputeRoiStats(image);
  // The last-ROI store follows the ROI to where the flip put it.
  RememberLastRoi(image);
  update_image(image);
  return 1;
}

// The new flags are worked out first but stored only after FlipImage succeeds, so a refused turn
// leaves flags and pixels in agreement.
int FlipImageAndFlags(ImageRecord* image, int32_t command) {
  if (!image || !image->imageChunk) return 0;
  int32_t next = NextFlipFlags(image->imageChunk->flipFlags & 7, command);
  if (next < 0) return 0;
  int32_t c, r;
  DisplaySize(image, &c, &r);
  bool turn = command == FlipRotateClockwise || command == FlipRotateCounterClockwise;
  if (turn && c != r) {
    FlipBox("Only square images can be rotated.");
    return 0;
  }
  if (!FlipImage(image, command)) return 0;
  image->imageChunk->flipFlags = (int16_t)next;
  return 1;
}

static bool Selected(const ImageRecord& image) {
  return (image.flags & ImageSelected) && !image.scoutChunk && image.imageChunk;
}

int FlipImageCommand(int32_t command, int frameSelection) {
  if (!gActiveStudy || NextFlipFlags(0, command) < 0) return 0;
  if (frameSelection) {
    StudyRecord* chosen[kDiskStudySlots];
    int n = 0;
    // The list ends at its first empty slot. The break below adds a study once however many frames
    // are selected, so chosen cannot overflow.
    for (int k = 0; k < kDiskStudySlots && gOpenStudies[k]; k++) {
      StudyRecord* s = gOpenStudies[k];
      if (!s->images) continue;
      for (int32_t i = 0; i < s->imageCount; i++)
        if (s->images[i].flags & ImageSelected) {
          chosen[n++] = s;
          break;
        }
    }
    if (n == 0) {
      FlipBox("You must select a frame in frame selection mode.");
      return 0;
    }
    int turned = 0;
    for (int k = 0; k < n; k++) {
      StudyRecord* s = chosen[k];
      for (int32_t i = 0; i < s->imageCount; i++)
        if (Selected(s->images[i])) turned |= FlipImageAndFlags(&s->images[i], command);
      UpdateStudyOrientation(s, 0);
      ClearAndRepaintStudy(s);
    }
    return turned;
  }
  ImageRecord* image = gActivePortal >= 0 ? PortalImage(gActivePortal) : nullptr;
  if (!image || image == gBlankImage) {
    FlipBox("You must select an image to flip.");
    return 0;
  }
  if (image->scoutChunk) {
    FlipBox("You cannot flip a scout image.");
    return 0;
  }
  int turned = FlipImageAndFlags(image, command);
  ReleasePortalDisplayCopy(gActivePortal, nullptr);
  UpdateStudyOrientation(gActiveStudy, 0);
  ClearAndRepaintStudy(gActiveStudy);
  return turned;
}

bool AnyFilmImageFlipped() {
  StudyRecord* s = gActiveStudy;
  if (!s || !s->images) return false;
  for (int32_t i = 0; i < s->imageCount; i++)
    if (Selected(s->images[i]) && IsImageFlipped(&s->images[i])) return true;
  return false;
}
