/*
 * Runs the pixel filter over a study's images and records which parameter set was used. An
 * interactive run decodes the set name, builds one kernel table, hands the upper half of the
 * images to a worker and filters the rest itself. A study that is still arriving goes through
 * BeginReceivedEnhancement once, ReceivedImagesReady for each image in ascending order, then
 * EndReceivedEnhancement. The two threads share no lock: they work on separate images, read the
 * same table and meet through an array of atomic done flags. The set name left in the scan chunk
 * is what later makes CheckEnhanceAllowedWith refuse a second run.
 */
#include "process/enhance_drivers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "process/enhance_state.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/si_text.h"
#include "store/study_table.h"
#include "store/thread_pool.h"

static const char kThreadFailure[] = "Can't create new thread. Process terminated.";
static const int kProgressMs = 1000;

static void ShowThreadFailure(const char* location) {
  ShowMessageBox(nullptr, kThreadFailure, "Error in Image Enhancement", QMB_SYSTEMMODAL | QMB_ICONSTOP);
  ReportError(location, kThreadFailure, ReportTrace);
}

static void Progress(const char* label, int32_t done, int32_t count) {
  // The product is taken in 64 bits so that large counts cannot overflow, and the count test keeps
  // a zero from being divided by. 3 of 8 gives 37.
  if (gEnhanceProgressHook && count > 0) gEnhanceProgressHook(label, (int)((int64_t)done * 100 / count));
}

static int32_t CountDone(const std::atomic<int32_t>* done, int32_t n) {
  int32_t c = 0;
  // The acquire load pairs with the worker's release store: once a flag is seen set, the pixels
  // written before it are visible here too.
  for (int32_t i = 0; i < n; i++) c += done[i].load(std::memory_order_acquire) ? 1 : 0;
  return c;
}

// Waits until all n are done, the progress shown at least once a second, then joins
// the worker (its handle closed).
static void WaitForRun(std::atomic<int32_t>* done, int32_t n, std::thread* worker, const char* label) {
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    int32_t c = CountDone(done, n);
    auto now = std::chrono::steady_clock::now();
    // A null label waits silently. The c == n case reports whatever the time, so the last call
    // shows 100 percent.
    if (label && (c == n || now - last >= std::chrono::milliseconds(kProgressMs))) {
      Progress(label, c, n);
      last = now;
    }
    if (c == n) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A std::thread still joinable when destroyed ends the process, so a started worker must be
  // joined here. One that was not started is not joinable and is passed over.
  if (worker && worker->joinable()) worker->join();
}

static void CopySetName(ScanChunk* scan, const char* name) {
  if (!scan) return;
  memset(scan->filterName, 0, sizeof(scan->filterName));
  // strncpy writes no terminator when the name fills the field, so readers have to bound their
  // reads by the field size, as the strncmp on a prefix does.
  strncpy(scan->filterName, name, sizeof(scan->filterName));
}

static void RecordStudySet(StudyRecord* study, const EnhanceParams& params) {
  if (!study) return;
  memset(study->enhancementSet, 0, sizeof(study->enhancementSet));
  // A fixed number of bytes is copied, not a string, so SetName must be at least that long. The
  // last byte stays zero from the memset and ends the text.
  memcpy(study->enhancementSet, params.SetName, sizeof(study->enhancementSet) - 1);
}

int CheckEnhanceAllowed(StudyRecord* study) { return CheckEnhanceAllowedWith(study, 1); }

