// Writes synthetic version "03.00" study file pairs for trying the program out:
//   make_sample_study <out-folder>
// gives <out>/phantom, <out>/head, <out>/gradient, <out>/scout and the quality-assurance
// phantoms <out>/acr (a disc, then a grid) and <out>/cube, each a raw pixel
// file with its ".si" file beside it. The pixels come from a fixed-seed generator,
// so every run writes the same bytes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os.h"
#include "store/pixel_file.h"
#include "store/si_chunks.h"
#include "store/si_file.h"
#include "store/si_text.h"
#include "tools/synthetic_phantoms.h"

// Paints a fixed table of sample studies and writes each as a ".si" file and a raw pixel file.
// main walks the table and hands out rising study numbers; WriteSample fills the patient, scan,
// image and scout chunks from one table entry, calls that entry's paint functions, then saves.
// Chunks and pixels must agree on the order: slice by slice, with the echoes of a slice side by
// side. One random generator runs through all painters of a study, so the order of painting and
// the number of draws per pixel decide the bytes written.
#define SET_TEXT(field, text) CopySiText((field), sizeof(field), (text), strlen(text) + 1)

// The state must never be 0: the shifts and exclusive-ors of NextRandom would then return 0 for
// ever.
struct Rng {
  uint32_t state;
};

// A 32-bit xorshift step with shifts 13, 17 and 5; the new state is also the result. From state 1
// it goes through 8193 to 270369.
static uint32_t NextRandom(Rng* r) {
  uint32_t x = r->state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  r->state = x;
  return x;
}

// Roughly normal, mean 0, standard deviation 1.
static double Gaussian(Rng* r) {
  // Twelve uniform numbers in 0 to 1, each with mean 1/2 and variance 1/12, add up to mean 6 and
  // variance 1, so taking off 6 centres the sum. Results stay within -6 and 6. Dropping 8 bits
  // leaves 24, hence the division by 2^24.
  double sum = 0;
  for (int i = 0; i < 12; i++) sum += (NextRandom(r) >> 8) / 16777216.0;
  return sum - 6.0;
}

// Limits to the 12-bit range and rounds to the nearest whole number: 1000.6 gives 1001, and noise
// that falls below zero gives 0.
static int16_t Clamp12(double v) {
  if (v < 0) return 0;
  if (v > 4095) return 4095;
  return (int16_t)(v + 0.5);
}

// Points on the edge count as inside. A half-axis of zero or less means an empty ellipse, which
// matters where PaintHead takes a fixed number of pixels off its axes.
static bool InEllipse(double x, double y, double cx, double cy, double a, double b) {
  if (a <= 0 || b <= 0) return false;
  double dx = (x - cx) / a, dy = (y - cy) / b;
  return dx * dx + dy * dy <= 1.0;
}

// What one sample study is.
struct Sample {
  const char* name;
  int size;          // columns = rows
  // The study holds slices x echoes images.
  int slices, echoes;
  int scoutSize;     // 0: no scout
  const char* patientName;
  const char* patientId;
  const char* descriptor;
  const char* sequence;
  const char* release;
  float fovCm;
  float thicknessMm;
  float spacingMm;
  // Paints one image of size x size words; slice and echo count from 0.
  void (*paint)(int16_t* pixels, int size, int slice, int slices, int echo, Rng* rng);
  // Called only when scoutSize is not 0, so it may be null for a study without a scout.
  void (*paintScout)(int16_t* pixels, int size, Rng* rng);
};

// A water-like disc with four vials of known values and one in the centre;
// Rayleigh-like noise outside, Gaussian noise inside.
static void PaintPhantom(int16_t* px, int size, int slice, int slices, int echo, Rng* rng) {
  // The centre lies between the two middle pixels: 127.5 for 256, as far from pixel 0 as from
  // pixel 255.
  const double c = size / 2.0 - 0.5;
  const double vialValue[4] = {400, 1600, 2400, 3200};
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      double v;
      if (InEllipse(x, y, c, c, size * 0.39, size * 0.39)) {
        v = 1000;
        for (int k = 0; k < 4; k++) {
          // Quarter turns, starting toward larger x and going on toward larger y. At size 256 the
          // vials sit 51.2 pixels from the centre with a radius of 15.4, so they touch neither
          // each other nor the central one.
          double angle = k * 1.5707963267948966;
          if (InEllipse(x, y, c + cos(angle) * size * 0.2, c + sin(angle) * size * 0.2, size * 0.06,
                        size * 0.06))
            v = vialValue[k];
        }
        if (InEllipse(x, y, c, c, size * 0.06, size * 0.06)) v = 2000;
        v += 15 * Gaussian(rng);
      } else {
        v = 20 * fabs(Gaussian(rng));
      }
      px[y * size + x] = Clamp12(v);
    }
}

