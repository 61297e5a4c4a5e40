// Study loading: chunks, sizes, the study block and the pixels.
#include "display/study_load.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/screen_formats.h"
#include "platform/gdi.h"
#include "store/errors.h"
#include "display/render.h"
#include "store/render_kernels.h"
#include "store/si_chunk_io.h"
#include "store/study_block.h"
#include "store/si_chunks.h"
#include "store/si_index.h"
#include "store/study_table.h"
#include "store/work_crew.h"

static const int kDibHeaderBytes = (int)sizeof(DibInfo); // 1064
static const int kLutBytes = 4096;
static const int kSiPathLimit = 259;

// Where each area of a study block starts, and its whole size.
struct BlockLayout {
  bool scout;
  int64_t ownImages;  // images besides the scout with pixels and rendering of their own
  int64_t dibArea;
  int64_t lutArea;
  int64_t records;
  int64_t pixelBytes; // size of the pixel area, which starts the block
  int64_t total;
};

// What AllocateStudyMemory gave each slot, so that the layout never partitions a
// block made for other sizes.
struct BlockRecord {
  void* block;
  int64_t bytes;
};
static BlockRecord sAllocated[kStudySlots];
bool gLoadThreadsRefused = false;

static bool InSide(int64_t v) { return v >= 1 && v <= kMaxImageSide; }

static bool ComputeBlockLayout(const StudyRecord* s, BlockLayout* out) {
  if (!s) return false;
  int64_t n = s->imageCount;
  if (n < 1 || n > kMaxStudyImages) return false;
  if (!InSide(s->columns) || !InSide(s->rows)) return false;
  int64_t pixelBytes = s->pixelBytesPerImage, dibBytes = s->dibBytesPerImage, lutBytes = s->lutBytesPerImage;
  // Every block must hold what rendering and reading put into it.
  if (pixelBytes < 2 * (int64_t)s->columns * s->rows) return false;
  if (dibBytes < kDibHeaderBytes + (int64_t)s->rows * DibRowBytes(s->columns)) return false;
  if (lutBytes < kLutBytes) return false;
  BlockLayout l;
  l.scout = s->scoutChunk != nullptr;
  int64_t scoutPixelBytes = 0, scoutDibBytes = 0;
  if (l.scout) {
    int64_t width = s->scoutChunk->image.rows, height = s->scoutChunk->image.columns;
    if (!InSide(width) || !InSide(height)) return false;
    scoutPixelBytes = s->scoutPixelBytes;
    scoutDibBytes = s->scoutDibBytes;
    if (scoutPixelBytes < 2 * width * height) return false;
    if (scoutDibBytes < kDibHeaderBytes + height * DibRowBytes((int32_t)width)) return false;
  }
  int64_t others = l.scout ? n - 1 : n;
  // Images past the pixel data share one black block of pixels and one rendering;
  // each keeps its own table and record.
  int64_t black = s->blackImages;
  if (black < 0 || black >= others) return false;
  l.ownImages = others - black;
  int64_t blocks = l.ownImages + (black > 0 ? 1 : 0);
  l.pixelBytes = scoutPixelBytes + blocks * pixelBytes;
  l.dibArea = l.pixelBytes;
  l.lutArea = l.dibArea + scoutDibBytes + blocks * dibBytes;
  int64_t end = l.lutArea + n * lutBytes;
  // The records hold doubles and pointers: they start on their own alignment. The
  // areas of the usual sizes end there already.
  const int64_t align = (int64_t)alignof(ImageRecord);
  l.records = (end + align - 1) / align * align;
  l.total = l.records + n * (int64_t)sizeof(ImageRecord);
  if (l.total > kMaxStudyBlockBytes) return false;
  *out = l;
  return true;
}

int64_t GetStudyBlockSize(const StudyRecord* study) {
  BlockLayout l;
  return ComputeBlockLayout(study, &l) ? l.total : -1;
}

int64_t GetStudyPixelAreaSize(const StudyRecord* study) {
  BlockLayout l;
  return ComputeBlockLayout(study, &l) ? l.pixelBytes : -1;
}

int32_t GetBytesPerPixel() { return 2; }

static bool ReadImageChunk0(StudyRecord* study, ImageChunk* chunk) {
  if (!study || !study->indexChunk || !study->siFile) return false;
  return GetImageChunk(study->indexChunk, 0, study->siFile, chunk) == 1;
}

