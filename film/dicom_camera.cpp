/*
 * Finds the camera's settings in the text of film.def and builds test bitmaps and their names in
 * memory. ParseFilmDefFile takes its path from gFilmDefPathOverride or from GetConfigFilesPath,
 * loads the whole file and passes the bytes to ParseFilmDefText, which searches the text from its
 * start for each field. Failures to find or read the file are traced and shown in a box here, so a
 * caller that gets 0 has no message to add. The bitmap functions return bytes and a name; writing
 * them to disk is left to the caller.
 */
#include "film/dicom_camera.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "store/errors.h"
#include "store/ini.h"
#include "store/si_chunks.h"

ScanInfoFrameFunction gDicomScanInfoFrame = nullptr;
const char* gFilmDefPathOverride = nullptr;
char gDicomTestFolder[260] = "C:\\DicomTest\\";

// Walks the lines of the text and finds "-key value".
int GetFilmDefText(const char* text, size_t length, const char* key, char* out, size_t outSize) {
  // Emptied before the search, so a key that is not found leaves an empty string behind.
  if (outSize) out[0] = 0;
  size_t at = 0;
  while (at < length) {
    size_t end = at;
    while (end < length && text[end] != '\n' && text[end] != '\r' && text[end] != 0) end++;
    char line[512];
    // A longer line is cut to its first 511 characters; the walk still goes on from the line's
    // real end.
    size_t n = end - at < sizeof(line) - 1 ? end - at : sizeof(line) - 1;
    memcpy(line, text + at, n);
    line[n] = 0;
    char word[256], value[256];
    // "-DicomPort 104" gives the words "-DicomPort" and "104", and the key is compared from the
    // second character. A key without a value yields one word and is passed over; a value with
    // spaces keeps its first word.
    if (sscanf(line, "%255s %255s", word, value) == 2 && word[0] == '-' && strcmp(word + 1, key) == 0) {
      snprintf(out, outSize, "%s", value);
      return 1;
    }
    // Steps over one end character. For "\r\n" the next round sees an empty line, which matches
    // nothing.
    at = end + 1;
  }
  return 0;
}

int GetFilmDefInt(const char* text, size_t length, const char* key) {
  char value[64];
  if (!GetFilmDefText(text, length, key, value, sizeof(value))) return INT_MAX;
  return atoi(value);
}

void ParseFilmDefText(const char* text, size_t length, FilmDefValues* v) {
  memset(v, 0, sizeof(*v));
  // Values longer than their fields are cut to them.
  GetFilmDefText(text, length, "DicomPort", v->port, sizeof(v->port));
  GetFilmDefText(text, length, "Medium", v->medium, sizeof(v->medium));
  GetFilmDefText(text, length, "LocalAE", v->localAe, sizeof(v->localAe));
  GetFilmDefText(text, length, "RemoteAE", v->remoteAe, sizeof(v->remoteAe));
  GetFilmDefText(text, length, "DicomIP", v->ip, sizeof(v->ip));
}

