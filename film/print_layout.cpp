// Page layout of printing.
#include "film/print_layout.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/si_chunks.h"

// Turns the page size and grid settings into device pixels, and holds the other page rules that
// need no device context. A caller fills PrintGeometry once with ComputePrintGeometry and hands it
// to PrintCellRect and PrintGridRect, which take their gaps, margin and header height from it.
// CollectPrintFrames and CompareSelectedStudies walk the study table in the same way, up to the
// first null entry, and pick images by their ImageSelected flag. The functions keep no state
// between calls. CheckBmpHeaders works on bytes already in memory, and its layout may be used only
// after it returned true.
double PrintPixelsPerMm(const PrintDevice& device) {
  if (device.width > 0 && device.widthMm > 0) return (double)device.width / device.widthMm;
  if (device.pixelsPerInchX > 0) return device.pixelsPerInchX / 25.4;
  return 1.0;
}

// Rounds to the nearest pixel: 1.75 inches at 23.622 pixels per mm is 1.75 * 23.622 * 25.4 = 1050.
static int32_t InchesToPixels(double inches, double pixelsPerMm) {
  return (int32_t)std::lround(inches * pixelsPerMm * 25.4);
}

// Both limits belong to the smaller class: 120 mm still gives 7, and 50 mm gives 8.
int32_t PrintRenderFormat(int32_t cellMm) {
  if (cellMm > 120) return 6;
  if (cellMm > 50) return 7;
  return 8;
}

bool ComputePrintGeometry(const PrintDevice& device, const PrintSettings& s, PrintGeometry* g) {
  memset(g, 0, sizeof(*g));
  // Tested before the divisions by cols and rows below. The memset comes first, so a refused grid
  // leaves all zeros.
  if (s.rows <= 0 || s.cols <= 0 || device.width <= 0 || device.height <= 0) return false;
  g->pixelsPerMm = PrintPixelsPerMm(device);
  g->headerHeight = InchesToPixels(s.headerInches, g->pixelsPerMm);
  g->gapEvery = InchesToPixels(s.gapEveryInches, g->pixelsPerMm);
  g->gapCenter = s.dlt && s.cols % 2 == 0 ? InchesToPixels(s.gapCenterInches, g->pixelsPerMm) : 0;
  // The middle gap is already among the cols - 1 ordinary gaps, so only its excess is added. Four
  // columns with gapEvery 10 and gapCenter 30 give 3 * 10 + 20 = 50, the sum PrintCellRect steps
  // through.
  int32_t extra = g->gapCenter - g->gapEvery;
  g->totalGap = (s.cols - 1) * g->gapEvery + (extra > 0 ? extra : 0);
  int32_t byWidth = (device.width - g->totalGap) / s.cols;
  int32_t byHeight = (device.height - g->headerHeight) / s.rows;
  // The smaller quotient keeps the cell square and makes the grid fit in both directions.
  g->cell = byWidth < byHeight ? byWidth : byHeight;
  // A header or gaps larger than the page end here; the fields set so far keep their values.
  if (g->cell <= 0) return false;
  g->left = (device.width - g->cell * s.cols - g->totalGap) / 2;
  // The cell on paper: from the device's millimetres, or from its pixels when it
  // gives none.
  int32_t widthMm = device.widthMm > 0 ? device.widthMm : (int32_t)(device.width / g->pixelsPerMm);
  int32_t heightMm = device.heightMm > 0 ? device.heightMm : (int32_t)(device.height / g->pixelsPerMm);
  // Judged from the whole page without header or gaps: 203 x 254 mm with 1 x 4 cells gives the
  // smaller of 50 and 254, so format 8.
  int32_t a = widthMm / s.cols, b = heightMm / s.rows;
  g->renderFormat = PrintRenderFormat(a < b ? a : b);
  return true;
}

