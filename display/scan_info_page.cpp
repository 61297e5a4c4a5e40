// BuildScanInfoPage, its layout and SliceIntervalText.
#include "display/scan_info_page.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "display/display_settings.h"
#include "display/text_overlay.h"
#include "store/numeric.h"
#include "store/patient_text.h"
#include "store/si_chunks.h"

// Turns a study's records into the text lines of a scan information page and computes where the
// page's parts go. BuildScanInfoPage picks the image through ScanInfoImage, fills the header texts
// and then appends label, leader and value lines through AddLine in display order, formatting each
// value in shared local buffers. Some values carry a comparison text read from fixed offsets of
// the image's block. Layout is separate: LayoutScanInfoPage computes positions from the page size,
// and FitScanInfoLabels must run after it to widen the label column.
static const char kLeader[] = "...............................";
static const char kNotAvailable[] = "N/A";

// Release 6.2 recorded the height; the page then shows both unit systems.
static const double kBothUnitsVersion = 6.2;

// Field offsets of the shown comparison text of an image.
enum {
  // Each of these offsets must also stand in kFieldStarts of CompareText, and the start that
  // follows it there bounds the field.
  kCompareFov = 80,
  kCompareThickness = 100,
  kCompareDisplayMatrix = 300,
  kComparePhaseRatio = 340,
  kCompareRoResolution = 400,
  kComparePeResolution = 420,
  kCompareExamName = 440,
  kCompareSlab = 660,
  kCompareSlabRatio = 680,
};

// A terminated copy of a chunk field that need not be terminated.
static void CopyField(char* out, size_t outSize, const char* field, size_t fieldSize) {
  // Leaves room for the terminator; a longer field is cut.
  if (outSize == 0) return;
  size_t n = strnlen(field, fieldSize);
  if (n > outSize - 1) n = outSize - 1;
  memcpy(out, field, n);
  out[n] = 0;
}
// Both arguments must be real arrays: for a pointer, sizeof would give the pointer's size instead
// of the buffer's.
#define FIELD(out, field) CopyField(out, sizeof(out), field, sizeof(field))

// The comparison text at an offset, read up to the next field of the block.
static void CompareText(const ImageRecord* image, int offset, char* out, size_t outSize) {
  // Must stay in ascending order, because the first start above the offset is taken as the end.
  // Offset 440 ends at 540, so at most 100 characters are read.
  static const int kFieldStarts[] = {0,   60,  80,  100, 120, 150, 180, 200, 220, 250, 280,
                                     300, 320, 340, 360, 380, 400, 420, 440, 540, 640, 660, 680};
  // The last field, at 680, has no later start and runs to the end of the block.
  int end = kComparisonTextSize;
  for (int start : kFieldStarts)
    if (start > offset) {
      end = start;
      break;
    }
  CopyField(out, outSize, image->shownComparisonText + offset, (size_t)(end - offset));
}

#if defined(__GNUC__)
// Lets GCC check the arguments from the fourth on against the format in the third.
__attribute__((format(printf, 3, 4)))
#endif
static void AddLine(ScanInfoPage* page, const char* label, const char* format, ...) {
  // Lines beyond the table are dropped silently, so the order of the calls decides what is lost on
  // an overfull page.
  if (page->lineCount >= kScanInfoMaxLines) return;
  ScanInfoLine* line = &page->lines[page->lineCount++];
  snprintf(line->label, sizeof(line->label), "%s", label);
  // A line without a label gets no dots either, which makes AddEmptyLine's rows blank.
  snprintf(line->leader, sizeof(line->leader), "%s", label[0] ? kLeader : "");
  va_list args;
  va_start(args, format);
  // The value is formatted into the line itself and cut to its size, so callers may reuse their
  // buffers at once.
  vsnprintf(line->value, sizeof(line->value), format, args);
  va_end(args);
}

static void AddEmptyLine(ScanInfoPage* page) { AddLine(page, "", "%s", ""); }

// A quotient as "%.2f"-like text with the format given; "N/A" for a zero divisor,
// which only a damaged record holds.
static void FormatQuotient(char* out, size_t outSize, const char* format, double numerator, double divisor) {
  if (divisor == 0.0)
    snprintf(out, outSize, "%s", kNotAvailable);
  else
    snprintf(out, outSize, format, numerator / divisor);
}

