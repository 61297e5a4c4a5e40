/*
 * Turns one image's unfiltered pixels into filtered ones in three ordered steps: PrepareFilter
 * saves the pixels and takes the statistics, FilterImage applies the gains to them, and
 * MatchAndStore fits the grey levels and writes the pixels. The steps share one set of work
 * buffers, gFilterWork, whose statsImage names the image they belong to; the later two refuse any
 * other image. CopyFilterToStudy repeats the steps on further images of the study. RemoveFilter
 * puts the saved pixels back, while ReleaseStudyFilters only drops them.
 */
#include "process/filter_image.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "process/filter_kernels.h"
#include "process/filter_panel.h"
#include "store/errors.h"
#include "store/image_render.h"
#include "store/si_chunks.h"

FilterWork gFilterWork;
ImageRecord* gLastPreparedImage;

// Also serves a half-finished allocation, since freeing null does nothing. Clearing the whole
// record resets statsImage too, so FilterImage refuses to run until an image is prepared again.
void FreeFilterWork() {
  free(gFilterWork.mean);
  free(gFilterWork.sigma);
  free(gFilterWork.deviation);
  free(gFilterWork.result);
  memset(&gFilterWork, 0, sizeof gFilterWork);
}

int AllocFilterWork(int32_t columns, int32_t rows) {
  // Testing mean alone is enough, because a failed allocation frees all four buffers. A matrix of
  // the same size keeps the buffers with their old contents.
  if (gFilterWork.mean && gFilterWork.columns == columns && gFilterWork.rows == rows) return 1;
  FreeFilterWork();
  if (columns <= 0 || rows <= 0) return 0;
  size_t count = (size_t)columns * rows;
  gFilterWork.mean = (int32_t*)calloc(count, sizeof(int32_t));
  gFilterWork.sigma = (int32_t*)calloc(count, sizeof(int32_t));
  gFilterWork.deviation = (int32_t*)calloc(count, sizeof(int32_t));
  gFilterWork.result = (int16_t*)calloc(count, sizeof(int16_t));
  if (!gFilterWork.mean || !gFilterWork.sigma || !gFilterWork.deviation || !gFilterWork.result) {
    FreeFilterWork();
    return 0;
  }
  gFilterWork.columns = columns;
  gFilterWork.rows = rows;
  return 1;
}

void SetFilterDefaults(ImageRecord* image) {
  ImageFilterState& f = image->filter;
  f.MaskSize = 5;
  f.SharpGain = 1.4;
  f.SmoothGain = 0.8;
  f.WhiteGain = 1.1;
  f.BlackGain = 0.8;
}

static int MatrixOf(const ImageRecord* image, int32_t* columns, int32_t* rows) {
  if (!image || !image->study || !image->pixels) return 0;
  *columns = image->study->columns;
  *rows = image->study->rows;
  return *columns > 0 && *rows > 0;
}

int PrepareFilter(ImageRecord* image) {
  int32_t columns, rows;
  if (!MatrixOf(image, &columns, &rows)) return 0;
  if (!AllocFilterWork(columns, rows)) {
    ReportError("PrepareFilter", "Not enough memory for the filter.", ReportBox);
    return 0;
  }
  ImageFilterState& f = image->filter;
  size_t count = (size_t)columns * rows;
  // The copy is taken only the first time. Later calls, for example after a change of mask size,
  // compute from the same unfiltered pixels, so filtering twice does not build up.
  if (!f.FilterPrepared || !f.OriginalPixels) {
    f.OriginalPixels = (int16_t*)malloc(count * sizeof(int16_t));
    if (!f.OriginalPixels) {
      ReportError("PrepareFilter", "Not enough memory for the filter.", ReportBox);
      return 0;
    }
    memcpy(f.OriginalPixels, image->pixels, count * sizeof(int16_t));
    image->flags &= ~ImageFiltered;
    f.FilterPrepared = 1;
  }
  // Raises a mask below 3, including an unset 0, and stores it back, so that FilterImage later
  // leaves out the same border as the statistics did.
  if (f.MaskSize < 3) f.MaskSize = 3;
  LocalStatsRange range;
  if (!ComputeLocalStats(f.OriginalPixels, columns, rows, f.MaskSize, gFilterWork.mean,
                         gFilterWork.sigma, gFilterWork.deviation, &range))
    return 0;
  f.MeanMin = range.meanMin;
  f.MeanMax = range.meanMax;
  f.StdMin = range.stdMin;
  f.StdMax = range.stdMax;
  // Set only once the statistics are complete; this is what FilterImage and MatchAndStore check.
  gFilterWork.statsImage = image;
  gLastPreparedImage = image;
  return 1;
}

