/*
 * Makes new studies out of open ones, in memory or as a pair of files. In-memory studies go
 * through the same stages: take a slot, set the dimensions, allocate, lay out the memory, then
 * fill the images. The dimensions must come first because they hold the byte sizes per image, and
 * the image records can be used only after the layout. A stage that fails gives the slot back, so
 * callers never receive a half-built study. The selection writer instead checks the selected
 * images, renumbers them and writes a raw pixel file with an ".si" file beside it.
 */
#include "display/study_derivation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "store/errors.h"
#include "store/folder_list.h"
#include "store/geometry.h"
#include "store/image_flips.h"
#include "store/pixel_file.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/si_file.h"
#include "display/study_load.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "store/study_holds.h"

void SetStudyDimensions(StudyRecord* study, int32_t count, int32_t columns, int32_t rows, int32_t kind) {
  if (!study) return;
  study->columns = columns;
  study->rows = rows;
  study->pixelsPerImage = columns * rows;
  study->pixelBytesPerImage = columns * rows * 2;
  study->imageCount = count;
  study->bytesPerPixel = 2;
  study->kind = kind;
  study->lutBytesPerImage = 4096;
  // The 1064 bytes are the 40-byte header plus 256 colours of 4 bytes. Rows of 8-bit pixels are
  // padded to a multiple of 4 bytes: 250 columns give (2000 + 31) / 8 = 253, cut to 252.
  study->dibBytesPerImage = 1064 + rows * (((columns * 8 + 31) / 8) & ~3);
}

// One grey palette is made and its handle is shared by every image of the study, so it must not be
// deleted for a single image. If it cannot be made, no image has been touched.
int InitStudyDibHeaders(StudyRecord* study) {
  if (!study || !study->images) return 0;
  LogPalette256 grey;
  FillGrayPalette(&grey);
  GdiHandle palette = GdiCreatePalette(&grey);
  if (!palette) return 0;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    int32_t width, height;
    GetImageDisplaySize(study, image, &width, &height);
    image->study = study;
    image->palette = palette;
    // An image without a header still gets its study and palette.
    if (!image->dibHeader) continue;
    DibInfo* info = image->dibHeader;
    memset(info, 0, sizeof(*info));
    info->header.size = 40;
    info->header.width = width;
    info->header.height = height;
    info->header.planes = 1;
    info->header.bitCount = 8;
    // Width and height here are the display size, which GetImageDisplaySize works out per image,
    // not the study's columns and rows.
    info->header.sizeImage = (uint32_t)(DibRowBytes(width) * height);
    info->header.clrUsed = 256;
    for (int k = 0; k < 256; k++) {
      info->colours[k].red = grey.palPalEntry[k].peRed;
      info->colours[k].green = grey.palPalEntry[k].peGreen;
      info->colours[k].blue = grey.palPalEntry[k].peBlue;
    }
  }
  return 1;
}

// A study slot given back: everything it holds is freed.
static void Abandon(StudyRecord* study) {
  if (!study) return;
  // CloseStudy is for a study that already holds memory; one that failed before that has just its
  // slot to return.
  if (study->block || study->images) {
    CloseStudy(study);
  } else {
    FreeStudySlot(study);
  }
}

