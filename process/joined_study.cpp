/*
 * Checks whether two studies can be joined, finds how far they must shift against each other and
 * builds the joined study. The check collects every mismatch in one text, and an empty text means
 * a match. The search converts display marks to image pixels, leaves the scoring to
 * FindJoinOverlapPixels and converts the result back. Creation tests the geometry, computes layout
 * and slice pairs, has BuildJoinedFile write the headers through a callback, and then fills,
 * windows and renders each image. Slice numbers count from each study's firstImage, so earlier
 * images are left out.
 */
#include "process/joined_study.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "display/study_derivation.h"
#include "display/study_load.h"
#include "platform/os.h"
#include "process/derived_slots.h"
#include "process/join_overlap.h"
#include "process/reformat_file.h"
#include "store/errors.h"
#include "store/geometry.h"
#include "store/image_flips.h"
#include "store/image_render.h"
#include "store/numeric.h"
#include "store/si_byte_order.h"
#include "store/si_chunk_io.h"
#include "store/si_file.h"
#include "store/study_table.h"

namespace {

// The report must already be a terminated string. Text that does not fit is cut, and the result
// stays terminated.
void Append(char* report, size_t size, const char* text) {
  size_t used = strlen(report);
  if (used + 1 < size) snprintf(report + used, size - used, "%s", text);
}

// Digits needed to show a difference of the tolerance's size: 0.01 gives 2 and 1.0 gives 0. A
// tolerance of 0 has no logarithm and gives -1, which selects plain %f.
int Decimals(double tolerance) { return tolerance > 0 ? RoundToInt(log10(1 / tolerance)) : -1; }

// "%.Nf" for N 0..6, else "%f".
void DoubleFormat(double tolerance, char* out, size_t size) {
  int n = Decimals(tolerance);
  if (n >= 0 && n <= 6) snprintf(out, size, "%%.%df", n);
  else snprintf(out, size, "%%f");
}

float Distance(const ImageChunk& a, const ImageChunk& b) {
  double x = a.sliceCentre1 - b.sliceCentre1, y = a.sliceCentre2 - b.sliceCentre2, z = a.sliceCentre3 - b.sliceCentre3;
  return (float)sqrt(x * x + y * y + z * z);
}

struct ImageParams {
  bool reported[14];
};

}  // namespace

// The report functions return 1 for a match and 0 for a mismatch, so that BuildJoinReport can
// combine the results with &=.
int ReportStudyParamText(const char* a, const char* b, const char* name, char* report, size_t size) {
  if (strcmp(a, b) == 0) return 1;
  char line[512];
  snprintf(line, sizeof(line), "%s 1 = %s, %s 2 = %s\r\n", name, a, name, b);
  Append(report, size, line);
  return 0;
}

// The tolerance is inclusive: bed angles 10 and 12 match with a tolerance of 2.
int ReportStudyParamInt(int32_t a, int32_t b, const char* name, char* report, size_t size, int32_t tolerance) {
  if (abs(a - b) <= tolerance) return 1;
  char line[256];
  snprintf(line, sizeof(line), "%s 1 = %d, %s 2 = %d\r\n", name, (int)a, name, (int)b);
  Append(report, size, line);
  return 0;
}

int ReportStudyParamDouble(double a, double b, const char* name, char* report, size_t size, double tolerance) {
  // Written as a negated > so that a NaN on either side counts as a match and is not reported.
  if (!(fabs(a - b) > tolerance)) return 1;
  char f[16], format[64], line[256];
  DoubleFormat(tolerance, f, sizeof(f));
  // The format is built in two passes. A tolerance of 0.01 first gives "%.2f", which is placed in
  // a line whose doubled percent signs leave %s for the names.
  snprintf(format, sizeof(format), "%%s 1 = %s, %%s 2 = %s\r\n", f, f);
  snprintf(line, sizeof(line), format, name, a, name, b);
  Append(report, size, line);
  return 0;
}

// reported belongs to one parameter and is shared by all images of both studies, so a parameter
// gets one line at its first mismatch. This keeps a long study from filling the buffer with
// repeats.
static void ImageDouble(double ref, double value, const char* name, int study, int image, bool* reported,
                        char* lines, size_t size, double tolerance) {
  if (*reported || !(fabs(ref - value) > tolerance)) return;
  *reported = true;
  char f[16], format[96], line[256];
  DoubleFormat(tolerance, f, sizeof(f));
  snprintf(format, sizeof(format), "Study %%d, Image %%d, %%s = %s; Ref = %s\r\n", f, f);
  snprintf(line, sizeof(line), format, study, image, name, value, ref);
  Append(lines, size, line);
}

