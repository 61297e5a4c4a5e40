/*
 * Cuts a study along a plane perpendicular to its slices, in two stages that each make a derived
 * study. ComputeReformatPlane turns the first slice's stored directions into the new plane and a
 * template chunk. CreateInterpStudy then resamples the slices into a volume, and
 * BuildReformatStudy distributes that volume's voxels over the result images. Both stages pass
 * BuildFile and a FileArgs to the function that creates the derived study, which is how the new
 * .si file gets its contents. BuildReformatStudy closes the volume on every way out once it
 * exists; the finished study goes to the caller.
 */
#include "process/reformat.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/study_derivation.h"
#include "display/study_load.h"
#include "process/derived_slots.h"
#include "display/interpolation.h"
#include "process/reformat_file.h"
#include "process/reformat_sampling.h"
#include "store/errors.h"
#include "store/geometry.h"
#include "store/image_flips.h"
#include "store/image_render.h"
#include "store/numeric.h"
#include "store/study_table.h"

namespace {

// Degrees per radian: the plane angles are computed in radians but stored and displayed in
// degrees.
const double kDegrees = 57.29577951308232;

void Cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Row and column directions stored in an image chunk, in the plane frame.
void ChunkVectors(const ImageChunk& chunk, double* R, double* C) {
  // The components are permuted and signed on the way into the plane frame, and C takes the
  // opposite signs to R. Vectors from here may only be compared with others in the same frame.
  double d[6];
  memcpy(d, chunk.acquiredPlane, sizeof(d)); // packed chunk: not aligned
  R[0] = -d[2];
  R[1] = d[0];
  R[2] = -d[1];
  C[0] = d[5];
  C[1] = -d[3];
  C[2] = d[4];
}

// Compares magnitudes component by component within 0.02, so a direction and its opposite match:
// (0, 0, 1) agrees with (0, 0.01, -0.99).
bool IsParallelAbs(const double* a, const double* b) {
  for (int i = 0; i < 3; i++)
    if (fabs(fabs(a[i]) - fabs(b[i])) >= 0.02) return false;
  return true;
}

// Only the plane class is kept; the three other results of the classification are dropped.
int ClassOf(const double* n, const double* r, const double* c) {
  int planeClass = 0, ci = 0, cl = 0, ca = 0;
  ClassifyPlaneOrientation(n, r, c, &planeClass, &ci, &cl, &ca);
  return planeClass;
}

// The slices start at firstImage, after any scout. The result can also be null when that image has
// no chunk, so callers test it.
const ImageChunk* FirstSliceChunk(const StudyRecord* study) {
  if (!study || !study->images || study->firstImage >= study->imageCount) return nullptr;
  return study->images[study->firstImage].imageChunk;
}

// What the volume builder needs of its source.
struct FileArgs {
  // True for the cut planes with a scout in front, false for the intermediate volume, which leaves
  // newNormal, R, C and middle null.
  bool reformat;
  int32_t count, size, columns, rows;
  const ImageChunk* templ;
  int32_t newClass;
  const double *newNormal, *R, *C;
  int32_t* middle;
};

// Callback for both derived studies: builds the .si image from the source's file, writes it as the
// new study's file and gives the images their plane vectors. The buffer belongs to this function
// and is freed whether or not the write succeeded.
int BuildFile(StudyRecord* source, StudyRecord* study, double* planes, const void* argsPointer) {
  const FileArgs* a = (const FileArgs*)argsPointer;
  int64_t size = 0;
  uint8_t* image = BuildReformatSiImage(source->studyPath, a->reformat, a->count, a->size, a->columns, a->rows,
                                        *a->templ, a->newClass, a->newNormal, a->R, a->C, a->middle, &size);
  if (!image) return 0;
  int ok = WriteReformatSiFile(study, image, size);
  free(image);
  // Image 0 of a reformatted study is the scout, which lies in the source plane and so must not
  // receive the new plane's vectors. Each entry of planes is six doubles, 48 bytes.
  int32_t first = a->reformat ? 1 : 0;
  for (int32_t i = first; i < study->imageCount; i++) memcpy(&planes[(size_t)i * 6], a->templ->acquiredPlane, 48);
  return ok;
}

// Straight-line distance between two slice centres, which also holds for oblique stacks where all
// three coordinates change.
float Distance(const ImageChunk& a, const ImageChunk& b) {
  double x = a.sliceCentre1 - b.sliceCentre1, y = a.sliceCentre2 - b.sliceCentre2, z = a.sliceCentre3 - b.sliceCentre3;
  return (float)sqrt(x * x + y * y + z * z);
}

// Needs the pixels in place first, because the window is computed from them and the image is then
// rendered with it.
void ShowWhole(ImageRecord* image, int32_t columns, int32_t rows) {
  image->sourceX = image->sourceY = 0;
  image->sourceWidth = columns;
  image->sourceHeight = rows;
  ComputeAutoWindow(image->pixels, columns, rows, &image->windowLevel, &image->windowWidth);
  RenderImage(image);
}

}  // namespace