// A head-like section: scalp, skull, brain and, near the middle slices, ventricles
// that are dark on the first echo and bright on the second.
static void PaintHead(int16_t* px, int size, int slice, int slices, int echo, Rng* rng) {
  const double c = size / 2.0 - 0.5;
  // Place of the slice in the stack, 0 in the middle: 8 slices run from -0.875 to 0.875, and a
  // single slice gets 0.
  double t = slices > 1 ? (slice - (slices - 1) / 2.0) / (slices / 2.0) : 0;
  // The outer slices are smaller: at t = 0.875 the factor is about 0.74. The lower limit of 0.05
  // keeps the square root away from negative numbers.
  double shrink = sqrt(fmax(0.05, 1.0 - 0.6 * t * t));
  double a = size * 0.36 * shrink, b = size * 0.44 * shrink;
  bool second = echo == 1;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      double v = 12 * fabs(Gaussian(rng));
      if (InEllipse(x, y, c, c, a, b)) {
        // The ellipses go from the outside in, each overwriting the one before, so their order
        // matters. The fixed steps leave a scalp 6 pixels thick and a skull of 5 along the axes.
        v = second ? 900 : 1800; // scalp
        if (InEllipse(x, y, c, c, a - 6, b - 6)) v = 200;                   // skull
        if (InEllipse(x, y, c, c, a - 11, b - 11)) v = second ? 1500 : 1200; // brain
        // Of 8 slices this takes numbers 2 to 5, counted from 0, where t lies between -0.375 and
        // 0.375.
        if (fabs(t) < 0.5) {
          if (InEllipse(x, y, c - size * 0.06, c - size * 0.03, size * 0.04, size * 0.12) ||
              InEllipse(x, y, c + size * 0.06, c - size * 0.03, size * 0.04, size * 0.12))
            v = second ? 2800 : 300; // ventricles
        }
        v += 10 * Gaussian(rng);
      }
      px[y * size + x] = Clamp12(v);
    }
}

// Sagittal localiser of the head: profile, brain and spine.
static void PaintHeadScout(int16_t* px, int size, Rng* rng) {
  const double c = size / 2.0 - 0.5;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      double v = 12 * fabs(Gaussian(rng));
      if (InEllipse(x, y, c, c - size * 0.08, size * 0.40, size * 0.34)) {
        v = 1600;
        if (InEllipse(x, y, c, c - size * 0.08, size * 0.36, size * 0.30)) v = 1100;
      }
      // Comes after the head so that it wins where the two overlap. At size 256 it covers columns
      // 141 to 165 from row 179 down.
      if (x > c + size * 0.05 && x < c + size * 0.15 && y > c + size * 0.2) v = 900; // spine
      px[y * size + x] = Clamp12(v + 8 * Gaussian(rng));
    }
}

// Noise-free ramps: horizontal, vertical, diagonal and radial, one per slice.
static void PaintGradient(int16_t* px, int size, int slice, int slices, int echo, Rng* rng) {
  // Dividing by size - 1 lets the ramp reach 4095 on the last pixel, so the size must be at least
  // 2. At size 128, x = 64 gives 64 / 127 * 4095, rounded to 2064.
  double last = size - 1;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      double f;
      switch (slice % 4) {
        case 0: f = x / last; break;
        case 1: f = y / last; break;
        case 2: f = (x + y) / (2 * last); break;
        default: {
          double dx = x - last / 2, dy = y - last / 2;
          // The ramp is full at the distance of the image edge; the corners lie farther out and
          // are held at 1.
          f = fmin(1.0, sqrt(dx * dx + dy * dy) / (last / 2));
        }
      }
      px[y * size + x] = Clamp12(f * 4095);
    }
}

