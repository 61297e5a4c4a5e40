// Table text, numbered pictures, the quad drawing's frame and the quad statistics.
#include "spine/spine_outputs.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "store/errors.h"
#include "store/ini.h"

// Turns spine measurements into report text, list rows, bitmap files and the placement of the quad
// drawing. The Compose functions just build strings; the functions that save text work out a path,
// then write the composed bytes in binary mode, so the \r\n line ends stay as they are. A stats
// entry with an empty MeasurementTime counts as not measured and is skipped. A space lies between
// quad k - 1 and quad k, so loops over spaces start at 1. The bitmap writers return result codes,
// from which SaveMeasurementPicture picks its error title.
const int kTableListTabStops[10] = {10, 40, 80, 120, 160, 210, 260, 310, 360, 410};

namespace {

const char kLocation[] = "SpineScreen.c";
// The index is the diameter type and also fixes the column order: canal, right, left. The strings
// must equal the Type texts in the stats, because SpaceDiameter compares them.
const char* const kTypeNames[3] = {"Canal", "Right Foramen", "Left Foramen"};

// The attribute lets the compiler check the arguments against the format, which is parameter 2,
// with the values from parameter 3 on.
void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...) {
  // One call adds at most 1399 characters; vsnprintf cuts off the rest.
  char line[1400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  out->append(line);
}

// The two values of the last stored diameter of the type in the space, or empties.
void SpaceDiameter(const SpineTableStats& t, int type, const char* space, char* v, char* h, size_t size) {
  // Both texts start empty, so a space without a diameter of this type prints blank columns. The
  // loop does not stop at a match: if entries 2 and 5 both fit, 5 overwrites 2. The size applies
  // to each of the two buffers.
  v[0] = h[0] = 0;
  for (int d = 0; d < t.NumDiams && d < kSpineStoredDiameters; d++) {
    if (std::strcmp(t.Type[d], kTypeNames[type]) == 0 && std::strcmp(t.Space_Label[d], space) == 0) {
      std::snprintf(v, size, "%.1f", t.V_Diam[d]);
      std::snprintf(h, size, "%.1f", t.H_Diam[d]);
    }
  }
}

// k must be at least 1, since the upper label is entry k - 1; k = 3 joins entries 2 and 3.
void SpaceName(int k, char* out, size_t size) {
  std::snprintf(out, size, "%s/%s", kVertebraLabelTable[k - 1], kVertebraLabelTable[k]);
}

// Writing byte by byte gives the little-endian order of the bitmap format on any host.
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

void BitmapHeaders(uint8_t* file, uint8_t* info, int32_t width, int32_t height, int bits, uint32_t offset,
                   uint32_t size) {
  // Fields not set below stay zero, which in a bitmap header means uncompressed pixels and a
  // default palette size.
  std::memset(file, 0, 14);
  std::memset(info, 0, 40);
  // 19778 is 0x4D42, stored low byte first as 0x42 0x4D, the letters "BM" that open a bitmap file.
  PutLe16(file, 19778);
  PutLe32(file + 2, size);
  PutLe32(file + 10, offset);
  PutLe32(info, 40);
  PutLe32(info + 4, (uint32_t)width);
  // A positive height declares the rows bottom-up, so both writers must put the bottom row first.
  PutLe32(info + 8, (uint32_t)height);
  PutLe16(info + 12, 1);
  PutLe16(info + 14, (uint32_t)bits);
}

// Shows the system's error text, or the errno text when the system has none. The trace receives
// the title alone, with a full stop.
void FailBox(WindowHandle owner, const char* title) {
  char system[300];
  OsSystemMessage(OsLastError(), system, sizeof(system));
  ShowMessageBox(owner, system[0] ? system : std::strerror(errno), title, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  char traced[200];
  std::snprintf(traced, sizeof(traced), "%s.", title);
  ReportError(kLocation, traced, ReportTrace);
}

} // namespace

std::string ComposeTableText(const SpineTableStats* stats, const char* tablePath) {
  std::string out;
  // The patient lines come from the first measured entry. If entries 0 and 1 have no time and
  // entry 2 has one, entry 2 is used; with none measured, entry 0 remains.
  const SpineTableStats* first = &stats[0];
  for (int s = 0; s < kSpineSuffixes; s++)
    if (stats[s].MeasurementTime[0]) {
      first = &stats[s];
      break;
    }
  Append(&out, "\r\n  Patient Name:  %s", first->Name);
  Append(&out, "\r\n  Patient Sex:  %s", first->Sex);
  Append(&out, "\r\n  Patient Age:  %3d", first->Age);
  Append(&out, "\r\n  Patient Height:  %.1f", first->Height);
  Append(&out, "\r\n  Patient Weight:  %.1f", first->Weight);
  Append(&out, "\r\n  Patient ID:  %s", first->ID);
  Append(&out, "\r\n  Accession:  %d", first->Accession);
  Append(&out, "\r\n  Date Of Scan:  %s", first->Date_Of_Scan);
  Append(&out, "\r\n  Data File:  %s", tablePath);
  for (int s = 0; s < kSpineSuffixes; s++) {
    const SpineTableStats& t = stats[s];
    if (!t.MeasurementTime[0]) continue;
    out.append("\r\n\r\n");
    out.append(121, '=');
    // The flat index splits into a table of three columns: s = 4 is row 1, column 1.
    Append(&out, "\r\n%s Data", kTableSuffixTable[s / 3][s % 3]);
    Append(&out, "\r\n  Measurement Time:  %s", t.MeasurementTime);
    Append(&out, "\r\n  QMV Version:  %d.%d", t.majorVersion, t.minorVersion);
    out.append("\r\n  Measurement Images:");
    Append(&out, "\r\n      Quad:  %s", t.QuadImage);
    Append(&out, "\r\n      Canal:  %s", t.CanalImage);
    Append(&out, "\r\n      R Foramen:  %s", t.RForImage);
    Append(&out, "\r\n      L Foramen:  %s", t.LForImage);
    out.append("\r\nSpace  Ht A(mm)  Ht P(mm)  Shift(mm)  Can A/P(mm)  Can L/R(mm)  RFor S/I(mm)  RFor A/P(mm)  "
               "LFor S/I(mm)  LFor A/P(mm)");
    out.append("\r\n-----  --------  --------  ---------  -----------  -----------  ------------  ------------"
               "  ------------  ------------");
    // Three quads give two rows, k = 1 and k = 2. The kSpineMarks bound holds even if the stored
    // count is larger.
    for (int k = 1; k < t.NumQuads && k < kSpineMarks; k++) {
      char space[16], v[3][16], h[3][16];
      SpaceName(k, space, sizeof(space));
      for (int type = 0; type < 3; type++) SpaceDiameter(t, type, space, v[type], h[type], sizeof(v[type]));
      // The field widths 5, 8, 8, 9, 11, 11 and four times 12 equal the dash groups of the
      // heading; change them together. Diameters arrive as text so that missing ones can be blank.
      Append(&out, "\r\n%5s  %8.1f  %8.1f  %9.1f  %11s  %11s  %12s  %12s  %12s  %12s", space, t.Height_Ant[k],
             t.Height_Post[k], t.Shift[k], v[0], h[0], v[1], h[1], v[2], h[2]);
    }
  }
  return out;
}

// Visits the same entries and spaces as ComposeTableText, but returns one string per list row with
// tabs in place of padding, and leaves out the patient lines.
std::vector<std::string> ComposeTableListLines(const SpineTableStats* stats, const char* tablePath) {
  std::vector<std::string> lines;
  std::string line;
  Append(&line, "\t%s", tablePath);
  lines.push_back(line);
  for (int s = 0; s < kSpineSuffixes; s++) {
    const SpineTableStats& t = stats[s];
    if (!t.MeasurementTime[0]) continue;
    lines.push_back("");
    line.clear();
    Append(&line, "%s Data", kTableSuffixTable[s / 3][s % 3]);
    lines.push_back(line);
    // Heading and data rows begin with a tab and have ten columns, one for each stop in
    // kTableListTabStops.
    lines.push_back("\tSpace\tHt A(mm)\tHt P(mm)\tShift(mm)\tCan A/P(mm)\tCan L/R(mm)\tRFor S/I(mm)\tRFor "
                    "A/P(mm)\tLFor S/I(mm)\tLFor A/P(mm)");
    lines.push_back(std::string("\t----------\t---------------\t---------------") +
                    "\t---------------\t---------------------\t---------------------" +
                    "\t---------------------\t-----------------------" +
                    "\t---------------------\t----------------------");
    for (int k = 1; k < t.NumQuads && k < kSpineMarks; k++) {
      char space[16], v[3][16], h[3][16];
      SpaceName(k, space, sizeof(space));
      for (int type = 0; type < 3; type++) SpaceDiameter(t, type, space, v[type], h[type], sizeof(v[type]));
      line.clear();
      Append(&line, "\t%s\t%.1f\t%.1f\t%.1f\t%s\t%s\t%s\t%s\t%s\t%s", space, t.Height_Ant[k], t.Height_Post[k],
             t.Shift[k], v[0], h[0], v[1], h[1], v[2], h[2]);
      lines.push_back(line);
    }
  }
  return lines;
}

// Keeps the path up to and including its last dot and adds the extension, which is passed without
// a dot: "a.ini" with "txt" keeps 2 characters and gives "a.txt". A path without a dot gets one.
// Returns false when the result does not fit in out.
bool ReplaceExtension(const char* path, const char* extension, char* out, size_t outSize) {
  const char* dot = std::strrchr(path, '.');
  size_t keep = dot ? (size_t)(dot - path) + 1 : std::strlen(path);
  int n = std::snprintf(out, outSize, "%.*s%s%s", (int)keep, path, dot ? "" : ".", extension);
  return n >= 0 && (size_t)n < outSize;
}

// Here the dot is not kept, because the letter goes before it: "12.bmp" becomes "12a.bmp". Returns
// false when the name was cut.
bool QuadImageName(const char* imagePath, char* out, size_t outSize) {
  const char* dot = std::strrchr(imagePath, '.');
  size_t keep = dot ? (size_t)(dot - imagePath) : std::strlen(imagePath);
  int n = std::snprintf(out, outSize, "%.*sa.bmp", (int)keep, imagePath);
  return n >= 0 && (size_t)n < outSize;
}

// Expects rows top-down, three bytes a pixel and without padding; the file gets them bottom-up and
// padded.
int WriteBitmap24(const char* path, int32_t width, int32_t height, const uint8_t* rows) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return BitmapOpenFailed;
  // Bitmap rows are padded to a multiple of four bytes: width 5 needs 15 bytes and gets a stride
  // of 16. The pixels begin at 54, after headers of 14 and 40 bytes.
  uint32_t stride = ((uint32_t)width * 3 + 3) & ~3u;
  uint8_t fileHeader[14], info[40];
  BitmapHeaders(fileHeader, info, width, height, 24, 54, stride * (uint32_t)height + 54);
  // Holds the first failure. Later steps run while it is still zero, so BitmapWritten has to be 0.
  int result = BitmapWritten;
  if (std::fwrite(fileHeader, 14, 1, file) != 1) result = BitmapFileHeaderFailed;
  if (!result && std::fwrite(info, 40, 1, file) != 1) result = BitmapInfoHeaderFailed;
  // Zeroed once; the copies below overwrite width * 3 bytes, so the padding bytes stay zero.
  std::vector<uint8_t> row(stride, 0);
  for (int32_t y = height - 1; !result && y >= 0; y--) {
    std::memcpy(row.data(), rows + (size_t)y * width * 3, (size_t)width * 3);
    if (std::fwrite(row.data(), stride, 1, file) != 1) result = BitmapPixelsFailed;
  }
  // fclose flushes what is still buffered, so a full disk may show up here first. An earlier error
  // code is kept.
  if (std::fclose(file) != 0 && !result) result = BitmapPixelsFailed;
  return result;
}

