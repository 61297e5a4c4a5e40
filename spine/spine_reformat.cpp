// The curved reformat along the drawn path.
#include "spine/spine_reformat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "store/errors.h"
#include "store/geometry.h"
#include "store/numeric.h"
#include "store/si_chunks.h"
#include "store/si_file.h"
#include "display/study_load.h"
#include "store/study_record.h"
#include "store/study_table.h"
#include "store/temp_folder.h"

namespace {

// Turns the path drawn over a measured image into a new one-image study that shows the slices
// along that path. ResampleReformatPath has to run first: it maps the drawn points to source
// pixels and stores a chain of points about one pixel apart in the measurement set.
// CreateCurveReformatStudy then reads that chain, checks the slice geometry, writes a temporary
// .si file from the source's chunks, allocates the study and has SampleCurveReformat fill its
// pixels.
const char kErrorTitle[] = "CreateCurveReformatStudy Error";

void Fail(WindowHandle owner, const char* text) {
  ShowMessageBox(owner, text, kErrorTitle, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  ReportError("CreateCurveReformatStudy", text, ReportTrace);
}

// A fresh, empty file "x<number>.tmp" in the folder, as the platform's temporary
// names are made.
bool MakeTempStudyName(const char* folder, char* out, size_t outSize) {
  // The time and rand only choose where the search starts; the loop then tries each low 16-bit
  // number once, leaving out 0. The empty file is created at once so that the name stays taken on
  // disk.
  unsigned start = (unsigned)std::time(nullptr) ^ (unsigned)std::rand();
  for (unsigned i = 0; i < 0x10000; i++) {
    unsigned number = (start + i) & 0xFFFF;
    if (!number) continue;
    int n = std::snprintf(out, outSize, "%s%cx%X.tmp", folder, std::strchr(folder, '/') ? '/' : '\\', number);
    if (n < 0 || (size_t)n >= outSize) return false;
    if (OsFileExists(out)) continue;
    FILE* file = std::fopen(out, "wb");
    if (!file) return false;
    std::fclose(file);
    return true;
  }
  return false;
}

// The study file of the reformat: the source's patient chunk, its scan chunk and
// first image chunk changed for a single e x e image. 0 when the source cannot be
// read or has more than one image per slice.
int WriteCurveSiFile(WindowHandle owner, const StudyRecord* source, const char* siPath, int32_t e) {
  char sourceSi[kStudyPathSize + 4];
  std::snprintf(sourceSi, sizeof(sourceSi), "%s.si", source->studyPath);
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ScoutChunk* scout = nullptr;
  ImageChunk* images = nullptr;
  if (!LoadSiChunks(sourceSi, &patient, &scan, &scout, &images) || !patient) {
    // Chunks that did load before the failure are released here too; each later return has to do
    // the same.
    FreeSiChunks(&patient, &scan, &scout, &images);
    Fail(owner, "The study file could not be read.");
    return 0;
  }
  if (scan->imagesPerSlice > 1) {
    FreeSiChunks(&patient, &scan, &scout, &images);
    Fail(owner, "Cannot reformat a study with more than one image per slice.");
    return 0;
  }
  scan->slices = 1;
  scan->imagesPerSlice = 1;
  scan->scoutFlag = 0;
  std::memset(scan->derivation, 0, sizeof(scan->derivation));
  std::snprintf(scan->derivation, sizeof(scan->derivation), "Curve Reformat");
  scan->carried298 = 0;
  std::memset(scan->filterName, 0, sizeof(scan->filterName));
  std::memcpy(scan->filterName, "OFF", 3);
  scan->displayValuesMarker[0] = 0;
  // Fields not reset below keep the values of the source's first image. Centre and angles become 0
  // because a curved surface has no single plane to give.
  ImageChunk image = images[0];
  image.sliceNumber = 1;
  image.sliceCentre1 = image.sliceCentre2 = image.sliceCentre3 = 0;
  image.carried44 = 0;
  image.planeAngle1 = image.planeAngle2 = image.planeAngle3 = 0;
  image.columns = image.rows = (int16_t)e;
  image.zoom = 1.0f;
  image.viewCentreX = image.viewCentreY = (int16_t)(e / 2);
  std::memset(image.label1, 0, sizeof(image.label1));
  std::memset(image.label2, 0, sizeof(image.label2));
  std::memset(image.acquiredPlane, 0, sizeof(image.acquiredPlane));
  int ok = SaveSiChunks(siPath, patient, scan, nullptr, &image);
  FreeSiChunks(&patient, &scan, &scout, &images);
  if (!ok) {
    ReportError("CreateCurveSiFile", "WriteFile call failed ", ReportTrace);
    Fail(owner, "The study file of the reformat could not be written.");
  }
  return ok;
}

} // namespace

// The pane shows part of the image: drawn / side is the fraction across the pane, and vx +
// fraction * vw is the place in the whole image at pane size. With side 512, vx 128, vw 256 and
// columns 256, a drawn x of 256 gives 256 / 512 * 256 + 128 = 256, then 256 * 256 / 512 = 128.
void PathToSourcePixels(const SpineMeasurementSet* set, const SpineView& view, int32_t columns,
                        SpinePoint* out) {
  double side = view.paneSide > 0 ? view.paneSide : 1;
  int32_t last = set->path.pathLastIndex;
  if (last > kPathDrawnPoints - 1) last = kPathDrawnPoints - 1;
  for (int32_t i = 0; i <= last; i++) {
    double xc = set->path.drawn[i].x / side * view.vw + view.vx;
    double yc = set->path.drawn[i].y / side * view.vh + view.vy;
    out[i].x = columns * xc / side;
    out[i].y = columns * yc / side;
  }
}

// Walks each segment in one-pixel steps from the last chain point, not from the drawn corner, then
// picks a point on the next segment so that the spacing holds across the corner. The chain can end
// up to a pixel short of the last drawn point. It is built apart from the set, so a return of 0
// leaves the earlier chain untouched.
int ResampleReformatPath(SpineMeasurementSet* set, const SpineView& view, int32_t columns) {
  int32_t last = set->path.pathLastIndex;
  if (last <= 0) return 0;
  if (last > kPathDrawnPoints - 1) last = kPathDrawnPoints - 1;
  SpinePoint drawn[kPathDrawnPoints];
  PathToSourcePixels(set, view, columns, drawn);
  static SpinePoint chain[kPathResampledPoints];
  int32_t count = 0;
  chain[count++] = drawn[0];
  for (int32_t j = 0; j < last; j++) {
    SpinePoint r = chain[count - 1];
    SpinePoint q = drawn[j + 1];
    double distance = std::sqrt((q.x - r.x) * (q.x - r.x) + (q.y - r.y) * (q.y - r.y));
    // The negated test also refuses a NaN distance, before the conversion to int.
    if (!(distance < kPathResampledPoints)) return 0;
    int n = (int)distance;
    double a = std::atan2(q.y - r.y, q.x - r.x);
    if (count + n > kPathResampledPoints) return 0;
    for (int i = 1; i <= n; i++) {
      chain[count].x = chain[count - 1].x + std::cos(a);
      chain[count].y = chain[count - 1].y + std::sin(a);
      count++;
    }
    if (j == last - 1) break;
    // Into the next segment: the sample nearest to one pixel from the last point.
    SpinePoint next = drawn[j + 2];
    double dx = next.x - q.x, dy = next.y - q.y;
    // About ten samples per pixel along the longer axis. For drawn points (0,0), (3.5,0), (3.5,10)
    // the chain has reached (3,0), and of the 100 steps the one at (3.5,0.9) wins: its squared
    // distance 1.06 is nearer to 1 than the 0.89 at (3.5,0.8).
    int steps = 10 * RoundToInt(std::fabs(dx) > std::fabs(dy) ? std::fabs(dx) : std::fabs(dy));
    SpinePoint from = chain[count - 1];
    double bestValue = 10000;
    SpinePoint best = q;
    for (int s = 0; s <= steps; s++) {
      double t = steps > 0 ? (double)s / steps : 0;
      SpinePoint p = {q.x + t * dx, q.y + t * dy};
      double d2 = (p.x - from.x) * (p.x - from.x) + (p.y - from.y) * (p.y - from.y);
      double closeness = std::fabs(d2 - 1);
      if (closeness <= bestValue) {
        bestValue = closeness;
        best = p;
      }
    }
    if (count + 1 > kPathResampledPoints) return 0;
    chain[count++] = best;
  }
  std::memcpy(set->path.resampled, chain, sizeof(SpinePoint) * count);
  // Holds the index of the last point, not the number of points: 100 points give 99.
  set->path.resampledCount = count - 1;
  return 1;
}

// Centres the chain down the rows and the slices across the columns. With e 100, lastIndex 60 and
// 20 slices, chain points 0 to 60 land in rows 20 to 80 and the slices in columns 40 to 59. Each
// plane must hold columns x rows values.
void SampleCurveReformat(const int16_t* const* slices, int32_t sliceCount, int32_t columns, int32_t rows,
                         const SpinePoint* chain, int32_t lastIndex, int32_t e, int16_t* out) {
  std::memset(out, 0, sizeof(int16_t) * (size_t)e * e);
  int32_t firstRow = (e - lastIndex) / 2;
  int32_t firstColumn = (e - sliceCount) / 2;
  for (int32_t r = 0; r < e; r++) {
    if (r < firstRow) continue;
    int32_t v = r - firstRow;
    if (v > lastIndex) break;
    double x = chain[v].x, y = chain[v].y;
    // Only samples inside the slice.
    if (!(x >= 0 && y >= 0 && x < columns && y < rows)) continue;
    int32_t ix = (int32_t)x, iy = (int32_t)y;
    double fx = x - ix, fy = y - iy;
    int32_t ix1 = ix + 1 < columns ? ix + 1 : ix;
    int32_t iy1 = iy + 1 < rows ? iy + 1 : iy;
    for (int32_t k = 0; k < sliceCount; k++) {
      int32_t column = firstColumn + k;
      if (column < 0 || column >= e) continue;
      const int16_t* p = slices[k];
      double top = (1 - fx) * p[(size_t)iy * columns + ix] + fx * p[(size_t)iy * columns + ix1];
      double bottom = (1 - fx) * p[(size_t)iy1 * columns + ix] + fx * p[(size_t)iy1 * columns + ix1];
      double value = top * (1 - fy) + bottom * fy;
      // Keeps the value within 0 to 4095 before the cast, which drops the fraction.
      if (value < 0) value = 0;
      if (value > 4095) value = 4095;
      out[(size_t)r * e + column] = (int16_t)value;
    }
  }
}

StudyRecord* CreateCurveReformatStudy(WindowHandle owner, StudyRecord* source, const SpineMeasurementSet* set) {
  if (!source || !source->indexChunk) {
    Fail(owner, "No .si file.");
    return nullptr;
  }
  int32_t first = source->firstImage;
  int32_t slices = source->imageCount - first;
  if (slices < 1 || !source->images || !source->images[first].imageChunk) {
    Fail(owner, "No .si file.");
    return nullptr;
  }
  const ImageChunk* s = source->images[first].imageChunk;
  double ps[3], qs[3], rs[3];
  RotationMatrixFromAngles(ps, qs, rs, s->planeAngle1, s->planeAngle2, s->planeAngle3);
  for (int32_t i = first; i < source->imageCount; i++) {
    const ImageChunk* c = source->images[i].imageChunk;
    if (!c) continue;
    double p[3], q[3], r[3];
    RotationMatrixFromAngles(p, q, r, c->planeAngle1, c->planeAngle2, c->planeAngle3);
    double dot = p[0] * ps[0] + p[1] * ps[1] + p[2] * ps[2];
    // The sign is ignored, so slices facing opposite ways still count as parallel. For unit
    // vectors, 0.001 allows a tilt of about 2.5 degrees.
    if (std::fabs(std::fabs(dot) - 1) > 0.001) {
      Fail(owner, "Slices are not all parallel.");
      return nullptr;
    }
  }
  const ImageChunk* lastChunk = source->images[source->imageCount - 1].imageChunk;
  double d1 = lastChunk ? lastChunk->sliceCentre1 - s->sliceCentre1 : 0;
  double d2 = lastChunk ? lastChunk->sliceCentre2 - s->sliceCentre2 : 0;
  double d3 = lastChunk ? lastChunk->sliceCentre3 - s->sliceCentre3 : 0;
  // A study of one slice has the same first and last image and so ends here, as does one whose
  // last image has no chunk.
  if (std::sqrt(d1 * d1 + d2 * d2 + d3 * d3) < 0.0001) {
    Fail(owner, "Fov Calculation in slice select direction is zero.");
    return nullptr;
  }
  int32_t b = set->path.resampledCount;
  if (b < 0 || b >= kPathResampledPoints) return nullptr;
  // The square's side is the larger of the chain's last index and the slice count: index 300 over
  // 20 slices gives 300.
  int32_t e = b > slices ? b : slices;
  if (e < 1) e = 1;

  StudyRecord* study = GetNewStudy(0);
  if (!study) return nullptr;
  OsCreateFolder(gTempStudyFolder);
  char siPath[kStudyPathSize + 4];
  if (!MakeTempStudyName(gTempStudyFolder, study->studyPath, sizeof(study->studyPath))) {
    Fail(owner, "No temporary file name.");
    FreeStudySlot(study);
    return nullptr;
  }
  std::snprintf(siPath, sizeof(siPath), "%s.si", study->studyPath);
  // GetStudy runs only once the .si file is written. On failure both files are deleted before
  // CloseStudy, because studyPath is part of the record.
  if (!WriteCurveSiFile(owner, source, siPath, e) || !GetStudy(study, 1)) {
    OsDeleteFile(siPath);
    OsDeleteFile(study->studyPath);
    CloseStudy(study);
    return nullptr;
  }
  // The sizes have to be set before AllocateStudyMemory and LayoutStudyMemory, which are given
  // nothing but the record.
  study->kind = StudyMip;
  study->columns = e;
  study->rows = e;
  study->bytesPerPixel = 2;
  study->pixelsPerImage = e * e;
  study->pixelBytesPerImage = e * e * 2;
  study->imageCount = 1;
  study->firstImage = 0;
  study->pixelFileSize = 0;
  study->lutBytesPerImage = 4096;
  study->dibBytesPerImage = 1064 + e * DibRowBytes(e);
  if (!AllocateStudyMemory(study)) {
    CloseStudy(study);
    return nullptr;
  }
  LayoutStudyMemory(study);
  if (!study->images) {
    CloseStudy(study);
    return nullptr;
  }
  study->softwareVersion = source->softwareVersion;
  const int16_t* planes[kPathResampledPoints];
  int32_t used = slices < kPathResampledPoints ? slices : kPathResampledPoints;
  for (int32_t k = 0; k < used; k++) planes[k] = source->images[first + k].pixels;
  SampleCurveReformat(planes, used, source->columns, source->rows, set->path.resampled, b, e,
                      study->images[0].pixels);
  if (!ReadStudyPixels(study)) {
    CloseStudy(study);
    return nullptr;
  }
  ImageRecord* image = &study->images[0];
  image->sourceX = image->sourceY = 0;
  image->sourceWidth = image->sourceHeight = e;
  UpdateStudyOpenOrder(study, 1);
  return study;
}
