/*
 * Runs image enhancement and bright balance from the commands down to the redraw and the save.
 * RunEnhancement filters the active study or image directly, while EnhancePreview builds a
 * separate six-image study from one image and EnhanceStudy later applies the set of the image
 * picked there. gPreviewSourceStudy and gSavedScreenFormat carry the link between those two calls,
 * so EnhanceStudy relies on EnhancePreview having run first. Pixels are changed first, then
 * rendered, and a save comes last.
 */
#include "process/enhancement.h"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/display_settings.h"
#include "display/screen_formats.h"
#include "platform/gdi.h"
#include "platform/gdi_paint.h"
#include "process/bright_balance.h"
#include "process/enhance_drivers.h"
#include "process/enhance_state.h"
#include "store/errors.h"
#include "store/ini.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "display/study_load.h"
#include "store/study_save.h"
#include "store/study_table.h"
#include "store/thread_pool.h"

StudyRecord* gPreviewSourceStudy = nullptr;
int32_t gSavedScreenFormat = 0;
void (*gEnhanceSendCommandHook)(int32_t command) = nullptr;
void* gEnhanceDialogModule = nullptr;

static const int32_t kSixUp = 3;
static const int32_t kPreviewImages = 6;
static const int32_t kCmdBrightBalance = 4307;
static const int32_t kCmdSaveToDatabase = 4127;

// Only records the set number for a later run; no pixel is touched here.
int EnhanceActiveImage(int32_t parameterSet) {
  gEnhanceState = parameterSet;
  return 1;
}

int EnhanceOpenedStudy(StudyRecord* study) {
  if (!study) return 0;
  gEnhanceWholeStudy = 1;
  if (CheckEnhanceAllowed(study)) return 0;
  int32_t set = AutoEnhanceSetIndex(study);
  int result = EnhanceStudyImages(study, nullptr, set);
  for (int32_t i = 0; i < study->imageCount; i++) update_image(&study->images[i]);
  return result;
}

// Balancing moves the grey levels, so the old window no longer fits: each image gets a new one
// computed from its pixels before it is rendered. Images without pixels or a DIB header are
// skipped.
static void RewindowAndRender(StudyRecord* study) {
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    if (!image->pixels || !image->dibHeader) continue;
    int32_t width = 0, height = 0;
    GetImageDisplaySize(study, image, &width, &height);
    ComputeAutoWindow(image->pixels, width, height, &image->windowLevel, &image->windowWidth);
    update_image(image);
  }
}

int BrightBalanceStudy(StudyRecord* study) {
  if (!study) return 0;
  int result = BrightBalancePixels(study);
  // Any other result returns before the windows are recomputed or the screen is repainted.
  if (result != BrightBalanced) return 0;
  RewindowAndRender(study);
  ClearAndRepaintStudy(study);
  return 1;
}

// The active portal's image, or null when it shows none, the shared blank image or one whose
// pixels are not loaded. Callers can use the pixels without a further test.
static ImageRecord* ActiveRealImage() {
  ImageRecord* image = PortalImage(gActivePortal);
  if (!image || image == gBlankImage || !image->pixels) return nullptr;
  return image;
}

// The save [Enhance] SaveMode asks for once a study is enhanced: 1 beside its own
// files under a derived name, 2 to the database (the database command records the
// send itself when it succeeded).
static void SaveEnhancedStudy(StudyRecord* study) {
  if (gEnhanceSaveMode == 1) {
    // Only a study of files has files to save beside.
    if (study->scanChunk && study->studyPath[0])
      SaveStudyInPlace(study);
    else
      ReportError("Enhance", "in-place save skipped: the study has no files of its own", ReportTrace);
  } else if (gEnhanceSaveMode == 2 && gEnhanceSendCommandHook) {
    gEnhanceSendCommandHook(kCmdSaveToDatabase);
  }
}

void RunEnhancement() {
  StudyRecord* study = gActiveStudy;
  if (!study) return;
  GdiHandle cursor = GdiBeginWaitCursor();
  if (gEnhanceWholeStudy) {
    EnhanceImageMain(nullptr, gEnhanceState);
    for (int32_t i = 0; i < study->imageCount; i++) update_image(&study->images[i]);
  } else {
    ImageRecord* image = ActiveRealImage();
    if (image) {
      EnhanceImageMain(image, gEnhanceState);
      update_image(image);
    }
  }
  // Balancing covers the whole study even when a single image was enhanced. It runs before the
  // save, so that the saved study includes it.
  if (gEnhanceBrightBalance == 1) BrightBalanceStudy(study);
  ClearAndRepaintStudy(study);
  SaveEnhancedStudy(study);
  GdiEndWaitCursor(cursor);
}