static void ImageInt(int32_t ref, int32_t value, const char* name, int study, int image, bool* reported, char* lines,
                     size_t size) {
  if (*reported || ref == value) return;
  *reported = true;
  char line[256];
  snprintf(line, sizeof(line), "Study %d, Image %d, %s = %d; Ref = %d\r\n", study, image, name, (int)value, (int)ref);
  Append(lines, size, line);
}

// Null for an index outside the study, so callers can ask for image i + 1 at the last image and
// take null as "no next image".
static const ImageChunk* ChunkOf(const StudyRecord* s, int32_t i) {
  return s && s->images && i >= 0 && i < s->imageCount ? s->images[i].imageChunk : nullptr;
}

// The result is the text itself: report is empty when everything matches. The heading is written
// before the comparisons and wiped again if they all pass, after which image mismatches can still
// fill the report. size must be at least 1.
void BuildJoinReport(const StudyRecord* a, const StudyRecord* b, char* report, size_t size) {
  report[0] = 0;
  if (!a || !b || !a->scanChunk || !b->scanChunk || !a->patientChunk || !b->patientChunk) {
    Append(report, size, "The studies have no scan records.\r\n");
    return;
  }
  Append(report, size, "This operation cannot proceed because the following\r\nstudy parameters did not match:\r\n");
  const PatientChunk &p1 = *a->patientChunk, &p2 = *b->patientChunk;
  const ScanChunk &s1 = *a->scanChunk, &s2 = *b->scanChunk;
  char t1[200], t2[200];
  auto text = [&](const char* x, size_t xs, const char* y, size_t ys, const char* name) {
    // The precision limits the read to the field, which may be full and have no terminator. Copies
    // longer than 199 characters are cut, so text beyond that is not compared.
    snprintf(t1, sizeof(t1), "%.*s", (int)strnlen(x, xs), x);
    snprintf(t2, sizeof(t2), "%.*s", (int)strnlen(y, ys), y);
    return ReportStudyParamText(t1, t2, name, report, size);
  };
  // These two values are read by byte offset; memcpy makes that valid whatever the alignment of
  // the address.
  int16_t nipe1, nipe2, fft1, fft2;
  memcpy(&nipe1, (const uint8_t*)&s1 + 288, 2);
  memcpy(&nipe2, (const uint8_t*)&s2 + 288, 2);
  memcpy(&fft1, (const uint8_t*)&s1 + 290, 2);
  memcpy(&fft2, (const uint8_t*)&s2 + 290, 2);
  int ok = 1;
  // &= rather than && makes every comparison run, so the user sees all mismatches at once and not
  // just the first.
  ok &= text(p1.patientId, sizeof(p1.patientId), p2.patientId, sizeof(p2.patientId), "ID");
  ok &= ReportStudyParamInt(s1.studyNumber, s2.studyNumber, "Accession", report, size, 0);
  ok &= text(p1.studyRegion, sizeof(p1.studyRegion), p2.studyRegion, sizeof(p2.studyRegion), "Region");
  ok &= text(p1.scanReason, sizeof(p1.scanReason), p2.scanReason, sizeof(p2.scanReason), "Reason for Scan");
  ok &= text(p1.comments, sizeof(p1.comments), p2.comments, sizeof(p2.comments), "Comments");
  ok &= ReportStudyParamInt(s1.bedPosition, s2.bedPosition, "Bed Angle", report, size, 2);
  ok &= ReportStudyParamInt(s1.acqMatrixPhase, s2.acqMatrixPhase, "NLevels", report, size, 0);
  ok &= ReportStudyParamDouble(s1.acquisitions, s2.acquisitions, "excitations", report, size, 1.0);
  ok &= ReportStudyParamInt(s1.patientOrientation, s2.patientOrientation, "Pat Orient", report, size, 0);
  ok &= ReportStudyParamInt(s1.reconMatrixPhase, s2.reconMatrixPhase, "Col FFT Size", report, size, 0);
  ok &= text(s1.filterName, sizeof(s1.filterName), s2.filterName, sizeof(s2.filterName), "Filter Type");
  ok &= ReportStudyParamInt(nipe1, nipe2, "NIPE", report, size, 0);
  ok &= ReportStudyParamInt(fft1, fft2, "p3fft", report, size, 0);
  ok &= ReportStudyParamInt(s1.operatingMode, s2.operatingMode, "Operating Mode", report, size, 0);
  ok &= ReportStudyParamDouble(s1.maxDbDt, s2.maxDbDt, "dBdt", report, size, 0.01);
  ok &= ReportStudyParamDouble(s1.sar, s2.sar, "SAR", report, size, 0.01);
  ok &= ReportStudyParamDouble(s1.reconMatrixFactor, s2.reconMatrixFactor, "RecMatFactor", report, size, 0.001);
  ok &= ReportStudyParamInt(s1.imagesPerSlice, s2.imagesPerSlice, "ImagesPerSlice", report, size, 0);
  // Testing the first study is enough: if only the second is above 1, the comparison before has
  // already failed.
  if (s1.imagesPerSlice > 1) {
    Append(report, size, "Images Per Slice must be 1.");
    ok = 0;
  }
  // Removes the heading, and with it nothing else, since no comparison added a line.
  if (ok) report[0] = 0;

  const ImageChunk* ref = ChunkOf(a, a->firstImage);
  if (!ref) return;
  const ImageChunk* refNext = ChunkOf(a, a->firstImage + 1);
  // All intervals of both studies are held against the first one of study a. If a has a single
  // image the reference is 0, and an interval above 0.01 in b is reported.
  double refInterval = refNext ? Distance(*ref, *refNext) : 0;
  static const char* kNames[14] = {"Slice Interval", "Pix Per MM", "TE", "TR", "TI", "Flip Angle", "Thickness",
                                   "Orientation", "Angle1", "Angle2", "Rotation", "Hor Matrix", "Ver Matrix", ""};
  // Declared outside the study loop so that a parameter reported for study 1 is not repeated for
  // study 2.
  bool reported[14] = {};
  char lines[4096] = "";
  const StudyRecord* studies[2] = {a, b};
  for (int n = 0; n < 2; n++) {
    const StudyRecord* s = studies[n];
    for (int32_t i = s->firstImage; i < s->imageCount; i++) {
      const ImageChunk* c = ChunkOf(s, i);
      if (!c) continue;
      // Numbers in the report start at 1 with firstImage: with firstImage 1, index 3 is shown as
      // image 3; with firstImage 0 it is shown as image 4.
      int number = i - s->firstImage + 1, study = n + 1;
      const ImageChunk* next = ChunkOf(s, i + 1);
      if (next) ImageDouble(refInterval, Distance(*c, *next), kNames[0], study, number, &reported[0], lines, sizeof(lines), 0.01);
      ImageDouble(ref->pixelsPerMm, c->pixelsPerMm, kNames[1], study, number, &reported[1], lines, sizeof(lines), 0.001);
      ImageDouble(ref->te, c->te, kNames[2], study, number, &reported[2], lines, sizeof(lines), 0.1);
      ImageDouble(ref->tr, c->tr, kNames[3], study, number, &reported[3], lines, sizeof(lines), 0.1);
      ImageDouble(ref->ti, c->ti, kNames[4], study, number, &reported[4], lines, sizeof(lines), 0.1);
      ImageDouble(ref->flipAngle, c->flipAngle, kNames[5], study, number, &reported[5], lines, sizeof(lines), 0.1);
      ImageDouble(ref->sliceThickness, c->sliceThickness, kNames[6], study, number, &reported[6], lines, sizeof(lines), 0.1);
      ImageInt(ref->flipFlags, c->flipFlags, kNames[7], study, number, &reported[7], lines, sizeof(lines));
      ImageInt(ref->planeAngle1, c->planeAngle1, kNames[8], study, number, &reported[8], lines, sizeof(lines));
      ImageInt(ref->planeAngle2, c->planeAngle2, kNames[9], study, number, &reported[9], lines, sizeof(lines));
      ImageInt(ref->planeAngle3, c->planeAngle3, kNames[10], study, number, &reported[10], lines, sizeof(lines));
      ImageInt(ref->columns, c->columns, kNames[11], study, number, &reported[11], lines, sizeof(lines));
      ImageInt(ref->rows, c->rows, kNames[12], study, number, &reported[12], lines, sizeof(lines));
    }
  }
  if (lines[0]) {
    Append(report, size, "\r\nThe following image parameters\r\nare not equal for all images:\r\n");
    Append(report, size, lines);
  }
}

