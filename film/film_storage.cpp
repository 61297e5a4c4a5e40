// The default writers of filming's files.
#include "film/film_storage.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "store/errors.h"
#include "store/stacked_studies.h"

static int FilmError(const char* text) {
  ShowMessageBox(nullptr, text, "Film Error", QMB_OK | QMB_SYSTEMMODAL | QMB_ICONSTOP);
  ReportError("SaveFilmTempStudy", text, ReportTrace);
  return 0;
}

static bool CopyWholeFile(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  if (!in) return false;
  FILE* out = fopen(to, "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), in)) > 0)
    if (fwrite(buffer, 1, n, out) != n) {
      ok = false;
      break;
    }
  if (ferror(in)) ok = false;
  fclose(in);
  if (fclose(out) != 0) ok = false;
  return ok;
}

int CopyFilmTempStudy(StudyRecord* study, const char* tempPath) {
  if (!study || !study->images) return FilmError("Cannot create temp film file.");
  FILE* f = fopen(tempPath, "wb");
  if (!f) return FilmError("Cannot create temp film file.");
  bool ok = true;
  std::vector<uint8_t> row;
  for (int32_t i = 0; i < study->imageCount && ok; i++) {
    const ImageRecord& image = study->images[i];
    int32_t words = image.scoutChunk ? study->scoutPixels : study->pixelsPerImage;
    if (!image.pixels || words <= 0) continue;
    row.resize((size_t)words * 2);
    for (int32_t p = 0; p < words; p++) {
      uint16_t v = (uint16_t)image.pixels[p];
      row[(size_t)p * 2] = (uint8_t)(v >> 8);
      row[(size_t)p * 2 + 1] = (uint8_t)v;
    }
    ok = fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  if (fclose(f) != 0) ok = false;
  if (!ok) return FilmError("Write error to temp film file.");
  char from[kStudyPathSize + 4], to[1024];
  snprintf(from, sizeof(from), "%s.si", study->studyPath);
  if (snprintf(to, sizeof(to), "%s.si", tempPath) >= (int)sizeof(to) || !CopyWholeFile(from, to))
    return FilmError("CopyFile error to temp film .si file.");
  return 1;
}

static int HandOnStack(const char* stackPath, uint32_t* scoutMask) {
  int32_t mask = 0;
  bool saved = SaveStackedStudyFile(stackPath, &mask);
  if (scoutMask) *scoutMask = (uint32_t)mask;
  return saved ? 1 : 0;
}

int (*gSaveFilmTempStudy)(StudyRecord* study, const char* tempPath) = CopyFilmTempStudy;
int (*gSaveFilmStack)(const char* stackPath, uint32_t* scoutMask) = HandOnStack;