int CheckEnhanceAllowedWith(StudyRecord* study, int showBoxes) {
  if (!study || !study->scanChunk) return 0;
  const ScanChunk* scan = study->scanChunk;
  // Only the finished mark matches. A pending request starts with "+QMV_" and passes, so a study
  // that asks for enhancement is not refused by its own request.
  if (strncmp(scan->filterName, "QMV_", 4) == 0) {
    const char* text = "This study was already enhanced.\n\nEnhancement cannot be performed again.";
    if (showBoxes) ShowMessageBox(nullptr, text, "Image Enhancement", QMB_SYSTEMMODAL | QMB_ICONSTOP);
    else ReportError("CheckEnhanceAllowed", text, ReportTrace);
    return 1;
  }
  // One byte more than the field, so that a completely filled derivation still has room for its
  // terminator.
  char derivation[sizeof(scan->derivation) + 1];
  CopySiText(derivation, sizeof(derivation), scan->derivation, sizeof(scan->derivation));
  if (strcmp(derivation, "Bright") != 0) return 0;
  // The Alt override covers the bright-balance refusal only, and its use is traced below with
  // patient id, study and scan number.
  if (!AltKeyDown()) {
    const char* text = "This study was Bright Balanced.\n\nEnhancement must be done first.";
    if (showBoxes) ShowMessageBox(nullptr, text, "Image Enhancement", QMB_SYSTEMMODAL | QMB_ICONSTOP);
    else ReportError("CheckEnhanceAllowed", text, ReportTrace);
    return 1;
  }
  char id[80] = "";
  if (study->patientChunk)
    CopySiText(id, sizeof(id), study->patientChunk->patientId, sizeof(study->patientChunk->patientId));
  char text[160];
  snprintf(text, sizeof(text), "%s\\%d.%d", id, (int)scan->studyNumber, (int)scan->scanNumber);
  ReportError("AltKeyDown allowed enhancement on bright balance", text, ReportTrace);
  return 0;
}

uint32_t EnhanceImageThread(void* argument) {
  // Works from its own copy of the arguments, but images, table and done are still the creator's,
  // which must keep them until the thread is joined.
  EnhanceThreadArgs args = *(const EnhanceThreadArgs*)argument;
  SetCurrentThreadPriority(kThreadPriorityBelowNormal);
  for (int32_t i = args.first; i < args.end; i++) {
    if (args.images[i].pixels)
      EnhancePixels(args.images[i].pixels, args.columns, args.rows, &args.params, args.table);
    // The flag is set even when the image has no pixels or the filter returned false. Without that
    // WaitForRun would loop forever.
    if (args.done) args.done[i].store(1, std::memory_order_release);
  }
  return 0;
}

static void RunWorker(EnhanceThreadArgs* args) { EnhanceImageThread(args); }

static bool RunSize(const ImageRecord* image, int32_t* columns, int32_t* rows) {
  // A negative DIB height marks top-down rows, so its magnitude is used: 512 x -512 gives 512
  // columns and 512 rows. False sends the caller to the study's own size.
  if (!image || !image->dibHeader) return false;
  *columns = image->dibHeader->header.width;
  *rows = image->dibHeader->header.height < 0 ? -image->dibHeader->header.height : image->dibHeader->header.height;
  return *columns > 0 && *rows > 0;
}

int EnhanceImageMain(ImageRecord* image, int32_t setIndex) {
  return EnhanceStudyImages(gActiveStudy, image, setIndex);
}