// Returns 1 when the studies match. Otherwise the same text goes to a message box and to the error
// report, and the result is 0.
int CheckJoinStudies(const StudyRecord* first, const StudyRecord* second) {
  char report[8192];
  BuildJoinReport(first, second, report, sizeof(report));
  if (!report[0]) return 1;
  ShowMessageBox(nullptr, report, "Join Studies Error.", QMB_SYSTEMMODAL | QMB_ICONSTOP);
  ReportError("Join Studies Error", report, ReportTrace);
  return 0;
}

// A view that borrows the study's pixels, so the study must outlive it. An image that is absent
// gives null pixels and zero sizes, which the search and the copy both skip.
static JoinImage ImageOf(const StudyRecord* s, int32_t i) {
  JoinImage im = {nullptr, 0, 0};
  if (s && s->images && i >= 0 && i < s->imageCount && s->images[i].pixels)
    im = {s->images[i].pixels, s->rows, s->columns};
  return im;
}

// Carries the file through the sink's untyped context. A null file turns WriteScore into a no-op,
// so the search can pass the sink in either case.
struct ScoreFile {
  FILE* file;
};
static void WriteScore(void* context, int32_t i, int32_t j, int32_t v, int32_t index, double score) {
  FILE* f = ((ScoreFile*)context)->file;
  if (f) fprintf(f, "%3d,%3d,%3d, %3d = %12.2f\r\n", (int)i, (int)j, (int)v, (int)index, score);
}

