// The texts, tables and geometry of the image annotation.
#include "display/text_overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_settings.h"
#include "display/print_metrics.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/patient_text.h"
#include "store/si_chunks.h"

// Builds the corner texts of an image's annotation and works out the scale bar and the scout line
// marks, without drawing them. The text builders fetch their values through ChunkOf, ScanOf and
// PatientOf, with GetScanValues choosing between the scout's and the scan's numbers, and print
// into the caller's buffer. A text too long for its buffer is cut and stays terminated. The
// geometry functions work on plain numbers and portal records and hand results back through
// pointers. The upper-right note is shared state: LoadUpperRightNote must have filled
// gUpperRightNote before UpperRightNoteShown can answer true.
MeasureOverlayHook gMeasureOverlayHook = nullptr;

// ---- fields of the records ----

static const ImageChunk kNoImageChunk = {};
static const ScanChunk kNoScanChunk = {};
static const PatientChunk kNoPatientChunk = {};

// Falls back to the zeroed chunk instead of null, so callers read its fields without a test and
// get empty texts and zeros.
static const ImageChunk* ChunkOf(const ImageRecord* image) {
  return image && image->imageChunk ? image->imageChunk : &kNoImageChunk;
}

static const StudyRecord* StudyOf(const ImageRecord* image) { return image ? image->study : nullptr; }

// The scan chunk hangs on the study, not on the image; a missing image, study or chunk gives the
// zeroed one.
static const ScanChunk* ScanOf(const ImageRecord* image) {
  const StudyRecord* study = StudyOf(image);
  return study && study->scanChunk ? study->scanChunk : &kNoScanChunk;
}

// The image's own patient chunk wins over the study's. Unlike ChunkOf and ScanOf this can return
// null, because the callers treat a missing patient differently from an empty field: the age
// becomes "-" and the name blanks.
static const PatientChunk* PatientOf(const ImageRecord* image) {
  if (!image) return nullptr;
  if (image->patientChunk) return image->patientChunk;
  const StudyRecord* study = image->study;
  return study ? study->patientChunk : nullptr;
}

// An image counts as a scout because it carries a scout chunk; no separate flag is consulted.
static bool IsScout(const ImageRecord* image) { return image && image->scoutChunk; }

// A text field of fieldSize characters, terminated or not.
static void CopyField(char* out, size_t outSize, const char* field, size_t fieldSize) {
  if (!out || outSize == 0) return;
  size_t n = 0;
  // The size test comes before field[n] is read, so an unterminated field is not overrun. The + 1
  // keeps room for the terminator: an out of 4 bytes takes at most 3 characters.
  if (field)
    while (n < fieldSize && n + 1 < outSize && field[n]) n++;
  // With a null or empty field n is 0 and memcpy is skipped, so it does not receive a null source.
  if (n) memcpy(out, field, n);
  out[n] = 0;
}

// Both arguments must be real arrays: for a pointer, sizeof would give the pointer's size instead
// of the field's.
#define COPY_FIELD(out, field) CopyField((out), sizeof(out), (field), sizeof(field))