int EnhanceStudyImages(StudyRecord* study, ImageRecord* image, int32_t setIndex) {
  gEnhanceState = setIndex;
  bool whole = image == nullptr;
  ImageRecord* images;
  int32_t n;
  bool scout = false;
  if (whole) {
    if (!study || !study->images || study->imageCount < 1) return 0;
    images = study->images;
    n = study->imageCount;
    scout = study->firstImage == 1;
  } else {
    gEnhanceWholeStudy = 0;
    images = image;
    n = 1;
  }
  int32_t columns = 0, rows = 0;
  // With a scout in front, the run's size comes from the second image, so the scout's dimensions
  // do not decide how the others are read.
  const ImageRecord* sized = scout && n > 1 ? &images[1] : &images[0];
  if (!RunSize(sized, &columns, &rows)) {
    if (!study || study->columns < 1 || study->rows < 1) return 0;
    columns = study->columns;
    rows = study->rows;
  }
  KernelTable* table = (KernelTable*)malloc(sizeof(KernelTable));
  // The nothrow form returns null on failure, so both allocations can be tested together and
  // released on one path.
  std::atomic<int32_t>* done = new (std::nothrow) std::atomic<int32_t>[(size_t)n];
  if (!table || !done) {
    free(table);
    delete[] done;
    ReportError("EnhanceImageMain", "out of memory", ReportTrace);
    return 0;
  }
  for (int32_t i = 0; i < n; i++) done[i].store(0);
  // ReadParamSetName clears 20 bytes, so this buffer cannot be made smaller.
  char name[20];
  ReadParamSetName(setIndex, name);
  EnhanceParams params;
  DecodeParamSetName(name, &params);
  // The study keeps the set of its last run, a run on one of its own images too
  // (saved, the set names the study's filter). A copy outside the study (the
  // custom preview's) is not the study's: it leaves the study's set alone.
  if (whole || (image && image->study == study)) RecordStudySet(study, params);
  BuildKernelTable(table, params.AlongSigmaStart, params.AlongSigmaEnd, params.AcrossSigmaStart,
                   params.AcrossSigmaEnd, kKernelStrengths);

  std::thread worker;
  if (strcmp(params.SetName, kNoEnhanceSetName) != 0) {
    // The caller takes [0, split) and the worker [split, n). Five images give split 2: images 0
    // and 1 here, 2 to 4 on the worker. A single image gives split 0, and the worker does it while
    // the caller waits.
    int32_t split = n / 2;
    // Only the caller's loop skips the scout, so image 0 has to stay on this side. With a lone
    // scout the worker's range [1, 1) is empty.
    if (scout && split < 1) split = 1;
    // The worker is handed the address of this local, so the wait below has to finish before the
    // block is left.
    EnhanceThreadArgs args = {images, split, n, params, table, kKernelStrengths, columns, rows, done, nullptr};
    try {
      worker = std::thread(RunWorker, &args);
    } catch (const std::system_error&) {
      // No image has been filtered at this point, so the run can be dropped whole.
      ShowThreadFailure("EnhanceImageMain");
      free(table);
      delete[] done;
      return 0;
    }
    for (int32_t i = 0; i < split && i < n; i++) {
      if (i == 0 && scout) {
        done[0].store(1);
        continue;
      }
      if (whole) Progress("Enhance", CountDone(done, n), n);
      if (images[i].pixels) EnhancePixels(images[i].pixels, columns, rows, &params, table);
      done[i].store(1);
    }
    if (whole && study) CopySetName(study->scanChunk, params.SetName);
    WaitForRun(done, n, &worker, whole ? "Enhance" : nullptr);
  } else {
    // The no-enhancement set leaves the pixels alone, yet a whole-study run still writes its name.
    // That name also starts with "QMV_", so the study counts as enhanced from then on.
    for (int32_t i = 0; i < n; i++) done[i].store(1);
    if (whole && study) CopySetName(study->scanChunk, params.SetName);
  }
  free(table);
  delete[] done;
  return 1;
}

int32_t AutoEnhanceSetIndex(StudyRecord* study) {
  if (study && study->scanChunk && strncmp(study->scanChunk->filterName, "+QMV_", 5) == 0) {
    const char* f = study->scanChunk->filterName;
    // A digit after the prefix means the eight-character computed form, otherwise the
    // seven-character fixed form: "+QMV_0712" yields "QMV_0712" and "+QMV_A06" yields "QMV_A06".
    // Nine bytes hold the longer one and its terminator.
    size_t length = (f[5] >= '0' && f[5] <= '9') ? 8 : 7;
    char requested[9];
    memcpy(requested, f + 1, length);
    requested[length] = 0;
    // The name comes from outside (study files, the console): only a set name of
    // the known form reaches the program ini.
    if (IsEnhanceSetName(requested)) {
      WriteIniString(gProgramIniPath, "Enhance", "Param7", requested);
      // ReadParamSetName adds one to the index to form the key, so index 6 reads back the Param7
      // just written.
      return 6;
    }
    ReportError("AutoEnhanceSetIndex", "the study asks for an unknown enhancement set", ReportTrace);
  }
  int32_t set = 0;
  ReadIniInt(gProgramIniPath, "Enhance", "ParamSetNum", "0", 0, &set);
  return set;
}