int32_t GetImageColumns(StudyRecord* study) {
  ImageChunk chunk;
  if (!ReadImageChunk0(study, &chunk)) return 256;
  return chunk.columns;
}

int32_t GetImageRows(StudyRecord* study) {
  ImageChunk chunk;
  if (!ReadImageChunk0(study, &chunk)) return 256;
  return chunk.rows;
}

int32_t GetImageCount(StudyRecord* study) {
  if (!study) return 0;
  if (study->indexChunk) {
    int32_t images = GetChunkCount(study->indexChunk, "!IMG");
    if (images < 0) return 0;
    // The scout chunk counts when the scan says there is one and it was read.
    return images + (study->scoutChunk ? 1 : 0);
  }
  if (study->pixelBytesPerImage <= 0 || study->pixelFileSize < 0) return 0;
  return study->pixelFileSize / study->pixelBytesPerImage;
}

int32_t ImagesTheDataFills(const StudyRecord* study, int64_t dataBytes, int32_t count) {
  if (!study || count < 1) return count;
  int64_t scoutBytes = study->scoutChunk ? study->scoutPixelBytes : 0;
  int64_t perImage = study->pixelBytesPerImage;
  if (perImage <= 0) return count;
  int64_t rest = dataBytes - scoutBytes;
  int64_t filled = (study->scoutChunk ? 1 : 0) + (rest > 0 ? (rest + perImage - 1) / perImage : 0);
  // At least one image besides the scout stays, black when the data ends before it.
  int64_t least = study->scoutChunk ? 2 : 1;
  if (filled < least) filled = least;
  return filled < count ? (int32_t)filled : count;
}

int GetImageShifts(StudyRecord* study, float* third, float* second, float* first) {
  ImageChunk chunk;
  if (!ReadImageChunk0(study, &chunk)) return 0;
  if (third) *third = chunk.sliceCentre3;
  if (second) *second = chunk.sliceCentre2;
  if (first) *first = chunk.sliceCentre1;
  return 1;
}

void NormalizeScanCounts(ScanChunk* scan, ScoutChunk* scout) {
  if (!scan) return;
  int32_t acquired = scan->acquiredPartitions, reconstructed = scan->reconPartitions;
  if (!(acquired >= 1 && acquired <= 256 && reconstructed >= 1 && reconstructed >= acquired))
    scan->acquiredPartitions = 1;
  if (scan->scoutFlag && scout) {
    int32_t scoutAcquired = scout->scoutAcquiredPartitions;
    if (scoutAcquired < 1 || scoutAcquired > 256) scout->scoutAcquiredPartitions = 1;
  }
}

// Frees the chunks and closes the files a failed load took; the slot keeps its kind
// and path for the caller. A load without the pixel file leaves that file alone.
static void ReleaseStudyFiles(StudyRecord* study, bool pixelFileToo) {
  free(study->indexChunk);
  free(study->scanChunk);
  free(study->patientChunk);
  free(study->scoutChunk);
  study->indexChunk = nullptr;
  study->scanChunk = nullptr;
  study->patientChunk = nullptr;
  study->scoutChunk = nullptr;
  study->firstImage = 0;
  study->scoutPixels = study->scoutPixelBytes = study->scoutDibBytes = 0;
  if (study->siFile) fclose(study->siFile);
  study->siFile = nullptr;
  if (!pixelFileToo) return;
  if (study->pixelFile) fclose(study->pixelFile);
  study->pixelFile = nullptr;
  study->pixelFileSize = 0;
}

static thread_local DeferredLoadBox* tDeferredBox = nullptr;

void DeferLoadBoxes(DeferredLoadBox* box) {
  tDeferredBox = box;
  if (box) box->pending = false;
}

static void ShowLoadBox(const char* text, const char* caption, unsigned type) {
  DeferredLoadBox* box = tDeferredBox;
  if (!box) {
    ShowMessageBox(gMainWindow, text, caption, type);
    return;
  }
  if (box->pending) return;
  box->pending = true;
  snprintf(box->text, sizeof(box->text), "%s", text);
  snprintf(box->caption, sizeof(box->caption), "%s", caption);
  box->type = type;
}

