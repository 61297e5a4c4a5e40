/*
 * Locates a series' exam file and raw pixel file, reads single images out of the pixel file and
 * chooses which image a frame shows next. StudyLivePaths or LiveSeriesPaths yields the two paths,
 * which the caller hands to FindNextFrameImage; that asks EnsureImageAcquired about each
 * candidate, and only an image without pixels goes on to ReadLiveImage. The shared state is the
 * pixel buffer in the study's image records: a buffer holding nothing but zeros counts as not
 * acquired, so the buffers must start zeroed.
 */
#include "planning/live_readback.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/ini.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_record.h"
#include "store/system_services.h"

// An ID is used as one folder name: nothing in it may climb out or name a drive.
static bool SafeFolderName(const char* id) {
  if (!id || !id[0]) return false;
  if (strchr(id, '\\') || strchr(id, '/') || strchr(id, ':')) return false;
  if (strstr(id, "..")) return false;
  return true;
}

bool LiveSeriesPaths(const char* folder, const char* patientId, int32_t accession, int32_t scan, char* examPath,
                     size_t examSize, char* pixelPath, size_t pixelSize) {
  // Both outputs are emptied before any check, so a caller that ignores the result finds no stale
  // path.
  if (examPath && examSize) examPath[0] = 0;
  if (pixelPath && pixelSize) pixelPath[0] = 0;
  if (!folder || !examPath || !pixelPath || !SafeFolderName(patientId)) return false;
  // Folder and ID are joined with nothing between them, so the folder must end in a separator:
  // "D:\pix\", "P1", 12 and 3 give "D:\pix\P1\12.3.exam".
  int a = snprintf(examPath, examSize, "%s%s\\%d.%d.exam", folder, patientId, (int)accession, (int)scan);
  int b = snprintf(pixelPath, pixelSize, "%s%s\\%d.%d", folder, patientId, (int)accession, (int)scan);
  // snprintf returns the length it needed, so a result of at least the buffer size means a cut
  // path, which could name a different file.
  if (a < 0 || (size_t)a >= examSize || b < 0 || (size_t)b >= pixelSize) {
    examPath[0] = pixelPath[0] = 0;
    return false;
  }
  return true;
}

bool StudyLivePaths(const StudyRecord* study, char* examPath, size_t examSize, char* pixelPath, size_t pixelSize) {
  if (examPath && examSize) examPath[0] = 0;
  if (pixelPath && pixelSize) pixelPath[0] = 0;
  if (!study || !study->scanChunk || !study->patientChunk) return false;
  char folder[520];
  if (!GetPixFolder(folder, sizeof(folder))) return false;
  // The folder check may have cut its closing separator; the series paths need it.
  size_t n = strlen(folder);
  if (n && folder[n - 1] != '\\' && folder[n - 1] != '/') {
    // Two bytes are needed here, one for the separator and one for the new terminator.
    if (n + 1 >= sizeof(folder)) return false;
    folder[n] = '\\';
    folder[n + 1] = 0;
  }
  // The ID field may fill its array without a terminator, so the copy is one byte longer and is
  // closed by hand.
  char id[sizeof(study->patientChunk->patientId) + 1];
  memcpy(id, study->patientChunk->patientId, sizeof(study->patientChunk->patientId));
  id[sizeof(id) - 1] = 0;
  return LiveSeriesPaths(folder, id, study->scanChunk->studyNumber, study->scanChunk->scanNumber, examPath, examSize,
                         pixelPath, pixelSize);
}

static bool HasData(const ImageRecord* image, size_t count) {
  if (!image || !image->pixels) return false;
  for (size_t i = 0; i < count; i++)
    if (image->pixels[i] != 0) return true;
  return false;
}

