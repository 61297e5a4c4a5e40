/*
 * Evens out the brightness of a study's images by fitting a smooth gain to each.
 * BrightBalancePixels is the entry: it checks the study, builds one table of Gaussian values for
 * the common image size and passes each image to BalanceImage. There a histogram table, limited to
 * the image's ROI if it has one, supplies the target values, a 16 x 16 linear system is summed up
 * and solved by LU decomposition, and the gained pixels are stretched to 0..4095. The public
 * functions set the floating-point precision and leave the arithmetic to separate Work functions,
 * which call each other directly.
 */
#include "process/bright_balance.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/double_precision.h"
#include "platform/gdi.h"
#include "process/batch_exam.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/si_text.h"

// Number of coefficients per pixel and side of the linear system. It must equal gridX * gridY,
// which is why BrightBalancePixels asks for a 4 x 4 grid.
static const int kBasis = 16;

// Every step computes in double arithmetic in every build: the public routines set
// the precision (process/double_precision.h) and call their work apart.

static QMV_APART void BasisWork(double* table, int32_t rows, int32_t columns, int32_t gridX, int32_t gridY) {
  // Spacing of the bump centres. For 512 columns sx is 171, so the centres lie at 0, 171, 342 and
  // 513, and the grid spans the image from edge to edge. The width wx is then 136.8: one spacing
  // away a bump has fallen to exp(-0.5 * 1.25 * 1.25), about 0.46, so neighbours overlap smoothly.
  int32_t sx = (columns + 2) / 3, sy = (rows + 2) / 3; // ceil(n / 3)
  double wx = 0.8 * sx, wy = 0.8 * sy;
  for (int32_t y = 0; y < rows; y++)
    for (int32_t x = 0; x < columns; x++) {
      double* out = table + ((size_t)y * columns + x) * kBasis;
      for (int gy = 0; gy < gridY; gy++)
        for (int gx = 0; gx < gridX; gx++) {
          double dy = (y - gy * sy) / wy, dx = (x - gx * sx) / wx;
          out[gy * gridX + gx] = exp(-0.5 * (dy * dy + dx * dx));
        }
    }
}

void BuildGaussianBasis(double* table, int32_t rows, int32_t columns, int32_t gridX, int32_t gridY) {
  DoublePrecisionScope scope;
  BasisWork(table, rows, columns, gridX, gridY);
}

// The region of the ROI that decides, built once per image; none when no ROI is
// present (every pixel counts).
struct RoiTest {
  int kind; // 0 none, 1 rectangle, 2 region
  IntRect rect;
  GdiRegion region;
};

// Takes the first ROI present, trying rectangles, then ellipses, then arbitrary shapes; later ones
// are ignored. For kind 2 the caller owns the region and must delete it.
static void MakeRoiTest(const ImageRecord* image, RoiTest* t) {
  t->kind = 0;
  t->region = nullptr;
  for (int i = 0; i < kRectRois; i++)
    if (image->rectRois[i].present) {
      const RectRoi& r = image->rectRois[i];
      t->kind = 1;
      t->rect = {r.left, r.top, r.right, r.bottom};
      return;
    }
  for (int i = 0; i < kCircRois; i++)
    if (image->circRois[i].present) {
      const CircRoi& c = image->circRois[i];
      t->kind = 2;
      t->region = GdiCreateEllipticRegion(c.left, c.top, c.right, c.bottom);
      return;
    }
  for (int i = 0; i < kArbitRois; i++)
    if (image->arbitRois[i].present) {
      const ArbitRoi& a = image->arbitRois[i];
      t->kind = 2;
      // lastIndex is the index of the last point, hence the + 1 for the count. Without points the
      // region stays null, which is why the callers test it before deleting.
      t->region = a.points ? GdiCreatePolygonRegion(a.points, a.lastIndex + 1, a.fillMode) : nullptr;
      return;
    }
}

static bool RoiTestHas(const RoiTest& t, int32_t x, int32_t y) {
  if (t.kind == 0) return true;
  // Left and top belong to the rectangle, right and bottom do not: 10 to 20 covers ten columns.
  if (t.kind == 1) return x >= t.rect.left && x < t.rect.right && y >= t.rect.top && y < t.rect.bottom;
  return GdiPointInRegion(t.region, x, y);
}