// Marks come in and the two pixel offsets go out in display pixels; sliceOffset is in images. With
// 256 columns shown 512 wide, a mark at 100 becomes pixel 50, and a found shift of 3 pixels is
// returned as 6. The top study's scale serves for both studies. On false the three offsets are 0.
bool FindJoinOverlap(const StudyRecord* top, const StudyRecord* bottom, int32_t topImage, double x1, double y1,
                     double x2, double y2, int32_t bottomImage, int32_t displayWidth, int32_t* verticalOffset,
                     int32_t* horizontalOffset, int32_t* sliceOffset) {
  *verticalOffset = *horizontalOffset = *sliceOffset = 0;
  const ImageChunk* chunk = ChunkOf(top, topImage);
  JoinImage t = ImageOf(top, topImage);
  if (!chunk || !t.pixels || !bottom || displayWidth < 1) return false;
  // The radius is 20 mm in image pixels: 0.5 pixels per mm gives 10.
  int32_t R = RoundToInt(20 * chunk->pixelsPerMm);
  // Display to image pixels (and back), multiplied before dividing so that a whole
  // number of image pixels stays whole.
  auto toImage = [&](double v) { return (int32_t)(v * top->columns / displayWidth); };
  int32_t a = toImage(x1), b = toImage(y1), c = toImage(x2), d = toImage(y2);
  JoinImage shownBottom = ImageOf(bottom, bottomImage);
  if (!shownBottom.pixels) return false;
  if (a < 0 || b < 0 || c < 0 || d < 0 || a >= t.rowLength || b >= t.rows || c >= shownBottom.rowLength ||
      d >= shownBottom.rows)
    return false;
  JoinRanges ranges = JoinSearchRanges(a, b, c, d, R, t, shownBottom);
  // The slice range starts at half the pixel radius and is then cut so that neither study runs out
  // of images. With R = 10, topImage 3 and firstImage 1, back falls from 5 to 2.
  int32_t back = R / 2, forward = R / 2;
  back = std::min(back, std::min(topImage - top->firstImage, bottomImage - bottom->firstImage));
  forward = std::min(forward, std::min(top->imageCount - 1 - topImage, bottom->imageCount - 1 - bottomImage));
  // A shown image before firstImage makes the distance negative; 0 leaves the shown slice in the
  // search.
  if (back < 0) back = 0;
  if (forward < 0) forward = 0;
  std::vector<JoinImage> bottoms;
  // Filled from -back upward because the search reads offset v at bottoms[v + back].
  for (int32_t v = -back; v <= forward; v++) bottoms.push_back(ImageOf(bottom, bottomImage + v));
  // The scores go to the debug file only when its folder exists.
  ScoreFile scores = {OsFileExists("c:\\Pix\\ScoliosisJoin") ? fopen("c:\\Pix\\ScoliosisJoin\\CC.txt", "wb")
                                                               : nullptr};
  int32_t i = 0, j = 0, v = 0;
  bool found = FindJoinOverlapPixels(t, bottoms.data(), back, forward, a, b, c, d, ranges, &i, &j, &v, WriteScore,
                                     &scores);
  if (scores.file) fclose(scores.file);
  if (!found) return false;
  *verticalOffset = RoundToInt((double)i * displayWidth / top->columns);
  *horizontalOffset = RoundToInt((double)j * displayWidth / top->columns);
  *sliceOffset = v;
  return true;
}

