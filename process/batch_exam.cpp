// The batch mode: one exam run enhanced and/or bright-balanced in place.
#include "process/batch_exam.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os.h"
#include "process/bright_balance.h"
#include "process/enhance_drivers.h"
#include "process/enhance_state.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/si_file.h"
#include "store/study_table.h"
#include "store/thread_pool.h"

// Starts at 1, the normal mode. ProcessExam sets it to 0 once a job is named and does not set it
// back. Besides the exam file check in BrightBalancePixels, it decides whether LuWork reports a
// row of zeros in a box.
int gExamRunMode = 1;

static const char kJobKeyword[] = "ImageProcessing=";
static const char kFileErrorTitle[] = "ProcessExam - File Error";
static const int32_t kMaxSide = 4096;

// Finds the keyword anywhere in the line and takes the text up to the next white space, so a job
// path cannot hold blanks. "prog ImageProcessing=job.ini x" gives "job.ini" with n = 7. An empty
// or overlong name is refused instead of cut, and out is then an empty string.
bool GetBatchJobName(const char* commandLine, char* out) {
  out[0] = 0;
  if (!commandLine) return false;
  const char* p = strstr(commandLine, kJobKeyword);
  if (!p) return false;
  p += sizeof(kJobKeyword) - 1;
  size_t n = 0;
  while (p[n] && !isspace((unsigned char)p[n])) n++;
  // 259 characters plus the closing zero fill the 260 bytes that the caller provides.
  if (n == 0 || n > 259) return false;
  memcpy(out, p, n);
  out[n] = 0;
  return true;
}

void ProcessExamFileError(const char* name, const char* detail) {
  // Read before anything else, because the calls below may change the last error. Callers whose
  // failure has no system cause set it to 0 first, which keeps an unrelated system text out of the
  // message.
  uint32_t code = OsLastError();
  char message[1200];
  size_t at = (size_t)snprintf(message, sizeof(message), "%s", name);
  // snprintf returns the length it wanted to write, not what fitted, so at can pass the end of the
  // buffer. Each further part is added only while at is still inside it.
  if (detail && at < sizeof(message)) at += (size_t)snprintf(message + at, sizeof(message) - at, " (%s)", detail);
  if (code && at < sizeof(message)) {
    char system[512];
    OsSystemMessage(code, system, sizeof(system));
    if (system[0]) snprintf(message + at, sizeof(message) - at, " - %s", system);
  }
  // Nobody sits at a batch run: the text goes to standard error, never to a box.
  fprintf(stderr, "%s: %s\n", kFileErrorTitle, message);
  fflush(stderr);
  ReportError(kFileErrorTitle, message, ReportTrace);
  // The caller of the batch run must see a failure: not the 0 that the error
  // report's own end of the process gives.
  if (gExitResponder) {
    // With a responder installed this function returns, so callers must still free what they hold
    // and pass the failure on.
    gExitResponder(kBatchFailureExitCode);
    return;
  }
  OsExitProcess(kBatchFailureExitCode);
}

// Exchanges the two bytes of each word, 0x1234 becoming 0x3412. The swap is its own inverse, so
// the same call serves after reading and before writing. The unsigned type keeps the right shift
// from dragging the sign bit in.
static void SwapWords(int16_t* words, int64_t count) {
  uint16_t* w = (uint16_t*)words;
  for (int64_t i = 0; i < count; i++) w[i] = (uint16_t)((w[i] >> 8) | (w[i] << 8));
}

// Counts the words in the pixel file: the scout's, if there is one, plus those of all images. The
// cast on the first factor makes the whole product 64-bit. 100 images of 512 x 512 without a scout
// give 26,214,400.
static int64_t PixelCount(const ExamRun* run) {
  return (int64_t)run->columns * run->rows * run->imageCount + run->scoutPixels;
}

void FreeExamRun(ExamRun* run) {
  FreeSiChunks(&run->patient, &run->scan, &run->scout, &run->images);
  free(run->pixels);
  // Clearing the structure leaves no dangling pointers and zero counts behind.
  memset(run, 0, sizeof(*run));
}