// Unlike WriteBitmap24, this expects rows that are already bottom-up and padded to the stride, and
// writes them in one call. colours must hold 1024 bytes, 256 entries of four.
int WriteBitmap8(const char* path, int32_t width, int32_t height, const uint8_t* colours,
                 const uint8_t* bottomUpRows) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return BitmapOpenFailed;
  uint32_t stride = ((uint32_t)width + 3) & ~3u;
  uint8_t fileHeader[14], info[40];
  // 1078 is 14 + 40 + 1024: both headers and the colour table precede the pixels.
  BitmapHeaders(fileHeader, info, width, height, 8, 1078, stride * (uint32_t)height + 1078);
  int result = BitmapWritten;
  if (std::fwrite(fileHeader, 14, 1, file) != 1) result = BitmapFileHeaderFailed;
  // A failed colour table is reported under the info header's code.
  if (!result && (std::fwrite(info, 40, 1, file) != 1 || std::fwrite(colours, 1024, 1, file) != 1))
    result = BitmapInfoHeaderFailed;
  if (!result && std::fwrite(bottomUpRows, stride, (size_t)height, file) != (size_t)height)
    result = BitmapPixelsFailed;
  if (std::fclose(file) != 0 && !result) result = BitmapPixelsFailed;
  return result;
}

