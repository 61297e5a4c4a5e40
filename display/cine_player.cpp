/*
 * Holds the arithmetic and texts of the movie player, with no window calls. ComputeCineRange picks
 * the first and last frame and the step from the shape of the study; AdvanceCineFrame then walks
 * that range one call at a time, and CineFramePosition turns a frame index into the number shown.
 * The range and the stepper belong to the caller, and the one global tells other code that a movie
 * is running.
 */
#include "display/cine_player.h"

#include <cstdio>
#include <cstring>

#include "store/numeric.h"

int32_t gMoviePlaying = 0;

void ComputeCineRange(const CineStudyShape& first, const CineStudyShape* second, const CineActiveImage& active,
                      int32_t byEcho, CineRange* out) {
  // With a scout at index 0 the frames start at 1: 41 images, scout included, give frames 1 to 40
  // and a count of 40.
  int32_t s = first.scout ? 1 : 0;
  out->first = s;
  out->last = first.imageCount - 1;
  out->count = first.imageCount - s;
  out->step = out->count > 1 ? 1 : 0;
  out->text[0] = 0;
  out->secondFixed = -1;
  out->clearInterpolate = 0;
  if (second && second->slices == 1 && second->imagesPerSlice == 1 && out->count > 1) {
    out->clearInterpolate = 1;
    out->secondFixed = second->scout ? 1 : 0;
  }
  if (first.slices > 1 && first.imagesPerSlice > 1) {
    snprintf(out->text, sizeof(out->text), "All images in series");
    if (active.shown) {
      if (byEcho) {
        out->step = first.imagesPerSlice;
        // With 10 slices of 4 images and a scout, echo 2 gives frames 2 to 38 in steps of 4, ten
        // in all.
        out->first = s + active.echoNumber - 1;
        out->last = first.imagesPerSlice * (first.slices - 1) + out->first;
        out->count = first.slices;
        snprintf(out->text, sizeof(out->text), "Image %d of each slice", (int)active.echoNumber);
      } else {
        out->step = 1;
        // In the same scan, slice 3 gives frames 9 to 12.
        out->first = (active.sliceNumber - 1) * first.imagesPerSlice + s;
        out->last = out->first + first.imagesPerSlice - 1;
        out->count = first.imagesPerSlice;
        snprintf(out->text, sizeof(out->text), "Each image of slice %d", (int)active.sliceNumber);
      }
      // A chunk with numbers outside the scan is held to the study's images.
      if (out->first < s) out->first = s;
      if (out->first > first.imageCount - 1) out->first = first.imageCount - 1;
      if (out->last > first.imageCount - 1) out->last = first.imageCount - 1;
      if (out->last < out->first) out->last = out->first;
    }
  }
}

bool CheckSideBySide(const CineStudyShape& first, const CineStudyShape* second, int32_t firstFrames,
                     bool failed[5]) {
  failed[0] = second == nullptr;
  failed[1] = !second || second->slices != first.slices;
  failed[2] = !second || second->imagesPerSlice != first.imagesPerSlice;
  failed[3] = !second || (second->scout != 0) != (first.scout != 0);
  failed[4] = firstFrames <= 1;
  for (int i = 0; i < 5; i++)
    if (failed[i]) return false;
  return true;
}

void FormatSideBySideText(const bool failed[5], char* out, size_t outSize) {
  const char* m[5];
  for (int i = 0; i < 5; i++) m[i] = failed[i] ? "->" : "    ";
  snprintf(out, outSize,
           "This option uses the first two studies in the Study button drop-down list.\n"
           "\n"
           "To play movies side by side:\n"
           "\n"
           "   %s 1.  Two (or more) studies must be open.\n"
           "   %s 2.  They must contain the same number of slices.\n"
           "   %s 3.  They must contain the same number of images per slice.\n"
           "   %s 4.  They must each have a scout, or not have a scout.\n"
           "   %s 5.  They must each have more than one image in the series.\n"
           "\n"
           "              Exception:  The second series may have one image.\n",
           m[0], m[1], m[2], m[3], m[4]);
}

int32_t CineFrameDelay(int32_t count) {
  if (count < 1) count = 1;
  return RoundToInt(2000.0 / count);
}

// The direction changes only at the ends, so switching yo-yo off on the way down lets the movie
// run back to the first frame before it loops. For 2 to 38 in steps of 4, a loop goes from 38 to
// 42 and wraps to 2, while yo-yo goes from 38 to 34.
void AdvanceCineFrame(CineStepper* s, int32_t first, int32_t last) {
  if (s->frame == first) s->direction = s->step;
  if (s->yoyo && s->frame == last) s->direction = -s->step;
  s->frame += s->direction;
  if (s->frame > last) s->frame = first;
  if (s->frame < first) s->frame = first;
}

int32_t CineFramePosition(int32_t f, int32_t first, int32_t step) {
  if (step == 0) return 1;
  // With first 2 and step 4, frame 10 gives 12 / 4, position 3.
  return (step + f - first) / step;
}

void CineMovieX(int32_t width, int32_t side, int32_t count, int32_t* x0, int32_t* x1) {
  if (count <= 1) {
    *x0 = (width - side) / 2;
    *x1 = *x0;
  } else {
    *x0 = width / 2 - side - 10;
    *x1 = width / 2 + 10;
  }
}

void CineFrameBmpPath(const char* studyPath, int32_t index, char* out, size_t outSize) {
  char base[kStudyPathSize];
  snprintf(base, sizeof(base), "%s", studyPath);
  // A study path is its pixel file's, which has no extension: the ".1" of "7.1" is
  // the scan number, and cutting it would let the scans of a study overwrite each
  // other's frames. Only a ".si" of the study file is dropped.
  size_t n = strlen(base);
  if (n >= 3 && base[n - 3] == '.' && (base[n - 2] == 's' || base[n - 2] == 'S') &&
      (base[n - 1] == 'i' || base[n - 1] == 'I'))
    base[n - 3] = 0;
  // The index takes at least two digits: for "7.1", 3 gives "7.1.Cine03.bmp" and 120 gives
  // "7.1.Cine120.bmp".
  snprintf(out, outSize, "%s.Cine%02d.bmp", base, (int)index);
}