int GetConfigFilesPath(char* out, size_t size) {
  char home[260] = "0", config[260] = "0";
  ReadIniString(gMakerIniName, "FilePaths", "HomePath", "0", 0, home);
  if (strcmp(home, "0") == 0) {
    const char* text = "Unable to retrieve HomePath from QUARVEL.ini.\r\n";
    ReportError("GetConfigFilesPath", text, ReportTrace);
    ShowMessageBox(nullptr, text, "GetConfigFilesPath Error", QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
    return 0;
  }
  ReadIniString(gMakerIniName, "FilePaths", "ConfigFiles", "0", 0, config);
  if (strcmp(config, "0") == 0) {
    const char* text = "Unable to retrieve ConfigFiles from QUARVEL.ini.\r\n";
    ReportError("GetConfigFilesPath", text, ReportTrace);
    ShowMessageBox(nullptr, text, "GetConfigFilesPath Error", QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
    return 0;
  }
  // Joined with no separator: HomePath must end in a backslash, and so must ConfigFiles, since the
  // caller appends "film.def" directly.
  snprintf(out, size, "%s%s", home, config);
  return 1;
}

int ParseFilmDefFile(FilmDefValues* values) {
  memset(values, 0, sizeof(*values));
  char path[600];
  if (gFilmDefPathOverride) {
    snprintf(path, sizeof(path), "%s", gFilmDefPathOverride);
  } else {
    char folder[520];
    if (!GetConfigFilesPath(folder, sizeof(folder))) return 0;
    snprintf(path, sizeof(path), "%sfilm.def", folder);
  }
  FILE* f = fopen(path, "rb");
  if (!f) {
    const char* text = "CreateFile call failed.\r\n";
    ReportError("ParseFilmDefFile", text, ReportTrace);
    ShowMessageBox(nullptr, text, "ParseFilmDefFile Error", QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
    return 0;
  }
  std::vector<char> text;
  char buffer[4096];
  size_t n;
  bool failed = false;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
    text.insert(text.end(), buffer, buffer + n);
    // Checked after each block, so the text can pass 1048576 bytes by at most one buffer before
    // the reading stops.
    if (text.size() > (1u << 20)) {
      failed = true; // not a film definition
      break;
    }
  }
  // fread returns 0 at the end of the file and on an error alike; the stream must be asked which
  // before it is closed.
  if (ferror(f)) failed = true;
  fclose(f);
  if (failed) {
    const char* message = "The film definition file could not be read.";
    ReportError("ParseFilmDefFile", message, ReportTrace);
    ShowMessageBox(nullptr, message, "ParseFilmDefFile", QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
    return 0;
  }
  ParseFilmDefText(text.data(), text.size(), values);
  return 1;
}

std::vector<uint8_t> BuildTestBitmap(const uint8_t* pixels, int32_t width, int32_t height) {
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, while 1024
  // needs 3072 and takes just that.
  int32_t rowBytes = (width * 3 + 3) & ~3;
  uint32_t size = 54 + (uint32_t)rowBytes * (uint32_t)height;
  std::vector<uint8_t> out(size, 0);
  auto put16 = [&](size_t at, uint16_t v) {
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + i] = (uint8_t)(v >> (8 * i));
  };
  put16(0, 0x4D42);
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, (uint32_t)width);
  // A positive height declares the rows bottom-up, which the copy loop below has to match.
  put32(22, (uint32_t)height);
  put16(26, 1);
  put16(28, 24);
  // Rows run bottom-up: the top-down film is read from its last row upward.
  for (int32_t y = 0; y < height; y++) {
    const uint8_t* src = pixels + (size_t)(height - 1 - y) * width;
    uint8_t* dst = out.data() + 54 + (size_t)y * rowBytes;
    for (int32_t x = 0; x < width; x++) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
  }
  return out;
}

std::string TestBitmapName(const char* folder, const ImageRecord* image, int counter) {
  int32_t a = 0, b = 0, c = 0;
  if (image->scoutChunk) {
    // The fields lie at odd offsets in the chunk, so they are copied out bytewise instead of being
    // read through a cast pointer.
    const uint8_t* s = (const uint8_t*)image->scoutChunk;
    int32_t v32;
    int16_t v16;
    uint16_t u16;
    memcpy(&v32, s + 259, 4);
    memcpy(&v16, s + 263, 2);
    memcpy(&u16, s + 16, 2);
    a = v32, b = v16, c = u16;
  } else {
    if (image->study && image->study->scanChunk) {
      a = image->study->scanChunk->studyNumber;
      b = image->study->scanChunk->scanNumber;
    }
    if (image->imageChunk) {
      uint16_t u16;
      memcpy(&u16, (const uint8_t*)image->imageChunk + 16, 2);
      c = u16;
    }
  }
  char name[600];
  // With the numbers 5, 2 and 17 and counter 0 the name ends in "5.2.17.0.bmp". Numbers whose
  // chunk is absent stay 0.
  snprintf(name, sizeof(name), "%s%d.%d.%d.%d.bmp", folder, (int)a, (int)b, (int)c, counter);
  return name;
}

int WaitWhileNonZero(volatile int32_t* value) {
  while (*value) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return 1;
}