bool ReadLiveImage(StudyRecord* study, ImageRecord* image, const char* pixelPath) {
  if (!study || !image || !image->pixels || !image->imageChunk || !pixelPath || !pixelPath[0]) return false;
  const ImageChunk* c = image->imageChunk;
  int64_t rows = c->rows, columns = c->columns;
  // The product is taken in 64 bits and held to pixelsPerImage, the size HasData later scans, so
  // the read stays inside that count.
  if (rows <= 0 || columns <= 0 || rows * columns > (int64_t)study->pixelsPerImage) return false;
  int64_t bytes = rows * columns * 2;
  FILE* f = fopen(pixelPath, "rb");
  if (!f) return false;
  bool ok = false;
  int64_t size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = (int64_t)ftell(f);
  int64_t perSlice = study->scanChunk && study->scanChunk->imagesPerSlice > 0 ? study->scanChunk->imagesPerSlice : 1;
  // Slice and echo numbers count from 1 and echoes of a slice lie together: slice 3, echo 2 with 2
  // images per slice gives 2 * 2 + 1 = 5. A slice number of 0 can make this negative, which is
  // refused below.
  int64_t k = ((int64_t)c->sliceNumber - 1) * perSlice + ((int64_t)c->echoNumber - 1);
  int64_t base;
  if (study->scoutChunk) {
    const ImageChunk& s = study->scoutChunk->image;
    base = (int64_t)s.rows * s.columns * 2;
  } else {
    int64_t images = study->scoutChunk ? study->imageCount - 1 : study->imageCount;
    // Without a scout the images are taken to fill the end of the file, and whatever precedes them
    // is skipped: 10 images of 131072 bytes in a file of 1311232 start at byte 512.
    base = size - images * bytes;
  }
  int64_t offset = base + k * bytes;
  // An offset before the file's start, or an image past its end, is not an image.
  if (size >= 0 && k >= 0 && offset >= 0 && offset + bytes <= size && fseek(f, (long)offset, SEEK_SET) == 0) {
    size_t words = (size_t)(rows * columns);
    if (fread(image->pixels, 2, words, f) == words) {
      uint8_t* p = (uint8_t*)image->pixels;
      // The bytes of each word are exchanged in place; this must come before windowing, which
      // works on the pixel values.
      for (size_t i = 0; i < words; i++) {
        uint8_t t = p[2 * i];
        p[2 * i] = p[2 * i + 1];
        p[2 * i + 1] = t;
      }
      if (HasData(image, words)) {
        ComputeAutoWindow(image->pixels, (int32_t)columns, (int32_t)rows, &image->windowLevel, &image->windowWidth);
        if (image->lut) BuildWindowLut(image->lut, image->windowLevel, image->windowWidth);
        if (image->lut && image->dibBits)
          MapPixelsToDib(image->pixels, image->dibBits, image->lut, study->rows, study->columns);
        ok = true;
      }
    }
  }
  fclose(f);
  return ok;
}

bool EnsureImageAcquired(StudyRecord* study, int32_t index, int referenceSet, const char* examPath,
                         const char* pixelPath) {
  if (!study || !study->images || index < 0 || index >= study->imageCount) return false;
  ImageRecord* image = &study->images[index];
  if (HasData(image, (size_t)study->pixelsPerImage)) return true;
  int32_t last = -1, sub = -1;
  if (examPath && examPath[0] && image->imageChunk) {
    char key[32];
    snprintf(key, sizeof(key), "Slice%d", (int)image->imageChunk->sliceNumber - 1);
    // Both values start at -1, so with no exam path the completion test below fails and the pixel
    // file is tried.
    ReadIniInt(examPath, "SubScans", "LastCompleted", "-1", 0, &last);
    ReadIniInt(examPath, "SubScans", key, "-1", 0, &sub);
  }
  // The slice counts as unfinished while its own number has not been passed by the last completed
  // one: 3 against 2 is not read, 1 against 2 is.
  if (last >= 0 && sub >= last) return !referenceSet;
  bool read = ReadLiveImage(study, image, pixelPath);
  // With no reference set a failed read still offers the image, so paging can stop on one that is
  // blank.
  return referenceSet ? read : true;
}

bool FindNextFrameImage(StudyRecord* study, int32_t* index, int32_t step, int sameView, int referenceSet,
                        const char* examPath, const char* pixelPath) {
  if (!study || !study->images || !index || *index < 0 || *index >= study->imageCount) return false;
  int32_t current = *index;
  const ImageChunk* shown = study->images[current].imageChunk;
  // With a scout, image 0 is the scout itself and paging never steps onto it.
  int32_t lowest = study->scoutChunk ? 1 : 0;
  if (step != 0) {
    for (int32_t i = current + step; i >= lowest && i < study->imageCount; i += step) {
      const ImageChunk* c = study->images[i].imageChunk;
      if (!c) continue;
      // Only a zero remainder matters, so its sign does not: Psi -30 against 60 differs by -90 and
      // still matches.
      if (sameView && shown &&
          (c->planeAngle1 != shown->planeAngle1 || c->planeAngle2 != shown->planeAngle2 ||
           ((c->planeAngle3 - shown->planeAngle3) % 90) != 0))
        continue;
      if (EnsureImageAcquired(study, i, referenceSet, examPath, pixelPath)) {
        *index = i;
        return true;
      }
    }
  }
  // Nothing further was found. Returning true with the index unchanged tells the caller that the
  // current image has just gained pixels and needs drawing.
  ImageRecord* now = &study->images[current];
  if (HasData(now, (size_t)study->pixelsPerImage)) return false;
  // The current image was just read: it stays.
  return EnsureImageAcquired(study, current, referenceSet, examPath, pixelPath) &&
         HasData(now, (size_t)study->pixelsPerImage);
}

void AppendScanTime(char* text, size_t size, int32_t slabCount, double subScanTime, double ratio) {
  if (!text || size == 0 || slabCount < 2 || !(subScanTime > 0)) return;
  double seconds = subScanTime * slabCount * ratio;
  // The upper bound also keeps the conversion to long in range.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e7) return;
  // Three slabs of 39.9 s at ratio 1 make 119.7, rounded to 120 and shown as 02:00.
  long whole = (long)(seconds + 0.5);
  // The bounded length leaves at least one byte for the terminator even when the text fills its
  // buffer.
  size_t used = strnlen(text, size - 1);
  snprintf(text + used, size - used, " Time %02ld:%02ld  ", whole / 60, whole % 60);
}