// Loads the chunks first, since they alone tell how many pixel bytes to expect, then reads the
// pixel file in one piece and swaps it to host order. Each failure reports first and then frees
// the run, so the caller gets a zeroed structure with the 0.
int ReadSiFile(const char* path, ExamRun* run) {
  memset(run, 0, sizeof(*run));
  char siPath[300];
  snprintf(siPath, sizeof(siPath), "%s.si", path);
  if (!LoadSiChunks(siPath, &run->patient, &run->scan, &run->scout, &run->images)) {
    ProcessExamFileError("ReadSiFile", siPath);
    FreeExamRun(run);
    return 0;
  }
  run->imageCount = (int32_t)run->scan->slices * run->scan->imagesPerSlice;
  run->columns = run->images[0].columns;
  run->rows = run->images[0].rows;
  // The size of the first image is applied to all images, here and in the later steps. The bounds
  // also keep a damaged chunk from driving the size of the allocation below.
  if (run->columns < 1 || run->rows < 1 || run->columns > kMaxSide || run->rows > kMaxSide) {
    OsSetLastError(0);
    ProcessExamFileError("ReadSiFile", "image size out of range");
    FreeExamRun(run);
    return 0;
  }
  if (run->scout) {
    // A scout the scan announces has pixels: one of no size would make the images
    // be read from the scout's place.
    int32_t width = run->scout->image.rows, height = run->scout->image.columns;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
      OsSetLastError(0);
      ProcessExamFileError("ReadSiFile", "the scout's size does not fit its chunk");
      FreeExamRun(run);
      return 0;
    }
    run->scoutPixels = (int64_t)width * height;
  }
  int64_t bytes = PixelCount(run) * 2;
  run->pixels = (int16_t*)malloc((size_t)bytes);
  if (!run->pixels) {
    OsSetLastError(0);
    ProcessExamFileError("ReadSiFile", "out of memory");
    FreeExamRun(run);
    return 0;
  }
  OsSetLastError(0);
  FILE* file = fopen(path, "rb");
  if (!file) {
    ProcessExamFileError("CreateFile", path);
    FreeExamRun(run);
    return 0;
  }
  size_t got = fread(run->pixels, 1, (size_t)bytes, file);
  // The file must be just what the chunks describe: a longer one means they place
  // the images elsewhere than they lie, and its end would be lost on writing.
  bool longer = got == (size_t)bytes && fgetc(file) != EOF;
  fclose(file);
  if ((int64_t)got != bytes) {
    ProcessExamFileError("ReadFile", path);
    FreeExamRun(run);
    return 0;
  }
  if (longer) {
    OsSetLastError(0);
    char detail[400];
    snprintf(detail, sizeof(detail), "%s holds more than its study file describes", path);
    ProcessExamFileError("ReadFile", detail);
    FreeExamRun(run);
    return 0;
  }
  SwapWords(run->pixels, PixelCount(run));
  return 1;
}

// The failure of a step that replaces the pair: the system's error of the step
// itself is reported, whatever the undoing does to the last error after it.
static int FailReplacing(const char* name, const char* detail, uint32_t code) {
  OsSetLastError(code);
  ProcessExamFileError(name, detail);
  return 0;
}

