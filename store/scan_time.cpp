// The scan-time estimate of an exam protocol.
#include "store/scan_time.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/exam_file.h"
#include "store/ini.h"
#include "store/numeric.h"

// Protocol values are outside input: a count cut from a double saturates instead of
// overflowing, and NaN counts as 0.
static int32_t TruncToInt(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return (int32_t)value;
}

int RoundToStep(double* value, double step) {
  if (!value || step == 0 || std::isnan(step)) return 0;
  // With a step of 0.05, a value of 6.27 gives 125.4, so the count is 125 and the value becomes
  // 6.25.
  int count = RoundToInt(*value / step);
  *value = step * count;
  return count;
}

double GetSliceTime(const ExamRecord* record) {
  double s = record->slper;
  // A value above 4 is scaled by 0.001, a smaller one taken as it is: 50 and 0.05 both give 0.05,
  // which is 3125 steps of 0.000016.
  if (s > 4) s *= 0.001;
  RoundToStep(&s, 0.000016);
  return s;
}

// With tr[0] 500 and a slice time of 0.05, one TR holds 10 slices, so 25 slices need ceil(2.5) = 3
// passes.
bool GetPassCount(const ExamRecord* record, int32_t* passes) {
  *passes = 1;
  if (record->packTr != 0) return false;
  double s = GetSliceTime(record);
  double perTr = 1.0;
  if (s != 0) {
    perTr = (record->tr[0] * 0.001) / s;
    // Written as a negated test so that NaN also becomes 1.
    if (!(perTr >= 1.0)) perTr = 1.0;
  }
  // Rounding comes before the ceiling: a ratio of 9.99 becomes 10, so 20 slices take 2 passes
  // instead of 3.
  RoundToStep(&perTr, 0.05);
  if (!(perTr > 0)) perTr = 1.0;
  double needed = std::ceil(record->nSlices / perTr);
  int32_t n = TruncToInt(needed);
  *passes = n < 1 ? 1 : n;
  return true;
}

// Without a positive coverage, a positive mustStep is itself the count. Otherwise the step's sign
// is ignored and the quotient rounded: coverage 100 with step -30 gives 3.33 + 0.5, cut to 3.
int32_t GetPassCountFromCoverage(const ExamRecord* record) {
  float coverage = record->mustCoverage, step = record->mustStep;
  if (coverage <= 0 && step > 0) return TruncToInt(step);
  if (coverage > 0 && step != 0) return TruncToInt(coverage / std::fabs((double)step) + 0.5);
  return 1;
}

int32_t GetExamPasses(const ExamRecord* record) {
  int32_t passes = 1;
  if (!GetPassCount(record, &passes)) passes = GetPassCountFromCoverage(record);
  return passes < 1 ? 1 : passes;
}

bool GetFseShots(const char* sequencePath, const char* examPath, const ExamRecord* record, int32_t* shots,
                 int32_t* echoTrain, double* echoSpacing) {
  int32_t fse = 0;
  if (sequencePath && sequencePath[0]) ReadIniInt(sequencePath, "Private", "Fse", "0", 0, &fse);
  // The outputs are not touched on this path, so the caller's starting values remain.
  if (fse == 0) return false;
  int32_t etl = 0, overlap = 0;
  double esp = 0;
  ReadIniInt(examPath, "Delta", "ETL", "0", 0, &etl);
  ReadIniInt(examPath, "Delta", "PE Overlap", "0", 0, &overlap);
  ReadIniDouble(examPath, "Delta", "ESP", "0", 0, &esp);
  if (etl < 1) etl = 1;
  int32_t inner = record->inner > 1 ? record->inner : 1;
  // Outer 256, inner 1 and ETL 8 give b = 32; an overlap of 4 then makes 36 shots. The overlap
  // adds at most b - 1, and etl was raised to at least 1 above because it divides here.
  int32_t b = (int32_t)record->outer * inner / etl;
  if (b <= 1) b = 1;
  *shots = b + (overlap < b - 1 ? overlap : b - 1);
  *echoTrain = etl;
  *echoSpacing = esp;
  return true;
}