// Works from the source vectors to angles and back to vectors. The new vectors are finally read
// out of the template chunk itself, so the classes and the resampling rest on exactly what the
// file will hold.
bool ComputeReformatPlane(StudyRecord* study, int32_t direction, ImageChunk* templ, double* N, double* R,
                          double* C, double* newNormal, double* newRow, double* newColumn, int* sourceClass,
                          int* newClass) {
  const ImageChunk* first = FirstSliceChunk(study);
  if (!first) return false;
  ChunkVectors(*first, R, C);
  Cross(R, C, N);
  *sourceClass = ClassOf(N, R, C);
  const double *n, *r, *c;
  // Both choices are cyclic exchanges of R, C and N, so the normal stays the cross product of row
  // and column: R = C x N for direction 1, C = N x R for direction 2.
  if (direction == 1) {
    n = R, r = C, c = N;
  } else {
    n = C, r = N, c = R;
  }
  double a = 0, b = 0, g = 0;
  AnglesFromPlaneVectors(n, r, c, &a, &b, &g);
  if (!GetNearAxisAngles(n, r, c, &a, &b, &g)) NormalizePlaneAngles(&a, &b, &g);
  a *= kDegrees;
  b *= kDegrees;
  g *= kDegrees;
  *templ = *first;
  // The chunk holds whole degrees, while the display vectors below are computed from the unrounded
  // angles, so an oblique plane loses no precision in its vectors.
  templ->planeAngle1 = (int16_t)RoundToInt(a);
  templ->planeAngle2 = (int16_t)RoundToInt(b);
  templ->planeAngle3 = (int16_t)RoundToInt(g);
  // The vectors pass through an aligned local array because the packed chunk cannot be handed over
  // as double pointers.
  double shown[6];
  memcpy(shown, templ->acquiredPlane, sizeof(shown));
  GetPlaneDisplayVectors(a, b, g, shown, shown + 3);
  memcpy(templ->acquiredPlane, shown, sizeof(shown));
  templ->flipFlags = 0;
  ChunkVectors(*templ, newRow, newColumn);
  Cross(newRow, newColumn, newNormal);
  *newClass = ClassOf(newNormal, newRow, newColumn);
  return true;
}

// Runs the plane computation once per direction and keeps only the new classes; the other outputs
// are scratch. When the first direction fails, plane2 is not written.
bool GetReformatOrientations(StudyRecord* study, int* plane1, int* plane2) {
  if (!study || study->softwareVersion < 7.0) return false;
  ImageChunk templ;
  double N[3], R[3], C[3], nn[3], nr[3], nc[3];
  int sourceClass = 0;
  return ComputeReformatPlane(study, 1, &templ, N, R, C, nn, nr, nc, &sourceClass, plane1) &&
         ComputeReformatPlane(study, 2, &templ, N, R, C, nn, nr, nc, &sourceClass, plane2);
}