// A null source is allowed and gives a study without copied planes, labels or software version;
// with a source, a builder is required. The result is null on any failure, and the slot has then
// been given back.
StudyRecord* CreateDerivedStudy(StudyRecord* source, int32_t count, int32_t columns, int32_t rows, int32_t kind,
                                DerivedStudyFileBuilder builder, const void* builderArgs, int derivedSlot) {
  if (count < 1 || columns < 1 || rows < 1 || (source && !builder)) return nullptr;
  StudyRecord* study = GetNewStudy(derivedSlot);
  if (!study) return nullptr;
  SetStudyDimensions(study, count, columns, rows, kind);
  if (!AllocateStudyMemory(study)) {
    FreeStudySlot(study);
    return nullptr;
  }
  // Six doubles per image, filled by the builder and zero where it writes nothing. They are kept
  // outside the study because the image records that receive them exist only after the layout.
  std::vector<double> planes((size_t)count * 6, 0.0);
  // The builder runs between allocation and layout: it needs the allocated memory, and
  // LayoutStudyMemory then works on what it has left there.
  if (source && !builder(source, study, planes.data(), builderArgs)) {
    Abandon(study);
    return nullptr;
  }
  LayoutStudyMemory(study);
  if (!study->images || !InitStudyDibHeaders(study)) {
    Abandon(study);
    return nullptr;
  }
  if (kind != StudyFree && kind != StudyBuilding && kind != StudyMipParent) UpdateStudyOpenOrder(study, 1);
  if (source) {
    for (int32_t i = 0; i < count; i++) {
      ImageRecord* image = &study->images[i];
      // Acquired and displayed plane start out equal.
      memcpy(image->acquiredPlane, &planes[(size_t)i * 6], sizeof(image->acquiredPlane));
      memcpy(image->displayedPlane, &planes[(size_t)i * 6], sizeof(image->displayedPlane));
      image->labelValid = 1;
      if (image->imageChunk)
        FormatPlaneLabel(image->imageChunk->planeAngle1, image->imageChunk->planeAngle2,
                         image->imageChunk->planeAngle3, image->planeLabel, sizeof(image->planeLabel));
    }
    study->softwareVersion = source->softwareVersion;
  }
  return study;
}

// The non-scout images of a study, in order.
static std::vector<ImageRecord*> PlainImages(StudyRecord* study) {
  std::vector<ImageRecord*> out;
  if (!study || !study->images) return out;
  for (int32_t i = 0; i < study->imageCount; i++)
    if (!study->images[i].scoutChunk) out.push_back(&study->images[i]);
  return out;
}

// The target laid out for count images of the source's size, each taking the pixels,
// window and shown part of its source image.
static int FillCopies(StudyRecord* target, const StudyRecord* sizes, const std::vector<const ImageRecord*>& from) {
  // The kind stays StudyBuilding until the last image is done, and StillOpen counts such a study
  // as not open. On failure the target is left as it is, for the caller to abandon.
  int32_t count = (int32_t)from.size();
  SetStudyDimensions(target, count, sizes->columns, sizes->rows, StudyBuilding);
  if (!AllocateStudyMemory(target)) return 0;
  LayoutStudyMemory(target);
  if (!target->images) return 0;
  // Without a pixel file this makes the palette and the first display of every image.
  if (!ReadStudyPixels(target)) return 0;
  for (int32_t i = 0; i < count; i++) {
    ImageRecord* image = &target->images[i];
    const ImageRecord* src = from[i];
    // The byte count comes from the sizes study, so every source image must hold at least that
    // many pixels; the callers pass non-scout images of matching size.
    memcpy(image->pixels, src->pixels, (size_t)target->pixelBytesPerImage);
    image->windowLevel = src->windowLevel;
    image->windowWidth = src->windowWidth;
    image->sourceX = src->sourceX;
    image->sourceY = src->sourceY;
    image->sourceWidth = src->sourceWidth;
    image->sourceHeight = src->sourceHeight;
    // Rendering comes last, so that the display is made from the copied pixels, window and shown
    // part.
    RenderImage(image);
  }
  target->kind = StudyInMemory;
  return 1;
}

// Scouts are left out of the copy. A refusal by the first checks leaves the target untouched, but
// a failed copy gives the target's slot back.
int DuplicateStudy(StudyRecord* source, StudyRecord* target) {
  if (!source || !target || source == target) return 0;
  std::vector<ImageRecord*> images = PlainImages(source);
  if (images.empty()) return 0;
  std::vector<const ImageRecord*> from(images.begin(), images.end());
  if (!FillCopies(target, source, from)) {
    Abandon(target);
    return 0;
  }
  return 1;
}