// Builds and deletes the region on each call. BuildEqualisationLut keeps one RoiTest for the whole
// image instead, to avoid that cost per pixel.
bool PointInImageRoi(const ImageRecord* image, int32_t x, int32_t y) {
  RoiTest t;
  MakeRoiTest(image, &t);
  bool in = RoiTestHas(t, x, y);
  if (t.region) GdiDeleteRegion(t.region);
  return in;
}

// Limits a pixel to the 4096 bins, so it can index the tables: -5 counts as 0 and 5000 as 4095.
static inline int32_t Bin(int16_t v) { return v < 0 ? 0 : v > 4095 ? 4095 : v; }

// table(i) = cumulative fraction x 4095, rounded.
static void BuildEqualisationLut(const ImageRecord* image, const int16_t* pixels, uint32_t* table, int32_t rows,
                                 int32_t columns) {
  static const int kBins = 4096;
  uint32_t* counts = (uint32_t*)calloc(kBins, sizeof(uint32_t));
  if (!counts) {
    // Without memory for the counts the table maps each value to itself, so the fit can still go
    // on.
    for (int i = 0; i < kBins; i++) table[i] = (uint32_t)i;
    return;
  }
  RoiTest t;
  MakeRoiTest(image, &t);
  uint64_t n = 0;
  for (int32_t y = 0; y < rows; y++)
    for (int32_t x = 0; x < columns; x++)
      if (RoiTestHas(t, x, y)) {
        counts[Bin(pixels[(size_t)y * columns + x])]++;
        n++;
      }
  if (t.region) GdiDeleteRegion(t.region);
  if (n == 0) {
    // An ROI that holds no pixel of the image: the whole image gives the target.
    for (size_t i = 0; i < (size_t)rows * columns; i++) counts[Bin(pixels[i])]++;
    n = (uint64_t)rows * columns;
  }
  uint64_t running = 0;
  for (int i = 0; i < kBins; i++) {
    running += counts[i];
    // With 250 of 1000 pixels at or below bin i, this gives 1023.75 + 0.5, cut to 1024. The
    // running sum never falls, so neither does the table. n cannot be 0 here because of the
    // fallback above.
    double v = (double)running / (double)n * 4095.0 + 0.5;
    uint32_t u = (uint32_t)v;
    table[i] = u > 4095 ? 4095 : u;
  }
  free(counts);
}

static QMV_APART int LuWork(double* a, int32_t n, int32_t* index, double* parity) {
  const double kTiny = 1e-20;
  double* scale = (double*)malloc((size_t)n * sizeof(double));
  if (!scale) return 0;
  *parity = 1.0;
  for (int32_t i = 0; i < n; i++) {
    double big = 0.0;
    for (int32_t j = 0; j < n; j++) {
      double v = fabs(a[i * n + j]);
      if (v > big) big = v;
    }
    // A row of zeros has no scale factor and makes the matrix singular. The box is kept to the
    // normal mode, as a batch run has nobody to answer it.
    if (big == 0.0) {
      if (gExamRunMode == 1)
        ReportError("Bright Balance Error", "Bright Balance - Singular matrix in routine ludcmp2.",
                    ReportTrace | ReportBox);
      free(scale);
      return 0;
    }
    // Pivots are compared relative to the largest element of their row, so a row does not win
    // merely because its numbers are large.
    scale[i] = 1.0 / big;
  }
  // Works column by column: first the elements above the diagonal, then those from the diagonal
  // down, among which the pivot is sought. Both factors replace a in place, and the unit diagonal
  // of the lower one is not stored.
  for (int32_t j = 0; j < n; j++) {
    for (int32_t i = 0; i < j; i++) {
      double sum = a[i * n + j];
      for (int32_t k = 0; k < i; k++) sum -= a[i * n + k] * a[k * n + j];
      a[i * n + j] = sum;
    }
    double big = 0.0;
    int32_t imax = j;
    for (int32_t i = j; i < n; i++) {
      double sum = a[i * n + j];
      for (int32_t k = 0; k < j; k++) sum -= a[i * n + k] * a[k * n + j];
      a[i * n + j] = sum;
      double figure = scale[i] * fabs(sum);
      if (figure >= big) {
        big = figure;
        imax = i;
      }
    }
    if (j != imax) {
      for (int32_t k = 0; k < n; k++) {
        double t = a[imax * n + k];
        a[imax * n + k] = a[j * n + k];
        a[j * n + k] = t;
      }
      *parity = -*parity;
      // Only this direction is needed: row j is finished and its scale is not read again.
      scale[imax] = scale[j];
    }
    // Records the row exchanged at step j. BackSubstituteWork must repeat the exchanges in the
    // same order.
    index[j] = imax;
    // A pivot of exactly zero is replaced by a tiny value so that the divisions go on. Such a
    // matrix is therefore not reported as singular; the 0 result comes from a row of zeros or a
    // failed allocation.
    if (a[j * n + j] == 0.0) a[j * n + j] = kTiny;
    if (j != n - 1) {
      double inverse = 1.0 / a[j * n + j];
      for (int32_t i = j + 1; i < n; i++) a[i * n + j] *= inverse;
    }
  }
  free(scale);
  return 1;
}