StudyRecord* CreateInterpStudy(StudyRecord* study) {
  if (!study || !study->images) return nullptr;
  // Images before firstImage are left out, so b counts the slices alone.
  int32_t f = study->firstImage, b = study->imageCount - f;
  int32_t columns = study->columns, rows = study->rows;
  const ImageChunk* first = FirstSliceChunk(study);
  const ImageChunk* last = b > 0 ? study->images[study->imageCount - 1].imageChunk : nullptr;
  if (!first || !last) return nullptr;
  // A study with a single slice has the same first and last chunk, giving distance 0, and ends
  // here with the message.
  float dist = Distance(*first, *last);
  if (dist < 0.0001f) {
    const char* text = "Fov Calculation in slice select is zero.";
    ShowMessageBox(nullptr, text, "CreateInterpStudy Error", QMB_SYSTEMMODAL | QMB_ICONSTOP);
    ReportError("CreateInterpStudy", text, ReportTrace);
    return nullptr;
  }
  int32_t slices = InterpolatedSliceCount(dist, first->sliceThickness, first->pixelsPerMm);
  // Each column of the source becomes a rows x b image of the slices in reverse
  // order, resampled to rows x slices.
  std::vector<int16_t> column((size_t)rows * b), resampled((size_t)rows * slices);
  // The whole volume is finished in memory before the derived study is created, so a failing
  // resampler leaves no half-made study to close.
  std::vector<int16_t> volume((size_t)slices * rows * columns);
  size_t scratchSize = SplineScratchDoubles(rows, b, rows, slices);
  if (!scratchSize) return nullptr;
  std::vector<double> scratch(scratchSize);
  for (int32_t j = 0; j < columns; j++) {
    for (int32_t k = 0; k < rows; k++)
      for (int32_t l = 0; l < b; l++)
        column[(size_t)k * b + l] = study->images[f + b - 1 - l].pixels[(size_t)k * columns + j];
    // Only the slice direction changes length, from b to slices; the rows keep their number. The
    // slices went in reversed and are reversed again on the way out, so volume slice 0 lies at the
    // source's first slice.
    if (!SplineResample16(rows, b, rows, slices, rows, b, 0, 0, column.data(), scratch.data(), scratch.size(),
                          resampled.data()))
      return nullptr;
    for (int32_t s = 0; s < slices; s++)
      for (int32_t k = 0; k < rows; k++)
        volume[((size_t)s * rows + k) * columns + j] = resampled[(size_t)k * slices + (slices - 1 - s)];
  }
  ImageChunk templ = *first;
  templ.flipFlags = 0;
  // The size argument is not used for a volume but must still pass the range check of
  // BuildReformatSiImage, hence columns.
  FileArgs args = {false, slices, columns, columns, rows, &templ, 0, nullptr, nullptr, nullptr, nullptr};
  StudyRecord* v = CreateDerivedStudy(study, slices, columns, rows, StudyMip, BuildFile, &args, 1);
  if (!v) return nullptr;
  for (int32_t s = 0; s < slices; s++) {
    ImageRecord* image = &v->images[s];
    memcpy(image->pixels, &volume[(size_t)s * rows * columns], (size_t)rows * columns * 2);
    image->sourceX = image->sourceY = 0;
    image->sourceWidth = columns;
    image->sourceHeight = rows;
  }
  UpdateStudyOrientation(v, 1);
  return v;
}