// Blobs that grow from slice to slice.
static void PaintBlobs(int16_t* px, int size, int slice, int slices, int echo, Rng* rng) {
  const double c = size / 2.0 - 0.5;
  // For the three slices at size 128 this gives 19.2, 29.4 and 39.7 pixels.
  double r = size * (0.15 + 0.08 * slice);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      double v = 15 * fabs(Gaussian(rng));
      if (InEllipse(x, y, c, c, r * 1.2, r)) v = 1400 + 10 * Gaussian(rng);
      if (InEllipse(x, y, c + r * 0.4, c, r * 0.25, r * 0.25)) v = 2600;
      px[y * size + x] = Clamp12(v);
    }
}

// A coronal localiser: body outline with a 16-pixel grid.
static void PaintGridScout(int16_t* px, int size, Rng* rng) {
  const double c = size / 2.0 - 0.5;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      double v = 10 * fabs(Gaussian(rng));
      if (InEllipse(x, y, c, c, size * 0.3, size * 0.45)) v = 1200;
      // The lines are added to what is there, so they show as 1600 in the body and as about 400
      // outside it.
      if (x % 16 == 0 || y % 16 == 0) v += 400;
      px[y * size + x] = Clamp12(v);
    }
}

// Quality-assurance phantoms (tools/synthetic_phantoms.h): slice 1 the uniform disc
// with its patches, slice 2 the disc with the grid; 1 pixel per mm at 256 x 256.
static void PaintAcr(int16_t* px, int size, int slice, int slices, int echo, Rng* rng) {
  // The noise seed comes from the slice number, and rng is left alone, so these pixels do not
  // depend on the study number.
  PaintSyntheticDisc(px, size, size / 256.0, 190, slice % 2 == 1, 0x51A7u + (uint32_t)slice);
}

static void PaintCube(int16_t* px, int size, int slice, int slices, int echo, Rng* rng) {
  PaintSyntheticCube(px, size, size / 256.0, 0xC0BEu + (uint32_t)slice);
}

static void FillPatient(PatientChunk* p, const Sample& s) {
  // Fields not set below stay zero.
  memset(p, 0, sizeof(*p));
  // SET_TEXT takes sizeof of the field, so it works only on character arrays, not on pointers.
  SET_TEXT(p->patientName, s.patientName);
  SET_TEXT(p->patientId, s.patientId);
  SET_TEXT(p->birthDate, "03/14/1961");
  SET_TEXT(p->sex, "O");
  SET_TEXT(p->scanReason, "Sample study");
  SET_TEXT(p->referringPhysician, "Dr. Sample Referring");
  SET_TEXT(p->readingPhysician, "Dr. Sample Reading");
  SET_TEXT(p->siteName, "QMV Sample Site");
  SET_TEXT(p->systemText, "QMV");
  p->weightKg = 70.0f;
  SET_TEXT(p->studyDate, "12/26/2026");
  SET_TEXT(p->studyTime, "01:05 PM");
  SET_TEXT(p->studyRegion, "HEAD");
  SET_TEXT(p->comments, "Synthetic sample study");
  p->heightM = 1.75f;
}

static void FillScan(ScanChunk* scan, const Sample& s, int studyNumber) {
  memset(scan, 0, sizeof(*scan));
  scan->studyNumber = studyNumber;
  // Scan 2, because the scout counts as scan 1 of the same study in FillScout.
  scan->scanNumber = 2;
  scan->slices = (int16_t)s.slices;
  scan->imagesPerSlice = (int16_t)s.echoes;
  scan->scoutFlag = s.scoutSize ? 1 : 0;
  SET_TEXT(scan->seriesDate, "12/26/2026");
  SET_TEXT(scan->seriesTime, "13:05:12");
  SET_TEXT(scan->acquisitionTime, "04:16");
  SET_TEXT(scan->pulseSequence, s.sequence);
  SET_TEXT(scan->descriptor, s.descriptor);
  SET_TEXT(scan->operatorId, "QMV");
  SET_TEXT(scan->region, "HEAD");
  scan->bedPosition = 1000;
  SET_TEXT(scan->receiverCoil, "HEAD");
  scan->acqMatrixPhase = (int16_t)s.size;
  scan->acquisitions = 1.0f;
  scan->patientOrientation = 0; // HFS
  scan->reconMatrixPhase = (int16_t)s.size;
  scan->tuningVaractor2 = -1;
  scan->receiverFineGain1 = -1;
  SET_TEXT(scan->softwareRelease, s.release);
  scan->siteNumber = 1;
  scan->acquiredPartitions = 1;
  scan->reconPartitions = 1;
  scan->receiverCoarseGain1 = -1;
  scan->receiverFineGain2 = -1;
  scan->receiverCoarseGain2 = -1;
  scan->sourceScanNumber = 2;
  scan->reconMatrixFactor = 1.0f;
  scan->centreFrequency = 21300000.0;
  scan->acqMatrixFreq = (int16_t)s.size;
  scan->reconMatrixFreq = (int16_t)s.size;
}