// The kind alone is not enough: a slot may have been reused for another study, which shows in a
// different images pointer.
static bool StillOpen(const StudyRecord* study, const ImageRecord* images) {
  return study->kind != StudyFree && study->kind != StudyBuilding && study->images == images;
}

// The images alternate: first 0, second 0, first 1, second 1 and so on. Equal bytes per image and
// equal columns also imply equal rows.
StudyRecord* InterleaveStudies(StudyRecord* first, StudyRecord* second) {
  if (!first || !second || !first->images || !second->images) return nullptr;
  std::vector<ImageRecord*> a = PlainImages(first), b = PlainImages(second);
  if (a.empty() || a.size() != b.size() || first->pixelBytesPerImage != second->pixelBytesPerImage ||
      first->columns != second->columns)
    return nullptr;
  ImageRecord* firstImages = first->images;
  ImageRecord* secondImages = second->images;
  // Both inputs are read into the new study: the slot it takes never costs one of them.
  StudyHold keepFirst(first, HolderCommand);
  StudyHold keepSecond(second, HolderCommand);
  StudyRecord* study = GetNewStudy(0);
  if (!study) return nullptr;
  // The lists a and b point into the image arrays of both studies, so they may be used only if
  // taking the new slot left those arrays in place.
  if (!StillOpen(first, firstImages) || !StillOpen(second, secondImages)) {
    FreeStudySlot(study);
    return nullptr;
  }
  std::vector<const ImageRecord*> from;
  for (size_t i = 0; i < a.size(); i++) {
    from.push_back(a[i]);
    from.push_back(b[i]);
  }
  if (!FillCopies(study, first, from)) {
    Abandon(study);
    return nullptr;
  }
  return study;
}

static void SelectionBox(const char* text) { ReportError("AdjustStudyDimensions", text, ReportTrace | ReportBox); }

