// Next Page and Previous Page: tile pages, stacked studies and the scout's series.
#include "shell/study_paging_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/display_settings.h"
#include "display/image_update.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "link/net_server.h"
#include "state/display_state.h"
#include "shell/main_window_win32.h"
#include "state/operating_mode.h"
#include "shell/study_paging.h"
#include "store/ini.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/si_file.h"
#include "shell/study_open.h"
#include "store/study_table.h"

volatile long gMainWindowFlashes = 0;

void FlashMainWindow(HWND hwnd) {
  InterlockedIncrement(&gMainWindowFlashes);
  FlashWindow(hwnd, TRUE);
}

void PageStack(HWND hwnd, int32_t step) {
  if (!gActiveStudy) return;
  switch (StepStackStudies(step)) {
    case StackStepActiveOnly:
      MapStudiesToPortals();
      if (gActivePortal >= 0) PaintPortal(gActivePortal);
      break;
    case StackStepAll:
      if (gScrollMode == ScrollOne) MapStudiesToPortals();
      RepaintStudyPortals(gActiveStudy);
      break;
    default:
      FlashMainWindow(hwnd);
      break;
  }
}

void PageStudy(HWND hwnd, int32_t step) {
  if (OperatingMode == ModeWindowStudy || OperatingMode == ModeZoomStudy) {
    FlashMainWindow(hwnd);
    return;
  }
  if (gStackMode) {
    PageStack(hwnd, step);
    return;
  }
  if (PageScoutImage(hwnd, step)) {
    RepaintStudyPortals(gActiveStudy);
    return;
  }
  // Pages left over from a study that is gone do not move.
  if (!gActiveStudy || !CanMoveFormatPage(step)) {
    FlashMainWindow(hwnd);
    return;
  }
  if (ServerBusy) return;
  gActivePortal = -1;
  gFormatTable[gScreenFormat].page = (uint16_t)(gFormatTable[gScreenFormat].page + step);
  RepaintStudyPortals(gActiveStudy);
}

// ---- The scout's own series ----

static void Text(const char* field, size_t size, char* out, size_t outSize) {
  size_t n = 0;
  while (n < size && field[n] && n + 1 < outSize) {
    out[n] = field[n];
    n++;
  }
  out[n] = 0;
}

// The ".si" file of the series the scout was taken from, without ".si": for a
// received study under the maker's image folder and the patient ID, for a study
// opened from a file beside it. False for other kinds.
static bool ScoutSourcePath(const StudyRecord* study, char* out, size_t outSize) {
  const ScoutChunk* scout = study->scoutChunk;
  int n = -1;
  if (study->kind == StudyReceived) {
    char home[kIniTextSize] = "", pix[kIniTextSize] = "", id[80];
    ReadIniString(gMakerIniName, "FilePaths", "HomePath", "", 0, home);
    ReadIniString(gMakerIniName, "FilePaths", "PixFiles", "", 0, pix);
    if (!study->patientChunk) return false;
    Text(study->patientChunk->patientId, sizeof(study->patientChunk->patientId), id, sizeof(id));
    n = snprintf(out, outSize, "%s%s%s\\%d.%d", home, pix, id, (int)scout->scoutStudyNumber,
                 (int)scout->scoutScanNumber);
  } else if (study->kind == StudyFromFile) {
    char folder[kStudyPathSize];
    GetPathFolder(study->studyPath, folder, sizeof(folder));
    n = snprintf(out, outSize, "%s\\%d.%d", folder, (int)scout->scoutStudyNumber, (int)scout->scoutScanNumber);
  }
  return n > 0 && (size_t)n < outSize;
}

// The loaded series is the one the scout names, with images of the scout's size.
static bool SeriesMatchesScout(const StudyRecord* study, const PatientChunk* patient, const ScanChunk* scan,
                               const ImageChunk* images) {
  const ScoutChunk* scout = study->scoutChunk;
  if (!study->patientChunk || !patient || !scan || !images) return false;
  if (strncmp(patient->patientId, study->patientChunk->patientId, sizeof(patient->patientId)) != 0) return false;
  if (scout->scoutStudyNumber != scan->studyNumber || scout->scoutScanNumber != scan->scanNumber ||
      scout->scoutSlices != scan->slices || scout->scoutImagesPerSlice != scan->imagesPerSlice)
    return false;
  if (strncmp(scout->scoutPulseSequence, scan->pulseSequence, sizeof(scan->pulseSequence)) != 0) return false;
  if (scout->image.columns != images[0].columns) return false;
  // The scout's pixels and rendering are sized for its own matrix; a series image of
  // another size would not fit them.
  return images[0].rows == scout->image.rows;
}