// Works in two phases: both new files are written completely under temporary names, then four
// renames exchange the pairs. Up to the first rename the old files have not been touched, so a
// failure there only has to remove the temporaries.
int WriteSiFile(const char* path, ExamRun* run) {
  char siPath[300], siTemp[300], pixelTemp[300], siOld[300], pixelOld[300];
  snprintf(siPath, sizeof(siPath), "%s.si", path);
  snprintf(siTemp, sizeof(siTemp), "%s.si.new", path);
  snprintf(pixelTemp, sizeof(pixelTemp), "%s.new", path);
  snprintf(siOld, sizeof(siOld), "%s.si.old", path);
  snprintf(pixelOld, sizeof(pixelOld), "%s.old", path);
  OsSetLastError(0);
  if (!SaveSiChunks(siTemp, run->patient, run->scan, run->scout, run->images)) {
    OsDeleteFile(siTemp);
    ProcessExamFileError("WriteSiFile", path);
    return 0;
  }
  int64_t count = PixelCount(run);
  // The buffer itself is swapped to file order instead of a copy, which saves a second buffer of
  // the same size. Each path out of here must swap it back, or the run in memory would stay in the
  // wrong byte order.
  SwapWords(run->pixels, count);
  FILE* file = fopen(pixelTemp, "wb");
  if (!file) {
    SwapWords(run->pixels, count);
    OsDeleteFile(siTemp);
    ProcessExamFileError("CreateFile", pixelTemp);
    return 0;
  }
  bool written = fwrite(run->pixels, 1, (size_t)(count * 2), file) == (size_t)(count * 2);
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts too, because buffered data may fail to reach the file only at that point.
  written = fclose(file) == 0 && written;
  SwapWords(run->pixels, count);
  if (!written) {
    OsDeleteFile(pixelTemp);
    OsDeleteFile(siTemp);
    ProcessExamFileError("WriteFile", pixelTemp);
    return 0;
  }
  // Both new files are complete. The old pair steps aside first, then the new one
  // takes its place; a step that fails undoes the ones before it, so that the study
  // is always the old pair or the new one, never new pixels beside an unmarked
  // ".si" (which a later run would enhance a second time).
  if (!ReplaceFileWith(pixelOld, path)) {
    // The code is saved before the clean-up calls, which could replace it.
    uint32_t code = OsLastError();
    OsDeleteFile(pixelTemp);
    OsDeleteFile(siTemp);
    return FailReplacing("WriteFile", path, code);
  }
  if (!ReplaceFileWith(siOld, siPath)) {
    uint32_t code = OsLastError();
    ReplaceFileWith(path, pixelOld);
    OsDeleteFile(pixelTemp);
    OsDeleteFile(siTemp);
    return FailReplacing("WriteSiFile", siPath, code);
  }
  // Both original names are vacant now. A failure from here on has to bring back two files, not
  // one.
  if (!ReplaceFileWith(path, pixelTemp)) {
    uint32_t code = OsLastError();
    ReplaceFileWith(path, pixelOld);
    ReplaceFileWith(siPath, siOld);
    OsDeleteFile(pixelTemp);
    OsDeleteFile(siTemp);
    return FailReplacing("WriteFile", path, code);
  }
  if (!ReplaceFileWith(siPath, siTemp)) {
    uint32_t code = OsLastError();
    // The new pixels already stand at path, so this rename replaces them with the old ones. The
    // pixel temporary was used up by the previous step, which leaves only siTemp to delete.
    ReplaceFileWith(path, pixelOld);
    ReplaceFileWith(siPath, siOld);
    OsDeleteFile(siTemp);
    return FailReplacing("WriteSiFile", siPath, code);
  }
  // The new pair is in place; the old one is no longer needed.
  if (!OsDeleteFile(pixelOld) || !OsDeleteFile(siOld))
    ReportError("WriteSiFile", "the replaced study files could not be deleted", ReportTrace);
  return 1;
}

uint32_t EnhanceExamTask(void* args) { return EnhanceImageThread(args); }

