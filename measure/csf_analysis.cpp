// CSF ROI analysis.
#include "measure/csf_analysis.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "display/portals.h"
#include "measure/roi_edit.h"
#include "measure/roi_graph.h"
#include "platform/os.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

static int64_t DefaultClock() { return (int64_t)time(nullptr); }

// Program start and clock are called through these pointers, so both can be replaced without
// touching DoCsfRoi. StartProgram treats a null starter as a failed start; the clock is called
// without a test and must be set.
CsfProgramStarter gCsfStartProgram = CsfStartProgramHidden;
CsfClock gCsfClock = DefaultClock;
// Set once DoCsfRoi has stored a first outline. A time stamp already in the results file does not
// make a pair while this is 0.
int32_t gCsfFirstStored = 0;

// Null is refused but empty text passes. Backslash, slash and colon are allowed because folder
// paths go through this check as well.
bool CsfTextIsPlain(const char* text) {
  if (!text) return false;
  for (const char* p = text; *p; p++) {
    unsigned char c = (unsigned char)*p;
    if (c < 32 || c == 127 || strchr(" \t\"'&|<>^%()", c)) return false;
  }
  return true;
}

// With program run.bat, study path D:\s\a, folder D:\roi, patient P1, study 3 and scan 2, the line
// is: Cmd /c run.bat "D:\s\a.si" D:\roi\P1 P1.3.2. The program text itself is only tested for
// being non-empty, so it may carry arguments after a blank. On any failure out is left empty,
// provided it has room.
int32_t BuildCsfCommandLine(const char* program, const char* studyPath, const char* roiDir, const char* patientId,
                            int32_t studyNumber, int32_t scanNumber, char* out, size_t outSize) {
  if (!out || !outSize) return 0;
  out[0] = 0;
  if (!program || !program[0] || !IsSafeNamePiece(patientId) || !CsfTextIsPlain(patientId) ||
      !CsfTextIsPlain(roiDir) || !CsfTextIsPlain(studyPath))
    return 0;
  int n = snprintf(out, outSize, "Cmd /c %s \"%s.si\" %s\\%s %s.%d.%d", program, studyPath, roiDir, patientId,
                   patientId, (int)studyNumber, (int)scanNumber);
  // A cut line would name a different file or scan, so truncation counts as failure.
  if (n < 0 || (size_t)n >= outSize) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

// Non-zero winding test at the pixel's centre, so either drawing direction works. Vertices are
// whole numbers and the centre lies at .5, so a vertex is never level with it. The square (10, 10)
// to (13, 13) holds columns 10 to 12: 12.5 is inside, 13.5 outside. The last point joins the
// first; an outline that repeats its first points at the end still works, as the doubled edge and
// the closing edge cancel.
bool CsfPolygonHolds(const RoiPoint* p, int32_t n, int32_t x, int32_t y) {
  if (n < 3) return false;
  double px = x + 0.5, py = y + 0.5;
  int winding = 0;
  for (int32_t i = 0; i < n; i++) {
    const RoiPoint& a = p[i];
    const RoiPoint& b = p[(i + 1) % n];
    double cross = (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
    if (a.y <= py) {
      if (b.y > py && cross > 0) winding++;
    } else if (b.y <= py && cross < 0) {
      winding--;
    }
  }
  return winding != 0;
}

// Returns imageCount when every image is a scout, so callers must compare before indexing.
static int32_t FirstNonScout(const StudyRecord* s) {
  int32_t i = 0;
  while (i < s->imageCount && s->images[i].scoutChunk) i++;
  return i;
}

// Looks among the open studies for a series of one slice with several images, of the same patient
// and study number, lying in the plane of the active study's first non-scout image. The first
// match in slot order wins, and the active study itself is not excluded. Null means that there is
// no usable match.
StudyRecord* FindCsfPhaseStudy(StudyRecord* active) {
  if (!active || !active->images || !active->patientChunk || !active->scanChunk) return nullptr;
  int32_t r = FirstNonScout(active);
  if (r >= active->imageCount || !active->images[r].imageChunk) return nullptr;
  const ImageChunk* ref = active->images[r].imageChunk;
  for (int k = 0; k < kDiskStudySlots && k < 20; k++) {
    StudyRecord* s = gOpenStudies[k];
    // The search ends at the first empty slot, so it relies on open studies filling the table from
    // the front.
    if (!s) break;
    if (!s->images || !s->patientChunk || !s->scanChunk) continue;
    if (strcmp(s->patientChunk->patientId, active->patientChunk->patientId) != 0) continue;
    if (s->scanChunk->studyNumber != active->scanChunk->studyNumber) continue;
    if (s->scanChunk->slices != 1 || s->scanChunk->imagesPerSlice == 1) continue;
    if (s->scanChunk->sourceScanNumber != s->scanChunk->scanNumber) continue;
    bool all = true;
    for (int32_t i = FirstNonScout(s); i < s->imageCount && all; i++) {
      const ImageChunk* c = s->images[i].imageChunk;
      // The null test must come first, as the rest reads through c. Centres and scale may differ
      // by 0.05, while angles and columns must be equal. Analyse relies on this result and reads
      // the chunk of each non-scout image without testing it.
      all = c && fabs(c->sliceCentre1 - ref->sliceCentre1) <= 0.05 && fabs(c->sliceCentre2 - ref->sliceCentre2) <= 0.05 &&
            fabs(c->sliceCentre3 - ref->sliceCentre3) <= 0.05 && c->planeAngle1 == ref->planeAngle1 &&
            c->planeAngle2 == ref->planeAngle2 && c->planeAngle3 == ref->planeAngle3 &&
            fabs(c->pixelsPerMm - ref->pixelsPerMm) <= 0.05 && c->columns == ref->columns && c->pixelUnit[0];
    }
    // With scouts alone the loop never runs and all stays true, hence the second condition.
    if (all && FirstNonScout(s) < s->imageCount) return s;
  }
  return nullptr;
}

// ---- Settings ----

struct CsfSettings {
  int32_t diffSeconds, margin, subtractCordMean, setCordToZero;
  int32_t debugFile, plotFile, imageFiles, xyzFile, canalIncludesCord;
  char format[32];
  char delimiter;
  char roiDir[kIniTextSize];
  char program[kIniTextSize];
};

static int32_t IniInt(const char* section, const char* key, const char* def) {
  // Starting from the parsed default gives the caller that value if the read leaves v untouched.
  int32_t v = atoi(def);
  ReadIniInt(gProgramIniPath, section, key, def, 0, &v);
  return v;
}

// A number format of one conversion (%[flags][width][.precision]f, e or g) and
// nothing after it; anything else would let the setting read arguments that are
// not there.
static bool PlainNumberFormat(const char* f) {
  // A second percent sign anywhere is refused, including the one in a doubled pair, which leaves
  // exactly one conversion. Flags, width and precision are then skipped in that order, so a length
  // modifier as in %lf fails at the letter test.
  const char* p = strchr(f, '%');
  if (!p || strchr(p + 1, '%')) return false;
  p++;
  while (*p && strchr("-+ #0", *p)) p++;
  while (*p >= '0' && *p <= '9') p++;
  if (*p == '.') {
    p++;
    while (*p >= '0' && *p <= '9') p++;
  }
  // The test for the end of the text is needed because strchr also finds the terminating zero and
  // would accept a bare %6.2.
  if (!*p || !strchr("fFeEgG", *p)) return false;
  for (const char* q = f; *q; q++)
    if ((unsigned char)*q < 32) return false;
  // Keeps the accepted text well within the 32 bytes of the format field, so the copy in
  // ReadCsfSettings cannot cut it.
  return strlen(f) < 24;
}

static bool SameText(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
  return *a == *b;
}

static void ReadCsfSettings(CsfSettings* s) {
  memset(s, 0, sizeof(*s));
  s->diffSeconds = IniInt("CsfRoi", "DiffSeconds", "0");
  s->margin = IniInt("CsfRoi", "Margin", "0");
  s->subtractCordMean = IniInt("CsfRoi", "SubtractCordMean", "1");
  s->setCordToZero = IniInt("CsfRoi", "SetCordToZero", "1");
  s->debugFile = IniInt("CsfRoi", "MakeDebugFile", "0");
  s->plotFile = IniInt("CsfRoi", "MakePlotFile", "1");
  s->imageFiles = IniInt("CsfRoi", "MakeImgFiles", "0");
  s->xyzFile = IniInt("CsfRoi", "MakeXYZFile", "0");
  char text[kIniTextSize];
  // The buffer holds the default before the read, here and for the delimiter, so it is never used
  // uninitialised.
  snprintf(text, sizeof(text), "%%6.2f");
  ReadIniString(gProgramIniPath, "CsfRoi", "Format", "%6.2f", 0, text);
  snprintf(s->format, sizeof(s->format), "%s", PlainNumberFormat(text) ? text : "%6.2f");
  snprintf(text, sizeof(text), "Tab");
  ReadIniString(gProgramIniPath, "CsfRoi", "Delimiter", "Tab", 0, text);
  // Case does not matter, and any word other than Tab or Comma selects a blank.
  s->delimiter = SameText(text, "Tab") ? '\t' : SameText(text, "Comma") ? ',' : ' ';
  ReadIniString(gProgramIniPath, "MenuSettings", "RoiDir", "", 0, s->roiDir);
  ReadIniString(gProgramIniPath, "CsfRoi", "ProgramPath", "", 0, s->program);
  s->canalIncludesCord = 1;
  // This one setting comes from a different ini than the rest; 1 is the value if the read changes
  // nothing.
  ReadIniInt("Zeffa.ini", "Csf", "CanalIncludesCord", "1", 0, &s->canalIncludesCord);
}

// ---- The outlines in the results file ----

static void WriteOutline(const char* results, const char* section, const ImageRecord* image, const ArbitRoi* roi) {
  // The null key clears the whole section first, so no PointN keys of a longer earlier outline
  // stay behind.
  OsWriteProfileString(section, nullptr, nullptr, results);
  const ScanChunk* scan = image->study ? image->study->scanChunk : nullptr;
  char text[64];
  snprintf(text, sizeof(text), "%d.%d", scan ? (int)scan->studyNumber : 0, scan ? (int)scan->scanNumber : 0);
  OsWriteProfileString(section, "Source", text, results);
  // lastIndex is the index of the last vertex, so the count is one more. A ROI without a point
  // buffer is written with NPoints 0, which later makes Analyse return early.
  int32_t n = roi->points ? roi->lastIndex + 1 : 0;
  snprintf(text, sizeof(text), "%d", (int)n);
  OsWriteProfileString(section, "NPoints", text, results);
  for (int32_t i = 0; i < n; i++) {
    char key[32];
    snprintf(key, sizeof(key), "Point%d", (int)i);
    snprintf(text, sizeof(text), "%d,%d", (int)roi->points[i].x, (int)roi->points[i].y);
    OsWriteProfileString(section, key, text, results);
  }
}

static std::vector<RoiPoint> ReadOutline(const char* results, const char* section, const char* location) {
  std::vector<RoiPoint> points;
  char text[8192];
  OsGetProfileString(section, "NPoints", "0", text, sizeof(text), results);
  int n = atoi(text);
  for (int i = 0; i < n && i < 1000000; i++) {
    char key[32];
    snprintf(key, sizeof(key), "Point%d", i);
    OsGetProfileString(section, key, "", text, sizeof(text), results);
    int x, y;
    // A missing or malformed point is reported and ends the reading; the points before it are
    // still returned and used as the outline.
    if (sscanf(text, "%d,%d", &x, &y) != 2) {
      ReportError(location, key, 1);
      break;
    }
    points.push_back({x, y});
  }
  return points;
}

// The edges are the smallest and largest vertex coordinates. Since vertices sit on pixel corners,
// right and bottom act as exclusive ends: vertices from 10 to 13 span the three columns 10, 11 and
// 12.
static IntRect BoundsOf(const std::vector<RoiPoint>& p) {
  IntRect r = {0, 0, 0, 0};
  if (p.empty()) return r;
  r = {p[0].x, p[0].y, p[0].x, p[0].y};
  for (const RoiPoint& q : p) {
    if (q.x < r.left) r.left = q.x;
    if (q.y < r.top) r.top = q.y;
    if (q.x > r.right) r.right = q.x;
    if (q.y > r.bottom) r.bottom = q.y;
  }
  return r;
}

static void WriteNumber(const char* results, const char* section, const char* key, const char* format, double v) {
  // The buffer also has to take the unused extremes: 1e50 printed with %f needs 51 digits, a point
  // and 6 decimals, 58 characters, and one more for a minus sign.
  char text[64];
  snprintf(text, sizeof(text), format, v);
  OsWriteProfileString(section, key, text, results);
}

static void WriteCount(const char* results, const char* section, const char* key, int32_t v) {
  char text[32];
  snprintf(text, sizeof(text), "%d", (int)v);
  OsWriteProfileString(section, key, text, results);
}

// ---- The analysis ----

static void Analyse(const CsfSettings* s, StudyRecord* phase, const char* base, const char* results, char separator,
                    const char* id) {
  // The outlines are read back from the results file, since the two may have been stored by
  // separate calls of DoCsfRoi. If either is empty nothing further is written here, though the
  // caller still goes on to StartProgram.
  std::vector<RoiPoint> one = ReadOutline(results, "Roi1", "DoCsfRoi roi1");
  std::vector<RoiPoint> two = ReadOutline(results, "Roi2", "DoCsfRoi roi2");
  if (one.empty() || two.empty()) return;
  IntRect b1 = BoundsOf(one), b2 = BoundsOf(two);
  const std::vector<RoiPoint>*canal = &one, *cord = &two;
  IntRect box;
  // When the canal outline encloses the cord, the one with the larger bounding box is the canal,
  // whichever was drawn first; a tie leaves Roi1 as canal. Its box then covers both. Otherwise
  // Roi1 is the canal, Roi2 the cord, and the union of both boxes is used.
  if (s->canalIncludesCord) {
    int64_t a1 = (int64_t)(b1.right - b1.left) * (b1.bottom - b1.top);
    int64_t a2 = (int64_t)(b2.right - b2.left) * (b2.bottom - b2.top);
    if (a2 > a1) canal = &two, cord = &one;
    box = canal == &one ? b1 : b2;
  } else {
    box = {b1.left < b2.left ? b1.left : b2.left, b1.top < b2.top ? b1.top : b2.top,
           b1.right > b2.right ? b1.right : b2.right, b1.bottom > b2.bottom ? b1.bottom : b2.bottom};
  }
  int32_t first = FirstNonScout(phase), m = phase->imageCount - first;
  if (m <= 0) return;
  const ImageRecord* firstImage = &phase->images[first];
  int32_t w = ImageColumns(firstImage), h = ImageRows(firstImage);
  int32_t x1 = box.left - s->margin, y1 = box.top - s->margin;
  if (x1 < 1) x1 = 0;
  if (y1 < 1) y1 = 0;
  int32_t x2 = box.right + s->margin < w ? box.right + s->margin : w;
  int32_t y2 = box.bottom + s->margin < w ? box.bottom + s->margin : w;
  if (y2 > h) y2 = h; // the rows never leave the image
  int32_t bw = x2 - x1, bh = y2 - y1;
  if (bw <= 0 || bh <= 0) return;
  std::vector<uint8_t> where((size_t)bw * bh, 0); // 1 cord, 2 CSF
  int32_t nCord = 0, nCsf = 0;
  for (int32_t y = 0; y < bh; y++)
    for (int32_t x = 0; x < bw; x++) {
      uint8_t& k = where[(size_t)y * bw + x];
      // The cord is tested first, so its pixels inside the canal outline are not counted as CSF as
      // well.
      if (CsfPolygonHolds(cord->data(), (int32_t)cord->size(), x1 + x, y1 + y)) k = 1, nCord++;
      else if (CsfPolygonHolds(canal->data(), (int32_t)canal->size(), x1 + x, y1 + y)) k = 2, nCsf++;
    }
  // Holds the values of every image over the box, image after image and row by row: element ((i *
  // bh + y) * bw + x). Pixels outside both outlines stay 0.
  std::vector<double> cube((size_t)m * bw * bh, 0.0);
  double cordSum = 0, csfSum = 0, cordMin = 1e50, cordMax = -1e50, csfMin = 1e50, csfMax = -1e50;
  for (int32_t i = 0; i < m; i++) {
    const ImageRecord* im = &phase->images[first + i];
    const ImageChunk* c = im->imageChunk;
    int32_t cols = ImageColumns(im);
    for (int32_t y = 0; y < bh; y++)
      for (int32_t x = 0; x < bw; x++) {
        uint8_t k = where[(size_t)y * bw + x];
        double v = 0;
        // Stored words become measured values through each image's own slope and intercept. Where
        // an image has no pixels or is too narrow, v stays 0 and still enters the sums and
        // extremes.
        if (k && im->pixels && x1 + x < cols) v = im->pixels[(size_t)(y1 + y) * cols + x1 + x] * c->pixelSlope + c->pixelIntercept;
        if (k == 1) {
          cordSum += v;
          cordMin = v < cordMin ? v : cordMin;
          cordMax = v > cordMax ? v : cordMax;
        } else if (k == 2) {
          csfSum += v;
          csfMin = v < csfMin ? v : csfMin;
          csfMax = v > csfMax ? v : csfMax;
        }
        cube[((size_t)i * bh + y) * bw + x] = v;
      }
  }
  // One mean over all images of the series, not one per image. Multiplying as double avoids an
  // integer overflow of pixels times images.
  double cordMean = nCord ? cordSum / ((double)nCord * m) : 0;
  double csfMean = nCsf ? csfSum / ((double)nCsf * m) : 0; // no CSF pixels: 0
  OsWriteProfileString("Series", nullptr, nullptr, results);
  WriteCount(results, "Series", "nImages", m);
  WriteCount(results, "Series", "x1", x1);
  WriteCount(results, "Series", "y1", y1);
  WriteCount(results, "Series", "x2", x2);
  WriteCount(results, "Series", "y2", y2);
  WriteCount(results, "Series", "nCrdPix", nCord);
  WriteCount(results, "Series", "nCsfPix", nCsf);
  WriteNumber(results, "Series", "CrdMean", "%f", cordMean);
  WriteNumber(results, "Series", "CrdMin", "%f", cordMin);
  WriteNumber(results, "Series", "CrdMax", "%f", cordMax);
  WriteNumber(results, "Series", "CsfMean", "%f", csfMean);
  WriteNumber(results, "Series", "CsfMin", "%f", csfMin);
  WriteNumber(results, "Series", "CsfMax", "%f", csfMax);
  OsWriteProfileString("Options", nullptr, nullptr, results);
  WriteCount(results, "Options", "SubtractCordMean", s->subtractCordMean);
  WriteCount(results, "Options", "SetCordToZero", s->setCordToZero);

  // Per image: CrdMin, CrdMax, CrdMean, CsfMin, CsfMax, CsfMean, CsfStd, CrdStd.
  std::vector<double> perImage((size_t)m * 8, 0.0);
  // Second pass over the cube, after the series mean is known. It gathers the statistics of each
  // image and rewrites the cube in place through the reference v, so the files written later hold
  // the adjusted values.
  for (int32_t i = 0; i < m; i++) {
    double cs = 0, cq = 0, ss = 0, sq = 0, cmin = 1e50, cmax = -1e50, smin = 1e50, smax = -1e50;
    for (int32_t y = 0; y < bh; y++)
      for (int32_t x = 0; x < bw; x++) {
        uint8_t k = where[(size_t)y * bw + x];
        double& v = cube[((size_t)i * bh + y) * bw + x];
        if (k == 0) continue;
        // The same series mean is taken from every image, so the cord's own variation between
        // images survives: with a mean of 100, a CSF value of 140 becomes 40.
        double e = s->subtractCordMean ? v - cordMean : v;
        if (k == 1) {
          cs += e, cq += e * e;
          cmin = e < cmin ? e : cmin;
          cmax = e > cmax ? e : cmax;
          // Zeroing the cord affects only the cube; the sums and extremes above already hold its
          // real values.
          v = s->setCordToZero ? 0 : e;
        } else {
          ss += e, sq += e * e;
          smin = e < smin ? e : smin;
          smax = e > smax ? e : smax;
          v = e;
        }
      }
    double cm = nCord ? cs / nCord : 0, sm = nCsf ? ss / nCsf : 0;
    // The deviation is the root of the mean square less the squared mean: values 2 and 4 give 10 -
    // 9 = 1. Rounding can push that difference just below zero, where sqrt would give NaN, hence
    // the fmax.
    double cd = nCord ? sqrt(fmax(0, cq / nCord - cm * cm)) : 0, sd = nCsf ? sqrt(fmax(0, sq / nCsf - sm * sm)) : 0;
    double* r = &perImage[(size_t)i * 8];
    // This order has to match the column titles of the plot file. Without pixels of a kind, its
    // minimum stays 1e50 and its maximum -1e50.
    r[0] = cmin, r[1] = cmax, r[2] = cm, r[3] = smin, r[4] = smax, r[5] = sm, r[6] = sd, r[7] = cd;
  }
  char path[1400];
  if (s->debugFile) {
    snprintf(path, sizeof(path), "%s.CsfRoi.Debug.txt", base);
    if (FILE* f = fopen(path, "w")) {
      for (int32_t y = 0; y < bh; y++) {
        // The map shows X for cord, a minus for CSF and a point for neither, one text line per box
        // row.
        for (int32_t x = 0; x < bw; x++) fputc("X-."[where[(size_t)y * bw + x] == 1 ? 0 : where[(size_t)y * bw + x] == 2 ? 1 : 2], f);
        fputc('\n', f);
      }
      fclose(f);
    }
  }
  if (s->plotFile) {
    snprintf(path, sizeof(path), "%s.CsfRoi.Plot.csv", base);
    // As with the other output files here, an old file is overwritten, and one that cannot be
    // opened is skipped without a message.
    if (FILE* f = fopen(path, "w")) {
      fprintf(f, "CrdMin,CrdMax,CrdMean,CsfMin,CsfMax,CsfMean,CsfStd,CrdStd\n");
      for (int32_t i = 0; i < m; i++) {
        for (int k = 0; k < 8; k++) {
          if (k) fputc(',', f);
          fprintf(f, s->format, perImage[(size_t)i * 8 + k]);
        }
        fputc('\n', f);
      }
      fclose(f);
    }
  }
  if (s->imageFiles)
    for (int32_t i = 0; i < m; i++) {
      snprintf(path, sizeof(path), "%s.%d.CsfRoi.txt", base, (int)(i + 1));
      if (FILE* f = fopen(path, "w")) {
        for (int32_t y = 0; y < bh; y++) {
          for (int32_t x = 0; x < bw; x++) {
            if (x) fputc(s->delimiter, f);
            fprintf(f, s->format, cube[((size_t)i * bh + y) * bw + x]);
          }
          fputc('\n', f);
        }
        fclose(f);
      }
    }
  if (s->xyzFile) {
    // One value range for all images: the first two values of each image's first
    // row carry the overall CSF extremes.
    for (int32_t i = 0; i < m; i++) {
      // Has to come after the per-image files, which print the same cube and would otherwise show
      // these two replaced values. The index is that of row 0 of image i.
      if (bw > 0) cube[((size_t)i * bh) * bw] = csfMin - cordMean;
      if (bw > 1) cube[((size_t)i * bh) * bw + 1] = csfMax - cordMean;
    }
    char folder[1300];
    snprintf(folder, sizeof(folder), "%s%c%s", s->roiDir, separator, id);
    if (!OsFileExists(folder)) OsCreateFolder(folder);
    snprintf(path, sizeof(path), "%s%c%s.%d.%d.CsfRoi.XYZ.txt", folder, separator, id,
             (int)phase->scanChunk->studyNumber, (int)phase->scanChunk->scanNumber);
    if (FILE* f = fopen(path, "w")) {
      fprintf(f, "\"X\",\"Y\"");
      for (int32_t i = 0; i < m; i++) fprintf(f, ",\"Z%02d\"", (int)(i + 1));
      fputc('\n', f);
      for (int32_t y = 0; y < bh; y++)
        for (int32_t x = 0; x < bw; x++) {
          // The coordinates are those of the whole image, not of the box, so the box origin is
          // added back.
          fprintf(f, "%d %d", (int)(x1 + x), (int)(y1 + y));
          for (int32_t i = 0; i < m; i++) {
            fputc(' ', f);
            fprintf(f, s->format, cube[((size_t)i * bh + y) * bw + x]);
          }
          fputc('\n', f);
        }
      fclose(f);
    }
  }
  (void)results;
}

static void StartProgram(const CsfSettings* s, StudyRecord* phase) {
  // An empty ProgramPath means that the result files are all that is wanted.
  if (!s->program[0]) return;
  const char* id = phase->patientChunk ? phase->patientChunk->patientId : "";
  char line[2400];
  if (!BuildCsfCommandLine(s->program, phase->studyPath, s->roiDir, id, phase->scanChunk->studyNumber,
                           phase->scanChunk->scanNumber, line, sizeof(line))) {
    ShowMessageBox(nullptr,
                   "The CSF analysis program was not started: the patient ID, the ROI folder or the study path "
                   "holds a blank or a character the command interpreter would act on.",
                   "DoCsfRoi", QMB_OK | QMB_ICONWARNING);
    return;
  }
  // The interpreter starts even when the program is missing, and would say so only
  // in its hidden window: a program named by a path must exist.
  char first[kIniTextSize];
  // Only the text up to the first blank is looked up as a file, so tools\run.exe -q tests
  // tools\run.exe. A bare name without a slash is not tested; finding it is left to the
  // interpreter.
  snprintf(first, sizeof(first), "%s", s->program);
  if (char* blank = strchr(first, ' ')) *blank = 0;
  if ((strchr(first, '\\') || strchr(first, '/')) && !OsFileExists(first)) {
    char text[kIniTextSize + 64];
    snprintf(text, sizeof(text), "The CSF analysis program was not found:\n%s", first);
    ShowMessageBox(nullptr, text, "DoCsfRoi", QMB_OK | QMB_ICONWARNING);
    return;
  }
  if (!gCsfStartProgram || !gCsfStartProgram(line)) {
    char text[2600];
    snprintf(text, sizeof(text), "CreateProcess error: \"%s\"", line);
    ReportError("DoCsfRoi", text, 1);
    ShowMessageBox(nullptr, "The CSF analysis program could not be started.", "DoCsfRoi",
                   QMB_OK | QMB_ICONWARNING);
  }
}

// Works in two ways. With both arbitrary ROIs present it stores and analyses them at once. With
// only the first present, the outlines come from two calls: the first stores Roi1 and returns, and
// one made soon enough stores Roi2 and analyses the pair. It returns 0 when it does not apply;
// once analysis is reached it returns 1, even if the program fails to start.
int32_t DoCsfRoi(ImageRecord* image) {
  if (!image || !image->study || !image->arbitRois[0].present) return 0;
  CsfSettings s;
  ReadCsfSettings(&s);
  StudyRecord* study = image->study;
  // The default of 0 for DiffSeconds lands here, so the function does nothing until the ini sets
  // at least one second.
  if (!s.roiDir[0] || s.diffSeconds < 1 || !study->scanChunk || study->scanChunk->slices != 1) return 0;
  StudyRecord* phase = FindCsfPhaseStudy(study);
  if (!phase) return 0;
  const char* id = phase->patientChunk->patientId;
  if (!IsSafeNamePiece(id)) {
    ShowMessageBox(nullptr, "The patient ID cannot name the CSF result files.", "DoCsfRoi",
                   QMB_OK | QMB_ICONWARNING);
    return 0;
  }
  char base[1200], results[1300];
  // The folder's own separator (the native build's folders have slashes).
  char separator = strchr(s.roiDir, '/') && !strchr(s.roiDir, '\\') ? '/' : '\\';
  // The file is named after the phase study rather than the image's own, so outlines drawn on
  // different images meet in one file as long as the same phase study is found.
  snprintf(base, sizeof(base), "%s%c%s.%d.%d", s.roiDir, separator, id, (int)phase->scanChunk->studyNumber,
           (int)phase->scanChunk->scanNumber);
  snprintf(results, sizeof(results), "%s.CsfRoi.txt", base);
  if (image->arbitRois[1].present) {
    // Deleting the file also removes its time stamps, so a single outline drawn afterwards starts
    // a new pair.
    OsDeleteFile(results);
    WriteOutline(results, "Roi1", image, &image->arbitRois[0]);
    WriteOutline(results, "Roi2", image, &image->arbitRois[1]);
  } else {
    char text[64];
    OsGetProfileString("TimeStamps", "Roi1", "0", text, sizeof(text), results);
    // atoll reads the leading seconds and stops at the blank before the readable date.
    int64_t t = atoll(text), now = gCsfClock();
    // With 60 seconds and a first stamp of 1000, an outline at 1059 completes the pair and one at
    // 1060 starts over. The Roi1 stamp stays after a pair is complete, so a further outline within
    // the time replaces Roi2 and the analysis runs again.
    bool second = t > 0 && gCsfFirstStored && now < t + s.diffSeconds;
    if (!second) OsDeleteFile(results);
    gCsfFirstStored = 1;
    time_t when = (time_t)now;
    const char* asc = asctime(localtime(&when));
    char stamp[64];
    // asctime ends its 24 characters with a newline; the precision of 24 leaves it out, as it
    // would break the ini line.
    snprintf(stamp, sizeof(stamp), "%lld %24.24s", (long long)now, asc ? asc : "");
    const char* section = second ? "Roi2" : "Roi1";
    OsWriteProfileString("TimeStamps", section, stamp, results);
    // In this way of working both outlines come from the first arbitrary ROI; only the section
    // name tells them apart.
    WriteOutline(results, section, image, &image->arbitRois[0]);
    if (!second) return 1;
  }
  Analyse(&s, phase, base, results, separator, id);
  StartProgram(&s, phase);
  return 1;
}