// The preview study: six images of the source's size in a derived slot.
static StudyRecord* NewPreviewStudy(const StudyRecord* source, const ImageRecord* from) {
  // Every later failure in this function closes the study again, so the slot taken here is given
  // back and the caller sees only null.
  StudyRecord* study = GetNewStudy(1);
  if (!study) return nullptr;
  study->kind = StudyEnhancePreview;
  study->columns = source->columns;
  study->rows = source->rows;
  study->bytesPerPixel = 2;
  // AllocateStudyMemory comes after these sizes, which describe the matrix it has to hold. A 512 x
  // 512 source gives 262144 pixels and 524288 bytes per image.
  study->pixelsPerImage = source->columns * source->rows;
  study->pixelBytesPerImage = study->pixelsPerImage * 2;
  study->imageCount = kPreviewImages;
  study->lutBytesPerImage = 4096;
  study->dibBytesPerImage = 1064 + source->rows * DibRowBytes(source->columns);
  study->softwareVersion = source->softwareVersion;
  if (!AllocateStudyMemory(study)) {
    CloseStudy(study);
    return nullptr;
  }
  LayoutStudyMemory(study);
  for (int32_t i = 0; i < kPreviewImages; i++) {
    ImageRecord* image = &study->images[i];
    // Each preview image owns a header of its own. It starts zeroed, so when the source image has
    // no header only the matrix size below is filled in.
    image->imageChunk = (ImageChunk*)calloc(1, sizeof(ImageChunk));
    if (!image->imageChunk) {
      CloseStudy(study);
      return nullptr;
    }
    if (from->imageChunk) memcpy(image->imageChunk, from->imageChunk, sizeof(ImageChunk));
    image->imageChunk->columns = (int16_t)source->columns;
    image->imageChunk->rows = (int16_t)source->rows;
    memcpy(image->pixels, from->pixels, (size_t)study->pixelBytesPerImage);
  }
  if (!ReadStudyPixels(study)) {
    CloseStudy(study);
    return nullptr;
  }
  // Copied after ReadStudyPixels, so the source image's crop and window are the values that stand
  // when the preview is rendered.
  for (int32_t i = 0; i < kPreviewImages; i++) {
    ImageRecord* image = &study->images[i];
    image->sourceX = from->sourceX;
    image->sourceY = from->sourceY;
    image->sourceWidth = from->sourceWidth;
    image->sourceHeight = from->sourceHeight;
    image->windowLevel = from->windowLevel;
    image->windowWidth = from->windowWidth;
  }
  return study;
}

// One thread's share of the preview: images first to end - 1. It does not own the images, and the
// caller must keep it alive until the thread is joined.
struct PreviewWork {
  ImageRecord* images;
  int32_t first, end;
  int32_t columns, rows;
};

// Preview image k with set k, unless that set means no enhancement.
static void FilterPreviewImage(ImageRecord* image, int32_t set, int32_t columns, int32_t rows,
                               KernelTable* table) {
  char name[20];
  ReadParamSetName(set, name);
  EnhanceParams params;
  DecodeParamSetName(name, &params);
  // Returns before the kernels are built, so this preview image stays an unfiltered copy.
  if (strcmp(params.SetName, kNoEnhanceSetName) == 0) return;
  BuildKernelTable(table, params.AlongSigmaStart, params.AlongSigmaEnd, params.AcrossSigmaStart,
                   params.AcrossSigmaEnd, kKernelStrengths);
  EnhancePixels(image->pixels, columns, rows, &params, table);
}

static void EnhancePreviewThread(PreviewWork* work) {
  SetCurrentThreadPriority(kThreadPriorityBelowNormal);
  // FilterPreviewImage rebuilds the table for each set, so the two threads cannot share one: each
  // would overwrite the kernels the other is using.
  KernelTable* table = (KernelTable*)malloc(sizeof(KernelTable));
  if (!table) return;
  for (int32_t k = work->first; k < work->end; k++)
    FilterPreviewImage(&work->images[k], k, work->columns, work->rows, table);
  free(table);
}