// Prepares one pool task per image, runs them all and then records the set's name in the scan
// chunk. setIndex counts from 0, while the job file counts from 1. All failures, from allocation
// to the run itself, meet in ok and share one clean-up and one report.
int EnhanceExam(ExamRun* run, int32_t setIndex) {
  gEnhanceWholeStudy = 0;
  int32_t n = run->imageCount;
  int64_t perImage = (int64_t)run->columns * run->rows;
  // The scout lies first in the buffer and is not enhanced, so image i starts at scoutPixels + i *
  // perImage.
  int16_t* firstPixels = run->pixels + run->scoutPixels;
  int32_t reserved = 0;
  ReadIniInt(gProgramIniPath, "MultiThread", "ReservedCPUs", "0", 0, &reserved);
  // A negative setting would turn into a positive number when negated for AllocThreadPool below.
  if (reserved < 0) reserved = 0;
  ThreadPool pool;
  InitThreadPool(&pool);
  bool allocated = AllocThreadPool(&pool, n, -reserved);
  SetThreadPoolTimeout(&pool, 30000);
  KernelTable* table = (KernelTable*)malloc(sizeof(KernelTable));
  // At least one element is requested, since calloc may return null for a size of zero and that
  // would look like a lack of memory.
  ImageRecord* records = (ImageRecord*)calloc((size_t)(n > 0 ? n : 1), sizeof(ImageRecord));
  EnhanceThreadArgs* args = (EnhanceThreadArgs*)calloc((size_t)(n > 0 ? n : 1), sizeof(EnhanceThreadArgs));
  std::atomic<int32_t>* done = new (std::nothrow) std::atomic<int32_t>[(size_t)(n > 0 ? n : 1)];
  bool ok = allocated && table && records && args && done;
  if (ok) {
    char name[20];
    ReadParamSetName(setIndex, name);
    EnhanceParams params;
    DecodeParamSetName(name, &params);
    BuildKernelTable(table, params.AlongSigmaStart, params.AlongSigmaEnd, params.AcrossSigmaStart,
                     params.AcrossSigmaEnd, kKernelStrengths);
    for (int32_t i = 0; i < n; i++) {
      // Set explicitly, because new without an initialiser does not promise a zero in the atomics.
      done[i].store(0);
      records[i].pixels = firstPixels + perImage * i;
      // The task holds pointers into records, table and done, so these arrays must neither move
      // nor be freed before the pool has finished with them.
      args[i] = {&records[i], 0, 1, params, table, kKernelStrengths, run->columns, run->rows, &done[i], nullptr};
      SetThreadPoolTask(&pool, i, EnhanceExamTask, &args[i], kThreadPriorityBelowNormal);
    }
    ok = RunThreadPool(&pool);
    if (ok) {
      // Changed only after a successful run. WriteSiFile later saves this chunk, which is how the
      // name reaches the disk.
      memset(run->scan->filterName, 0, sizeof(run->scan->filterName));
      memcpy(run->scan->filterName, params.SetName, sizeof(run->scan->filterName));
    }
  }
  // The pool is released before the buffers its tasks point to.
  FreeThreadPool(&pool);
  free(table);
  free(records);
  free(args);
  delete[] done;
  if (!ok) {
    OsSetLastError(0);
    ProcessExamFileError("Image Enhancement MultiThread", nullptr);
    return 0;
  }
  return 1;
}

// Wraps the run in a temporary StudyRecord so that BrightBalancePixels can work on it as on an
// opened study. The record only borrows the run's chunks and pixels: the balance therefore changes
// the run directly, and only the wrapper is freed at the end.
void BrightBalanceExam(ExamRun* run) {
  int32_t scout = run->scout ? 1 : 0;
  int32_t total = run->imageCount + scout;
  StudyRecord* study = (StudyRecord*)calloc(1, sizeof(StudyRecord));
  ImageRecord* records = (ImageRecord*)calloc((size_t)total, sizeof(ImageRecord));
  // Two headers are enough: [0] is shared by all images and [1] belongs to the scout.
  DibInfo* headers = (DibInfo*)calloc(2, sizeof(DibInfo));
  if (!study || !records || !headers) {
    free(study);
    free(records);
    free(headers);
    ReportError("BrightBalanceExam", "out of memory: the study was not balanced", ReportTrace);
    return;
  }
  headers[0].header.width = run->columns;
  headers[0].header.height = run->rows;
  if (run->scout) {
    headers[1].header.width = run->scout->image.rows;
    headers[1].header.height = run->scout->image.columns;
  }
  study->patientChunk = run->patient;
  study->scanChunk = run->scan;
  study->scoutChunk = run->scout;
  study->imageCount = total;
  // 1 with a scout and 0 without, which makes BrightBalancePixels start behind the scout.
  study->firstImage = scout;
  study->columns = run->columns;
  study->rows = run->rows;
  study->images = records;
  // Walks through the buffer in file order. With a scout and two images, record 0 gets the start,
  // record 1 starts at scoutPixels and record 2 one image further.
  int16_t* at = run->pixels;
  for (int32_t i = 0; i < total; i++) {
    ImageRecord* r = &records[i];
    r->study = study;
    r->imageIndex = i;
    r->pixels = at;
    if (i < scout) {
      r->imageChunk = &run->scout->image;
      r->scoutChunk = run->scout;
      r->dibHeader = &headers[1];
      at += run->scoutPixels;
    } else {
      r->imageChunk = &run->images[i - scout];
      r->dibHeader = &headers[0];
      at += (int64_t)run->columns * run->rows;
    }
  }
  // The active study is put back afterwards, since this record is freed before returning.
  StudyRecord* previous = gActiveStudy;
  gActiveStudy = study;
  BrightBalancePixels(study);
  gActiveStudy = previous;
  free(records);
  free(headers);
  free(study);
}