// Moves the centre of a slice whose image has grown. Half the growth in field of view, in mm, goes
// along plane[3..5]: from 25 to 40 cm is 15 * 5 = 75 mm. Half the column offset goes along
// plane[0..2]: 20 pixels at 0.5 per mm are 40 mm, so 20 mm. The second coordinate takes both with
// the opposite sign. fovCm must already hold the new value, and oldFov the one before it.
void ShiftSliceCentre(ImageChunk* chunk, float oldFov, double offset) {
  double plane[6];
  memcpy(plane, chunk->acquiredPlane, sizeof(plane));
  double c = (chunk->fovCm - oldFov) * 5;
  double d = chunk->pixelsPerMm > 0 ? offset / chunk->pixelsPerMm : 0;
  chunk->sliceCentre1 = (float)(chunk->sliceCentre1 + c * plane[3] + 0.5 * d * plane[0]);
  chunk->sliceCentre2 = (float)(chunk->sliceCentre2 - (c * plane[4] + 0.5 * d * plane[1]));
  chunk->sliceCentre3 = (float)(chunk->sliceCentre3 + c * plane[5] + 0.5 * d * plane[2]);
}

namespace {

// What BuildJoinedFile needs beyond its fixed callback parameters; it arrives there as an untyped
// pointer. offset is in image pixels.
struct JoinFileArgs {
  StudyRecord* top;
  int32_t topStart, count, size;
  double offset;
};

// Writes a field by byte offset. Callers name T because it sets the number of bytes written: a
// bare 0 would be an int and overwrite the neighbouring field.
template <typename T>
void Put(void* chunk, int offset, T value) {
  memcpy((uint8_t*)chunk + offset, &value, sizeof(T));
}

// Writes the joined study's header file from the top study's .si file and fills planes with six
// doubles per slice. The chunks are assembled in one memory block, converted and written together.
// Each failure returns 0 after closing the file and freeing the block if they exist.
int BuildJoinedFile(StudyRecord* source, StudyRecord* study, double* planes, const void* argsPointer) {
  const JoinFileArgs* a = (const JoinFileArgs*)argsPointer;
  char path[kStudyPathSize + 4];
  // A path that was cut could name a different file, so it is refused.
  if ((size_t)snprintf(path, sizeof(path), "%s.si", source->studyPath) >= sizeof(path)) return 0;
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  IndChunk index;
  ScanChunk scan;
  PatientChunk patient;
  ImageChunk first;
  // The index comes first because the other three reads look up their chunks through it.
  bool read = GetIndChunk(0, file, &index) && GetScanChunk(&index, file, &scan) &&
              GetPatientChunk(&index, file, &patient) && GetImageChunk(&index, 0, file, &first);
  if (!read || scan.imagesPerSlice > 1) {
    fclose(file);
    return 0;
  }
  // The exact total for one index, patient and scan chunk and count image chunks; adding another
  // chunk below means enlarging it here.
  int64_t bytes = (int64_t)kIndChunkSize + kPatientChunkSize + kScanChunkSize + (int64_t)kImageChunkSize * a->count;
  uint8_t* image = (uint8_t*)calloc(1, (size_t)bytes);
  if (!image) {
    fclose(file);
    return 0;
  }
  InitIndChunk((IndChunk*)image);
  bool ok = AddChunk(image, bytes, &patient) != nullptr;
  // The matrix sizes grow with the image: 256 columns joined into 384 give 1.5, so a matrix of 192
  // becomes 288.
  double grow = first.columns > 0 ? (double)a->size / first.columns : 1.0;
  scan.slices = (int16_t)a->count;
  scan.scoutFlag = 0;
  memset(scan.derivation, 0, sizeof(scan.derivation));
  // 14 is the text's length without a terminator; the memset before it leaves zeros in the rest of
  // the field.
  memcpy(scan.derivation, "Joined Studies", 14);
  scan.acqMatrixPhase = (int16_t)RoundToInt(scan.acqMatrixPhase * grow);
  scan.reconMatrixPhase = (int16_t)RoundToInt(scan.reconMatrixPhase * grow);
  scan.carried298 = 0;
  memset(scan.filterName, 0, sizeof(scan.filterName));
  memcpy(scan.filterName, "OFF", 3);
  memset(scan.displayValuesMarker, 0, sizeof(scan.displayValuesMarker));
  ok = ok && AddChunk(image, bytes, &scan) != nullptr;
  int32_t topFirst = a->top->firstImage;
  for (int32_t k = 0; ok && k < a->count; k++) {
    // The chunk of the top image the pixels came from.
    ImageChunk chunk;
    // File chunks count from 0 at firstImage: topStart 5 with firstImage 1 starts at chunk 4. A
    // chunk that cannot be read is replaced by the first one, so the slice count still holds.
    if (!GetImageChunk(&index, a->topStart - topFirst + k, file, &chunk)) chunk = first;
    float oldFov = chunk.fovCm;
    chunk.sliceNumber = (int16_t)(k + 1);
    chunk.columns = chunk.rows = (int16_t)a->size;
    // Pixel size stays the same, so the field of view follows the new size: 384 pixels at 1 per mm
    // are 384 mm, or 38.4 cm. oldFov is saved before this for ShiftSliceCentre.
    if (chunk.pixelsPerMm > 0) chunk.fovCm = (float)(a->size / chunk.pixelsPerMm * 0.1);
    Put<int16_t>(&chunk, 94, 0);
    chunk.zoom = 1.0f;
    chunk.viewCentreX = chunk.viewCentreY = (int16_t)(a->size / 2);
    Put<int16_t>(&chunk, 104, 0);
    Put<int16_t>(&chunk, 106, -1);
    Put<int16_t>(&chunk, 108, -1);
    memset((uint8_t*)&chunk + 110, 0, 8);
    for (int r = 0; r < 4; r++) {
      chunk.arrows[r][0] = -1;
      chunk.arrows[r][1] = -1;
      chunk.arrows[r][2] = 0;
    }
    ShiftSliceCentre(&chunk, oldFov, a->offset);
    // 48 bytes are the six doubles of the slice's plane; slice k starts at planes[6 * k].
    memcpy(&planes[(size_t)k * 6], chunk.acquiredPlane, 48);
    ok = AddChunk(image, bytes, &chunk) != nullptr;
  }
  fclose(file);
  if (!ok) {
    free(image);
    return 0;
  }
  // Converted once, after the last chunk has been added, since AddChunk works on the block in
  // memory order.
  SiImageToFileOrder(image, bytes);
  int written = WriteReformatSiFile(study, image, bytes);
  free(image);
  return written;
}

// Compares the q vector of each image with that of the first. The absolute value lets opposite
// directions count as parallel, and 0.001 allows a tilt of about 2.6 degrees. Images without a
// chunk are passed over; a missing first chunk gives false.
bool SlicesParallel(const StudyRecord* s) {
  const ImageChunk* first = ChunkOf(s, s->firstImage);
  if (!first) return false;
  double p0[3], q0[3], r0[3];
  RotationMatrixFromAngles(p0, q0, r0, first->planeAngle1, first->planeAngle2, first->planeAngle3);
  for (int32_t i = s->firstImage + 1; i < s->imageCount; i++) {
    const ImageChunk* c = ChunkOf(s, i);
    if (!c) continue;
    double p[3], q[3], r[3];
    RotationMatrixFromAngles(p, q, r, c->planeAngle1, c->planeAngle2, c->planeAngle3);
    double dot = q[0] * q0[0] + q[1] * q0[1] + q[2] * q0[2];
    if (fabs(fabs(dot) - 1) > 0.001) return false;
  }
  return true;
}

// Returns false so that a check can show its message and fail in one statement; RefuseJoin does
// the same with a null study.
bool Refuse(const char* text) {
  ShowMessageBox(nullptr, text, "CreateCurveReformatStudy Error", QMB_SYSTEMMODAL | QMB_ICONSTOP);
  ReportError("CreateCurveReformatStudy", text, ReportTrace);
  return false;
}

StudyRecord* RefuseJoin(const char* text) {
  ShowMessageBox(nullptr, text, "Join Studies error", QMB_SYSTEMMODAL | QMB_ICONSTOP);
  ReportError("CreateJoinedStudy", text, ReportTrace);
  return nullptr;
}

bool CheckStudy(const StudyRecord* s) {
  if (!SlicesParallel(s)) return Refuse("Slices are not all parallel.");
  const ImageChunk* first = ChunkOf(s, s->firstImage);
  // With a single image, first and last are the same chunk, the distance is 0 and the study is
  // refused.
  const ImageChunk* last = ChunkOf(s, s->imageCount - 1);
  if (!first || !last || Distance(*first, *last) < 0.0001f)
    return Refuse("Fov Calculation in slice select direction is zero.");
  return true;
}

}  // namespace