// Selected non-scout images become a study of their own, numbered from slice 1 and echo 1.
// SelectionNothing is returned without a message, SelectionRefused after one in nearly every case,
// and outPath stays empty unless both files were written.
int WriteSelectionStudy(StudyRecord* study, int gapCheck, char* outPath, size_t outSize) {
  if (outPath && outSize) outPath[0] = 0;
  if (!study || !study->images || !study->scanChunk || !study->patientChunk) return SelectionNothing;
  std::vector<ImageRecord*> selected;
  std::vector<int32_t> slices; // distinct slice numbers in order
  int flipped = 0;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    if (image->scoutChunk || !(image->flags & ImageSelected) || !image->imageChunk) continue;
    selected.push_back(image);
    int32_t slice = image->imageChunk->sliceNumber;
    if (slices.empty() || slices.back() != slice) {
      // Only a jump upwards counts as a gap: slice 5 after slice 3 is refused, 4 after 3 is not.
      if (gapCheck && !slices.empty() && slice > slices.back() + 1) {
        SelectionBox("Please select a slice range without gaps.");
        return SelectionRefused;
      }
      slices.push_back(slice);
    }
    if (IsImageFlipped(image) || (image->imageChunk->flipFlags & 7)) flipped++;
  }
  // A single flipped image, whether flipped on display or by its chunk's flags, stops the whole
  // selection.
  if (selected.empty() || flipped) return SelectionNothing;
  // Every slice must carry the echoes of the first selected slice.
  std::vector<int32_t> firstEchoes, echoes;
  int32_t current = selected[0]->imageChunk->sliceNumber;
  // The loop runs one step past the end so that the last slice is compared too. Echoes 1, 2 on
  // slice 3 and 1, 2 on slice 4 pass; echo 1 alone on slice 4 is refused.
  for (size_t k = 0; k <= selected.size(); k++) {
    if (k == selected.size() || selected[k]->imageChunk->sliceNumber != current) {
      if (firstEchoes.empty())
        firstEchoes = echoes;
      else if (echoes != firstEchoes) {
        SelectionBox("Please select the same slices for each echo.");
        return SelectionRefused;
      }
      echoes.clear();
      if (k == selected.size()) break;
      current = selected[k]->imageChunk->sliceNumber;
    }
    echoes.push_back(selected[k]->imageChunk->echoNumber);
  }

  // A failed create is accepted when the folder is already there.
  if (!OsCreateFolder(gTempStudyFolder) && !OsFileExists(gTempStudyFolder)) {
    SelectionBox("CreateDirectory");
    return SelectionRefused;
  }
  // A fresh name with the prefix "x" in the temporary folder.
  std::string base;
  for (int attempt = 0; attempt < 10000 && base.empty(); attempt++) {
    char name[32];
    snprintf(name, sizeof(name), "x%04X", (unsigned)((rand() ^ (attempt * 7919)) & 0xFFFF));
    std::string candidate = JoinFolderPath(gTempStudyFolder, name);
    if (!OsFileExists(candidate.c_str()) && !OsFileExists((candidate + ".si").c_str())) {
      // Creating the empty file claims the name. Opening with "wb" would empty an existing file,
      // hence the existence tests before it.
      FILE* claim = fopen(candidate.c_str(), "wb");
      if (claim) {
        fclose(claim);
        base = candidate;
      }
    }
  }
  // The extra 4 leaves space for ".si" and the terminating null.
  if (base.empty() || base.size() >= outSize || base.size() + 4 >= (size_t)kStudyPathSize) {
    SelectionBox("GetTempFileName");
    return SelectionRefused;
  }

  int32_t sliceCount = (int32_t)slices.size();
  // The division is exact because every slice has passed the echo check: 4 images on 2 slices give
  // 2 per slice.
  int32_t perSlice = (int32_t)selected.size() / sliceCount;
  ScanChunk scan = *study->scanChunk;
  scan.slices = (int16_t)sliceCount;
  scan.imagesPerSlice = (int16_t)perSlice;
  bool withScout = study->images[0].scoutChunk && study->scoutChunk;
  scan.scoutFlag = withScout ? 1 : 0;
  std::vector<ImageChunk> chunks;
  std::vector<int16_t> pixels;
  // The scout's pixels go first and have their own count, scoutPixels, rather than the study's
  // pixels per image.
  if (withScout) pixels.insert(pixels.end(), study->images[0].pixels, study->images[0].pixels + study->scoutPixels);
  for (size_t k = 0; k < selected.size(); k++) {
    ImageChunk c = *selected[k]->imageChunk;
    // With 2 images per slice, k = 3 becomes slice 2, echo 2, whatever its numbers were in the
    // source. The chunk is a copy, so the source study keeps its numbering.
    c.sliceNumber = (int16_t)(k / perSlice + 1);
    c.echoNumber = (int16_t)(k % perSlice + 1);
    chunks.push_back(c);
    pixels.insert(pixels.end(), selected[k]->pixels, selected[k]->pixels + study->pixelsPerImage);
  }
  std::string si = base + ".si";
  bool written = true;
  // No image count is passed, so the slices and images per slice set in scan have to match the
  // chunks.
  if (!SaveSiChunks(si.c_str(), study->patientChunk, &scan, withScout ? study->scoutChunk : nullptr, chunks.data())) {
    SelectionBox("WriteSiFile");
    written = false;
  }
  FILE* out = fopen(base.c_str(), "wb");
  if (!out) {
    SelectionBox("CreateFile");
    written = false;
  } else {
    if (!WriteRawPixels(out, pixels.data(), pixels.size())) {
      SelectionBox("WriteFile");
      written = false;
    }
    // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed
    // write.
    if (fclose(out) != 0) written = false;
  }
  if (!written) {
    // A pair that was not written whole is never opened.
    OsDeleteFile(base.c_str());
    OsDeleteFile(si.c_str());
    return SelectionRefused;
  }
  snprintf(outPath, outSize, "%s", base.c_str());
  return SelectionWritten;
}