void PrintCellRect(const PrintDevice& device, const PrintSettings& s, const PrintGeometry& g, int32_t cell,
                   int32_t offset, int32_t row, int32_t col, int32_t rect[4]) {
  // Centres with the cell passed in, not g.cell, so a grid of cells reduced for a border stays in
  // the middle of the page.
  int32_t x = device.width / 2 - (cell * s.cols + g.totalGap) / 2;
  for (int32_t c = 0; c < col; c++) {
    // With an even number of columns the middle gap follows column cols / 2 - 1, which is column 1
    // of 0..3.
    bool middle = s.cols % 2 == 0 && c == s.cols / 2 - 1;
    int32_t gap = middle && g.gapCenter > g.gapEvery ? g.gapCenter : g.gapEvery;
    x += cell + gap;
  }
  int32_t top = g.headerHeight + offset + cell * row;
  rect[0] = x;
  rect[1] = top;
  rect[2] = x + cell - 1;
  rect[3] = top + cell - 1;
}

void PrintGridRect(const PrintSettings& s, const PrintGeometry& g, int32_t rect[4]) {
  rect[0] = g.left;
  rect[1] = g.headerHeight;
  rect[2] = g.left + g.cell * s.cols + g.totalGap;
  rect[3] = g.headerHeight + g.cell * s.rows;
}

static bool Usable(const StudyRecord* s) { return s && s->images && s->imageCount > 0; }

int32_t CollectPrintFrames(StudyRecord* const* studies, int32_t studyCount, StudyRecord* active, int selection,
                           int scanInfo, PrintFrame* out, int32_t capacity) {
  int32_t n = 0;
  // Counts past the capacity without writing, so a first call with a null buffer and capacity 0
  // gives the size to allocate.
  auto add = [&](StudyRecord* s, int32_t image) {
    if (n < capacity) out[n] = PrintFrame{s, image};
    n++;
  };
  if (!selection) {
    if (!Usable(active)) return 0;
    for (int32_t i = 0; i < active->imageCount; i++) add(active, i);
    if (scanInfo) add(active, -1);
    return n;
  }
  for (int32_t k = 0; k < studyCount && studies[k]; k++) {
    StudyRecord* s = studies[k];
    // An open study without images is passed over, while a null entry ends the walk.
    if (!Usable(s)) continue;
    int32_t any = 0;
    for (int32_t i = 0; i < s->imageCount; i++)
      if (s->images[i].flags & ImageSelected) {
        add(s, i);
        any++;
      }
    if (any && scanInfo) add(s, -1);
  }
  return n;
}

// A missing chunk leaves an empty text or site 0, so two studies that both lack it compare as
// equal.
static void StudyKeys(const StudyRecord* s, char* id, size_t idSize, char* date, size_t dateSize, int* site) {
  id[0] = date[0] = 0;
  *site = 0;
  // The precision stops the copy at the field's size even when the field has no terminator.
  if (s->patientChunk) snprintf(id, idSize, "%.*s", (int)sizeof(s->patientChunk->patientId), s->patientChunk->patientId);
  if (s->scanChunk) {
    snprintf(date, dateSize, "%.*s", (int)sizeof(s->scanChunk->seriesDate), s->scanChunk->seriesDate);
    *site = s->scanChunk->siteNumber;
  }
}

void CompareSelectedStudies(StudyRecord* const* studies, int32_t studyCount, int* sameId, int* sameDate,
                            int* sameSite) {
  *sameId = *sameDate = *sameSite = 1;
  bool first = true;
  char refId[80], refDate[16], id[80], date[16];
  int refSite = 0, site = 0;
  for (int32_t k = 0; k < studyCount && studies[k]; k++) {
    const StudyRecord* s = studies[k];
    if (!Usable(s)) continue;
    for (int32_t i = 0; i < s->imageCount; i++) {
      if (!(s->images[i].flags & ImageSelected)) continue;
      // The first selected image supplies the reference keys. Later images can only clear the
      // flags, so one difference is enough.
      if (first) {
        StudyKeys(s, refId, sizeof(refId), refDate, sizeof(refDate), &refSite);
        first = false;
        continue;
      }
      StudyKeys(s, id, sizeof(id), date, sizeof(date), &site);
      if (strcmp(id, refId)) *sameId = 0;
      if (strcmp(date, refDate)) *sameDate = 0;
      if (site != refSite) *sameSite = 0;
    }
  }
}