static void TraceTiming(const char* what, const ExamRun* run, double seconds, const char* job) {
  // Avoids a division by zero for a run without images. 100 images of 512 x 512 in 20 seconds show
  // 0.20 Sec/Img and 0.763 uSec/Pix.
  int32_t n = run->imageCount > 0 ? run->imageCount : 1;
  double pixels = (double)run->columns * run->rows * n;
  char text[256];
  snprintf(text, sizeof(text), "ProcessExam - %s %d matrix, %d Imgs, %4.1f Sec, %5.2f Sec/Img, %6.3f uSec/Pix", what,
           (int)run->columns, (int)run->imageCount, seconds, seconds / n, seconds * 1000000.0 / pixels);
  ReportError(text, job, ReportTrace);
}

// The steady clock does not jump when the system time is adjusted.
static double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns true for any named job, even a failed one, because the result only tells the program not
// to start normally. Failures are signalled through ProcessExamFileError.
bool ProcessExam(const char* commandLine) {
  char job[260];
  if (!GetBatchJobName(commandLine, job)) return false;
  gExamRunMode = 0;
  int32_t enhancement = 0, brightBalance = 0;
  ReadIniInt(job, "ImageProcessing", "ImageEnhancement", "0", 0, &enhancement);
  ReadIniInt(job, "ImageProcessing", "BrightBalance", "0", 0, &brightBalance);
  if (enhancement == 0 && brightBalance == 0) return true;

  char path[kIniTextSize] = "";
  ReadIniString(job, "ExamRun", "ImgPathName", "", 0, path);
  // A shortened path would name another study.
  if (strlen(path) > 259) {
    OsSetLastError(0);
    ProcessExamFileError("ReadSiFile", "the study path is longer than 259 characters");
    return true;
  }
  ExamRun run;
  if (!ReadSiFile(path, &run)) return true;
  if (enhancement > 0) {
    auto start = std::chrono::steady_clock::now();
    // Enhancement comes before the balance, so the balance is fitted to enhanced pixels. A failure
    // leaves before WriteSiFile, and the files on disk stay as they were.
    if (!EnhanceExam(&run, enhancement - 1)) {
      FreeExamRun(&run);
      return true;
    }
    TraceTiming("ImgEnhance", &run, SecondsSince(start), job);
  }
  if (brightBalance != 0) {
    int32_t mustScale = 0;
    // In batch mode BrightBalancePixels skips its own exam file check, so the same refusal is made
    // here from the job file. Only the balance is skipped: the pair is still written.
    ReadIniInt(job, "ExamMisc", "MustScale", "0", 0, &mustScale);
    if (mustScale != 0) {
      ReportError("Skipped Bright Balance because MustScale is on", job, ReportTrace);
    } else {
      auto start = std::chrono::steady_clock::now();
      BrightBalanceExam(&run);
      TraceTiming("BrightBal ", &run, SecondsSince(start), job);
    }
  }
  ReportError("", "", ReportTrace);
  WriteSiFile(path, &run);
  FreeExamRun(&run);
  return true;
}