// Saves under the first unused number and returns 1, or 0 after showing an error. outPath is
// filled on success alone.
int SaveMeasurementPicture(WindowHandle owner, const char* folder, int32_t accession, int32_t scan,
                           int32_t image, int32_t width, int32_t height, const uint8_t* rows, char* outPath,
                           size_t outSize) {
  char path[1200];
  int n = 0;
  for (;; n++) {
    // Numbers 0 to 199 are tried; when all are taken, nothing is written.
    if (n >= 200) {
      static const char kText[] = "SaveMeasurementImage Too Many Image Files error";
      ShowMessageBox(owner, kText, kText, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
      ReportError(kLocation, "SaveMeasurementImage Too Many Image Files error.", ReportTrace);
      return 0;
    }
    // folder must end with its separator, since the name follows directly: accession 12, scan 3,
    // image 7 and n = 0 give "12.3.7.0.bmp".
    std::snprintf(path, sizeof(path), "%s%d.%d.%d.%d.bmp", folder, accession, scan, image, n);
    if (!OsFileExists(path)) break;
  }
  int result = WriteBitmap24(path, width, height, rows);
  if (result != BitmapWritten) {
    // Indexed by the result code, so the titles must stay in the order of the codes' values.
    static const char* const kTitles[] = {"", "SaveMeasurementImage BITMAPFILEHEADER WriteFile error.",
                                          "SaveMeasurementImage BITMAPINFOHEADER WriteFile error.",
                                          "SaveMeasurementImage lpPixel WriteFile error.",
                                          "SaveMeasurementImage Create Image File error"};
    FailBox(owner, kTitles[result]);
    return 0;
  }
  std::snprintf(outPath, outSize, "%s", path);
  ShowMessageBox(owner, path, "Stored Image", QMB_SYSTEMMODAL | QMB_ICONINFORMATION | QMB_OK);
  return 1;
}

// Finds the scale and offsets that centre the quads' bounding box in the pane. With x from 10 to
// 50, y from 20 to 120 and a 500 by 500 pane, the extent is 100, the scale 0.8 * 500 / 100 = 4,
// offsetX 250 - 80 = 170 and offsetY 250 - 200 = 50.
QuadDrawingFrame ComputeQuadDrawingFrame(const SpineTableStats& t, int32_t paneWidth, int32_t paneHeight) {
  QuadDrawingFrame f;
  double minX = 1e6, minY = 1e6, maxX = 0, maxY = 0;
  for (int q = 0; q < t.NumQuads && q < kSpineMarks; q++)
    for (int c = 0; c < 4; c++) {
      double x = t.cornerXY[q][c][0], y = t.cornerXY[q][c][1];
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
  // Without quads the start values would remain, with the minimum above the maximum; zeros put the
  // offsets at the middle of the pane.
  if (t.NumQuads <= 0) minX = minY = maxX = maxY = 0;
  double w = maxX - minX, h = maxY - minY;
  double extent = w > h ? w : h;
  // Coinciding corners have no extent to fill the pane with.
  f.scale = extent > 0 ? 0.8 * paneWidth / extent : 1.0;
  f.minX = minX;
  f.minY = minY;
  f.offsetX = paneWidth / 2.0 - w * f.scale / 2;
  f.offsetY = paneHeight / 2.0 - h * f.scale / 2;
  return f;
}

// Returns the index of the first measured entry whose quad image name is exactly equal, case
// included, or -1.
int FindSuffixOfImage(const SpineTableStats* stats, const char* imageName) {
  for (int s = 0; s < kSpineSuffixes; s++)
    if (stats[s].MeasurementTime[0] && std::strcmp(stats[s].QuadImage, imageName) == 0) return s;
  return -1;
}

std::string ComposeQuadStatsText(const SpineMeasurementSet* set, const char* patientId, int32_t accession,
                                 const char* timeText, double pixelsPerMm) {
  std::string out;
  // %20.20s prints exactly 20 characters, cutting longer text and padding shorter text on the
  // left.
  Append(&out, "QMV (TM) Version %s Measured %20.20s:  PatientID=%s, Study=%d", kSpineVersionText, timeText,
         patientId, accession);
  Append(&out, "\r\n\r\n%s\r\n%s\r\n",
         "Space Ht A(mm) Ht P(mm) Shift(mm) Can A/P(mm) Can L/R(mm) RFor S/I(mm) RFor A/P(mm) LFor S/I(mm) LFor "
         "A/P(mm) Space",
         "----- -------- -------- --------- ----------- ----------- ------------ ------------ ------------ "
         "------------ -----");
  int quads = set->quadCount;
  // The last quad counts once its four corners are placed. With five quads and two corners on the
  // last, four remain and three spaces are printed.
  if (quads > 0 && set->quadCornersPlaced < 4) quads--;
  for (int i = 1; i < quads && i < kSpineMarks; i++) {
    const VertebraQuad& up = set->quads[i - 1];
    const VertebraQuad& lo = set->quads[i];
    char space[16];
    std::snprintf(space, sizeof(space), "%s/%s", up.label, lo.label);
    SpinePoint u[4], l[4];
    for (int c = 0; c < 4; c++) {
      u[c] = up.corners[c];
      l[c] = lo.corners[c];
    }
    DiscMetrics m = ComputeDiscMetrics(u, l, pixelsPerMm);
    char shift[32];
    FormatShift(m, shift, sizeof(shift));
    double centre[3];
    // The reference point of the space is halfway between a point of the upper quad and one of the
    // lower: coordinates 10 and 14 give 12.
    for (int j = 0; j < 3; j++) centre[j] = (up.patient[2][j] + lo.patient[1][j]) / 2;
    char columns[3][40];
    for (int type = 0; type < 3; type++) {
      // Picks the box of this type nearest to the space's centre. Squared distances order the
      // boxes as true distances would, so no root is needed, and <= lets the later box win a tie.
      // No label is compared, so one box can serve several spaces.
      double best = 1e12;
      int found = -1;
      for (int d = 0; d < set->diameterCount && d < kSpineMarks; d++) {
        const DiameterBox& box = set->diameters[d];
        if (box.type != type) continue;
        double sum = 0;
        for (int j = 0; j < 3; j++) sum += (box.centre[j] - centre[j]) * (box.centre[j] - centre[j]);
        if (sum <= best) {
          best = sum;
          found = d;
        }
      }
      // Filled or blank, the pair takes 23 characters at these widths, so the columns after a
      // missing diameter stay in line.
      if (found >= 0)
        std::snprintf(columns[type], sizeof(columns[type]), "%-11.1f %-11.1f", set->diameters[found].value1,
                      set->diameters[found].value2);
      else
        std::snprintf(columns[type], sizeof(columns[type]), "%-11s %-11s", "", "");
    }
    Append(&out, "%-5s %-8.1f %-8.1f %-9s %s %s %s %s\r\n", space, m.heightAnt, m.heightPost, shift, columns[0],
           columns[1], columns[2], space);
  }
  return out;
}

bool QuadStatsPath(WindowHandle owner, const char* patientId, size_t idSize, int32_t accession, char* out,
                   size_t outSize) {
  char home[256], pix[256];
  // The default "0" comes back when a key is absent, which is how a missing entry is recognised
  // below. If both are absent, HomePath is the one reported.
  OsGetProfileString("FilePaths", "HomePath", "0", home, sizeof(home), gMakerIniName);
  OsGetProfileString("FilePaths", "PixFiles", "0", pix, sizeof(pix), gMakerIniName);
  const char* missing = std::strcmp(home, "0") == 0   ? "HomePath not found."
                        : std::strcmp(pix, "0") == 0 ? "PixFiles not found."
                                                      : nullptr;
  if (missing) {
    ShowMessageBox(owner, missing, "WriteQuadStatsToFile2 GetPrivateProfileString error.",
                   QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError(kLocation, missing, ReportTrace);
    return false;
  }
  char folder[1024];
  if (!PatientTableFolder(home, pix, patientId, idSize, folder, sizeof(folder))) return false;
  // The file name is the accession number, appended directly to the folder. A path that does not
  // fit makes the function return false.
  int n = std::snprintf(out, outSize, "%s%d.txt", folder, accession);
  return n >= 0 && (size_t)n < outSize;
}

// Writes the quad statistics as text and returns 1, also when the user chooses to keep an existing
// file; 0 means that a step failed.
int WriteQuadStatsToFile2(WindowHandle owner, const SpineMeasurementSet* set, const char* patientId,
                          size_t idSize, int32_t accession, double pixelsPerMm) {
  static const char kDirTitle[] = "WriteQuadStatsToFile2 Create Measurement Directory error.";
  char smDir[256];
  // SMDir has to be set and is created if absent, but the file's own path comes from
  // QuadStatsPath.
  OsGetProfileString("MenuSettings", "SMDir", "", smDir, sizeof(smDir), gProgramIniPath);
  if (!smDir[0]) {
    ShowMessageBox(owner, "SMDir not found.", kDirTitle, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError(kLocation, "SMDir not found.", ReportTrace);
    return 0;
  }
  if (!OsFileExists(smDir) && !OsCreateFolder(smDir)) {
    FailBox(owner, kDirTitle);
    return 0;
  }
  char path[1200];
  if (!QuadStatsPath(owner, patientId, idSize, accession, path, sizeof(path))) return 0;
  char folder[1200];
  std::snprintf(folder, sizeof(folder), "%s", path);
  // Cutting at the last backslash leaves the file's folder. The result of creating it is not
  // examined; if the folder cannot be used, fopen fails below.
  char* cut = std::strrchr(folder, '\\');
  if (cut) {
    *cut = 0;
    OsCreateFolder(folder);
  }
  // Has to be asked before fopen, because "wb" empties an existing file at once.
  if (OsFileExists(path)) {
    int answer = ShowMessageBox(owner, "Do you want to update data table?", "Data Table Update",
                                QMB_YESNO | QMB_ICONQUESTION);
    if (answer == QID_NO) return 1;
  }
  FILE* file = std::fopen(path, "wb");
  if (!file) {
    FailBox(owner, "WriteQuadStatsToFile2 Create Data File error");
    return 0;
  }
  std::time_t now = std::time(nullptr);
  const char* c = std::ctime(&now);
  char timeText[32];
  // ctime gives text like "Wed Jun 30 21:49:08 1993" and a newline. Skipping 4 characters drops
  // the weekday, and the limit of 20 drops the newline.
  std::snprintf(timeText, sizeof(timeText), "%.20s", c && std::strlen(c) > 4 ? c + 4 : "");
  // Copied with a bound because patientId may fill all idSize bytes without a terminator; at most
  // 65 characters are kept.
  char id[66];
  size_t n = 0;
  while (n < idSize && n < sizeof(id) - 1 && patientId[n]) n++;
  std::memcpy(id, patientId, n);
  id[n] = 0;
  std::string text = ComposeQuadStatsText(set, id, accession, timeText, pixelsPerMm);
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // &= still calls fclose after a short write, so the file is closed either way, and a failed
  // flush counts as an error.
  ok &= std::fclose(file) == 0;
  if (!ok) {
    FailBox(owner, "WriteQuadStatsToFile2 Create Data File error");
    return 0;
  }
  return 1;
}

// Puts the text version beside the table, with the extension changed to txt, and replaces an
// earlier one without asking. Returns 1 on success and 0 when reading, naming or writing fails.
int SaveTableTextFile(WindowHandle owner, const char* tablePath) {
  std::vector<SpineTableStats> stats(kSpineSuffixes);
  if (!ReadStatsFromIni(owner, stats.data(), tablePath)) return 0;
  char path[1200];
  if (!ReplaceExtension(tablePath, "txt", path, sizeof(path))) return 0;
  FILE* file = std::fopen(path, "wb");
  if (!file) {
    FailBox(owner, "SaveTableTextFile Create Data File error");
    return 0;
  }
  std::string text = ComposeTableText(stats.data(), tablePath);
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok &= std::fclose(file) == 0;
  if (!ok) {
    FailBox(owner, "SaveTableTextFile TextFilePath WriteFile error.");
    return 0;
  }
  return 1;
}