// Reads image index of the series' pixel file (after the series' own scout, when it
// has one) into out, host order. False when it cannot be read whole.
static bool ReadSeriesPixels(const char* path, const ImageChunk* image, const ScoutChunk* seriesScout,
                             int32_t index, int16_t* out, size_t count) {
  int64_t imageBytes = (int64_t)image->columns * image->rows * 2;
  int64_t offset = (int64_t)index * imageBytes;
  if (seriesScout) offset += (int64_t)seriesScout->image.columns * seriesScout->image.rows * 2;
  if (imageBytes <= 0 || (size_t)imageBytes != count * 2 || offset < 0 || offset > 0x7fffffffLL) return false;
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  bool ok = fseek(file, (long)offset, SEEK_SET) == 0 && fread(out, 2, count, file) == count;
  fclose(file);
  if (!ok) return false;
  uint16_t* words = (uint16_t*)out;
  for (size_t i = 0; i < count; i++) words[i] = (uint16_t)((words[i] >> 8) | (words[i] << 8));
  return true;
}

// The arrow for a moment: the step found nothing to show.
static void BlinkArrowCursor(HWND hwnd) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ULONG_PTR previous = SetClassLongPtrA(hwnd, GCLP_HCURSOR, (LONG_PTR)arrow);
  SetCursor(arrow);
  Sleep(1);
  SetClassLongPtrA(hwnd, GCLP_HCURSOR, (LONG_PTR)previous);
  SetCursor(gScoutPageCursor);
}

// Replaces the scout's image by series image index: chunk, pixels, display.
static bool StepScoutTo(StudyRecord* study, const char* path, const ImageChunk* images, const ScoutChunk* seriesScout,
                        int32_t index) {
  ImageRecord* image = &study->images[0];
  size_t count = (size_t)study->scoutPixels;
  if (!image->pixels || count == 0) return false;
  std::vector<int16_t> pixels(count);
  if (!ReadSeriesPixels(path, &images[index], seriesScout, index, pixels.data(), count)) return false;

  ScoutChunk* scout = study->scoutChunk;
  memcpy(&scout->image, &images[index], sizeof(ImageChunk));
  scout->image.flipFlags = 0;
  scout->image.header.size = (int16_t)kScoutChunkSize;
  memcpy(scout->image.header.tag, kTagScout, kChunkTagLength);
  scout->image.header.previous = 0;
  scout->image.header.next = 0;
  memcpy(image->pixels, pixels.data(), count * sizeof(int16_t));

  ResetImageDisplay(study, 0);
  // The scout keeps the study's palette: its images share the one palette the close
  // deletes.
  InitImageDisplay(study, 0, image->palette);
  update_image(image);
  // The orientation labels of the new scout image follow once flips and rotations
  // have their routines.
  return true;
}

bool PageScoutImage(HWND hwnd, int32_t step) {
  if (!gScoutPageCursor || GetCursor() != gScoutPageCursor) return false;
  StudyRecord* study = gActiveStudy;
  if (!study || !study->images || !study->scoutChunk || study->images[0].scoutChunk != study->scoutChunk)
    return false;
  char base[kStudyPathSize];
  if (!ScoutSourcePath(study, base, sizeof(base))) return false;
  char siPath[kStudyPathSize + 4];
  snprintf(siPath, sizeof(siPath), "%s.si", base);

  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ScoutChunk* seriesScout = nullptr;
  ImageChunk* images = nullptr;
  bool changed = false;
  if (LoadSiChunks(siPath, &patient, &scan, &seriesScout, &images) && SeriesMatchesScout(study, patient, scan, images)) {
    const ScoutChunk* scout = study->scoutChunk;
    int32_t e = scout->scoutImagesPerSlice;
    int32_t own = e * (scout->image.sliceNumber - 1) + scout->image.echoNumber;
    int32_t index = ScoutStepIndex(e, scout->image.sliceNumber, scout->image.echoNumber, step, scout->scoutSlices);
    if (index >= 0 && index + 1 != own) changed = StepScoutTo(study, base, images, seriesScout, index);
  }
  FreeSiChunks(&patient, &scan, &seriesScout, &images);
  if (!changed) BlinkArrowCursor(hwnd);
  return true;
}