// Axial image n: row toward the patient's left, column toward posterior.
static void FillImage(ImageChunk* c, const Sample& s, int n) {
  memset(c, 0, sizeof(*c));
  // The echoes of a slice follow each other: with 2 echoes, image 5 is slice 2, echo 1, both
  // counted from 0. WriteSample paints by the same rule, and the two must stay in step.
  int slice = n / s.echoes, echo = n % s.echoes;
  c->sliceNumber = (int16_t)(slice + 1);
  c->echoNumber = (int16_t)(echo + 1);
  c->fovCm = s.fovCm;
  // Pixels divided by the field of view in mm: 256 over 24 cm gives 256 / 240 = 1.067.
  c->pixelsPerMm = (float)s.size / (s.fovCm * 10.0f);
  // The stack is centred on 0: 8 slices 6 mm apart run from -21 to 21 mm.
  c->sliceCentre3 = (float)((slice - (s.slices - 1) / 2.0) * s.spacingMm);
  c->sliceThickness = s.thicknessMm;
  c->columns = (int16_t)s.size;
  c->rows = (int16_t)s.size;
  c->te = 20.0f + 60.0f * (float)echo;
  c->tr = 2500.0f;
  SET_TEXT(c->label1, "A");
  SET_TEXT(c->label2, "R");
  c->flipAngle = 90.0f;
  c->zoom = 1.0f;
  c->roiKind = -1;
  for (int a = 0; a < 4; a++)
    for (int k = 0; k < 3; k++) c->arrows[a][k] = -1;
  c->pixelSlope = 1.0;
  // Elements 0 to 2 hold the direction of a row and 3 to 5 that of a column.
  c->acquiredPlane[0] = 1.0;
  c->acquiredPlane[4] = 1.0;
  SET_TEXT(c->acquisitionDateTime, "20261226130512.123");
}

// Sagittal scout: anterior at the left edge, the head at the top.
static void FillScout(ScoutChunk* sc, const Sample& s, int studyNumber) {
  memset(sc, 0, sizeof(*sc));
  ImageChunk* c = &sc->image;
  c->sliceNumber = 1;
  c->echoNumber = 1;
  c->fovCm = s.fovCm;
  c->pixelsPerMm = (float)s.scoutSize / (s.fovCm * 10.0f);
  c->sliceThickness = 10.0f;
  c->planeAngle1 = 90;
  c->columns = (int16_t)s.scoutSize;
  c->rows = (int16_t)s.scoutSize;
  c->te = 10.0f;
  c->tr = 300.0f;
  SET_TEXT(c->label1, "S");
  SET_TEXT(c->label2, "A");
  c->flipAngle = 30.0f;
  c->zoom = 1.0f;
  c->roiKind = -1;
  for (int a = 0; a < 4; a++)
    for (int k = 0; k < 3; k++) c->arrows[a][k] = -1;
  c->pixelSlope = 1.0;
  c->acquiredPlane[1] = 1.0;  // row: from anterior toward posterior
  c->acquiredPlane[5] = -1.0; // column: from the head toward the feet
  SET_TEXT(c->acquisitionDateTime, "20261226125901.000");
  sc->scoutStudyNumber = studyNumber;
  sc->scoutScanNumber = 1;
  sc->scoutSlices = 1;
  sc->scoutImagesPerSlice = 1;
  SET_TEXT(sc->scoutPulseSequence, "SCOUT");
  sc->scoutMatrixValues[4] = (int16_t)s.scoutSize;
  sc->scoutAcquisitions = 1.0f;
  SET_TEXT(sc->scoutAcquisitionTime, "00:12");
  sc->scoutAcqMatrixPhase = (int16_t)s.scoutSize;
  sc->scoutAcquiredPartitions = 1;
  sc->scoutReconMatrixFactor = 1.0f;
  sc->scoutReconPartitions = 1;
}