// Appends with the same cut as snprintf.
static void AppendText(char* out, size_t outSize, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
static void AppendText(char* out, size_t outSize, const char* fmt, ...) {
  size_t used = strnlen(out, outSize);
  // Nothing is added once just the terminator's place is left: 9 characters in a buffer of 10 give
  // 9 + 1 >= 10. An unterminated buffer also ends here, since strnlen then returns outSize.
  if (used + 1 >= outSize) return;
  va_list args;
  va_start(args, fmt);
  vsnprintf(out + used, outSize - used, fmt, args);
  va_end(args);
}

// The scan values an image's text shows: a scout carries its own in its chunk.
struct ScanValues {
  int32_t studyNumber, scanNumber, slices, imagesPerSlice;
  double averages;
  char acquisitionTime[11];
  // These four counts feed the phase matrix and the voxel size in FormatLowerLeftText, where zeros
  // mean unknown and are tested before dividing.
  int32_t columnFft, phaseLevels, partitions, sliceFft;
  int32_t elapsedNumber, elapsedSeconds;
  double reconFactor;
};

static void GetScanValues(const ImageRecord* image, ScanValues* v) {
  // Clearing first leaves zeros and an empty time for whatever the chosen chunk does not supply.
  memset(v, 0, sizeof(*v));
  if (IsScout(image)) {
    const ScoutChunk* s = image->scoutChunk;
    v->studyNumber = s->scoutStudyNumber;
    v->scanNumber = s->scoutScanNumber;
    v->slices = s->scoutSlices;
    v->imagesPerSlice = s->scoutImagesPerSlice;
    v->averages = s->scoutAcquisitions;
    COPY_FIELD(v->acquisitionTime, s->scoutAcquisitionTime);
    // The fifth matrix entry takes the place that reconMatrixPhase has for an ordinary scan.
    v->columnFft = s->scoutMatrixValues[4];
    v->phaseLevels = s->scoutAcqMatrixPhase;
    v->partitions = s->scoutAcquiredPartitions;
    v->sliceFft = s->scoutReconPartitions;
    v->elapsedNumber = s->scoutImageNumber;
    v->elapsedSeconds = s->scoutImageTime;
    v->reconFactor = s->scoutReconMatrixFactor;
    return;
  }
  // ScanOf does not return null, so an image without a scan chunk gets zeros here.
  const ScanChunk* s = ScanOf(image);
  v->studyNumber = s->studyNumber;
  v->scanNumber = s->scanNumber;
  v->slices = s->slices;
  v->imagesPerSlice = s->imagesPerSlice;
  v->averages = s->acquisitions;
  COPY_FIELD(v->acquisitionTime, s->acquisitionTime);
  v->columnFft = s->reconMatrixPhase;
  v->phaseLevels = s->acqMatrixPhase;
  v->partitions = s->acquiredPartitions;
  v->sliceFft = s->reconPartitions;
  v->elapsedNumber = s->elapsedImageNumber;
  v->elapsedSeconds = s->elapsedImageTime;
  v->reconFactor = s->reconMatrixFactor;
}

// ---- colours and fonts ----

void GetColorComponents(int32_t code, int32_t* red, int32_t* green, int32_t* blue) {
  // In order of code: white, black, grey, red, green, blue, cyan, magenta, yellow.
  static const uint8_t kColours[9][3] = {
      {255, 255, 255}, {0, 0, 0},     {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
      {0, 0, 255},     {0, 255, 255}, {255, 0, 255},   {255, 255, 0},
  };
  // An unknown code leaves the outputs as they were, so the caller should set them beforehand.
  if (code < 0 || code > 8) return;
  if (red) *red = kColours[code][0];
  if (green) *green = kColours[code][1];
  if (blue) *blue = kColours[code][2];
}

// One grey level serves all three channels: 0 is black, 255 white, 128 mid-grey. A setting outside
// 0..3 changes none of the outputs. With the transparent mode the level is still written, as 0.
void GetFontBackground(int32_t* mode, int32_t* red, int32_t* green, int32_t* blue) {
  int32_t m, level;
  switch (gFontBackground) {
    case 0: m = QBK_TRANSPARENT; level = 0; break;
    case 1: m = QBK_OPAQUE; level = 0; break;
    case 2: m = QBK_OPAQUE; level = 255; break;
    case 3: m = QBK_OPAQUE; level = 128; break;
    default: return;
  }
  if (mode) *mode = m;
  if (red) *red = level;
  if (green) *green = level;
  if (blue) *blue = level;
}

// Height (points for 6..8) and width of each font format.
static const int32_t kFontTable[kFontFormats][2] = {
    {12, 7}, {11, 6}, {10, 6}, {9, 5}, {9, 5}, {8, 5}, {12, 0}, {8, 0}, {7, 0}, {30, 14},
};

// A format outside the table is read as format 0, that is height 12 and width 7, so the lookups
// stay within bounds.
static int32_t FontFormatIndex(int32_t format) { return format >= 0 && format < kFontFormats ? format : 0; }

int32_t GetFontHeight(int32_t format) { return kFontTable[FontFormatIndex(format)][0]; }

int32_t GetFontWidth(int32_t format) { return kFontTable[FontFormatIndex(format)][1]; }

// Formats 6 to 8 keep their table height in points. SizedFontRequest turns it into pixels, and
// ScaledFontRequest then neither scales nor negates it.
bool IsPrintFontFormat(int32_t format) { return format >= 6 && format <= 8; }

// The value as a double: the x87 unit of the 32-bit build keeps more bits in its
// registers, and a cut or a comparison must not depend on that.
static double AsDouble(double v) {
  // The volatile store forces the value through a 64-bit memory slot, which drops the extra
  // register bits.
  volatile double d = v;
  return d;
}

// Cuts toward zero and saturates. Casting a NaN or an out-of-range double to int is undefined in
// C++, so those cases are settled before the cast.
static int32_t TruncToInt(double v) {
  v = AsDouble(v);
  // NaN is the one value that does not equal itself.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}

// Print formats pass height and width through unscaled. The others scale both, cut them to whole
// numbers and negate the height; in GDI a negative font height means character height, a positive
// one cell height. With height 12, width 7 and scale 1.5 the request holds -18 and 10.
void ScaledFontRequest(int32_t height, int32_t width, const char* face, int32_t format, double scale,
                       FontRequest* out) {
  if (!out) return;
  memset(out, 0, sizeof(*out));
  CopyField(out->face, sizeof(out->face), face ? face : "", 31);
  if (IsPrintFontFormat(format)) {
    out->height = height;
    out->width = width;
    out->weight = 1000;
  } else {
    int32_t h = TruncToInt(height * scale);
    // Negating INT32_MIN would overflow, so it becomes the largest positive value.
    out->height = h == INT32_MIN ? INT32_MAX : -h;
    out->width = TruncToInt(width * scale);
    out->weight = 100;
  }
}

void SizedFontRequest(int32_t format, int32_t pixelsPerInchY, FontRequest* out) {
  int32_t height = GetFontHeight(format);
  // A point is 1/72 inch, so 12 points at 600 pixels per inch give 12 * 600 / 72 = 100. The
  // product is taken in 64 bits to keep it from overflowing.
  if (IsPrintFontFormat(format)) height = (int32_t)((int64_t)height * pixelsPerInchY / 72);
  ScaledFontRequest(height, GetFontWidth(format), "Arial", format, 1.0, out);
}

// ---- dates, times and labels ----

// Reads "m:s" within size characters; false when it does not hold two numbers.
static bool ParseMinutesSeconds(const char* text, size_t size, int32_t* total) {
  // The field may lack a terminator, which sscanf needs, so a bounded copy is parsed instead.
  char buffer[32];
  CopyField(buffer, sizeof(buffer), text, size);
  int minutes = 0, seconds = 0;
  if (sscanf(buffer, "%d:%d", &minutes, &seconds) != 2) return false;
  // The limits also keep the sum in range: at most 100000 * 60 + 100000 = 6100000 seconds.
  if (minutes < 0 || minutes > 100000 || seconds < 0 || seconds > 100000) return false;
  *total = minutes * 60 + seconds;
  return true;
}

void FormatElapsedTime(char* out, size_t outSize, int32_t number, int32_t seconds, int32_t count,
                       const char* acquisitionTime, size_t timeSize) {
  if (!out || outSize == 0) return;
  // Text is made for numbers 1 to count - 1; outside that range out is emptied.
  if (!(number > 0 && number < count)) {
    out[0] = 0;
    return;
  }
  int32_t total = 0;
  // From here on a failing time leaves out as the caller set it, so the caller passes an already
  // empty string, as FormatUpperLeftText does.
  if (!ParseMinutesSeconds(acquisitionTime, timeSize, &total)) return;
  // Shown while the elapsed time does not exceed the total. Number 3 at 75 seconds with the time
  // "2:30" (150 seconds) gives " (3, 1:15)".
  if (seconds >= 0 && total >= seconds)
    snprintf(out, outSize, " (%d, %d:%02d)", number, seconds / 60, seconds % 60);
}

// count decimal digits at text; false when any is not a digit.
static bool ReadDigits(const char* text, int count, int* value) {
  int v = 0;
  for (int i = 0; i < count; i++) {
    // Stops at the first non-digit, so a terminator inside the span ends the reading and value
    // stays unset.
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

void FormatAcquisitionDateTime(const char* text, size_t textSize, char* date, size_t dateSize, char* time,
                               size_t timeSize) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Both outputs are emptied before any test, so each early return leaves empty strings and not
  // stale text.
  if (date && dateSize) date[0] = 0;
  if (time && timeSize) time[0] = 0;
  // At least 18 characters are required although the first 14 are used, as year, month, day, hour,
  // minute and second. A text starting with 20240315143005 gives "Mar-15-2024" and "02:30:05 PM".
  if (!text || strnlen(text, textSize) < 18) return;
  int year, month, day, hour, minute, second;
  if (!ReadDigits(text, 4, &year) || !ReadDigits(text + 4, 2, &month) || !ReadDigits(text + 6, 2, &day) ||
      !ReadDigits(text + 8, 2, &hour) || !ReadDigits(text + 10, 2, &minute) ||
      !ReadDigits(text + 12, 2, &second))
    return;
  // ReadDigits yields no negative numbers, so hour, minute and second need just their upper
  // limits.
  if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59)
    return;
  const char* half = "AM";
  // Turns the 24-hour value into a 12-hour one: 0 becomes 12 AM, 12 stays 12 PM, 13 becomes 1 PM.
  if (hour > 11) {
    half = "PM";
    if (hour > 12) hour -= 12;
  } else if (hour == 0) {
    hour = 12;
  }
  if (date && dateSize) snprintf(date, dateSize, "%s-%02d-%04d", kMonths[month - 1], day, year);
  if (time && timeSize) snprintf(time, timeSize, "%02d:%02d:%02d %s", hour, minute, second, half);
}

void TposAngleLabel(int32_t bedCode, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  // The code is the angle plus 1000, so angles from -5 to 360 get a label and other codes leave it
  // empty.
  if (bedCode < 995 || bedCode > 1360) return;
  int32_t angle = bedCode - 1000;
  // Within 4 of 0 (codes 996 to 1004) the label is Hor, within 4 of 90 less 5, that is 1081 to
  // 1089, it is Ver. Code 1045 falls through to "tPOS=45".
  if (abs(angle) <= 4)
    snprintf(out, outSize, "tPOS=Hor");
  else if (abs(bedCode - 1085) <= 4)
    snprintf(out, outSize, "tPOS=Ver");
  else
    snprintf(out, outSize, "tPOS=%d", angle);
}

void GetPatientNameText(int32_t shown, char* out, size_t outSize, const ImageRecord* image) {
  if (!out || outSize == 0) return;
  const PatientChunk* patient = PatientOf(image);
  if (!shown || !patient) {
    // A hidden or missing name becomes 14 blanks, which holds a place for it ahead of the age and
    // sex on the same line.
    snprintf(out, outSize, "%14s", "");
    return;
  }
  NormalizePatientName(patient->patientName, sizeof(patient->patientName), out, outSize);
}

// Unlike the patient's name, a hidden or missing physician gives an empty text without padding.
void GetReferringPhysicianText(int32_t shown, char* out, size_t outSize, const ImageRecord* image) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  const PatientChunk* patient = PatientOf(image);
  if (!shown || !patient) return;
  NormalizePatientName(patient->referringPhysician, sizeof(patient->referringPhysician), out, outSize);
}

void GetTopLetter(const ImageRecord* image, char* out, size_t outSize) {
  CopyField(out, outSize, ChunkOf(image)->label1, sizeof(ChunkOf(image)->label1));
}

void GetLeftLetter(const ImageRecord* image, char* out, size_t outSize) {
  CopyField(out, outSize, ChunkOf(image)->label2, sizeof(ChunkOf(image)->label2));
}

// Cuts one field out of the comparison text. A field runs from its offset up to the next listed
// one: offset 60 ends at 80 and gives at most 20 characters, offset 640 runs to the end of the
// text.
void GetComparisonText(const ImageRecord* image, int32_t offset, char* out, size_t outSize) {
  // The list must stay ascending, because the first entry above the offset is taken as the end. A
  // field added to the layout needs its start entered here, or the field before it would run into
  // it.
  static const int32_t kOffsets[] = {0, 60, 80, 100, 120, 150, 180, 200, 220, 250, 280, 540, 640,
                                     kComparisonTextSize};
  if (!out || outSize == 0) return;
  out[0] = 0;
  if (!image || offset < 0 || offset >= kComparisonTextSize) return;
  int32_t end = kComparisonTextSize;
  for (int32_t next : kOffsets)
    if (next > offset) {
      end = next;
      break;
    }
  CopyField(out, outSize, image->shownComparisonText + offset, (size_t)(end - offset));
}

// ---- the corner blocks ----

void FormatStudyPathText(char* out, size_t outSize, const ImageRecord* image) {
  if (!out || outSize == 0) return;
  const StudyRecord* study = StudyOf(image);
  char path[kStudyPathSize];
  path[0] = 0;
  int32_t count = 0;
  if (study) {
    COPY_FIELD(path, study->studyPath);
    count = study->imageCount;
  }
  // imageIndex counts from 0 and is shown from 1; without an image the line reads 0 of the count,
  // which is then 0 too.
  snprintf(out, outSize, "%s\n\n%d/%d", path, image ? image->imageIndex + 1 : 0, count);
}

void FormatUpperLeftText(char* out, size_t outSize, const ImageRecord* image, int32_t namesShown) {
  if (!out || outSize == 0) return;
  const ImageChunk* chunk = ChunkOf(image);
  const PatientChunk* patient = PatientOf(image);
  const PatientChunk* p = patient ? patient : &kNoPatientChunk;
  const ScanChunk* scan = ScanOf(image);
  bool scout = IsScout(image);
  ScanValues v;
  GetScanValues(image, &v);

  char name[kPatientNameTextSize];
  GetPatientNameText(namesShown, name, sizeof(name), image);
  // The dash stays when there is no patient or when ComputeAgeYears answers with a negative
  // number. The age is reckoned at the series date, not today.
  char age[16] = "-";
  if (patient) {
    int years = ComputeAgeYears(p->birthDate, sizeof(p->birthDate), scan->seriesDate, sizeof(scan->seriesDate));
    if (years >= 0) snprintf(age, sizeof(age), "%d", years);
  }
  char sex[4], id[72], comments[96];
  COPY_FIELD(sex, p->sex);
  COPY_FIELD(id, p->patientId);
  COPY_FIELD(comments, p->comments);
  // A scout shows neither the patient's comments nor, further down, the comparison time.
  if (scout) comments[0] = 0;

  char echo[32] = "";
  // The echo appears just when a slice has several images, for example "2/4"; otherwise its place
  // stays empty.
  if (v.imagesPerSlice > 1) snprintf(echo, sizeof(echo), "%d/%d", chunk->echoNumber, v.imagesPerSlice);
  char compareEcho[72], compareTime[112];
  GetComparisonText(image, 640, compareEcho, sizeof(compareEcho));
  compareTime[0] = 0;
  if (!scout) GetComparisonText(image, 540, compareTime, sizeof(compareTime));
  char elapsed[48] = "";
  // elapsed is initialised as empty because FormatElapsedTime may return without writing to it.
  FormatElapsedTime(elapsed, sizeof(elapsed), v.elapsedNumber, v.elapsedSeconds, v.slices, v.acquisitionTime,
                    sizeof(v.acquisitionTime));
  char timeLine[192];
  snprintf(timeLine, sizeof(timeLine), "%s%s%s", v.acquisitionTime, elapsed, compareTime);

  snprintf(out, outSize, "%s   %s/%s\n%s   %d.%d  %s\n%d/%d %s%s\n%s\n%s", name, age, sex, id, v.studyNumber,
           v.scanNumber, "", chunk->sliceNumber, v.slices, echo, compareEcho, timeLine, comments);
}

void FormatBedOffsetsText(char* out, size_t outSize, double rail, double slab) {
  if (!out || outSize == 0) return;
  // The slab offset is printed with its sign turned, the rail offset as given: a slab of 12.5
  // reads -12.5.
  snprintf(out, outSize, "Rail= %.1f\nSlab= %.1f", rail, -slab);
}

static bool HasUnit(const ImageChunk* chunk) { return chunk->pixelUnit[0] != 0; }

// The stored pixel value as a linear scale: value 100 with slope 0.5 and intercept -10 gives 40.
static double PhysicalValue(const ImageChunk* chunk, double value) {
  double scale = chunk->pixelSlope, offset = chunk->pixelIntercept;
  return value * scale + offset;
}

// Slot 0 is A, slot 1 is B and so on; a number that is no cursor slot gives a question mark.
static char LineLetter(int32_t slot) { return slot >= 0 && slot < kCursorsPerImage ? (char)('A' + slot) : '?'; }

// The statistics of ROI number 0..8 when it is present.
static const RoiStats* PresentRoiStats(const ImageRecord* image, int32_t roi, int32_t* level, int32_t* width) {
  // The three kinds of ROI occupy separate number ranges, and the offset within a range is the
  // array index. Level and width are written just when the ROI is present; on null the caller's
  // values stand.
  if (roi >= RoiRect1 && roi < RoiRect1 + kRectRois) {
    const RectRoi& r = image->rectRois[roi - RoiRect1];
    if (!r.present) return nullptr;
    *level = r.windowLevel;
    *width = r.windowWidth;
    return &r.stats;
  }
  if (roi >= RoiEllipse1 && roi < RoiEllipse1 + kCircRois) {
    const CircRoi& r = image->circRois[roi - RoiEllipse1];
    if (!r.present) return nullptr;
    *level = r.windowLevel;
    *width = r.windowWidth;
    return &r.stats;
  }
  if (roi >= RoiArbitrary1 && roi < RoiArbitrary1 + kArbitRois) {
    const ArbitRoi& r = image->arbitRois[roi - RoiArbitrary1];
    if (!r.present) return nullptr;
    *level = r.windowLevel;
    *width = r.windowWidth;
    return &r.stats;
  }
  // Reached by a number in none of the ranges.
  return nullptr;
}

// Adds to the text already in out, which must therefore be a terminated string. The sub-mode
// selects the source: 1 the line cursors, 2 the active ROI, 3 the rectangle cursor, 4 the
// centering cursor. If that object is not present on the image, out stays unchanged.
void AppendMeasureReadout(char* out, size_t outSize, const ImageRecord* image, int32_t subMode,
                          const ImageRecord* centeringImage, const char* bedOffsets) {
  if (!out || outSize == 0 || !image) return;
  const ImageChunk* chunk = ChunkOf(image);
  const MeasureReadouts& r = image->readouts;
  char unit[24];
  COPY_FIELD(unit, chunk->pixelUnit);

  if (subMode == 1) {
    int n = 0;
    // The number of cursors decides the layout: one gives a pixel value, two a distance and angle,
    // four a pair of distances and the angle between the lines. With three, the position lines
    // follow directly.
    for (int i = 0; i < kCursorsPerImage; i++)
      if (image->cursors[i].present) n++;
    if (n == 0) return;
    AppendText(out, outSize, "\n\n");
    if (n == 1) {
      char physical[64] = "";
      // The value in physical units is added just when the chunk names a unit.
      if (HasUnit(chunk))
        snprintf(physical, sizeof(physical), ", (%.3f %s)", PhysicalValue(chunk, r.CursorPixelValue), unit);
      AppendText(out, outSize, "Pixel Value=%5d%s\n", r.CursorPixelValue, physical);
    } else if (n == 2) {
      AppendText(out, outSize, "Distance=%6.1f mm\nAngle=%6.1f\nPixel Value=%5d\n", r.LengthAB, r.CursorAngle,
                 r.CursorPixelValue);
    } else if (n == 4) {
      AppendText(out, outSize, "AB=%6.1f, CD=%6.1f mm\nAngle (%cx%c)=%6.1f\nPixel Value=%5d\n", r.LengthAB,
                 r.LengthCD, LineLetter(image->ActiveCursor), LineLetter(image->OtherCursor), r.CursorAngle,
                 r.CursorPixelValue);
    }
    AppendText(out, outSize, "X=%6.1f\nY=%6.1f\nS=%6.1f\nA=%6.1f\nL=%6.1f", r.CursorXmm, r.CursorYmm, r.CursorS,
               r.CursorA, r.CursorL);
  } else if (subMode == 4) {
    if (!image->centeringCursor.present) return;
    // Pointers are compared, so the bed offsets appear with the very image being centred and not
    // with others that have a centering cursor.
    const char* offsets = image == centeringImage && bedOffsets ? bedOffsets : "";
    AppendText(out, outSize, "\n\nX=%7.2f\nY=%7.2f\nS=%7.2f\nA=%7.2f\nL=%7.2f\n%s", r.CursorXmm, r.CursorYmm,
               r.CursorS, r.CursorA, r.CursorL, offsets);
  } else if (subMode == 3) {
    if (!image->rectCursor.present) return;
    AppendText(out, outSize, "\n\nFoV=%7.2f\nThk=%7.2f\nAng=%7.2f\nX=%7.2f\nY=%7.2f\nS=%7.2f\nA=%7.2f\nL=%7.2f",
               r.RectLengthMm, r.RectWidthMm, r.CursorAngle, r.CursorXmm, r.CursorYmm, r.CursorS, r.CursorA,
               r.CursorL);
  } else if (subMode == 2) {
    int32_t level = 0, width = 0;
    const RoiStats* s = PresentRoiStats(image, image->activeRoi, &level, &width);
    if (!s) return;
    char mean[64] = "", maximum[48] = "", minimum[48] = "";
    // The mean carries the unit's name, the maximum and minimum just their converted numbers.
    if (HasUnit(chunk)) {
      snprintf(mean, sizeof(mean), ", (%.1f %s)", PhysicalValue(chunk, s->mean), unit);
      snprintf(maximum, sizeof(maximum), ", (%.1f)", PhysicalValue(chunk, s->maximum));
      snprintf(minimum, sizeof(minimum), ", (%.1f)", PhysicalValue(chunk, s->minimum));
    }
    AppendText(out, outSize, "\nArea=%7.2f\nMean=%7.2f%s\nSD=%7.2f\nMax=%5d%s\nMin=%5d%s\nW=%7.2f\nH=%7.2f\nX=%7.2f\nY=%7.2f",
               s->area, s->mean, mean, s->stdDev, s->maximum, maximum, s->minimum, minimum, s->width, s->height,
               s->centreX, s->centreY);
  }
}

void GetOverlayWindow(const ImageRecord* image, int32_t subMode, int32_t* level, int32_t* width) {
  if (!image || !level || !width) return;
  *level = image->windowLevel;
  *width = image->windowWidth;
  // In the ROI mode the active ROI's own level and width replace the image's; when it is absent
  // the image's window, set above, remains.
  if (subMode != 2) return;
  int32_t l = 0, w = 0;
  if (PresentRoiStats(image, image->activeRoi, &l, &w)) {
    *level = l;
    *width = w;
  }
}

// DIB width / source width, 1 when either is unknown.
static double ZoomFactor(const ImageRecord* image) {
  // A missing header or source width gives 1, which FormatUpperRightText treats as no zoom and
  // which avoids a division by zero.
  if (!image || !image->dibHeader || image->sourceWidth <= 0) return 1.0;
  return (double)image->dibHeader->header.width / (double)image->sourceWidth;
}

void FormatUpperRightText(char* out, size_t outSize, const ImageRecord* image, int32_t subMode) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  if (!image) return;
  int32_t level = 0, width = 0;
  GetOverlayWindow(image, subMode, &level, &width);
  const ImageChunk* chunk = ChunkOf(image);
  char date[32], time[32];
  // The image's own acquisition stamp takes precedence. If it is there but does not parse, date
  // and time stay empty; the series texts are used just when the stamp is empty.
  if (chunk->acquisitionDateTime[0]) {
    FormatAcquisitionDateTime(chunk->acquisitionDateTime, sizeof(chunk->acquisitionDateTime), date,
                              sizeof(date), time, sizeof(time));
  } else {
    const ScanChunk* scan = ScanOf(image);
    COPY_FIELD(time, scan->seriesTime);
    COPY_FIELD(date, scan->seriesDate);
  }
  snprintf(out, outSize, "L %d\nW %d\n%s\n%s\n", level, width, time, date);
  double zoom = ZoomFactor(image);
  // Above 1.005 the two printed decimals differ from 1.00. A source 512 wide in a DIB 768 wide
  // gives 1.50.
  if (zoom > 1.005) AppendText(out, outSize, "Z %7.2f\n", zoom);
}

bool UsesScoutThumb(const ImageRecord* image, int32_t scoutThumb) {
  const StudyRecord* study = StudyOf(image);
  if (scoutThumb != 1 || !study || !study->images || study->imageCount < 1) return false;
  // The study's first image must be a scout and the shown image must not be one.
  return study->images[0].scoutChunk && !IsScout(image);
}

void FormatLowerRightText(char* out, size_t outSize, const ImageRecord* image, bool thumb) {
  if (!out || outSize == 0) return;
  const ImageChunk* chunk = ChunkOf(image);
  const PatientChunk* patient = PatientOf(image);
  const PatientChunk* p = patient ? patient : &kNoPatientChunk;
  char tpos[32];
  TposAngleLabel(ScanOf(image)->bedPosition, tpos, sizeof(tpos));
  char compare[272], label[16], site[48];
  GetComparisonText(image, 280, compare, sizeof(compare));
  // Emptied first because without an image the copy below is skipped.
  label[0] = 0;
  if (image) COPY_FIELD(label, image->planeLabel);
  COPY_FIELD(site, p->siteName);
  // The three centre components are stored in the order opposite to the display: the third is
  // printed as S, the second as A, the first as L.
  double s = chunk->sliceCentre3, a = chunk->sliceCentre2, l = chunk->sliceCentre1;
  // With a thumb the bed angle moves from above the three coordinates to below them; the number of
  // lines stays the same.
  if (thumb)
    snprintf(out, outSize, "\n%5.1f S\n%5.1f A\n%5.1f L\n%s\n%s%s\n%s", s, a, l, tpos, compare, label, site);
  else
    snprintf(out, outSize, "\n%s\n%5.1f S\n%5.1f A\n%5.1f L\n%s%s\n%s", tpos, s, a, l, compare, label, site);
}

// TR and TE: one decimal from 9.999 up, else three.
static void FormatTiming(double value, char* out, size_t outSize) {
  // 2.5 prints as 2.500 and 30 as 30.0. The limit lies below 10 so that a value such as 9.9996
  // prints as 10.0 and not as 10.000.
  snprintf(out, outSize, value >= 9.999 ? "%3.1f" : "%5.3f", value);
}

void FormatLowerLeftText(char* out, size_t outSize, const ImageRecord* image, int32_t voxVolume) {
  if (!out || outSize == 0) return;
  const ImageChunk* chunk = ChunkOf(image);
  const PatientChunk* patient = PatientOf(image);
  const PatientChunk* p = patient ? patient : &kNoPatientChunk;
  ScanValues v;
  GetScanValues(image, &v);
  // The digits in these names are the offsets passed to GetComparisonText; each piece is printed
  // right after the value it belongs to.
  char c0[64], c60[24], c80[24], c100[24], c120[32], c150[32], c180[24], c200[24], c220[32], c250[32];
  GetComparisonText(image, 0, c0, sizeof(c0));
  GetComparisonText(image, 60, c60, sizeof(c60));
  GetComparisonText(image, 80, c80, sizeof(c80));
  GetComparisonText(image, 100, c100, sizeof(c100));
  GetComparisonText(image, 120, c120, sizeof(c120));
  GetComparisonText(image, 150, c150, sizeof(c150));
  GetComparisonText(image, 180, c180, sizeof(c180));
  GetComparisonText(image, 200, c200, sizeof(c200));
  GetComparisonText(image, 220, c220, sizeof(c220));
  GetComparisonText(image, 250, c250, sizeof(c250));

  double ti = chunk->ti, flip = chunk->flipAngle;
  char tiFa[96] = "";
  if (ti > 0) snprintf(tiFa, sizeof(tiFa), "TI %3.1f%s", ti, c250);
  // The space separates the two parts just when the first was written: ti 900 and flip 90 give "TI
  // 900.0 FA  90.0" when the comparison pieces are empty.
  if (flip > 0.1) AppendText(tiFa, sizeof(tiFa), "%sFA %5.1f%s", ti > 0 ? " " : "", flip, c220);

  const char* marker = v.reconFactor > 1 ? "zM" : "M  ";
  int32_t matrix = chunk->columns;
  // A scan without a column FFT size shows the matrix square.
  int32_t phaseMatrix =
      v.columnFft > 0 ? RoundToInt((double)v.phaseLevels / (double)v.columnFft * matrix) : matrix;
  char matrixText[32];
  // The phase size is scaled to the shown columns: 192 levels over an FFT of 256 at 512 columns
  // give "512 x 384".
  snprintf(matrixText, sizeof(matrixText), "%d x %d", matrix, phaseMatrix);
  char tr[32], te[32];
  FormatTiming(chunk->tr, tr, sizeof(tr));
  FormatTiming(chunk->te, te, sizeof(te));
  char system[16];
  COPY_FIELD(system, p->systemText);
  double thickness = chunk->sliceThickness, fov = chunk->fovCm;

  // Both layouts have the same number of lines. With the voxel volume the slice thickness loses
  // its own line and goes into the V line instead.
  if (!voxVolume) {
    snprintf(out, outSize, "%s\nT %5.1f%s\nF %5.1f%s\nN %3.0f%s\n%s %s%s\nTR %s%s\nTE %s%s  %s\n%s%s", c0,
             thickness, c100, fov, c80, v.averages, c60, marker, matrixText, c120, tr, c180, te, c200, tiFa,
             "QUARVEL ", system);
    return;
  }
  double factor = v.reconFactor == 0 ? 1.0 : v.reconFactor;
  // The field of view is in centimetres, so the factor 10 gives millimetres: 25.6 over 256 columns
  // with factor 1 is 1.00 mm. A matrix of 0 gives 0 instead of a division by zero.
  double frequency = matrix > 0 ? fov * factor * 10.0 / matrix : 0.0;
  double phase = v.columnFft > 0 ? v.phaseLevels * frequency / v.columnFft : frequency;
  double slice = thickness;
  // The thickness is scaled by FFT size over partitions: 2 mm with 32 partitions and an FFT of 64
  // gives 4 mm. Requiring more than one partition also keeps the divisor from being 0.
  if (v.partitions > 1 && v.sliceFft >= v.partitions) slice = thickness * v.sliceFft / v.partitions;
  char voxel[96];
  snprintf(voxel, sizeof(voxel), "V   %.2fx%.2fx%.1f=%.2f", frequency, phase, slice, frequency * phase * slice);
  snprintf(out, outSize, "%s\nN %3.0f%s\nF   %5.1f%s\nTR %s%s\nTE %s%s  %s\n%s %s%s\n%s%s\n%s%s", c0, v.averages,
           c60, fov, c80, tr, c180, te, c200, tiFa, marker, matrixText, c120, voxel, c150, "QUARVEL ", system);
}

// ---- the scale bar ----

void ScaleBarLengths(double q, double* lengthMm, double* tickMm) {
  double l, t;
  // The first threshold that q reaches decides, so the order must stay descending. In each step
  // the tick is a tenth of the length.
  if (q >= 25) l = 50, t = 5;
  else if (q >= 10) l = 25, t = 2.5;
  else if (q >= 5) l = 10, t = 1;
  else if (q >= 2) l = 5, t = 0.5;
  else if (q >= 1) l = 2, t = 0.2;
  else if (q >= 0.5) l = 1, t = 0.1;
  else l = 0.5, t = 0.05;
  if (lengthMm) *lengthMm = l;
  if (tickMm) *tickMm = t;
}

// Works out a vertical bar near the right edge, centred on the portal's height. With side 512, 1
// pixel per mm and a source height of 256, d is 2 and q is 512 / 2 / 7 = 36.6, so the bar is 50 mm
// or 100 pixels, from 206 to 306, with ticks 10 pixels long.
bool ComputeScaleBar(int32_t side, double pixelsPerMm, int32_t sourceHeight, ScaleBar* out) {
  if (!out) return false;
  memset(out, 0, sizeof(*out));
  // Written as a negated comparison so that a NaN is refused as well. out has been zeroed by then,
  // so a refusal leaves it cleared.
  if (side <= 0 || sourceHeight <= 0 || !(pixelsPerMm > 0) || !std::isfinite(pixelsPerMm)) return false;
  double d = AsDouble(side * pixelsPerMm / sourceHeight);
  if (!(d > 0) || !std::isfinite(d)) return false;
  // A seventh of the portal's height in millimetres. From 0.5 up, the length chosen is at most 2.5
  // times this, so the bar takes up little more than a third of the side.
  double q = AsDouble(side / d / 7.0);
  out->pixelsPerMm = d;
  ScaleBarLengths(q, &out->lengthMm, &out->tickMm);
  double bar = d * out->lengthMm;
  double middle = side / 2.0;
  out->x = side - 3;
  out->top = RoundToInt(middle - bar / 2);
  out->bottom = RoundToInt(middle + bar / 2);
  // Fractions of the bar's length from its middle: the outer two fall on its ends and the rest are
  // a fifth of the bar apart, in the example 206, 226, 246, 266, 286 and 306.
  static const double kTicks[6] = {-0.5, -0.3, -0.1, 0.1, 0.3, 0.5};
  for (int i = 0; i < 6; i++) out->tickY[i] = RoundToInt(middle + kTicks[i] * bar);
  out->tickLength = RoundToInt(d * out->tickMm);
  // The label hangs one tick length below the lowest tick, in a box 37 pixels wide and 70 high.
  int32_t y = out->tickY[5];
  out->label.left = side - 40;
  out->label.top = y + out->tickLength;
  out->label.right = side - 3;
  out->label.bottom = y + out->tickLength + 70;
  // The one length with a fraction; without a decimal it would print as 0. The comparison is exact
  // because 0.5 has an exact binary form.
  if (out->lengthMm == 0.5)
    snprintf(out->labelText, sizeof(out->labelText), "%3.1f\nmm", out->lengthMm);
  else
    snprintf(out->labelText, sizeof(out->labelText), "%2.0f\nmm", out->lengthMm);
  return true;
}

// ---- the upper-right note ----

UpperRightNote gUpperRightNote;

void LoadUpperRightNote() {
  UpperRightNote& n = gUpperRightNote;
  // The settings are read once per run unless loaded is cleared; later edits of the ini file do
  // not show until then.
  if (n.loaded) return;
  memset(&n, 0, sizeof(n));
  // Set after memset, which would clear it, and before the reads, so a failed read is not tried
  // again on the next call.
  n.loaded = 1;
  char value[kIniTextSize];
  if (ReadIniString(gProgramIniPath, "Display", "URText1", "", 0, value)) COPY_FIELD(n.text, value);
  ExpandTextEscapes(n.text, sizeof(n.text));
  n.minBedAngle = 0;
  ReadIniInt(gProgramIniPath, "Display", "URParam1", "0", 0, &n.minBedAngle);
  snprintf(n.face, sizeof(n.face), "Arial");
  if (ReadIniString(gProgramIniPath, "Display", "FontStyle", "Arial", 0, value)) COPY_FIELD(n.face, value);
  // One scale for each of the formats 0 to 5, the range that UpperRightNoteShown accepts.
  for (int i = 0; i < 6; i++) {
    char key[16];
    snprintf(key, sizeof(key), "FontScale%d", i);
    n.scale[i] = 1.0;
    // A value that is not a number makes strtod return 0, and a scale of 0 hides the note in that
    // format.
    if (ReadIniString(gProgramIniPath, "Display", key, "1.0", 0, value)) n.scale[i] = strtod(value, nullptr);
  }
}

bool UpperRightNoteShown(const StudyRecord* study, int32_t format) {
  const UpperRightNote& n = gUpperRightNote;
  if (!n.text[0] || !study || !study->scanChunk || format < 0 || format > 5) return false;
  // The same bed code as in TposAngleLabel, with the angle stored plus 1000.
  int32_t angle = study->scanChunk->bedPosition - 1000;
  // The angle must exceed the minimum: with a minimum of 0, code 1000 hides the note and 1001
  // shows it.
  return angle > n.minBedAngle && n.scale[format] > 0;
}

int32_t ReadVoxVolumeSetting() {
  int32_t value = 0;
  ReadIniInt(gProgramIniPath, "Display", "VoxVolume", "0", 0, &value);
  return value;
}

// ---- scout lines ----

void ScoutLineToPortal(IntPoint* end, double f, double z, int32_t sourceX, int32_t sourceY) {
  if (!end || !(f > 0)) return;
  // The division by f leads back to source pixels, the origin is taken off there, and z * f scales
  // to the portal. With x 200, f 2, sourceX 20 and z 1.5 the result is (100 - 20) * 3 = 240.
  end->x = RoundToInt((end->x / f - sourceX) * z * f);
  end->y = RoundToInt((end->y / f - sourceY) * z * f);
}

// Moves an end lying outside the square to where its line enters, and leaves it alone when it is
// inside or when no edge is met.
void ClipEndToSquare(IntPoint* end, IntPoint other, int32_t side) {
  if (!end) return;
  struct Edge {
    int32_t x1, y1, x2, y2;
    bool beyond;
    bool horizontal;
  } edges[4] = {
      {0, 0, side, 0, end->y < 0, true},
      {0, side, side, side, end->y > side, true},
      {0, 0, 0, side, end->x < 0, false},
      {side, 0, side, side, end->x > side, false},
  };
  // An end past a corner lies beyond two edges, and the horizontal one is tried first. With side
  // 100, end (200, -20) and other (50, 50), the line meets y = 0 near x = 157, off the edge, so
  // the right edge is taken, near y = 27.
  for (const Edge& e : edges) {
    if (!e.beyond) continue;
    IntPoint cross;
    if (!IntersectLines(end->x, end->y, other.x, other.y, e.x1, e.y1, e.x2, e.y2, &cross)) continue;
    bool onEdge = e.horizontal ? cross.x >= 0 && cross.x <= side : cross.y >= 0 && cross.y <= side;
    if (!onEdge) continue;
    *end = cross;
    return;
  }
}

void SliceNumberPoint(int32_t number, int32_t alongLine, IntPoint end1, IntPoint end2, int32_t side,
                      IntPoint* out) {
  if (!out) return;
  // Clipping works on copies, and each end is clipped against the original other end, so the
  // second clip does not depend on the first one's rounded result.
  IntPoint a = end1, b = end2;
  ClipEndToSquare(&a, end2, side);
  ClipEndToSquare(&b, end1, side);
  if (!alongLine) {
    MidPoint(a.x, a.y, b.x, b.y, out);
    return;
  }
  static const double kFractions[4] = {0.07, 0.93, 0.14, 0.86};
  // Successive numbers alternate between the two ends and two depths, 7, 93, 14 and 86 percent
  // along the line, which keeps neighbouring labels apart; number 5 is back at 7 percent.
  int32_t k = (number - 1) % 4;
  // The C++ remainder takes the dividend's sign: number 0 gives -1, which becomes index 3.
  if (k < 0) k += 4;
  double t = kFractions[k];
  out->x = RoundToInt(a.x + (b.x - a.x) * t);
  out->y = RoundToInt(a.y + (b.y - a.y) * t);
}

// The index of the image a portal shows in the study, its position on the page
// when it shows nothing, or -1 for another study's or the blank image.
static int32_t PortalImageIndex(const PortalRecord* portals, int32_t portal, int32_t first,
                                const StudyRecord* study) {
  const ImageRecord* image = portals[portal].image;
  if (!image) return portal - first;
  if (image->study != study) return -1;
  return image->imageIndex;
}

int32_t ScoutLineRole(const PortalRecord* portals, int32_t portal, int32_t first, int32_t count,
                      int32_t activePortal, const StudyRecord* study, int32_t slice, int32_t imagesPerSlice) {
  // Refusing imagesPerSlice of 0 or less here protects the division in the loop.
  if (!portals || imagesPerSlice <= 0 || count <= 1 || portal < first || portal >= first + count)
    return ScoutLineWhite;
  int32_t role = ScoutLineWhite;
  // Just the portals after this one on the page are searched, bounded by the page and by the
  // portal array.
  for (int32_t q = portal + 1; q < first + count && q < kPortals; q++) {
    int32_t d = PortalImageIndex(portals, q, first, study);
    // Image 0 is left out and the rest are grouped into slices from 1: with 2 images per slice,
    // images 1 and 2 are slice 1 and image 3 is slice 2.
    if (d < 1 || 1 + (d - 1) / imagesPerSlice != slice) continue;
    // Red is provisional: the search goes on, since a later portal with the same slice may be the
    // active one and turn the line cyan.
    role = ScoutLineRed;
    if (q == activePortal) return ScoutLineCyan;
  }
  return role;
}

void MatchSlabImages(const PortalRecord* portals, int32_t portal, int32_t first, int32_t count,
                     int32_t activePortal, const StudyRecord* study, int32_t* next, int32_t* last,
                     int32_t* active) {
  // The highest valid image index; image 0 is excluded from the matches below.
  int32_t n = study ? study->imageCount - 1 : 0;
  // -1 means no match, and the three results are found independently of each other.
  int32_t fr = -1, lr = -1, ac = -1;
  if (portals && study && portal >= first && portal < first + count) {
    for (int32_t q = portal + 1; q < first + count && q < kPortals; q++) {
      const ImageRecord* image = portals[q].image;
      if (!image || image->study != study || image->imageIndex < 1 || image->imageIndex > n) continue;
      // Set just from the portal directly after this one; if that one does not qualify, next stays
      // -1 even when later portals do.
      if (q == portal + 1) fr = image->imageIndex;
      // The highest image index among the later portals, whatever order they are in.
      if (image->imageIndex > lr) lr = image->imageIndex;
    }
    // The active portal is looked up on its own, so it may lie before this portal or outside the
    // page's range.
    if (activePortal >= 0 && activePortal < kPortals) {
      const ImageRecord* image = portals[activePortal].image;
      if (image && image->study == study && image->imageIndex >= 1 && image->imageIndex <= n)
        ac = image->imageIndex;
    }
  }
  if (next) *next = fr;
  if (last) *last = lr;
  if (active) *active = ac;
}