int ludcmp2(double* a, int32_t n, int32_t* index, double* parity) {
  DoublePrecisionScope scope;
  return LuWork(a, n, index, parity);
}

static QMV_APART void BackSubstituteWork(const double* a, int32_t n, const int32_t* index, double* b) {
  // Index of the first nonzero element of the right side. Until it is found the inner sum would
  // only add zeros and is skipped.
  int32_t first = -1;
  for (int32_t i = 0; i < n; i++) {
    int32_t ip = index[i];
    // Undoes the row exchange and the forward substitution in one pass: b[ip] is the value that
    // belongs in row i, and b[i] moves to the place it leaves.
    double sum = b[ip];
    b[ip] = b[i];
    if (first >= 0) {
      for (int32_t j = first; j < i; j++) sum -= a[i * n + j] * b[j];
    } else if (sum != 0.0) {
      first = i;
    }
    b[i] = sum;
  }
  // The upper factor is solved from the last row up, because each row needs the results of those
  // below it.
  for (int32_t i = n - 1; i >= 0; i--) {
    double sum = b[i];
    for (int32_t j = i + 1; j < n; j++) sum -= a[i * n + j] * b[j];
    b[i] = sum / a[i * n + i];
  }
}

void LuBackSubstitute(const double* a, int32_t n, const int32_t* index, double* b) {
  DoublePrecisionScope scope;
  BackSubstituteWork(a, n, index, b);
}

static QMV_APART bool BalanceWork(const ImageRecord* image, int16_t* pixels, const double* basis, int32_t rows,
                                  int32_t columns) {
  size_t count = (size_t)rows * columns;
  // A constant image has no spread to stretch.
  bool constant = true;
  for (size_t i = 1; i < count && constant; i++) constant = pixels[i] == pixels[0];
  if (constant) {
    memset(pixels, 0, count * sizeof(int16_t));
    return true;
  }
  uint32_t table[4096];
  BuildEqualisationLut(image, pixels, table, rows, columns);
  double A[kBasis * kBasis] = {}, r[kBasis] = {};
  // Every second pixel in both directions is enough for so smooth a gain: 512 x 512 pixels give
  // 65,536 samples instead of 262,144.
  for (int32_t y = 0; y < rows; y += 2)
    for (int32_t x = 0; x < columns; x += 2) {
      double u = pixels[(size_t)y * columns + x];
      const double* phi = basis + ((size_t)y * columns + x) * kBasis;
      // The fit minimises the sum of (u * gain - table value) squared. Its normal equations have
      // table value * u * phi[i] on the right side and u * u * phi[i] * phi[k] in the matrix, so
      // dark pixels weigh little.
      double target = table[Bin(pixels[(size_t)y * columns + x])] * u;
      double u2 = u * u;
      for (int i = 0; i < kBasis; i++) {
        r[i] += target * phi[i];
        double ui = u2 * phi[i];
        // The matrix is symmetric: 136 of its 256 elements are summed and the rest are mirrored
        // below.
        for (int k = i; k < kBasis; k++) A[i * kBasis + k] += ui * phi[k];
      }
    }
  for (int i = 0; i < kBasis; i++)
    for (int k = 0; k < i; k++) A[i * kBasis + k] = A[k * kBasis + i];
  int32_t index[kBasis];
  double parity;
  // A singular fit would rewrite the image with meaningless coefficients: it is
  // left as it was.
  if (!LuWork(A, kBasis, index, &parity)) return false;
  BackSubstituteWork(A, kBasis, index, r);
  // The gained values need a buffer of their own, because the stretch requires the smallest and
  // largest of them before a pixel can be rewritten. Up to here the pixels are unchanged, so a
  // failed allocation can still return false.
  double* w = (double*)malloc(count * sizeof(double));
  if (!w) return false;
  double wmin = 1e10, wmax = -1e10;
  for (size_t p = 0; p < count; p++) {
    const double* phi = basis + p * kBasis;
    double g = 0.0;
    for (int k = 0; k < kBasis; k++) g += r[k] * phi[k];
    w[p] = pixels[p] * g;
    if (w[p] < wmin) wmin = w[p];
    if (w[p] > wmax) wmax = w[p];
  }
  for (size_t p = 0; p < count; p++) {
    // With wmin = -100 and wmax = 1900, a value of 900 becomes 4095 / 2000 * 1000 = 2047.5 and is
    // stored as 2047, since the cast drops the fraction. If all values are equal the result is 0,
    // not a division by zero.
    double v = wmax > wmin ? 4095.0 / (wmax - wmin) * (w[p] - wmin) : 0.0;
    pixels[p] = (int16_t)(v > 4095.0 ? 4095 : v < 0.0 ? 0 : (int32_t)v);
  }
  free(w);
  return true;
}