int EnhancePreview() {
  StudyRecord* source = gActiveStudy;
  if (!source || !source->images || source->imageCount < 1) return 0;
  const ImageRecord* from = ActiveRealImage();
  // Falls back to the middle image when the active portal shows nothing usable or an image of
  // another study. With 7 images that is index 3.
  if (!from || from->study != source) from = &source->images[source->imageCount / 2];
  if (!from->pixels) return 0;
  gPreviewSourceStudy = source;
  StudyRecord* preview = NewPreviewStudy(source, from);
  if (!preview) return 0;
  GdiHandle cursor = GdiBeginWaitCursor();
  KernelTable* table = (KernelTable*)malloc(sizeof(KernelTable));
  // The worker takes images 0 to 2 and this thread takes 3 and 4. The shares do not overlap, so
  // the pixels need no lock; image 5 is filtered by neither.
  PreviewWork work = {preview->images, 0, 3, preview->columns, preview->rows};
  std::thread worker;
  bool started = false;
  if (table) {
    try {
      worker = std::thread(EnhancePreviewThread, &work);
      started = true;
    } catch (const std::system_error&) {
      ShowMessageBox(nullptr, "Can't create new thread. Process terminated.", "Error in Image Enhancement",
                     QMB_SYSTEMMODAL | QMB_ICONSTOP);
      ReportError("EnhancePreview", "Can't create new thread. Process terminated.", ReportTrace);
    }
  }
  if (started) {
    for (int32_t k = 3; k < kPreviewImages - 1; k++)
      FilterPreviewImage(&preview->images[k], k, preview->columns, preview->rows, table);
    // The worker uses work, which lives on this stack, and the preview's images, so it must have
    // ended before either goes away.
    worker.join();
  }
  free(table);
  // Reached when the table could not be allocated or the thread not created. The active study and
  // the screen format have not been changed yet, so closing the preview is enough to undo the
  // attempt.
  if (!started) {
    CloseStudy(preview);
    GdiEndWaitCursor(cursor);
    return 0;
  }
  for (int32_t k = 0; k < kPreviewImages; k++) update_image(&preview->images[k]);
  if (gEnhanceBrightBalance == 1) {
    BrightBalancePixels(preview);
    RewindowAndRender(preview);
  }
  // Must be read before SetScreenFormat switches to six up; EnhanceStudy goes back to this format.
  gSavedScreenFormat = gScreenFormat;
  gActiveStudy = SetCurrentStudy(preview->slotIndex);
  if (!gActiveStudy) gActiveStudy = preview;
  gActivePortal = -1;
  CountStudyPages(preview);
  ClearPortalImages();
  SetScreenFormat(preview, kSixUp);
  GdiEndWaitCursor(cursor);
  return 1;
}

// Compares the address with each table slot before reading the kind, so a pointer that is not in
// the table is never followed.
static bool StillOpen(const StudyRecord* study) {
  for (int i = 0; i < kStudySlots; i++)
    if (&gStudyTable[i] == study) return study->kind != StudyFree;
  return false;
}

int EnhanceStudy(StudyRecord* study) {
  if (!study || study->kind != StudyEnhancePreview) return 0;
  ImageRecord* clicked = ActiveRealImage();
  // The image's index in the preview is also its set number. With no usable image of this study in
  // the active portal the set becomes 5, the unenhanced one, and the test below cancels.
  int32_t set = clicked && clicked->study == study ? clicked->imageIndex : kPreviewImages - 1;
  if (set > 4) {
    ShowMessageBox(nullptr, "The last preview image is unenhanced.\nCanceling enhancement.", "Processing Warning",
                   QMB_SYSTEMMODAL | QMB_ICONSTOP);
    ReportError("EnhanceStudy", "The last preview image is unenhanced.", ReportTrace);
    return 0;
  }
  StudyRecord* source = gPreviewSourceStudy;
  // The portals let go of the preview images before the study that owns them is closed. The chosen
  // set was worked out above because it needs the active portal's image.
  ClearPortalImages();
  CloseStudy(study);
  if (!source || !StillOpen(source) || source == study) {
    ShowMessageBox(nullptr, "Original study cannot be found.\nCanceling enhancement.", "Processing Warning",
                   QMB_SYSTEMMODAL | QMB_ICONSTOP);
    ReportError("EnhanceStudy", "Original study cannot be found.", ReportTrace);
    gActiveStudy = GetCurrentStudy();
    if (gActiveStudy) SetScreenFormat(gActiveStudy, gSavedScreenFormat);
    return 0;
  }
  gActiveStudy = SetCurrentStudy(source->slotIndex);
  if (!gActiveStudy) gActiveStudy = source;
  gActivePortal = -1;
  CountStudyPages(source);
  int result = 0;
  // EnhanceImageMain is given no study, only a null image, so the flag and gActiveStudy must both
  // be set before it is called. The flag is back to 0 on the refused path as well.
  gEnhanceWholeStudy = 1;
  if (!CheckEnhanceAllowed(source)) {
    GdiHandle cursor = GdiBeginWaitCursor();
    result = EnhanceImageMain(nullptr, set);
    gEnhanceWholeStudy = 0;
    for (int32_t i = 0; i < source->imageCount; i++) update_image(&source->images[i]);
    if (gEnhanceBrightBalance == 1) BrightBalanceStudy(source);
    GdiEndWaitCursor(cursor);
  }
  gEnhanceWholeStudy = 0;
  SetScreenFormat(source, gSavedScreenFormat);
  // A refused or failed run leaves result at 0, so neither the stored set number nor the saved
  // study changes.
  if (result) {
    // The set chosen on the preview is the one in use from now on.
    WriteIniInt(gProgramIniPath, "Enhance", "ParamSetNum", set);
    SaveEnhancedStudy(source);
  }
  return result;
}