void LoadEnhanceParams(int32_t setIndex, EnhanceParams* params, KernelTable* table, StudyRecord* study) {
  gEnhanceState = setIndex;
  char name[20];
  ReadParamSetName(setIndex, name);
  DecodeParamSetName(name, params);
  RecordStudySet(study, *params);
  BuildKernelTable(table, params->AlongSigmaStart, params->AlongSigmaEnd, params->AcrossSigmaStart,
                   params->AcrossSigmaEnd, kKernelStrengths);
}

int EnhanceServerMain(StudyRecord* study, int32_t n, EnhanceParams params, const KernelTable* table,
                      int32_t setIndex) {
  if (!study || !study->images || n < 0 || n >= study->imageCount) return 0;
  gEnhanceState = setIndex;
  // The last image has no partner, so its second flag starts out set and the wait for two flags
  // still ends.
  int32_t k = n == study->imageCount - 1 ? 1 : 2;
  int32_t columns = study->columns, rows = study->rows;
  std::atomic<int32_t> done[2];
  done[0].store(0);
  done[1].store(k == 2 ? 0 : 1);
  RecordStudySet(study, params);
  int result = 1;
  if (strcmp(params.SetName, kNoEnhanceSetName) == 0) {
    done[0].store(1);
    done[1].store(1);
  } else {
    std::thread worker;
    // The array starts at image n, so the worker's range [1, 2) is image n + 1 and its flag is
    // done[1].
    EnhanceThreadArgs args = {&study->images[n], 1, 2, params, table, kKernelStrengths, columns, rows, done, nullptr};
    if (k == 2) {
      try {
        worker = std::thread(RunWorker, &args);
      } catch (const std::system_error&) {
        ShowThreadFailure("EnhanceServerMain");
        // No thread will set this flag, so it is set here to let the wait finish after image n has
        // been filtered.
        done[1].store(1);
        result = 0;
      }
    }
    if (n >= study->firstImage && study->images[n].pixels)
      EnhancePixels(study->images[n].pixels, columns, rows, &params, table);
    done[0].store(1);
    WaitForRun(done, 2, &worker, nullptr);
  }
  // Written after each pair with the same name. It replaces a "+QMV_..." request and would make
  // CheckEnhanceAllowedWith refuse, so both are read once, before the first pair.
  CopySetName(study->scanChunk, params.SetName);
  return result;
}

bool BeginReceivedEnhancement(ReceivedEnhancement* state, StudyRecord* study) {
  // Clearing first leaves table null on each early return, which the two functions below take as
  // not enhancing.
  memset(state, 0, sizeof(*state));
  state->study = study;
  if (!gAutoEnhance || !study || !study->images) return false;
  gEnhanceWholeStudy = 1;
  if (CheckEnhanceAllowedWith(study, 0)) return false;
  state->setIndex = AutoEnhanceSetIndex(study);
  state->table = (KernelTable*)malloc(sizeof(KernelTable));
  if (!state->table) return false;
  LoadEnhanceParams(state->setIndex, &state->params, state->table, study);
  return true;
}

int32_t ReceivedImagesReady(ReceivedEnhancement* state, int32_t g) {
  StudyRecord* study = state->study;
  if (!state->table || !study) return g + 1;
  // With firstImage 1 and six images: image 0 returns 1, image 1 waits and returns 1, image 2
  // filters 1 and 2 and returns 3, image 3 returns 3, image 4 filters 3 and 4 and returns 5, and
  // image 5, last and unpaired, is filtered alone and returns 6.
  int32_t first = study->firstImage, last = study->imageCount - 1;
  if (g < first) return g + 1;
  int32_t offset = g - first;
  if (offset % 2 == 0 && g != last) return g;
  EnhanceServerMain(study, offset % 2 == 0 ? g : g - 1, state->params, state->table, state->setIndex);
  return g + 1;
}

void EndReceivedEnhancement(ReceivedEnhancement* state) {
  // A null table is fine for free. Nulling the pointer makes a second call harmless and lets
  // ReceivedImagesReady pass later images straight through.
  free(state->table);
  state->table = nullptr;
}