static bool WriteSample(const std::string& folder, const Sample& s, int studyNumber) {
  // The folder's own separator: a Windows path keeps backslashes.
  char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
  std::string base = folder;
  // Adds a separator only when the folder does not already end in one.
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base += separator;
  base += s.name;

  PatientChunk patient;
  ScanChunk scan;
  ScoutChunk scout;
  FillPatient(&patient, s);
  FillScan(&scan, s, studyNumber);
  int count = s.slices * s.echoes;
  std::vector<ImageChunk> images((size_t)count);
  for (int n = 0; n < count; n++) FillImage(&images[(size_t)n], s, n);
  // Without a scout this chunk is left unfilled, and SaveSiChunks gets a null pointer in its
  // place.
  if (s.scoutSize) FillScout(&scout, s, studyNumber);

  // Pixels: the scout's block first, then the images in chunk order.
  Rng rng = {0x2545F491u ^ (uint32_t)studyNumber};
  // This is 0 without a scout, and the images then start at the first word. The head study has
  // 65536 scout words and 16 x 65536 image words, 1114112 in all.
  size_t scoutWords = (size_t)s.scoutSize * s.scoutSize;
  size_t imageWords = (size_t)s.size * s.size;
  std::vector<int16_t> pixels(scoutWords + imageWords * (size_t)count);
  if (s.scoutSize) s.paintScout(pixels.data(), s.scoutSize, &rng);
  for (int n = 0; n < count; n++)
    s.paint(pixels.data() + scoutWords + imageWords * (size_t)n, s.size, n / s.echoes, s.slices, n % s.echoes,
            &rng);

  std::string si = base + ".si";
  // The first failed write ends the run with a message; studies written before it stay on disk.
  if (!SaveSiChunks(si.c_str(), &patient, &scan, s.scoutSize ? &scout : nullptr, images.data())) {
    fprintf(stderr, "make_sample_study: cannot write %s\n", si.c_str());
    return false;
  }
  if (!WriteRawPixelFile(base.c_str(), pixels.data(), pixels.size())) {
    fprintf(stderr, "make_sample_study: cannot write %s\n", base.c_str());
    return false;
  }
  printf("%s: %d x %d, %d slices x %d echoes%s\n", base.c_str(), s.size, s.size, s.slices, s.echoes,
         s.scoutSize ? ", with scout" : "");
  return true;
}

int main(int argc, char** argv) {
  // A wrong call exits with 2, a failed write with 1.
  if (argc != 2) {
    fprintf(stderr, "usage: make_sample_study <out-folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  if (!OsFileExists(folder.c_str())) OsCreateFolder(folder.c_str());

  // The values are given by position, so they must follow the order of the fields in Sample. A
  // scout size above 0 needs a scout painter as the last value.
  const Sample samples[] = {
      {"phantom", 256, 1, 1, 0, "Phantom^Round", "QMV-PH-001", "Round phantom", "SE", "V6.2", 25.6f, 5.0f, 0.0f,
       PaintPhantom, nullptr},
      {"head", 256, 8, 2, 256, "Sample^Head", "QMV-HD-002", "Axial T1/T2 head", "FSE", "V7.1", 24.0f, 5.0f, 6.0f,
       PaintHead, PaintHeadScout},
      {"gradient", 128, 4, 1, 0, "Sample^Gradient", "QMV-GR-003", "Gradient ramps", "GE", "V6.2", 25.6f, 5.0f,
       5.0f, PaintGradient, nullptr},
      {"scout", 128, 3, 1, 128, "Sample^Scout", "QMV-SC-004", "Study with scout", "SE", "V7.1", 30.0f, 8.0f,
       10.0f, PaintBlobs, PaintGridScout},
      {"acr", 256, 2, 1, 0, "Phantom^Acr", "QMV-QA-005", "ACR phantom", "SE", "V7.1", 25.6f, 5.0f, 10.0f, PaintAcr,
       nullptr},
      {"cube", 256, 1, 1, 0, "Phantom^Cube", "QMV-QA-006", "Cubic phantom", "SE", "V7.1", 25.6f, 5.0f, 0.0f,
       PaintCube, nullptr},
  };
  // Numbers follow the place in the table, 41001 to 41006. As the number also seeds the noise, an
  // entry put in the middle changes the files of the studies after it; new ones at the end leave
  // them as they are.
  int studyNumber = 41001;
  for (const Sample& s : samples)
    if (!WriteSample(folder, s, studyNumber++)) return 1;
  return 0;
}