bool BalanceImage(const ImageRecord* image, int16_t* pixels, const double* basis, int32_t rows,
                  int32_t columns) {
  DoublePrecisionScope scope;
  return BalanceWork(image, pixels, basis, rows, columns);
}

// True when the study's exam file forbids the balance.
static bool ExamFileForbids(const StudyRecord* study) {
  // Whatever prevents the check, a missing chunk or a missing path setting, counts as permission.
  if (!study->patientChunk || !study->scanChunk) return false;
  char home[kIniTextSize], pix[kIniTextSize];
  if (!ReadIniStringRequired(gMakerIniName, "FilePaths", "HomePath", home)) return false;
  if (!ReadIniStringRequired(gMakerIniName, "FilePaths", "PixFiles", pix)) return false;
  char id[sizeof(study->patientChunk->patientId) + 1];
  CopySiText(id, sizeof(id), study->patientChunk->patientId, sizeof(study->patientChunk->patientId));
  char path[1200];
  snprintf(path, sizeof(path), "%s%s%s\\%d.%d.exam", home, pix, id, (int)study->scanChunk->studyNumber,
           (int)study->scanChunk->scanNumber);
  int32_t mustScale = 0;
  ReadIniInt(path, "ExamMisc", "MustScale", "0", 0, &mustScale);
  if (mustScale == 0) return false;
  ReportError(path, "Bright Balance not allowed because series used global intensity scaling",
              ReportTrace | ReportBox);
  return true;
}

int BrightBalancePixels(StudyRecord* study) {
  if (!study || !study->images) return BrightNoImages;
  if (gExamRunMode == 1 && ExamFileForbids(study)) return BrightRefused;
  int32_t first = study->firstImage;
  if (first < 0 || first >= study->imageCount) return BrightNoImages;
  const ImageRecord* firstImage = &study->images[first];
  if (!firstImage->dibHeader) return BrightNoImages;
  int32_t columns = firstImage->dibHeader->header.width;
  int32_t rows = firstImage->dibHeader->header.height;
  // A negative height in a DIB header marks rows stored from the top down; only the number of rows
  // matters here.
  if (rows < 0) rows = -rows;
  if (columns < 1 || rows < 1) return BrightNoImages;
  // Needs 128 bytes per pixel, or 32 MiB for a 512 x 512 image. The table depends on the size
  // alone, so it is built once, and the images must share the size of the first one.
  double* basis = (double*)malloc((size_t)rows * columns * kBasis * sizeof(double));
  if (!basis) return BrightNoMemory;
  BuildGaussianBasis(basis, rows, columns, 4, 4);
  int singular = 0;
  for (int32_t i = first; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    if (!image->pixels) continue;
    if (!BalanceImage(image, image->pixels, basis, rows, columns)) singular++;
  }
  free(basis);
  if (singular)
    ErrorTrace("BrightBalancePixels", "Bright Balance left images with a singular fit unchanged.");
  if (study->scanChunk) {
    // The field is cleared first so that nothing of a longer earlier text remains behind "Bright".
    // The mark is set even if some images were left unchanged.
    memset(study->scanChunk->derivation, 0, sizeof(study->scanChunk->derivation));
    memcpy(study->scanChunk->derivation, "Bright", 6);
  }
  return BrightBalanced;
}