static const char* OrientationText(int32_t code) {
  static const char* const kNames[] = {"HFS", "HFP", "FFS", "FFP", "HFDL", "HFDR", "FFDL", "FFDR"};
  // The code is the index into the names, so their order must not change.
  if (code >= 0 && code < 8) return kNames[code];
  return "ORIENT_INVAL";
}

static const char* OperatingModeText(int32_t mode) {
  if (mode == 0) return "Normal";
  if (mode == 1) return "First Level Controlled";
  return "Unknown";
}

static void GainText(char* out, size_t outSize, int32_t gain) {
  // A negative gain means there is no figure to show; 0 is printed as a number.
  if (gain < 0)
    snprintf(out, outSize, "-");
  else
    snprintf(out, outSize, "%d", (int)gain);
}

static bool IsInclineCode(int32_t bed) { return bed >= 995 && bed <= 1360; }

static void WeightHeightText(double version, const PatientChunk* patient, char* out, size_t outSize) {
  // A missing patient chunk counts as weight 0 and height 0, which leads to the text without a
  // height.
  double kg = patient ? (double)patient->weightKg : 0.0;
  double metres = patient ? (double)patient->heightM : 0.0;
  if (version < kBothUnitsVersion) {
    snprintf(out, outSize, "%3.1f;", kg);
    return;
  }
  double pounds = kg * 2.204622622;
  // Heights up to 0.1 m count as not recorded.
  if (metres > 0.1) {
    // 1.75 m is 68.898 inches, 68.938 with the 0.04 added: 5 feet and 8.9 inches. The addition
    // keeps a height of 72 inches, 1.8288 m, from dropping below 6 feet through rounding error in
    // the product.
    double totalFeet = (metres * 39.37007874015747 + 0.04) * 0.08333333333333333;
    int feet = (int)totalFeet;
    double inches = (totalFeet - feet) * 12;
    snprintf(out, outSize, "%.1f lb/%.1f kg;  %d' %.1f\"/%.1f cm", pounds, kg, feet, inches, metres * 100);
  } else {
    snprintf(out, outSize, "%3.1f lb/%3.1f kg;", pounds, kg);
  }
}

static void CalibrationText(int flags, char* out, size_t outSize) {
  // The letters do not follow the bit order: C is bit 1, T bit 0, P bit 3 and G bit 2. Flags 3
  // give "CT--" and flags 6 give "C--G".
  snprintf(out, outSize, "%c%c%c%c", (flags & 2) ? 'C' : '-', (flags & 1) ? 'T' : '-', (flags & 8) ? 'P' : '-',
           (flags & 4) ? 'G' : '-');
}

// A fraction of a size, truncated to whole pixels. Through a stored double: the x87
// registers of the 32-bit build would otherwise truncate the wider product, one
// pixel off at whole values.
static int32_t FractionOf(double fraction, int32_t size) {
  volatile double v = fraction * size;
  return (int32_t)v;
}

// Horizontal positions derive from the width, vertical ones from the height, and the rules hang on
// already computed edges, so the order of the assignments matters. For a width of 1000 the labels
// span 20..180, the leaders 230..330 and the values start at 345; for a height of 800 the columns
// span 48..760 and the footer 762..784.
void LayoutScanInfoPage(int32_t width, int32_t height, ScanInfoLayout* layout) {
  ScanInfoLayout& l = *layout;
  l.headerLeft = FractionOf(0.02, width);
  l.headerTop = 3;
  l.headerRight = FractionOf(0.95, width);
  l.headerBottom = FractionOf(0.035, height);
  l.headerRule1 = l.headerBottom + 3;
  l.headerRule2 = l.headerBottom + 6;
  l.ruleLeft = 3;
  l.ruleRight = width - 3;
  l.columnTop = FractionOf(0.06, height);
  l.columnBottom = FractionOf(0.95, height);
  l.labelLeft = FractionOf(0.02, width);
  l.labelRight = FractionOf(0.18, width);
  l.leaderLeft = FractionOf(0.23, width);
  l.leaderRight = l.leaderLeft + FractionOf(0.1, width);
  l.valueLeft = l.leaderRight + 15;
  l.footerRule1 = l.columnBottom + 1;
  l.footerLeft = l.headerLeft;
  l.footerTop = l.columnBottom + 2;
  l.footerRight = l.headerRight;
  l.footerBottom = FractionOf(0.98, height);
  l.footerRule2 = l.footerBottom + 1;
}

