// Film dialog rules.
#include "film/film_dialog_rules.h"

#include <cstdio>

#include "state/operating_mode.h"
#include "store/study_table.h"

// Works out the numbers and states that the film dialogs show, without touching a window.
// FilmRadioStates turns a chosen table index into enabled radios, and CountFilmFrames gives a
// frame total that SheetCountTexts can turn into sheet texts. The settings at the end are globals
// that outlive a single dialog. The film table runs from most to fewest images, so a larger index
// means fewer images per sheet.
const int32_t kFilmFormats[kFilmFormatCount] = {30, 24, 20, 16, 15, 12, 9, 6, 4, 1};
const int32_t kDicomFormats[kDicomFormatCount] = {1, 2, 4, 6, 9, 12, 15, 16, 20, 24, 30};

int32_t FilmFormatIndex(int32_t value) {
  for (int32_t i = 0; i < kFilmFormatCount; i++)
    if (kFilmFormats[i] == value) return i;
  return -1;
}

int32_t ClampCopies(int32_t value) {
  if (value < 2) return 1;
  return value > 10 ? 10 : value;
}

void FilmRadioStates(int32_t formatIndex, int32_t* maxIndex, int autoFormat, bool minEnabled[kFilmFormatCount],
                     bool maxEnabled[kFilmFormatCount]) {
  // With auto format, format index 4 and max index 8, the max drops to 4, which leaves min radios
  // 4..9 and max radios 0..4 enabled. A max index of -1 passes through unchanged.
  if (*maxIndex > formatIndex) *maxIndex = formatIndex;
  for (int32_t i = 0; i < kFilmFormatCount; i++) {
    minEnabled[i] = !autoFormat || i >= *maxIndex;
    maxEnabled[i] = autoFormat && i <= formatIndex;
  }
}

int32_t CountFilmFrames(int scanInfo) {
  if (OperatingMode != ModeFrameSelection) {
    StudyRecord* s = gActiveStudy;
    if (!s || !s->images) return 0;
    return s->imageCount + (scanInfo ? 1 : 0);
  }
  int32_t n = 0;
  // Counting ends at the first empty slot, so a study behind a gap in the table would not be
  // counted.
  for (int k = 0; k < kDiskStudySlots && gOpenStudies[k]; k++) {
    StudyRecord* s = gOpenStudies[k];
    int32_t any = 0;
    for (int32_t i = 0; s->images && i < s->imageCount; i++)
      if (s->images[i].flags & ImageSelected) any++;
    n += any + (any && scanInfo ? 1 : 0);
  }
  return n;
}

void SheetCountTexts(int32_t frames, int32_t perSheet, int32_t copies, char* sheets, size_t sheetsSize,
                     char* count, size_t countSize, char* last, size_t lastSize) {
  if (perSheet < 1) perSheet = 1;
  // Rounds up: 7 frames at 4 per sheet give (7 + 3) / 4 = 2 sheets, and the last one holds 7 - 4 =
  // 3.
  int32_t s = (frames + perSheet - 1) / perSheet;
  if (frames <= 0) s = 0;
  int32_t l = frames - perSheet * (s - 1);
  int32_t t = s * copies;
  int n = snprintf(sheets, sheetsSize, "%d Sheet%s", (int)t, t == 1 ? "" : "s");
  if (t > 0 && copies > 1 && n >= 0 && (size_t)n < sheetsSize)
    snprintf(sheets + n, sheetsSize - (size_t)n, " (%d per copy)", (int)s);
  if (t < 1) {
    count[0] = last[0] = 0;
    return;
  }
  snprintf(count, countSize, "Number of frames: %d", (int)frames);
  if (l < perSheet)
    snprintf(last, lastSize, "The %ssheet uses %d of %d frames", s > 1 ? "last " : "", (int)l, (int)perSheet);
  else
    snprintf(last, lastSize, "The %ssheet is full", s > 1 ? "last " : "");
}

int32_t gFilmCopies = 1;
int32_t gFilmFormat = 4;
int32_t gFilmFormatIndex = 8;
int32_t gFilmMaxFormatIndex = 2;
int32_t gFilmAutoFormat = 0;
int16_t gDicomFormat = 12;
int16_t gDicomCopies = 1;
int32_t gDicomScanInfo = 1;