int ComputeScanTimeText(char* out, size_t outSize, const ExamRecord* record, const char* examPath,
                        const char* sequencePath) {
  if (!out || outSize == 0) return 0;
  out[0] = 0;
  if (!record) return 0;
  int32_t shots = 1, echoTrain = 1;
  double echoSpacing = 0;
  if (!GetFseShots(sequencePath, examPath, record, &shots, &echoTrain, &echoSpacing)) {
    // The percentage is applied and rounded to the nearest count: 75 percent of 256 gives 192.
    // Either factor below 1 counts as 1.
    int32_t outerShots = TruncToInt(record->outPct * 0.01 * record->outer + 0.5);
    int32_t innerShots = TruncToInt(record->inPct * 0.01 * record->inner + 0.5);
    shots = (outerShots > 1 ? outerShots : 1) * (innerShots > 1 ? innerShots : 1);
  }
  int32_t passes = GetExamPasses(record);
  int32_t scanLoops = 0, opeLoops = 1;
  ReadIniInt(examPath, "Private", "ScanLoops", "0", 0, &scanLoops);
  ReadIniInt(examPath, "Private", "OPELoops", "1", 0, &opeLoops);
  // A negative ScanLoops counts by its magnitude; widening comes before the negation because the
  // lowest int32_t has no positive counterpart.
  long long loops = scanLoops < 0 ? -(long long)scanLoops : scanLoops;
  if (loops == 0) loops = 1;
  // Hostile counts must not wrap: the product is held wide and the time checked.
  double n = (double)record->nex * opeLoops * (double)loops * passes * (double)shots;
  // The product is in milliseconds, and adding 500 makes the later cut to seconds a rounding. 192
  // shots at TR 500, with the other factors 1, give 96500 and the text "1:36".
  double m = std::floor(n * record->tr[0] + 500);
  // The negated test also refuses NaN; out is already empty here.
  if (!(m >= 0) || m > 2147483647.0) return 0;
  int32_t ms = (int32_t)m;
  snprintf(out, outSize, "%d:%02d", ms / 60000, (int)((ms % 60000) * 0.001));
  return (int)strlen(out);
}

void FormatExamScanTimeIn(char* out, size_t outSize, const ExamRecord* record, const char* examPath,
                          const char* makerIni) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  if (!record) return;
  // One byte longer than the field, so a name that fills it still ends in NUL.
  char name[sizeof(record->vaPath) + 1];
  memcpy(name, record->vaPath, sizeof(record->vaPath));
  name[sizeof(record->vaPath)] = 0;
  // The sequence name comes from the protocol file: it must stay in its folder.
  if (name[0] && !IsPlainExamName(name, sizeof(name))) return;
  char home[kIniTextSize] = "0", folder[kIniTextSize] = "0";
  ReadIniString(makerIni, "FilePaths", "HomePath", "0", 0, home);
  ReadIniString(makerIni, "FilePaths", "PulseSequenceFiles", "0", 0, folder);
  // "0" is the default passed for a missing entry, so it stands for a folder that is not
  // configured.
  if (strcmp(home, "0") == 0 || strcmp(folder, "0") == 0) return;
  char sequence[1024] = "";
  // An empty name leaves the path empty, which makes GetFseShots return false, and the shots then
  // come from the percentages.
  if (name[0]) {
    int n = snprintf(sequence, sizeof(sequence), "%s%s%s.va", home, folder, name);
    // A cut path could name a different file, so no time is shown.
    if (n < 0 || (size_t)n >= sizeof(sequence)) return;
  }
  ComputeScanTimeText(out, outSize, record, examPath, sequence);
}

void FormatExamScanTime(char* out, size_t outSize, const ExamRecord* record, const char* examPath) {
  FormatExamScanTimeIn(out, outSize, record, examPath, gMakerIniName);
}