// Widens the label column to the widest label and moves leaders and values right by the same
// amount, keeping their widths. With labels from 20 and leaders at 230, a label of 230 ends at
// 250, so the shift is 20 + kScanInfoLabelGap. A second call with the same width changes nothing.
void FitScanInfoLabels(ScanInfoLayout* layout, int32_t widestLabel) {
  ScanInfoLayout& l = *layout;
  if (l.labelLeft + widestLabel > l.labelRight) l.labelRight = l.labelLeft + widestLabel;
  int32_t shift = l.labelRight + kScanInfoLabelGap - l.leaderLeft;
  // Columns move only to the right; narrow labels keep the proportional layout.
  if (shift <= 0) return;
  l.leaderLeft += shift;
  l.leaderRight += shift;
  l.valueLeft += shift;
}

const ImageRecord* ScanInfoImage(const StudyRecord* study) {
  if (!study || !study->images || study->imageCount <= 0) return nullptr;
  // A scout in first place is passed over for the image after it. A study that holds nothing but
  // that scout has no page.
  int32_t index = study->images[0].scoutChunk ? 1 : 0;
  if (index >= study->imageCount) return nullptr;
  const ImageRecord* image = &study->images[index];
  return image->imageChunk ? image : nullptr;
}

void SliceIntervalText(const ImageRecord* image, char* interval, size_t intervalSize, char* gap,
                       size_t gapSize) {
  // Both texts are set first, so every early return below leaves "N/A" in them.
  snprintf(interval, intervalSize, "%s", kNotAvailable);
  snprintf(gap, gapSize, "%s", kNotAvailable);
  if (!image || !image->imageChunk || !image->study || !image->study->scanChunk || !image->study->images) return;
  const StudyRecord* study = image->study;
  const ScanChunk* scan = study->scanChunk;
  // Images of one slice are counted as a block: with 2 images per slice, image 0 is compared with
  // image 2.
  int32_t perSlice = scan->imagesPerSlice;
  if (scan->slices <= 1 || perSlice <= 0) return;
  // The next slice may lie beyond a study cut short.
  int64_t next = (int64_t)image->imageIndex + perSlice;
  if (image->imageIndex < 0 || next >= study->imageCount) return;
  const ImageChunk* one = image->imageChunk;
  const ImageChunk* two = study->images[next].imageChunk;
  // The distance serves as an interval only between parallel slices, so both plane angles must
  // match exactly.
  if (!two || one->planeAngle1 != two->planeAngle1 || one->planeAngle2 != two->planeAngle2) return;

  double dx = (double)one->sliceCentre1 - (double)two->sliceCentre1;
  double dy = (double)one->sliceCentre2 - (double)two->sliceCentre2;
  double dz = (double)one->sliceCentre3 - (double)two->sliceCentre3;
  double d = sqrt(dx * dx + dy * dy + dz * dz);
  double thickness = one->sliceThickness;
  // The gap is the centre distance less half of each thickness: two 5 mm slices 6 mm apart leave 1
  // mm, shown as "1.00  (20.0 % of Thickness)". At 4 mm apart the result is "-1.00  (20.0 %
  // overlap)".
  double g = d - thickness / 2 - (double)two->sliceThickness / 2;
  // Keeps tiny negative remainders from printing as "-0.00".
  if (fabs(g) < 0.005) g = 0;
  snprintf(interval, intervalSize, "%.2f", d);
  int n = snprintf(gap, gapSize, "%.2f", g);
  // No percentage is added when the gap text already filled its buffer, where the remaining size
  // would wrap around, or when the thickness would be a zero divisor.
  if (n < 0 || (size_t)n >= gapSize || thickness == 0.0) return;
  double p = g / thickness * 100;
  if (fabs(p) <= 0.05) return;
  if (p > 0)
    snprintf(gap + n, gapSize - (size_t)n, "  (%3.1f %% of Thickness)", p);
  else
    snprintf(gap + n, gapSize - (size_t)n, "  (%3.1f %% overlap)", -p);
}