int32_t JustifyX(int32_t left, int32_t width, int32_t w, double j) {
  const double eps = 0.00001;
  if (std::fabs(j) < eps) return left + (width / 2 - w / 2);
  if (std::fabs(j - 1.0) < eps) return left + width - w;
  if (std::fabs(j + 1.0) < eps) return left;
  // Puts the text's centre at (j + 1) / 2 of the width: width 100, w 20 and j -0.5 give 25 - 10 +
  // 0.5, cut to 15.
  int32_t e = (int32_t)((j + 1.0) * (width / 2) - w / 2 + 0.5);
  if (j > 0) return w < width ? left + e : left + e + width - w;
  // A wide text would start left of the area: width 100, w 80 and j -0.5 give -14, which becomes
  // 0.
  return left + (e > 0 ? e : 0);
}

static bool AllDigits(const char* s, size_t n) {
  // An empty part is not a number; this refuses "Mar--2021" and a date that ends in a hyphen.
  if (n == 0) return false;
  for (size_t i = 0; i < n; i++)
    if (!isdigit((unsigned char)s[i])) return false;
  return true;
}

void FormatScanDate(char* out, size_t size, const char* date) {
  static const char* const kShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kLong[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  if (!out || size == 0) return;
  // The plain copy goes in first, so each later return leaves the text unchanged in out.
  snprintf(out, size, "%s", date ? date : "");
  if (!date) return;
  // Parsed from the right: in "Mar-05-2021" the hyphens at 6 and 3 give a day of 2 characters and
  // a month of 3.
  const char* last = strrchr(date, '-');
  if (!last || last == date) return;
  const char* previous = last - 1;
  while (previous > date && *previous != '-') previous--;
  if (*previous != '-') return;
  const char* year = last + 1;
  size_t dayLength = (size_t)(last - previous - 1);
  if (!AllDigits(year, strlen(year)) || atoi(year) < 1900) return;
  if (!AllDigits(previous + 1, dayLength) || atoi(previous + 1) <= 0) return;
  size_t monthLength = (size_t)(previous - date);
  for (int m = 0; m < 12; m++) {
    if (monthLength != 3) break;
    bool same = true;
    for (size_t i = 0; i < 3; i++)
      if (tolower((unsigned char)date[i]) != tolower((unsigned char)kShort[m][i])) same = false;
    if (!same) continue;
    // The day keeps its digits as written, so "mar-5-2021" becomes "March 5, 2021".
    snprintf(out, size, "%s %.*s, %s", kLong[m], (int)dayLength, previous + 1, year);
    return;
  }
}

static bool StartsWithNoCase(const char* s, size_t n, const char* p) {
  size_t m = strlen(p);
  if (m > n) return false;
  for (size_t i = 0; i < m; i++)
    if (tolower((unsigned char)s[i]) != tolower((unsigned char)p[i])) return false;
  return true;
}

static bool EndsWithNoCase(const char* s, size_t n, const char* p) {
  size_t m = strlen(p);
  // The length is compared first, so that s + n - m cannot point before the text.
  return m <= n && StartsWithNoCase(s + n - m, m, p);
}

int MatchPostureComment(const char* comment, int posture) {
  static const char* const kBegin[4] = {"RECUMBENT", "NEUTRAL", "FLEX", "EXT"};
  static const char* const kEnd[4] = {"/REC", "/NS", "/FLEX", "/EXT"};
  if (!comment || posture < 0 || posture > 3) return 0;
  size_t n = strlen(comment);
  while (n > 0 && comment[n - 1] == ' ') n--;
  return StartsWithNoCase(comment, n, kBegin[posture]) || EndsWithNoCase(comment, n, kEnd[posture]);
}

void PlaceFullPageImage(int32_t pageWidth, int32_t pageHeight, int32_t sourceWidth, int32_t sourceHeight,
                        int32_t* x, int32_t* y, int32_t* size) {
  const int32_t kFixed = 4800;
  // A 4800 x 6400 page and a 512 x 512 image give scales 9.375 and 12.5; the smaller fills the
  // width, so x is 0 and y is (6400 - 4800) / 2 = 800.
  if (pageWidth >= kFixed && pageHeight >= kFixed && sourceWidth > 0 && sourceHeight > 0) {
    double sx = (double)pageWidth / sourceWidth, sy = (double)pageHeight / sourceHeight;
    if (sx < sy) {
      *x = 0;
      *y = (int32_t)((pageHeight - sourceHeight * sx) * 0.5);
    } else {
      *x = (int32_t)((pageWidth - sourceWidth * sy) * 0.5);
      *y = 0;
    }
    *size = kFixed;
    return;
  }
  int32_t side = pageWidth < pageHeight ? pageWidth : pageHeight;
  if (side > kFixed) side = kFixed;
  if (side < 0) side = 0;
  *size = side;
  *x = (pageWidth - side) / 2;
  *y = (pageHeight - side) / 2;
}

// Built byte by byte, so p needs no alignment. The top byte is made unsigned before the shift,
// which keeps it out of an int's sign bit.
static uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
static uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

bool CheckBmpHeaders(const uint8_t* bytes, size_t fileSize, BmpLayout* out, const char** failure) {
  memset(out, 0, sizeof(*out));
  if (fileSize < 14) {
    *failure = "read BITMAPFILEHEADER: %s\n";
    return false;
  }
  if (Le16(bytes) != 0x4D42) {
    *failure = "bf.bfType != 0x4d42: %s\n";
    return false;
  }
  uint32_t size = Le32(bytes + 2), offset = Le32(bytes + 10);
  // An offset of at least 54 that lies inside the file also proves that the 40 info bytes read
  // below are there.
  if (offset < 14 + 40 || offset > fileSize) {
    *failure = "read BITMAPINFO: %s\n";
    return false;
  }
  const uint8_t* info = bytes + 14;
  if (Le32(info) != 40) {
    *failure = "wrong size for BITMAPINFOHEADER: %s\n";
    return false;
  }
  if (Le16(info + 12) != 1) {
    *failure = "bmih->biPlanes != 1: %s\n";
    return false;
  }
  int32_t width = (int32_t)Le32(info + 4), height = (int32_t)Le32(info + 8);
  uint16_t bits = Le16(info + 14);
  uint32_t compression = Le32(info + 16);
  uint32_t colours = Le32(info + 32);
  bool knownBits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  // INT32_MIN is refused because it has no positive counterpart, and the side limits keep the
  // 64-bit sizes below from overflowing.
  if (width <= 0 || height == 0 || height == INT32_MIN || !knownBits || compression != 0 || width > 65536 ||
      (height > 0 ? height : -height) > 65536) {
    *failure = "read BITMAPINFO: %s\n";
    return false;
  }
  // A colour count of 0 means the full table for up to 8 bits: 256 entries of 4 bytes put the
  // pixels at 1078 or later.
  uint64_t tableEntries = colours ? colours : (bits <= 8 ? (1u << bits) : 0);
  if (14 + 40 + tableEntries * 4 > offset) {
    *failure = "read BITMAPINFO: %s\n";
    return false;
  }
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which take 32 bytes.
  uint64_t rowBytes = (((uint64_t)width * bits + 31) / 32) * 4;
  uint64_t need = rowBytes * (uint64_t)(height > 0 ? height : -height);
  uint64_t end = size && size <= fileSize ? size : fileSize;
  // The order matters: end - offset is unsigned and would wrap if end lay before offset.
  if (end < offset || end - offset < need) {
    *failure = "read data: %s\n";
    return false;
  }
  out->width = width;
  out->height = height;
  out->infoBytes = offset - 14;
  out->pixelOffset = offset;
  out->pixelBytes = (uint32_t)need;
  return true;
}