// Returns the joined study, or null. Missing input, or the same study given twice, ends without a
// message; failed checks and empty ranges show one. All refusals come before the study is created,
// so they leave nothing to undo.
StudyRecord* CreateJoinedStudy(StudyRecord* top, StudyRecord* bottom, int32_t tx, int32_t ty, int32_t bx, int32_t by,
                               int32_t border, int32_t topImage, int32_t bottomImage, int32_t displayWidth,
                               int32_t displayHeight) {
  if (!top || !bottom || !top->images || !bottom->images || top == bottom) return nullptr;
  if (!CheckStudy(top) || !CheckStudy(bottom)) return nullptr;
  JoinLayout layout;
  // ComputeJoinLayout can return false before it fills the layout, and the tests that choose a
  // message read these fields.
  memset(&layout, 0, sizeof(layout));
  if (!ComputeJoinLayout(tx, ty, bx, by, border, displayWidth, displayHeight, top->columns, top->rows,
                         top->columns, bottom->rows, bottom->columns, &layout)) {
    // A join that cannot be made says why: nothing made and nothing said would look
    // like success.
    if (displayWidth < 1 || displayHeight < 1) return RefuseJoin("Cannot join: the images are not shown.");
    // Rows are tested before columns, so the last message is left for the case where both row
    // ranges hold something.
    if (layout.topLastRow < layout.topFirstRow)
      return RefuseJoin("Cannot join: the shifts leave no row of the top study above the border.");
    if (layout.bottomLastRow < layout.bottomFirstRow)
      return RefuseJoin("Cannot join: the shifts leave no row of the bottom study below the border.");
    return RefuseJoin("Cannot join: the shifts leave the two studies side by side, with no column in common.");
  }
  int32_t topStart = 0, bottomStart = 0, count = 0;
  PairJoinSlices(topImage, bottomImage, top->firstImage, bottom->firstImage, top->imageCount, bottom->imageCount,
                 &topStart, &bottomStart, &count);
  // PairJoinSlices works on the numbers alone and does not check them against the studies; this
  // keeps both runs of count images within their own study.
  if (count < 1 || topStart < top->firstImage || bottomStart < bottom->firstImage ||
      topStart + count > top->imageCount || bottomStart + count > bottom->imageCount)
    return RefuseJoin("Cannot join: the shown slices leave no slices of the two studies to pair.");
  // The offset in image pixels, multiplied before it is divided so that whole
  // pixels stay whole.
  double offset = (double)top->columns * std::max(bx - tx, 0) / displayWidth;
  JoinFileArgs args = {top, topStart, count, layout.size, offset};
  StudyRecord* inputs[2] = {top, bottom};
  StudyRecord* joined = CreatePinnedDerivedStudy(inputs, 2, top, count, layout.size, layout.size, StudyMip,
                                                 BuildJoinedFile, &args);
  if (!joined) return nullptr;
  joined->softwareVersion = top->softwareVersion;
  for (int32_t k = 0; k < count; k++) {
    ImageRecord* image = &joined->images[k];
    // Both studies advance together, so joined image k holds the k-th pair and matches the k-th
    // header chunk written by BuildJoinedFile.
    CopyJoinedImage(ImageOf(top, topStart + k), ImageOf(bottom, bottomStart + k), layout, image->pixels);
    image->sourceX = image->sourceY = 0;
    image->sourceWidth = image->sourceHeight = layout.size;
    // Computed from the joined pixels, so it has to follow the copy; the window then fits both
    // parts together.
    ComputeAutoWindow(image->pixels, layout.size, layout.size, &image->windowLevel, &image->windowWidth);
    RenderImage(image);
  }
  return joined;
}