int BuildScanInfoPage(const StudyRecord* study, ScanInfoPage* page) {
  // Clears the page first, so lineCount starts at 0 and a return of 0 leaves an empty page.
  memset(page, 0, sizeof(*page));
  const ImageRecord* image = ScanInfoImage(study);
  if (!image || !study->scanChunk) return 0;
  const ScanChunk* scan = study->scanChunk;
  const PatientChunk* patient = study->patientChunk;
  const ImageChunk* chunk = image->imageChunk;
  // An all-zero record stands in for a missing patient chunk: its fields read as empty texts and
  // the lines still appear.
  static const PatientChunk kNoPatient = {};
  const PatientChunk* p = patient ? patient : &kNoPatient;

  // One byte larger than the field, so a release that fills it without a terminator is not cut.
  char release[sizeof(scan->softwareRelease) + 1];
  FIELD(release, scan->softwareRelease);
  FIELD(page->siteText, p->siteName);
  snprintf(page->siteNumber, sizeof(page->siteNumber), "SITE: %d", (int)scan->siteNumber);
  FIELD(page->systemText, p->systemText);
  snprintf(page->release, sizeof(page->release), "SOFTWARE RELEASE: %s", release);

  char text[kScanInfoValueSize];
  char other[kScanInfoValueSize];
  char compare[kComparisonTextSize];

  GetPatientNameText(gPatientNameShown, text, sizeof(text), image);
  AddLine(page, "PATIENT NAME", "%s", text);
  FIELD(text, p->birthDate);
  AddLine(page, "DATE OF BIRTH", "%s", text);
  FIELD(text, p->sex);
  AddLine(page, "SEX", "%s", text);
  WeightHeightText(study->softwareVersion, patient, text, sizeof(text));
  AddLine(page, "WEIGHT; HEIGHT", "%s", text);
  AddEmptyLine(page);

  FIELD(text, p->patientId);
  AddLine(page, "PATIENT ID", "%s", text);
  FIELD(text, scan->accession);
  // The accession line appears only when there is one, so the positions of later lines are not
  // fixed.
  if (text[0]) AddLine(page, "RIS ACCESSION", "%s", text);
  AddLine(page, "STUDY NUMBER", "%d", (int)scan->studyNumber);
  AddLine(page, "SCAN NUMBER", "%d", (int)scan->scanNumber);
  AddLine(page, "SOURCE SCAN NUMBER", "%d", (int)scan->sourceScanNumber);
  AddEmptyLine(page);

  FIELD(text, scan->seriesDate);
  AddLine(page, "SERIES DATE", "%s", text);
  FIELD(text, scan->seriesTime);
  AddLine(page, "SERIES TIME", "%s", text);
  AddEmptyLine(page);

  FIELD(text, p->scanReason);
  AddLine(page, "REASON FOR SCAN", "%s", text);
  FIELD(text, p->studyRegion);
  AddLine(page, "STUDY REGION", "%s", text);
  FIELD(text, p->comments);
  AddLine(page, "COMMENTS", "%s", text);
  AddEmptyLine(page);

  GetReferringPhysicianText(gPatientNameShown, text, sizeof(text), image);
  AddLine(page, "REFERRING PHYSICIAN", "%s", text);
  // The field's size is passed along with it, as it need not be terminated.
  NormalizePatientName(p->readingPhysician, sizeof(p->readingPhysician), text, sizeof(text));
  AddLine(page, "READING PHYSICIAN", "%s", text);
  AddEmptyLine(page);

  AddLine(page, "PATIENT ORIENTATION", "%s", OrientationText(scan->patientOrientation));
  int32_t bed = scan->bedPosition;
  // A value of 1015 appears as an incline of 15 degrees, not as a bed position.
  if (IsInclineCode(bed))
    AddLine(page, "ANATOMICAL INCLINE (degrees)", "%d", (int)(bed - 1000));
  else
    AddLine(page, "BED POSITION", "%d", (int)bed);
  AddEmptyLine(page);

  FIELD(text, scan->pulseSequence);
  FIELD(other, scan->protocolPath);
  CompareText(image, kCompareExamName, compare, sizeof(compare));
  AddLine(page, "SEQUENCE; PROTOCOL", "%s;  %s%s", text, other, compare);
  FIELD(text, scan->descriptor);
  AddLine(page, "DESCRIPTOR", "%s", text);
  AddEmptyLine(page);

  int32_t mode = scan->operatingMode;
  double dbdt = scan->maxDbDt, sar = scan->sar;
  AddLine(page, "OPERATING MODE", "%s", OperatingModeText(mode));
  // The dB/dt and SAR figures appear only above mode 0, and only when positive.
  if (mode > 0 && dbdt > 0) AddLine(page, "MAXIMUM dB/dt (T/sec)", "%.2f", dbdt);
  if (mode > 0 && sar > 0) AddLine(page, "SAR (W/kg)", "%5.3f", sar);
  AddEmptyLine(page);

  FIELD(text, scan->receiverCoil);
  AddLine(page, "RECEIVER COIL", "%s", text);
  // The flags are one byte of the record.
  CalibrationText(scan->calibrationFlags & 0xFF, text, sizeof(text));
  AddLine(page, "PRE-SCAN CALIBRATIONS", "%s", text);
  // The raw value is scaled so that 32768 stands for 10 V; 16384 shows as 5.00.
  double varactor1 = scan->tuningVaractor1 * 10.0 / 32768;
  double varactor2 = scan->tuningVaractor2 * 10.0 / 32768;
  // A negative second value means only the first varactor is listed.
  if (scan->tuningVaractor2 >= 0)
    AddLine(page, "TUNING VARACTORS (V)", "%.2f, %.2f", varactor1, varactor2);
  else
    AddLine(page, "TUNING VARACTORS (V)", "%.2f", varactor1);
  AddLine(page, "TRANSMITTER GAIN", "Power Amp=%d (default=%d)", (int)scan->powerAmpValue,
          (int)scan->powerAmpDefault);
  char coarse1[16], coarse2[16], fine1[16], fine2[16];
  GainText(coarse1, sizeof(coarse1), scan->receiverCoarseGain1);
  GainText(coarse2, sizeof(coarse2), scan->receiverCoarseGain2);
  GainText(fine1, sizeof(fine1), scan->receiverFineGain1);
  GainText(fine2, sizeof(fine2), scan->receiverFineGain2);
  AddLine(page, "RECEIVER GAIN", "Coarse=(%s, %s) Fine=(%s, %s)", coarse1, coarse2, fine1, fine2);
  double frequency = scan->centreFrequency;
  // Without a usable frequency the label stays and its value is blank.
  if (frequency > 1)
    AddLine(page, "CENTER FREQUENCY (Hz)", "%.0f", frequency);
  else
    AddLine(page, "CENTER FREQUENCY (Hz)", "%s", "");
  AddEmptyLine(page);

  double f = scan->reconMatrixFactor;
  // A factor of 0 counts as 1, because f is a divisor below.
  if (f == 0) f = 1;
  double m = chunk->columns;
  double columnFft = scan->reconMatrixPhase;
  double phaseLevels = scan->acqMatrixPhase;
  int partitions = scan->acquiredPartitions;
  bool threeD = partitions >= 2;

  // 512 phase FFT points at factor 1 over 256 columns give 2.000.
  FormatQuotient(text, sizeof(text), "%.3f", columnFft * f, m);
  CompareText(image, kComparePhaseRatio, compare, sizeof(compare));
  AddLine(page, "PHASE OVERSAMPLING RATIO (RFoV)", "%s%s", text, compare);
  char acr[96] = "";
  // The ACR figures need the phase FFT size; a record without one shows none.
  if (scan->acqMatrixFreq > 0 && columnFft != 0)
    snprintf(acr, sizeof(acr), "  (For ACR:  Nf = %d, Np = %d)", RoundToInt(m / f),
             RoundToInt(phaseLevels / columnFft * m / f));
  // From two acquired partitions on, both matrices get a third dimension.
  if (threeD) {
    // The blank after \xF8 ends the escape; a hex digit directly behind it would be read as part
    // of the same character.
    AddLine(page, "ACQUISITION MATRIX (f x \xF8 x s)", "%d x %d x %d%s", (int)scan->acqMatrixFreq,
            (int)scan->acqMatrixPhase, partitions, acr);
    AddLine(page, "RECONSTRUCTION MATRIX (f x \xF8 x s)", "%d x %d x %d", (int)scan->reconMatrixFreq,
            (int)scan->reconMatrixPhase, (int)scan->reconPartitions);
  } else {
    AddLine(page, "ACQUISITION MATRIX (f x \xF8)", "%d x %d%s", (int)scan->acqMatrixFreq,
            (int)scan->acqMatrixPhase, acr);
    AddLine(page, "RECONSTRUCTION MATRIX (f x \xF8)", "%d x %d", (int)scan->reconMatrixFreq,
            (int)scan->reconMatrixPhase);
  }
  CompareText(image, kCompareDisplayMatrix, compare, sizeof(compare));
  AddLine(page, "DISPLAY & STORAGE MATRIX (f x \xF8)", "%d x %d%s", (int)chunk->columns, (int)chunk->columns,
          compare);
  AddEmptyLine(page);

  double thickness = chunk->sliceThickness;
  double slab = scan->slabThickness;
  // The test also protects the division below. 32 partitions of 2 mm over a 50 mm slab give a
  // ratio of 1.28.
  if (slab > 0) {
    CompareText(image, kCompareSlab, compare, sizeof(compare));
    AddLine(page, "SLAB THICKNESS (mm)", "%.2f%s", slab, compare);
    CompareText(image, kCompareSlabRatio, compare, sizeof(compare));
    AddLine(page, "SLAB OVERSAMPLING RATIO", "%.2f%s", scan->reconPartitions * thickness / slab, compare);
  }
  CompareText(image, kCompareThickness, compare, sizeof(compare));
  AddLine(page, "1st SLICE THICKNESS (mm)", "%.2f%s", thickness, compare);
  // The two buffers are reused here: text receives the interval and other the gap.
  SliceIntervalText(image, text, sizeof(text), other, sizeof(other));
  AddLine(page, "1st SLICE INTERVAL (mm)", "%s", text);
  AddLine(page, "1st GAP (mm)", "%s", other);
  AddEmptyLine(page);

  double fov = chunk->fovCm;
  CompareText(image, kCompareFov, compare, sizeof(compare));
  AddLine(page, "1st SLICE FIELD OF VIEW (cm)", "%.2f%s", fov, compare);
  // The factor 10 turns centimetres into millimetres: 24 cm over 256 columns at factor 1 is 0.94
  // mm.
  FormatQuotient(text, sizeof(text), "%.2f", fov * f * 10, m);
  CompareText(image, kCompareRoResolution, compare, sizeof(compare));
  AddLine(page, "1st SLICE RO RESOLUTION (mm)", "%s%s", text, compare);
  // The column count divides inside the argument, out of FormatQuotient's reach, so it needs its
  // own test. With 256 FFT points, 0.9375 mm per column and 192 phase levels the result is 1.25
  // mm.
  if (m != 0)
    FormatQuotient(text, sizeof(text), "%.2f", columnFft * (fov * f * 10 / m), phaseLevels);
  else
    snprintf(text, sizeof(text), "%s", kNotAvailable);
  CompareText(image, kComparePeResolution, compare, sizeof(compare));
  AddLine(page, "1st SLICE PE RESOLUTION (mm)", "%s%s", text, compare);
  AddEmptyLine(page);

  FIELD(text, scan->filterName);
  AddLine(page, "FILTER", "%s", text);
  AddEmptyLine(page);
  FIELD(text, scan->operatorId);
  AddLine(page, "OPERATOR ID", "%s", text);
  AddEmptyLine(page);
  return 1;
}