int FilterImage(ImageRecord* image) {
  int32_t columns, rows;
  if (!MatrixOf(image, &columns, &rows) || gFilterWork.statsImage != image) return 0;
  const ImageFilterState& f = image->filter;
  GainMaps maps = {f.DetailMapOn, f.MeanMapOn, f.DetailCentre, f.DetailSpread, f.SmoothGain,
                   f.SharpGain,   f.MeanCentre, f.MeanSpread,  f.BlackGain,    f.WhiteGain};
  ApplyGainMaps(gFilterWork.mean, gFilterWork.sigma, gFilterWork.deviation, columns, rows,
                f.MaskSize, maps, gFilterWork.result);
  return 1;
}

int MatchAndStore(ImageRecord* image) {
  int32_t columns, rows;
  if (!MatrixOf(image, &columns, &rows) || gFilterWork.statsImage != image ||
      !image->filter.OriginalPixels)
    return 0;
  int32_t count = columns * rows;
  // Matching rewrites gFilterWork.result in place, so FilterImage has to run again before another
  // MatchAndStore.
  MatchHistogram(image->filter.OriginalPixels, gFilterWork.result, count);
  memcpy(image->pixels, gFilterWork.result, (size_t)count * sizeof(int16_t));
  image->flags |= ImageFiltered;
  return 1;
}

// An image counts as a scout when it has a scout header, or when it is the first of a study whose
// firstImage is 1.
static int IsScout(const StudyRecord* study, const ImageRecord* image) {
  return image->scoutChunk != nullptr || (study->firstImage == 1 && image == &study->images[0]);
}

int CopyFilterToStudy(StudyRecord* study, ImageRecord* source) {
  if (!study || !source || source->study != study || IsScout(study, source) ||
      !source->filter.FilterPrepared)
    return 0;
  // Without a header on the source there is no echo to compare, and every image that is not a
  // scout becomes a target.
  int hasGroup = source->imageChunk != nullptr;
  int16_t group = hasGroup ? source->imageChunk->echoNumber : 0;
  // The first pass only looks for targets that are already filtered, so a refusal comes before any
  // image has been changed. The second pass does the work.
  for (int pass = 0; pass < 2; pass++) {
    for (int32_t i = 0; i < study->imageCount; i++) {
      ImageRecord* target = &study->images[i];
      if (target == source || IsScout(study, target)) continue;
      if (hasGroup && (!target->imageChunk || target->imageChunk->echoNumber != group)) continue;
      if (pass == 0) {
        if (target->filter.FilterPrepared) {
          ShowMessageBox(nullptr,
                         "One or more images have been filtered previously.\nRemove Filter on these "
                         "images before copying.",
                         "Image Previously Filtered", QMB_SYSTEMMODAL | QMB_ICONSTOP);
          return 0;
        }
        continue;
      }
      ImageFilterState& t = target->filter;
      const ImageFilterState& s = source->filter;
      t.SmoothGain = s.SmoothGain;
      t.SharpGain = s.SharpGain;
      t.BlackGain = s.BlackGain;
      t.WhiteGain = s.WhiteGain;
      t.MaskSize = s.MaskSize;
      t.DetailCentre = s.DetailCentre;
      t.DetailSpread = s.DetailSpread;
      t.MeanCentre = s.MeanCentre;
      t.MeanSpread = s.MeanSpread;
      t.DetailMapOn = s.DetailMapOn;
      t.MeanMapOn = s.MeanMapOn;
      // The gains and map settings are the source's, but the statistics are the target's own. Each
      // target takes over the shared buffers, so afterwards the source must be prepared again
      // before FilterImage accepts it.
      if (!PrepareFilter(target) || !FilterImage(target) || !MatchAndStore(target)) return 0;
      RenderImage(target);
    }
  }
  return 1;
}

// Puts the unfiltered pixels back and switches both maps off; the gains and the mask size stay as
// they were set.
int RemoveFilter(ImageRecord* image) {
  int32_t columns, rows;
  if (!MatrixOf(image, &columns, &rows)) return 0;
  ImageFilterState& f = image->filter;
  if (!f.FilterPrepared || !f.OriginalPixels) return 0;
  memcpy(image->pixels, f.OriginalPixels, (size_t)columns * rows * sizeof(int16_t));
  free(f.OriginalPixels);
  f.OriginalPixels = nullptr;
  f.FilterPrepared = 0;
  f.DetailMapOn = 0;
  f.MeanMapOn = 0;
  image->flags &= ~ImageFiltered;
  // The buffers stay allocated for the next image of this size; only their link to this image is
  // cut.
  if (gFilterWork.statsImage == image) gFilterWork.statsImage = nullptr;
  if (gLastPreparedImage == image) gLastPreparedImage = nullptr;
  RenderImage(image);
  return 1;
}

void ReleaseStudyFilters(StudyRecord* study) {
  if (!study) return;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageFilterState& f = study->images[i].filter;
    free(f.OriginalPixels);
    f.OriginalPixels = nullptr;
    f.FilterPrepared = 0;
    f.DetailMapOn = 0;
    f.MeanMapOn = 0;
  }
  // Cleared whichever study the prepared image belongs to, so an image of another study has to be
  // prepared again too.
  gFilterWork.statsImage = nullptr;
  gLastPreparedImage = nullptr;
}