StudyRecord* BuildReformatStudy(StudyRecord* study, int32_t direction) {
  // The result images are as wide as the source's columns (or the volume's slices);
  // taller slices would not fit them. The command refuses such a study with a reason.
  if (study && study->rows > study->columns) {
    ReportError("BuildReformatStudy", "the images have more rows than columns", ReportTrace);
    return nullptr;
  }
  ImageChunk templ;
  double N[3], R[3], C[3], nn[3], nr[3], nc[3];
  int sourceClass = 0, newClass = 0;
  // The plane is computed before the volume, so a study without a usable first chunk fails before
  // the expensive resampling.
  if (!ComputeReformatPlane(study, direction, &templ, N, R, C, nn, nr, nc, &sourceClass, &newClass)) return nullptr;
  StudyRecord* v = CreateInterpStudy(study);
  if (!v) return nullptr;

  const ImageChunk* first = FirstSliceChunk(study);
  int32_t columns = study->columns;
  double factor = study->scanChunk && study->scanChunk->reconMatrixFactor > 0 ? study->scanChunk->reconMatrixFactor : 1;
  // A ratio below 1 means a reduced field in one direction. With factor 1, 192 phase steps and 256
  // columns it is 0.75, which ReformatPlaneCount turns into 192 planes and a crop of 32 on each
  // side.
  double ratio = study->scanChunk && first->columns > 0
                     ? factor * study->scanChunk->reconMatrixPhase / first->columns
                     : 1.0;
  bool reducedAlongImage = false;
  if (ratio < 1) {
    char label[16] = "";
    FormatPlaneLabel(first->planeAngle1, first->planeAngle2, first->planeAngle3, label, sizeof(label));
    bool alongRows = strstr(label, "->") || strstr(label, "SAG A/P") || strstr(label, "COR L/R") ||
                     strstr(label, "AXI L/R");
    // The reduction changes the plane count only when the reduced direction is the one the new
    // planes step along, that is, parallel to their normal.
    reducedAlongImage = IsParallelAbs(alongRows ? R : C, nn);
  }
  int32_t count = 0, crop = 0;
  ReformatPlaneCount(columns, ratio, reducedAlongImage, &count, &crop);
  // 1 when the result's rows run along the source normal, so that slices spread over x; -1 when
  // they spread over y. ReformatShift needs this to centre the right axis.
  int32_t d = IsParallelAbs(nr, N) ? 1 : -1;
  // The square must hold the slice count on one axis and the in-plane extent on the other, so it
  // takes the larger.
  int32_t size = v->columns > v->imageCount ? v->columns : v->imageCount;
  int32_t shift = ReformatShift(v->columns, v->imageCount, d);

  templ.flipFlags = 0;
  int32_t middle = v->imageCount / 2;
  FileArgs args = {true, count, size, size, size, &templ, newClass, nn, R, C, &middle};
  StudyRecord* inputs[2] = {study, v};
  // One image more than there are planes: image 0 is the scout and the planes are images 1 to
  // count.
  StudyRecord* z = CreatePinnedDerivedStudy(inputs, 2, v, count + 1, size, size, StudyMip, BuildFile, &args);
  if (!z) {
    CloseStudy(v);
    return nullptr;
  }
  // BuildReformatSiImage replaced middle with an index derived from the file's slice count, so it
  // is checked against the volume in memory before it selects an image.
  if (middle < 0 || middle >= v->imageCount) middle = v->imageCount / 2;
  // The scout: the volume's middle slice at its own size, on which the new planes
  // show as lines. Its chunk gives that size; anything else would not fit its place.
  ImageRecord* scout = &z->images[0];
  if (!scout->scoutChunk || z->scoutPixels != v->pixelsPerImage) {
    ReportError("BuildReformatStudy", "the scout does not have the size of the volume's slices", ReportTrace);
    CloseStudy(z);
    CloseStudy(v);
    return nullptr;
  }
  memcpy(scout->pixels, v->images[middle].pixels, (size_t)v->pixelBytesPerImage);
  ShowWhole(scout, v->columns, v->rows);

  // The resampler expects one contiguous block, slice after slice, whereas the study keeps its
  // images separately.
  std::vector<int16_t> volume((size_t)v->imageCount * v->pixelsPerImage);
  for (int32_t s = 0; s < v->imageCount; s++)
    memcpy(&volume[(size_t)s * v->pixelsPerImage], v->images[s].pixels, (size_t)v->pixelBytesPerImage);
  ReformatAxes axes;
  float firstCentre[3] = {0, 0, 0}, lastCentre[3] = {0, 0, 0};
  if (v->images[0].imageChunk && v->images[v->imageCount - 1].imageChunk) {
    const ImageChunk& a = *v->images[0].imageChunk;
    const ImageChunk& b = *v->images[v->imageCount - 1].imageChunk;
    firstCentre[0] = a.sliceCentre1, firstCentre[1] = a.sliceCentre2, firstCentre[2] = a.sliceCentre3;
    lastCentre[0] = b.sliceCentre1, lastCentre[1] = b.sliceCentre2, lastCentre[2] = b.sliceCentre3;
  }
  if (ChooseReformatAxes(newClass, nn, nr, nc, R, C, firstCentre, lastCentre, &axes)) {
    std::vector<int16_t*> out;
    // The resampler numbers planes from 0, so out[0] is image 1, just after the scout.
    for (int32_t n = 1; n <= count; n++) out.push_back(z->images[n].pixels);
    ResampleReformatVolume(volume.data(), v->imageCount, v->rows, v->columns, axes, shift, crop, count, size,
                           out.data());
  }
  for (int32_t n = 1; n <= count; n++) ShowWhole(&z->images[n], size, size);
  UpdateStudyOrientation(z, 1);
  CloseStudy(v);
  return z;
}