// pixelFile is the pixel file this load opened, or null.
static int FailChunkRead(StudyRecord* study, FILE* pixelFile, const char* text, const char* caption) {
  ShowLoadBox(text, caption, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  ReportError("GetStudy", text, ReportTrace);
  if (pixelFile) fclose(pixelFile);
  ReleaseStudyFiles(study, false);
  return 0;
}

static void* AllocChunk(size_t size) { return calloc(1, size); }

// Scout sizes from its chunk: shown rows wide and columns high. Sizes outside the
// limits stay 0, which refuses the study later.
static void SetScoutSizes(StudyRecord* study) {
  int32_t width = study->scoutChunk->image.rows, height = study->scoutChunk->image.columns;
  study->scoutPixels = study->scoutPixelBytes = study->scoutDibBytes = 0;
  if (!InSide(width) || !InSide(height)) return;
  study->scoutPixels = width * height;
  study->scoutPixelBytes = study->scoutPixels * 2;
  study->scoutDibBytes = kDibHeaderBytes + height * DibRowBytes(width);
}

int GetStudy(StudyRecord* study, int skipPixelFile) {
  if (!study) return 0;
  FILE* pixelFile = nullptr;
  int32_t pixelFileSize = 0;
  if (!skipPixelFile) {
    OsSetLastError(0);
    if (!OsFileExists(study->studyPath)) {
      char text[512];
      OsSystemMessage(OsLastError(), text, sizeof(text));
      ShowMessageBox(nullptr, text, "GetStudy Error.", QMB_ICONSTOP | QMB_OK);
      return 0;
    }
    pixelFile = fopen(study->studyPath, "rb");
    long size = -1;
    if (pixelFile && fseek(pixelFile, 0, SEEK_END) == 0) size = ftell(pixelFile);
    if (!pixelFile || size < 0) {
      if (pixelFile) fclose(pixelFile);
      ReportError("GetStudy :", "Failed to open study image file.", ReportTrace);
      return 0;
    }
    // Only the pixel area is ever read, so a larger size than this does not matter.
    pixelFileSize = size > 0x7fffffffL ? 0x7fffffff : (int32_t)size;
  }

  // The ".si" path is refused, as the system would, when it is longer than a path
  // may be; it is never cut, which could name another file.
  char siPath[kStudyPathSize + 4];
  int length = snprintf(siPath, sizeof(siPath), "%s.si", study->studyPath);
  study->siFile = nullptr;
  if (length > 0 && length <= kSiPathLimit) {
    study->siFile = fopen(siPath, "r+b");
    if (!study->siFile) study->siFile = fopen(siPath, "rb");
  }

  study->firstImage = 0;
  if (study->siFile) {
    study->indexChunk = (IndChunk*)AllocChunk(sizeof(IndChunk));
    if (!study->indexChunk) {
      ReportError("GetStudy :", "Failed to allocate memory.", ReportTrace);
      if (pixelFile) fclose(pixelFile);
      ReleaseStudyFiles(study, false);
      return 0;
    }
    if (!GetIndChunk(0, study->siFile, study->indexChunk))
      return FailChunkRead(study, pixelFile, "GetIndChunk failed in GetStudy.", "GetIndChunk error");
    study->scanChunk = (ScanChunk*)AllocChunk(sizeof(ScanChunk));
    if (!study->scanChunk || !GetScanChunk(study->indexChunk, study->siFile, study->scanChunk))
      return FailChunkRead(study, pixelFile, "GetScanChunk failed in GetStudy.", "GetScanChunk error");
    study->patientChunk = (PatientChunk*)AllocChunk(sizeof(PatientChunk));
    if (!study->patientChunk || !GetPatientChunk(study->indexChunk, study->siFile, study->patientChunk))
      return FailChunkRead(study, pixelFile, "GetPatientChunk failed in GetStudy.", "GetPatientChunk error");
    if (study->scanChunk->scoutFlag) {
      study->scoutChunk = (ScoutChunk*)AllocChunk(sizeof(ScoutChunk));
      study->firstImage = 1;
      if (!study->scoutChunk || !GetScoutChunk(study->indexChunk, study->siFile, study->scoutChunk))
        return FailChunkRead(study, pixelFile, "GetScoutChunk failed in GetStudy.", "GetScoutChunk error");
      SetScoutSizes(study);
    }
  }

  if (!skipPixelFile) {
    study->pixelFile = pixelFile;
    study->pixelFileSize = pixelFileSize;
  }
  if (study->siFile) NormalizeScanCounts(study->scanChunk, study->scoutChunk);
  return 1;
}

// A study whose sizes are out of range: one box, a trace of why, and nothing kept.
static int FailMalformedStudy(StudyRecord* study, const char* why) {
  ShowLoadBox("Data Error.", "GetStudy Error.", QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  ReportError("SetStudyParams", why, ReportTrace);
  ReleaseStudyFiles(study, true);
  return 0;
}

static int AllocateStudyBlock(StudyRecord* study, int64_t dirtyPrefix, bool rendered);

int SetStudyParams() {
  StudyRecord* study = gActiveStudy;
  if (!study) return 0;
  if (!GetStudy(study, 0)) return 0;

  // Sizes, each checked before anything depends on it.
  study->bytesPerPixel = GetBytesPerPixel();
  int32_t columns = GetImageColumns(study), rows = GetImageRows(study);
  if (!InSide(columns) || !InSide(rows)) return FailMalformedStudy(study, "image columns or rows out of range");
  study->columns = columns;
  study->rows = rows;
  study->pixelsPerImage = columns * rows;
  study->pixelBytesPerImage = study->pixelsPerImage * study->bytesPerPixel;
  int32_t count = GetImageCount(study);
  if (count < 1 || count > kMaxStudyImages) return FailMalformedStudy(study, "image count out of range");
  if (study->scoutChunk && study->scoutPixels == 0)
    return FailMalformedStudy(study, "scout width or height out of range");
  study->imageCount = count;
  study->lutBytesPerImage = kLutBytes;
  study->dibBytesPerImage = kDibHeaderBytes + rows * DibRowBytes(columns);
  // Images that could never be held whole are refused, as ever.
  if (GetStudyBlockSize(study) < 0) return FailMalformedStudy(study, "study block too large");
  // Every image the index lists is kept; those the pixel file does not reach are
  // black and take no pixel memory of their own, so a small file beside an index of
  // thousands of images never takes the memory of thousands of images.
  study->blackImages = count - ImagesTheDataFills(study, study->pixelFileSize, count);
  if (study->scanChunk) memcpy(study->enhancementSet, study->scanChunk->filterName, sizeof(study->enhancementSet));

  // The pixel area's start is read from the file: a reused block need not be
  // cleared there.
  int64_t readPrefix = study->pixelFileSize < GetStudyPixelAreaSize(study) ? study->pixelFileSize : GetStudyPixelAreaSize(study);
  if (!AllocateStudyBlock(study, readPrefix & ~(int64_t)1, true)) {
    CloseStudy(study);
    return 0;
  }
  LayoutStudyMemory(study);
  if (study->kind != StudyConsoleScout) {
    study->kind = StudyFromFile;
    UpdateStudyOpenOrder(study, 1);
  }
  if (!ReadStudyPixels(study)) {
    CloseStudy(study);
    return 0;
  }

  for (int f = 0; f < kScreenFormats + 1 && gFormatTable[f].columns != 0; f++) {
    ScreenFormat* format = &gFormatTable[f];
    int32_t perPage = format->columns * format->rows;
    format->page = 0;
    format->pageCount = (uint16_t)(study->imageCount / perPage + (study->imageCount % perPage ? 1 : 0));
  }

  gActiveStudy = SetCurrentStudy(study->slotIndex);
  return 1;
}

// The block, zero-filled but for its first dirtyPrefix bytes, which the load reads
// over before anything uses them, and, when rendered, the areas every image's
// display writes whole: the lookup tables, and the renderings when their rows have
// no padding (the rendering writes only an image's columns of each row).
static int AllocateStudyBlock(StudyRecord* study, int64_t dirtyPrefix, bool rendered) {
  if (!study) return 0;
  int64_t size = GetStudyBlockSize(study);
  BlockLayout l;
  BlockSpan dirty[2] = {};
  int spans = 0;
  if (size > 0 && ComputeBlockLayout(study, &l)) {
    if (dirtyPrefix > 0) dirty[spans++] = {0, (size_t)(dirtyPrefix < l.pixelBytes ? dirtyPrefix : l.pixelBytes)};
    if (rendered) {
      bool unpadded = DibRowBytes(study->columns) == study->columns &&
                      (!l.scout || DibRowBytes(study->scoutChunk->image.rows) == study->scoutChunk->image.rows);
      int64_t tablesEnd = l.lutArea + (int64_t)study->imageCount * study->lutBytesPerImage;
      dirty[spans++] = {(size_t)(unpadded ? l.dibArea : l.lutArea), (size_t)tablesEnd};
    }
  }
  void* block = size > 0 ? AllocStudyBlockSpans((size_t)size, dirty, spans) : nullptr;
  if (!block) {
    ShowLoadBox("AllocateStudyMemory allocation failure.", "calloc error", QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError("AllocateStudyMemory", "AllocateStudyMemory allocation failure.", ReportTrace);
    return 0;
  }
  study->block = block;
  study->images = (ImageRecord*)block;
  if (study->slotIndex >= 0 && study->slotIndex < kStudySlots) sAllocated[study->slotIndex] = {block, size};
  return 1;
}

int AllocateStudyMemory(StudyRecord* study) { return AllocateStudyBlock(study, 0, false); }

void LayoutStudyMemory(StudyRecord* study) {
  if (!study || !study->block) return;
  BlockLayout l;
  bool fits = ComputeBlockLayout(study, &l) && study->slotIndex >= 0 && study->slotIndex < kStudySlots &&
              sAllocated[study->slotIndex].block == study->block && l.total <= sAllocated[study->slotIndex].bytes;
  if (!fits) {
    // Sizes changed since the block was taken: no image is placed in it.
    ReportError("LayoutStudyMemory", "study sizes do not match the study block", ReportTrace);
    study->images = nullptr;
    return;
  }
  uint8_t* base = (uint8_t*)study->block;
  ImageRecord* records = (ImageRecord*)(base + l.records);
  study->images = records;
  int64_t scoutPixelBytes = l.scout ? study->scoutPixelBytes : 0;
  int64_t scoutDibBytes = l.scout ? study->scoutDibBytes : 0;
  // Every image's chunk in one read of the ".si" file, not a seek and read each.
  int32_t chunkCount = study->imageCount - (l.scout ? 1 : 0);
  ImageChunk* chunks = nullptr;
  uint8_t* chunkRead = nullptr;
  if (study->indexChunk && chunkCount > 0) {
    chunks = (ImageChunk*)malloc((size_t)chunkCount * sizeof(ImageChunk));
    chunkRead = (uint8_t*)malloc((size_t)chunkCount);
    if (chunks && chunkRead) {
      GetImageChunks(study->indexChunk, 0, chunkCount, study->siFile, chunks, chunkRead);
    } else {
      free(chunks);
      free(chunkRead);
      chunks = nullptr;
      chunkRead = nullptr;
    }
  }
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &records[i];
    int64_t pixelAt, dibAt;
    if (l.scout && i == 0) {
      pixelAt = 0;
      dibAt = l.dibArea;
    } else {
      int64_t k = l.scout ? i - 1 : i;
      if (k > l.ownImages) k = l.ownImages; // the shared black block
      pixelAt = scoutPixelBytes + k * study->pixelBytesPerImage;
      dibAt = l.dibArea + scoutDibBytes + k * study->dibBytesPerImage;
    }
    image->pixels = (int16_t*)(base + pixelAt);
    image->dibHeader = (DibInfo*)(base + dibAt);
    image->dibBits = base + dibAt + kDibHeaderBytes;
    image->lut = base + l.lutArea + (int64_t)i * study->lutBytesPerImage;
    image->study = study;
    image->patientChunk = study->patientChunk;
    image->imageIndex = i;
    image->sourceX = image->sourceY = image->sourceWidth = image->sourceHeight = 0;
    image->activeRoi = RoiNone;
    memset(&image->filter, 0, sizeof(image->filter));
    image->flags &= ~ImageSelected;
    memset(image->planeLabel, 0, sizeof(image->planeLabel));
    image->imageChunk = nullptr;
    image->scoutChunk = nullptr;
    if (l.scout && i == 0) {
      // The scout chunk opens with the image chunk's layout.
      image->scoutChunk = study->scoutChunk;
      image->imageChunk = (ImageChunk*)study->scoutChunk;
      continue;
    }
    if (!study->indexChunk) continue;
    int32_t n = i - (l.scout ? 1 : 0);
    ImageChunk* chunk = (ImageChunk*)malloc(sizeof(ImageChunk));
    bool read;
    if (chunks) {
      read = chunk && chunkRead[n];
      if (read) memcpy(chunk, &chunks[n], sizeof(ImageChunk));
    } else {
      read = chunk && GetImageChunk(study->indexChunk, n, study->siFile, chunk);
    }
    if (read) {
      image->imageChunk = chunk;
    } else {
      free(chunk);
    }
  }
  free(chunks);
  free(chunkRead);
}

// The load's shared state. The pixel file is read in slices of a megabyte, taken
// in order by the reading parts of the crew task; the other parts first write to
// the fresh pages of the slices ahead of the readers (the system's page faults are
// the dearest part of a load, and they then run side by side), and every part then
// swaps and displays whole images as soon as the reads have passed their last byte.
const int64_t kReadSlice = (int64_t)1 << 20;
const int64_t kPageBytes = 4096;
enum SliceState { SliceFresh = 0, SliceTouching = 1, SliceTouched = 2, SliceRead = 3 };

// Under Wine reads through several handles at once are slower than one, while the
// native system copies from its file cache fastest on every processor.
#ifdef _WIN32
const bool kParallelReads = false;
#else
const bool kParallelReads = true;
#endif

struct PixelLoad {
  StudyRecord* study;
  GdiHandle palette;
  int64_t bytes;  // read from the file: the start of the pixel area
  int64_t area;   // the pixel area
  int32_t slices;
  int32_t readers; // parts 0 .. readers - 1 read
  std::atomic<int32_t>* sliceStates;
  std::atomic<int32_t> nextTouch;
  std::atomic<int32_t> nextRead;
  std::atomic<int32_t> nextImage;
  std::mutex lock;
  std::condition_variable progress;
  int32_t readSlices;             // under lock: slices 0 .. readSlices - 1 are read
  std::atomic<int64_t> readBytes; // the bytes of those slices; only grows
  std::atomic<bool> readEnded;    // every slice read, or a read failed
  bool readFailed;                // under lock
};

static void TouchSlice(PixelLoad* load, int32_t slice) {
  volatile uint8_t* at = (volatile uint8_t*)load->study->block + (int64_t)slice * kReadSlice;
  int64_t n = load->bytes - (int64_t)slice * kReadSlice;
  if (n > kReadSlice) n = kReadSlice;
  // The slice is read over afterwards: a zero written only makes the page.
  for (int64_t i = 0; i < n; i += kPageBytes) at[i] = 0;
  at[n - 1] = 0;
}

// Prepares slices ahead of the readers until none is left fresh.
static void TouchSlicesAhead(PixelLoad* load) {
  for (;;) {
    int32_t slice = load->nextTouch.fetch_add(1);
    if (slice >= load->slices || load->readEnded.load()) return;
    int32_t fresh = SliceFresh;
    if (!load->sliceStates[slice].compare_exchange_strong(fresh, SliceTouching)) continue;
    TouchSlice(load, slice);
    load->sliceStates[slice].store(SliceTouched);
  }
}

static void FailRead(PixelLoad* load) {
  std::lock_guard<std::mutex> hold(load->lock);
  load->readFailed = true;
  load->readEnded.store(true);
  load->progress.notify_all();
}

// Marks the slice read and moves the read prefix past every read slice.
static void SliceDone(PixelLoad* load, int32_t slice) {
  std::lock_guard<std::mutex> hold(load->lock);
  load->sliceStates[slice].store(SliceRead);
  while (load->readSlices < load->slices && load->sliceStates[load->readSlices].load() == SliceRead)
    load->readSlices++;
  int64_t end = (int64_t)load->readSlices * kReadSlice;
  load->readBytes.store(end < load->bytes ? end : load->bytes);
  if (load->readSlices == load->slices) load->readEnded.store(true);
  load->progress.notify_all();
}

// A reading part: slices in order through the study's handle (part 0) or a handle
// of its own.
static void ReadSlices(PixelLoad* load, int32_t part) {
  if (load->slices == 0) return;
  FILE* file = part == 0 ? load->study->pixelFile : fopen(load->study->studyPath, "rb");
  if (!file) {
    if (part == 0) FailRead(load); // others leave their slices to the remaining readers
    return;
  }
  uint8_t* block = (uint8_t*)load->study->block;
  for (;;) {
    int32_t slice = load->nextRead.fetch_add(1);
    if (slice >= load->slices || load->readEnded.load()) break;
    int64_t first = (int64_t)slice * kReadSlice;
    int64_t n = load->bytes - first < kReadSlice ? load->bytes - first : kReadSlice;
    // A slice nobody has started on is read into straight away; one being touched
    // is waited for, briefly.
    int32_t fresh = SliceFresh;
    if (!load->sliceStates[slice].compare_exchange_strong(fresh, SliceTouched)) {
      while (load->sliceStates[slice].load() != SliceTouched) std::this_thread::yield();
    }
    if (fseek(file, (long)first, SEEK_SET) != 0 || fread(block + first, 1, (size_t)n, file) != (size_t)n) {
      FailRead(load);
      break;
    }
    SliceDone(load, slice);
  }
  if (part != 0) fclose(file);
}

// Waits until the reader has passed byte end (or stopped); false when the read failed.
static bool WaitForBytes(PixelLoad* load, int64_t end) {
  if (load->readBytes.load() >= end) return true;
  std::unique_lock<std::mutex> hold(load->lock);
  load->progress.wait(hold, [load, end] { return load->readBytes.load() >= end || load->readEnded.load(); });
  return load->readBytes.load() >= end;
}

// Swaps and displays images in order until none is left; the black images that
// share one rendering are left to the calling thread.
static void DisplayImages(PixelLoad* load) {
  StudyRecord* study = load->study;
  uint8_t* block = (uint8_t*)study->block;
  for (;;) {
    int32_t i = load->nextImage.fetch_add(1);
    if (i >= study->imageCount - study->blackImages) return;
    int64_t first = (uint8_t*)study->images[i].pixels - block;
    int64_t end = i + 1 < study->imageCount ? (uint8_t*)study->images[i + 1].pixels - block : load->area;
    if (end > load->bytes) end = load->bytes;
    if (first < end) {
      if (!WaitForBytes(load, end)) return;
      SwapPixelWords((uint16_t*)(block + first), (size_t)(end - first) / 2);
    }
    InitImageDisplay(study, i, load->palette);
  }
}

static void LoadPart(void* context, int32_t part, int32_t parts) {
  PixelLoad* load = (PixelLoad*)context;
  if (part < load->readers)
    ReadSlices(load, part);
  else
    TouchSlicesAhead(load);
  DisplayImages(load);
}

// The pixel file is read, swapped and every image displayed with the work spread
// over the crew; alone (no thread, or refused by the test seam) the calling thread
// does it all in the same order.
static bool ReadSwapAndInitImages(StudyRecord* study, int64_t bytes, int64_t area, GdiHandle palette) {
  PixelLoad load;
  load.study = study;
  load.palette = palette;
  load.bytes = bytes;
  load.area = area;
  load.slices = (int32_t)((bytes + kReadSlice - 1) / kReadSlice);
  std::vector<std::atomic<int32_t>> states((size_t)load.slices);
  for (std::atomic<int32_t>& state : states) state.store(SliceFresh);
  load.sliceStates = states.data();
  load.nextTouch.store(0);
  load.nextRead.store(0);
  load.readSlices = 0;
  load.nextImage.store(0);
  load.readBytes.store(0);
  load.readEnded.store(false);
  load.readFailed = false;
  // Decided here, before any part can ask for it.
  RenderKernelLevel();
  int32_t parts = CrewThreads();
  if (parts > study->imageCount / 4) parts = study->imageCount / 4;
  if (parts < 1 || gLoadThreadsRefused) parts = 1;
  load.readers = kParallelReads ? parts : 1;
  if (load.slices == 0) load.readEnded.store(true);
  RunCrewTask(LoadPart, &load, parts);
  if (load.readFailed) return false;
  // One after the other: they render into the same black rendering.
  for (int32_t i = study->imageCount - study->blackImages; i < study->imageCount; i++)
    InitImageDisplay(study, i, palette);
  return true;
}

int ReadStudyPixels(StudyRecord* study) {
  if (!study || !study->block || !study->images) return 0;
  int64_t area = GetStudyPixelAreaSize(study);
  if (area < 0) return 0;
  GdiHandle cursor = GdiBeginWaitCursor();
  // Never past the pixel area; whole words only.
  int64_t bytes = study->pixelFileSize < area ? study->pixelFileSize : area;
  bytes &= ~(int64_t)1;
  if (bytes > 0 && !study->pixelFile) {
    GdiEndWaitCursor(cursor);
    return 0;
  }
  LogPalette256 grey;
  FillGrayPalette(&grey);
  GdiHandle palette = GdiCreatePalette(&grey);
  if (!palette) {
    GdiEndWaitCursor(cursor);
    return 0;
  }
  if (!ReadSwapAndInitImages(study, bytes, area, palette)) {
    GdiDeletePalette(palette);
    GdiEndWaitCursor(cursor);
    return 0;
  }
  GdiEndWaitCursor(cursor);
  return 1;
}
