// Exam protocol files and the comparison of a study with its protocol.
#include "store/exam_file.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "store/errors.h"
#include "store/geometry.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/scan_time.h"
#include "store/si_chunks.h"
#include "store/study_record.h"
#include "store/study_table.h"

// Reads ini-format protocol files into an ExamRecord and builds, for each image of a study, the
// text that sets the protocol's values against the scanned ones. ReadExamFile clears the record
// and fills it key by key through small typed readers. ChooseExamProtocolIn looks for the protocol
// named in the study first and the one in gSelectedStudyPath second, then hands the path to
// CompareStudyWithExamIn, which fills the stored comparison texts. ShowCompareText has to run
// after that, because it only copies stored texts to shown ones. gSelectedStudyPath is shared
// state that serves one choice and is then emptied.
char gSelectedStudyPath[260];

// ---- reading ----

// Reads are into locals: several fields of the packed record are unaligned.
static int16_t Short(const char* path, const char* section, const char* key, const char* def, int16_t v) {
  // A null def marks the key as required (flag 1), while any other def, even "", makes it optional
  // (flag 0). The text handed on is "" for both a null and an empty def, so only the flag tells
  // them apart. Callers pass the field's current value as v, so a read that stores nothing gives
  // that value back.
  ReadIniShort(path, section, key, def ? def : "", def ? 0 : 1, &v);
  return v;
}
static int32_t Int(const char* path, const char* section, const char* key, const char* def, int32_t v) {
  ReadIniInt(path, section, key, def ? def : "", def ? 0 : 1, &v);
  return v;
}
static float Float(const char* path, const char* section, const char* key, const char* def, float v) {
  ReadIniFloat(path, section, key, def ? def : "", def ? 0 : 1, &v);
  return v;
}
static double Double(const char* path, const char* section, const char* key, const char* def, double v) {
  ReadIniDouble(path, section, key, def ? def : "", def ? 0 : 1, &v);
  return v;
}
static void Text(const char* path, const char* section, const char* key, const char* def, char* out,
                 int size) {
  // Writes straight into the caller's field, unlike the numeric readers, since a char array has no
  // alignment need. size must be that of the whole field.
  ReadIniStringN(path, section, key, def ? def : "", def ? 0 : 1, size, out);
}
static double IndexedDouble(const char* path, const char* section, const char* keyTemplate, int index,
                            double v) {
  char value[kIniTextSize];
  // sscanf leaves v alone when the text does not start with a number, so such an entry gives back
  // the value passed in. The "l" in "%lg" is needed because v is a double.
  if (ReadIni(value, path, section, keyTemplate, "", 1, index)) sscanf(value, "%lg", &v);
  return v;
}
static float IndexedFloat(const char* path, const char* keyTemplate, int index, float v) {
  ReadIniFloatIndexed(path, "ExamGeometry", keyTemplate, &v, index);
  return v;
}
static int16_t IndexedShort(const char* path, const char* keyTemplate, int index, int16_t v) {
  ReadIniShortIndexed(path, "ExamGeometry", keyTemplate, &v, index);
  return v;
}

// k is both the index of the key and the place of the row, so the caller must keep it below
// kExamGeometryRows; ReadExamKeys cuts its count for this reason.
static void ReadGeometryRow(const char* path, int k, ExamGeometryRow* row) {
  row->left = IndexedFloat(path, "Left[]", k, row->left);
  row->anterior = IndexedFloat(path, "Anterior[]", k, row->anterior);
  row->superior = IndexedFloat(path, "Superior[]", k, row->superior);
  row->theta = IndexedShort(path, "Theta[]", k, row->theta);
  row->phi = IndexedShort(path, "Phi[]", k, row->phi);
  row->psi = IndexedShort(path, "Psi[]", k, row->psi);
  row->sliceThickness = IndexedFloat(path, "SliceThickness[]", k, row->sliceThickness);
  row->foView = IndexedFloat(path, "FOView[]", k, row->foView);
}

// Several of these limits bound the clamps in CompareStudyWithExamIn. A required pair that is
// missing stays 0 and 0, and clamping to that range turns the value into 0.
static void ReadLimits(const char* f, ExamRecord* r) {
  const char* s = "ExamLimits";
  r->minTi = Double(f, s, "min_ti", nullptr, r->minTi);
  r->maxTi = Double(f, s, "max_ti", nullptr, r->maxTi);
  r->minTr = Double(f, s, "min_tr", nullptr, r->minTr);
  r->maxTr = Double(f, s, "max_tr", nullptr, r->maxTr);
  r->minTr2 = Double(f, s, "min_tr2", nullptr, r->minTr2);
  r->maxTr2 = Double(f, s, "max_tr2", nullptr, r->maxTr2);
  r->minFlipAngle = Double(f, s, "min_flang", nullptr, r->minFlipAngle);
  r->maxFlipAngle = Double(f, s, "max_flang", nullptr, r->maxFlipAngle);
  r->chgP2fft = Short(f, s, "chg_p2fft", nullptr, r->chgP2fft);
  r->minLev = Short(f, s, "min_lev", nullptr, r->minLev);
  r->max256Lev = Short(f, s, "max_256_lev", nullptr, r->max256Lev);
  r->chgSmat = Short(f, s, "chg_smat", nullptr, r->chgSmat);
  r->minNex = Short(f, s, "min_nex", nullptr, r->minNex);
  r->maxNex = Short(f, s, "max_nex", nullptr, r->maxNex);
  r->lowFilterIndex = Short(f, s, "low_filter_index", nullptr, r->lowFilterIndex);
  r->highFilterIndex = Short(f, s, "high_filter_index", nullptr, r->highFilterIndex);
  r->minThick = Float(f, s, "min_thick", nullptr, r->minThick);
  r->maxThick = Float(f, s, "max_thick", nullptr, r->maxThick);
  r->minFov = Float(f, s, "min_fov", nullptr, r->minFov);
  r->maxFov = Float(f, s, "max_fov", nullptr, r->maxFov);
  r->minSlabThick = Float(f, s, "MinSlabThick", nullptr, r->minSlabThick);
  r->maxSlabThick = Float(f, s, "MaxSlabThick", nullptr, r->maxSlabThick);
  r->minInnerLev = Short(f, s, "min_inner_lev", nullptr, r->minInnerLev);
  r->maxInnerLev = Short(f, s, "max_inner_lev", nullptr, r->maxInnerLev);
  r->maxCoverage = Float(f, s, "MaxCoverage", nullptr, r->maxCoverage);
  r->prFovRatioMin = Double(f, s, "PRFovRatioMin", nullptr, r->prFovRatioMin);
  // These four have defaults, so a file without them is not reported as incomplete and gets the
  // wide range 0 to 1000000.
  r->minSnr = Double(f, s, "MinSnr", "0", r->minSnr);
  r->maxSnr = Double(f, s, "MaxSnr", "1000000", r->maxSnr);
  r->minRes = Double(f, s, "MinRes", "0", r->minRes);
  r->maxRes = Double(f, s, "MaxRes", "1000000", r->maxRes);
}

// Everything of [ExamMisc] but NSlices, which is read first.
static void ReadMisc(const char* f, ExamRecord* r) {
  const char* s = "ExamMisc";
  r->nex = Short(f, s, "NEx", nullptr, r->nex);
  r->fftColumns = Short(f, s, "FftColumns", nullptr, r->fftColumns);
  r->interval = Float(f, s, "Interval", nullptr, r->interval);
  r->partReconsFlag = Short(f, s, "part_recons_flag", nullptr, r->partReconsFlag);
  r->scanTimeSecs = Short(f, s, "scan_time_secs", nullptr, r->scanTimeSecs);
  r->autoTuneBits = Short(f, s, "AutoTuneBits", nullptr, r->autoTuneBits);
  r->fileProtect = Short(f, s, "file_protect", nullptr, r->fileProtect);
  Text(f, s, "comment", "", r->comment, sizeof(r->comment));
  r->packTr = Short(f, s, "pack_tr", nullptr, r->packTr);
  r->varNextyp = Short(f, s, "var_nextyp", nullptr, r->varNextyp);
  r->p3off = Short(f, s, "p3off", nullptr, r->p3off);
  r->p3cfo2 = Float(f, s, "p3cfo2", nullptr, r->p3cfo2);
  r->fseLevs = Short(f, s, "fse_levs", nullptr, r->fseLevs);
  r->slcDefSli = Short(f, s, "SlcDefSli", nullptr, r->slcDefSli);
  r->mustCoverage = Float(f, s, "MustCoverage", nullptr, r->mustCoverage);
  r->mustStep = Float(f, s, "MustStep", nullptr, r->mustStep);
  r->mustScale = Short(f, s, "MustScale", nullptr, r->mustScale);
  r->innerSlices = Short(f, s, "Inner_Slices", nullptr, r->innerSlices);
  r->innerThick = Float(f, s, "InnerThick", nullptr, r->innerThick);
  r->p3DefNfft = Short(f, s, "p3_def_nfft", nullptr, r->p3DefNfft);
  Text(f, s, "Coil", "", r->coil, sizeof(r->coil));
  r->p2DefNfft = Short(f, s, "p2_def_nfft", nullptr, r->p2DefNfft);
  r->smoothFiltNdx = Short(f, s, "smooth_filt_ndx", nullptr, r->smoothFiltNdx);
  r->flipAngle = Short(f, s, "FlipAngle", nullptr, r->flipAngle);
}

// The rows form a regular stack when they share row 0's angles and their centres
// lie Interval apart (within 0.1 mm).
static bool IsRegularStack(const ExamRecord* r, int count) {
  // Angles are compared with row 0 but distances with the row before, so small spacing errors are
  // not summed over the stack. With Interval 5, centres at superior 0, 5 and 10.05 give distances
  // 5 and 5.05 and pass; a last centre at 10.2 gives 5.2 and fails. A count below 2 skips the loop
  // and counts as regular.
  for (int j = 1; j < count; j++) {
    const ExamGeometryRow& a = r->rows[j];
    const ExamGeometryRow& b = r->rows[j - 1];
    if (a.theta != r->rows[0].theta || a.phi != r->rows[0].phi || a.psi != r->rows[0].psi) return false;
    double dl = (double)a.left - b.left, da = (double)a.anterior - b.anterior,
           ds = (double)a.superior - b.superior;
    double distance = std::sqrt(dl * dl + da * da + ds * ds);
    // Written as a negated "<=" so that a NaN distance or interval also fails the test.
    if (!(std::fabs(distance - r->interval) <= 0.1)) return false;
  }
  return true;
}

static void ReadExamKeys(const char* f, ExamRecord* r);

void ReadExamFile(const char* path, ExamRecord* record) {
  if (!record) return;
  memset(record, 0, sizeof(*record));
  // Set before the file check, so a record whose file is absent does not claim row 0 as its
  // centre.
  record->centreRow = -1;
  if (!path || !CheckFileExists(path)) return;
  // A protocol that lacks most keys would otherwise show a box for each of them.
  IniMissingKeys missing;
  missing.count = 0;
  missing.keys[0] = 0;
  IniMissingKeys* before = GatherIniErrors(&missing);
  ReadExamKeys(path, record);
  // missing lives on this stack, so the former collector must be put back before the function
  // returns; otherwise a later read would add keys to memory that is gone.
  GatherIniErrors(before);
  if (missing.count == 0) return;
  // The path is cut to 200 characters so that it leaves most of the 1024 bytes to the list of
  // keys, which snprintf cuts if it is still too long.
  char text[1024];
  snprintf(text, sizeof(text), "ReadIni() %d required keys missing or empty:  Path = %.200s\n%s", missing.count, path,
           missing.keys);
  ShowErrorBox(text);
}

static void ReadExamKeys(const char* f, ExamRecord* record) {
  ExamRecord* r = record;
  // NSlices and inner are read ahead of the rest because together they decide how many geometry
  // rows are looked up. NSlices 20 with inner 1 reads 20 rows, NSlices 20 with inner 32 reads one,
  // and NSlices 300 with inner 1 reads 256.
  r->nSlices = Short(f, "ExamMisc", "NSlices", nullptr, r->nSlices);
  r->inner = Short(f, "ExamLevels", "inner", nullptr, r->inner);
  // A 3D protocol describes its slab by one row; a count beyond the table is cut
  // to it (the record keeps NSlices as read for the console).
  int count = r->inner <= 1 ? r->nSlices : 1;
  // A negative NSlices would otherwise reach count / 2 below and index the table before its start.
  if (count < 0) count = 0;
  if (count > kExamGeometryRows) count = kExamGeometryRows;

  Text(f, "ExamTechnique", "VaPath", nullptr, r->vaPath, sizeof(r->vaPath));
  Text(f, "ExamTechnique", "preproc", "", r->preproc, sizeof(r->preproc));
  Text(f, "ExamTechnique", "postproc", "", r->postproc, sizeof(r->postproc));
  Text(f, "ExamTechnique", "one", "", r->techniqueOne, sizeof(r->techniqueOne));
  Text(f, "ExamTechnique", "two", "", r->techniqueTwo, sizeof(r->techniqueTwo));
  Text(f, "ExamTechnique", "three", "", r->techniqueThree, sizeof(r->techniqueThree));
  Text(f, "ExamTechnique", "four", "", r->techniqueFour, sizeof(r->techniqueFour));
  Text(f, "ExamTechnique", "five", "", r->techniqueFive, sizeof(r->techniqueFive));
  for (int i = 0; i < 16; i++) r->te[i] = IndexedDouble(f, "ExamTiming", "TE[]", i, r->te[i]);
  for (int i = 0; i < 16; i++) r->tr[i] = IndexedDouble(f, "ExamTiming", "TR[]", i, r->tr[i]);
  r->ti = Double(f, "ExamTiming", "TI", nullptr, r->ti);
  r->horz = Short(f, "ExamMatrices", "Horz", nullptr, r->horz);
  r->vert = Short(f, "ExamMatrices", "Vert", nullptr, r->vert);
  r->outer = Short(f, "ExamLevels", "outer", nullptr, r->outer);
  r->prFovRatio = Double(f, "ExamLevels", "PRFovRatio", nullptr, r->prFovRatio);
  for (int k = 0; k < count; k++) ReadGeometryRow(f, k, &r->rows[k]);
  Text(f, "ExamScoutInfo", "fname", "", r->scoutFileName, sizeof(r->scoutFileName));
  r->scoutSlice = Short(f, "ExamScoutInfo", "slice", nullptr, r->scoutSlice);
  r->scoutImage = Short(f, "ExamScoutInfo", "img", nullptr, r->scoutImage);
  r->scoutSize = Int(f, "ExamScoutInfo", "ScoutSize", nullptr, r->scoutSize);
  r->sliceOrder = Int(f, "ExamScoutInfo", "SliceOrder", "0", r->sliceOrder);
  ReadLimits(f, r);
  r->patOrient = Int(f, "PatientOri", "pat_orient", "8", r->patOrient);
  Text(f, "ExamRun", "RawPathName", "", r->rawPathName, sizeof(r->rawPathName));
  Text(f, "ExamRun", "ImgPathName", "", r->imgPathName, sizeof(r->imgPathName));
  r->slper = Float(f, "ExamRun", "slper", "0.1", r->slper);
  r->nslpulse = Int(f, "ExamRun", "nslpulse", "0", r->nslpulse);
  r->zero9832 = 0;
  // These values do not come from the file; the record was cleared to zero, so the ones have to be
  // written here.
  for (int i = 0; i < 6; i++) r->ones9844[i] = 1.0f;
  // Must come before IsRegularStack is called below, because it reads the Interval that the
  // stack's spacing is checked against.
  ReadMisc(f, r);

  // Starts at 1 even when no row was read, since row 0 is the source of the copies. With count 0
  // that row is still zero from the clear, and so is the whole table.
  for (int k = count > 0 ? count : 1; k < kExamGeometryRows; k++) r->rows[k] = r->rows[0];
  r->outPct = Double(f, "ExamLevels", "OutPct", "100.0", r->outPct);
  r->inPct = Double(f, "ExamLevels", "InPct", "100.0", r->inPct);

  // Integer division picks the middle row: 5 rows give row 2, 4 rows give row 2 as well, and 0 or
  // 1 row gives row 0. The centre coordinates come from this row even when the stack turns out
  // irregular; only centreRow then becomes -1.
  int centre = count / 2;
  r->centreRow = centre;
  r->centreSuperior = r->rows[centre].superior;
  r->centreAnterior = r->rows[centre].anterior;
  r->centreLeft = r->rows[centre].left;
  if (count >= 2 && !IsRegularStack(r, count)) r->centreRow = -1;
}

// ---- names ----

bool IsPlainExamName(const char* name, size_t size) {
  if (!name) return false;
  size_t n = strnlen(name, size);
  // strnlen returns size when it meets no NUL, so n >= size rejects a name that is not terminated
  // within its buffer.
  if (n == 0 || n >= size) return false;
  for (size_t i = 0; i < n; i++) {
    char c = name[i];
    if (c == '/' || c == '\\' || c == ':') return false;
    // Two dots in a row are refused anywhere, so "head..old" fails while "head.old" passes.
    if (c == '.' && i + 1 < n && name[i + 1] == '.') return false;
  }
  return true;
}

// name is both the key to look up and the place of the result. The message is built before the
// overwrite, so it still shows the name that was asked for. An entry longer than 259 characters is
// cut to fit the 260 bytes with its NUL.
void StackExamLookup(char* name) {
  if (!name) return;
  char value[kIniTextSize] = "";
  if (!name[0] || !ReadIni(value, gProgramIniPath, "StackExams", name, "", 0, -1)) value[0] = 0;
  if (!value[0]) {
    char text[400];
    snprintf(text, sizeof(text), "Stack Exam file %s not found in QMV.ini.", name);
    ShowMessageBox(nullptr, text, "Stack Exam problem.", QMB_SYSTEMMODAL | QMB_OK);
  }
  size_t n = strnlen(value, sizeof(gSelectedStudyPath) - 1);
  memcpy(name, value, n);
  name[n] = 0;
}

// ---- comparison texts ----

static const int kFieldOffsets[] = {0,   60,  80,  100, 120, 150, 180, 200, 220, 250, 280, 300,
                                    320, 340, 360, 380, 400, 420, 440, 540, 640, 660, 680, kComparisonTextSize};

// Writes one field, cut at the next field's offset.
static void PutField(char* text, int offset, const char* format, ...) {
  // A field at offset 120 ends at 150, which leaves 29 characters and the NUL. vsnprintf
  // terminates within that space, so a long value cannot run into its neighbour.
  int end = kComparisonTextSize;
  for (int next : kFieldOffsets)
    if (next > offset) {
      end = next;
      break;
    }
  va_list args;
  va_start(args, format);
  vsnprintf(text + offset, (size_t)(end - offset), format, args);
  va_end(args);
}

// The tolerance hides the rounding left when a float is compared with a double. A NaN on either
// side compares as not different, so no note is written for it.
static bool Differs(double a, double b) { return std::fabs(a - b) > 0.0001; }

// The elapsed-pass note beside the scan time: " (n, m:ss)" when 0 < number < count
// and the scan time holds at least that many seconds.
static void FormatPassTime(char* out, size_t outSize, int32_t number, int32_t seconds, int32_t count,
                           const char* scanTime) {
  // Emptied first, so each early return leaves an empty note for the caller to test. Number 5, 65
  // seconds, count 20 and scan time "4:20" (260 s) give " (5, 1:05)".
  out[0] = 0;
  if (!(number > 0 && number < count)) return;
  int minutes = 0, secs = 0;
  if (sscanf(scanTime, "%d:%d", &minutes, &secs) != 2) return;
  long long total = (long long)minutes * 60 + secs;
  if (seconds >= 0 && total >= seconds)
    snprintf(out, outSize, " (%d, %d:%02d)", number, seconds / 60, seconds % 60);
}

// Converting a NaN or an out-of-range double to int32_t is undefined in C++, so NaN becomes 0 and
// values beyond the range stop at its ends. FormatScanTimeField relies on this when it divides by
// the pass count.
static int32_t SafeTrunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return (int32_t)v;
}

// Field 540: the protocol's scan time, with the time of one pass when that says more.
static void FormatScanTimeField(char* out, size_t outSize, const ExamRecord* r, double tr, const char* examPath,
                                const char* makerIni) {
  out[0] = 0;
  char scanTime[64];
  FormatExamScanTimeIn(scanTime, sizeof(scanTime), r, examPath, makerIni);
  if (!scanTime[0]) return;
  double sliceTime = GetSliceTime(r);
  // The quotient tells how many slice times fit into one TR: a TR of 500 and a slice time of 0.05
  // give 0.5 / 0.05 = 10. A slice time of 0 counts as one.
  double perTr = sliceTime != 0 ? (tr * 0.001) / sliceTime : 1.0;
  // Rounds before SafeTrunc drops the fraction; a quotient of 9.9999999 would otherwise be shown
  // as 9 instead of 10.
  RoundToStep(&perTr, 0.001);
  int minutes = 0, secs = 0;
  long long seconds = 0;
  if (sscanf(scanTime, "%d:%d", &minutes, &secs) == 2) seconds = (long long)minutes * 60 + secs;
  int32_t passes = GetExamPasses(r);
  // Adding 0.5 before truncation rounds to the nearest second: 125 s in 2 passes is 62.5 and
  // becomes 63.
  int32_t perPass = SafeTrunc((double)seconds / passes + 0.5);
  char pass[64];
  FormatPassTime(pass, sizeof(pass), SafeTrunc(perTr), perPass, r->nSlices, scanTime);
  if (pass[0])
    snprintf(out, outSize, " (%s %s)", scanTime, pass);
  else
    snprintf(out, outSize, " (%s)", scanTime);
}

// Takes a pointer to a local copy in the callers here, not to a member of the packed record, which
// may be unaligned.
void ClampDoubleInPlace(double* value, double low, double high) {
  if (!value) return;
  if (!(*value >= low))
    *value = low;
  else if (*value > high)
    *value = high;
}

void ClampFloatInPlace(float* value, float low, float high) {
  if (!value) return;
  if (!(*value >= low))
    *value = low;
  else if (*value > high)
    *value = high;
}

void CompareStudyWithExamIn(StudyRecord* study, const char* examPath, const char* examName,
                            const char* makerIni) {
  if (!study || !study->images || !study->scanChunk || !examPath) return;
  char probe[kIniTextSize];
  // "AbCd" is a marker default: getting it back means that the file or the key is absent. The key
  // is asked for as optional, and the function leaves before any stored text is touched.
  ReadIni(probe, examPath, "ExamGeometry", "SliceThickness[0]", "AbCd", 0, -1);
  if (strcmp(probe, "AbCd") == 0) {
    ShowMessageBox(nullptr, "Selected exam file or parameter not found.", "Compare error",
                   QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    return;
  }
  // Each caller its own record: the console server's thread compares too.
  ExamRecord r;
  ReadExamFile(examPath, &r);

  float t = r.rows[0].sliceThickness;
  ClampFloatInPlace(&t, r.minThick, r.maxThick);
  float v = r.rows[0].foView;
  ClampFloatInPlace(&v, r.minFov, r.maxFov);
  // Slice thickness scaled by the partitions of the protocol: t 2 mm, p3DefNfft 64 and inner 32
  // give 4 mm. The test for inner above 1 also keeps the divisor from being 0.
  double e = r.inner > 1 ? (double)t * r.p3DefNfft / r.inner : t;
  // Phase size of the reconstructed matrix; Horz 256 with a ratio of 0.75 gives 192.
  int32_t p = RoundToInt(r.horz * r.prFovRatio);
  double tr = r.tr[0];
  ClampDoubleInPlace(&tr, r.minTr, r.maxTr);
  // TE is used as read, because the record holds no limits for it.
  double te = r.te[0];
  double ti = r.ti;
  ClampDoubleInPlace(&ti, r.minTi, r.maxTi);
  int16_t nex = r.nex;
  ClampShort(&nex, r.minNex, r.maxNex);
  double flip = r.flipAngle;
  char label[32] = "";
  FormatPlaneLabel(r.rows[0].theta, r.rows[0].phi, r.rows[0].psi, label, sizeof(label));
  // Pixel sizes in mm, with the factor 10 turning the field of view from cm: 24 cm over 256
  // columns is 0.9375. In the phase direction p 192 and outer 96 give 192 * 0.9375 / 96 = 1.875. A
  // zero matrix gives size 0 instead of a division by zero.
  double d = r.horz != 0 ? (double)v * 10 / r.horz : 0;
  double q = r.outer != 0 ? p * d / r.outer : 0;

  const ScanChunk* c = study->scanChunk;
  // Some study values below are taken from the active study's scan chunk instead of this study's
  // own. The fallback to study keeps ac non-null, since its chunk was checked on entry.
  const StudyRecord* active = gActiveStudy && gActiveStudy->scanChunk ? gActiveStudy : study;
  const ScanChunk* ac = active->scanChunk;
  double f = ac->reconMatrixFactor == 0 ? 1.0 : ac->reconMatrixFactor;

  char scanTimeField[128];
  // Formatted once ahead of the loop, since it depends on the protocol alone and is the same for
  // each image.
  FormatScanTimeField(scanTimeField, sizeof(scanTimeField), &r, tr, examPath, makerIni);

  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    char* text = image->storedComparisonText;
    // Cleared before the chunk is checked, so an image without one ends with an empty text and not
    // with the result of an earlier comparison. An empty field otherwise means that study and
    // protocol agree.
    memset(text, 0, kComparisonTextSize);
    const ImageChunk* im = image->imageChunk;
    if (!im) continue;
    bool matrixDiffers = !(c->acqMatrixPhase == r.outer && c->reconMatrixPhase == p && im->columns == r.horz);
    double studyThickness = im->sliceThickness;
    // Mirrors the protocol's scaling in e, so that the two can be compared: 2 mm with 64
    // reconstructed and 32 acquired partitions gives 4 mm.
    if (ac->acquiredPartitions > 1) studyThickness = studyThickness * ac->reconPartitions / ac->acquiredPartitions;

    if (Differs(c->acquisitions, nex)) PutField(text, 60, " (%.0f)", (double)nex);
    if (Differs(im->fovCm, v)) PutField(text, 80, " (%.2f)", (double)v);
    if (Differs(im->sliceThickness, t)) PutField(text, 100, " (%.1f)", (double)t);
    // The second number scales the phase levels up to a full square field: outer 96, horz 256 and
    // p 192 give 96 * 256 / 192 = 128, shown as " (256 x 128)".
    if (matrixDiffers)
      PutField(text, 120, " (%d x %d)", (int)r.horz, p != 0 ? SafeTrunc((double)r.outer * r.horz / p + 0.5) : 0);
    // Shows the whole voxel when one of its parts differs, followed by the volume: 0.9375, 0.9375
    // and 4 mm give " (0.94x0.94x4.0=3.52)".
    if (Differs(im->fovCm, v) || matrixDiffers || Differs(im->sliceThickness, t) || Differs(studyThickness, e))
      PutField(text, 150, " (%.2fx%.2fx%.1f=%.2f)", d, q, e, e * q * d);
    if (Differs(im->tr, tr)) PutField(text, 180, " (%.1f)", tr);
    if (Differs(im->te, te)) PutField(text, 200, " (%.1f)", te);
    if (Differs(im->flipAngle, flip)) PutField(text, 220, " (%.1f)", flip);
    if (Differs(im->ti, ti)) PutField(text, 250, " (%.1f)", ti);
    if (strncmp(image->planeLabel, label, sizeof(image->planeLabel)) != 0) PutField(text, 280, "(%s) ", label);
    if (im->columns != r.horz) PutField(text, 300, " (%d)", (int)r.horz);
    if (ac->reconMatrixPhase != p) PutField(text, 320, " (%d)", p);
    // Rebuilds the study's ratio from its matrices, for example 192 * 1 / 256 = 0.75, to set
    // against the protocol's PRFovRatio.
    if (im->columns != 0 && Differs(ac->reconMatrixPhase * f / im->columns, r.prFovRatio))
      PutField(text, 340, " (%.3f)", r.prFovRatio);
    if (c->acqMatrixPhase != r.outer) PutField(text, 360, " (%d)", (int)r.outer);
    if (c->acquiredPartitions > 1 && (c->acquiredPartitions != r.inner || c->acqMatrixPhase != r.outer))
      PutField(text, 380, " (%d x %d)", (int)r.outer, (int)r.inner);
    if (im->columns != 0) {
      // Same formulas as d and q but with the study's numbers, so the sizes match when the
      // settings do. Both divisors are checked for 0 first.
      double pixel = im->fovCm * f * 10 / im->columns;
      if (Differs(pixel, d)) PutField(text, 400, " (%.2f)", d);
      if (c->acqMatrixPhase != 0 && Differs(c->reconMatrixPhase * pixel / c->acqMatrixPhase, q))
        PutField(text, 420, " (%.2f)", q);
    }
    if (examName) PutField(text, 440, " (%s)", examName);
    // Unlike the parameter fields, this one has no test for a difference; the protocol's time is
    // written whenever it could be formatted.
    if (scanTimeField[0]) PutField(text, 540, "%s", scanTimeField);
    if (c->slices != r.nSlices) PutField(text, 640, " (%d)", (int)r.nSlices);
    if (c->slabThickness > 0 && Differs(c->slabThickness, r.innerThick))
      PutField(text, 660, " (%.2f)", (double)r.innerThick);
    // Compares slab ratios, not thicknesses: p3DefNfft 64, t 2 and innerThick 100 give 1.28.
    if (c->slabThickness > 0 && r.innerThick != 0) {
      double protocolSlab = (double)r.p3DefNfft * t / r.innerThick;
      if (Differs(protocolSlab, c->reconPartitions * im->sliceThickness / c->slabThickness))
        PutField(text, 680, " (%.2f)", protocolSlab);
    }
  }
}

void CompareStudyWithExam(StudyRecord* study, const char* examPath, const char* examName) {
  CompareStudyWithExamIn(study, examPath, examName, gMakerIniName);
}

// Lets ChooseIn pass over an absent protocol and try the selected one, without the message box
// that CompareStudyWithExamIn would show.
static bool CanRead(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  fclose(file);
  return true;
}

// Stored texts are cleared first, so the early returns below leave them empty. A scout image keeps
// its text in this step.
static void ChooseIn(StudyRecord* study, const char* makerIni) {
  for (int32_t i = 0; i < study->imageCount; i++)
    if (!study->images[i].scoutChunk)
      memset(study->images[i].storedComparisonText, 0, kComparisonTextSize);
  char home[kIniTextSize] = "0", exams[kIniTextSize] = "0";
  ReadIniString(makerIni, "FilePaths", "HomePath", "0", 0, home);
  ReadIniString(makerIni, "FilePaths", "QuarvelExamFiles", "0", 0, exams);
  if (strcmp(home, "0") == 0 || strcmp(exams, "0") == 0) return;
  if (!study->scanChunk) return;
  // One byte longer than the stored path, because that array may be full and without a NUL, which
  // strrchr needs.
  char protocol[sizeof(study->scanChunk->protocolPath) + 1];
  memcpy(protocol, study->scanChunk->protocolPath, sizeof(study->scanChunk->protocolPath));
  protocol[sizeof(protocol) - 1] = 0;
  const char* slash = strrchr(protocol, '\\');
  if (!slash) return;
  // The name comes from the study: it must name a file inside the exam folder.
  if (!IsPlainExamName(slash + 1, sizeof(protocol))) {
    ReportError("ChooseExamProtocol", "protocol name leaves the exam folder", ReportTrace);
    return;
  }
  char path[1024];
  // The three parts are joined with no separator, so both ini values must bring their own trailing
  // backslash, and the name must come without ".exam". A path that does not fit is dropped, since
  // a cut one could name a different file.
  int n = snprintf(path, sizeof(path), "%s%s%s.exam", home, exams, slash + 1);
  if (n > 0 && (size_t)n < sizeof(path) && CanRead(path)) {
    CompareStudyWithExamIn(study, path, nullptr, makerIni);
    return;
  }
  if (gSelectedStudyPath[0]) {
    StackExamLookup(gSelectedStudyPath);
    // The looked-up name replaces the selected one, so it is checked again: it is empty when no
    // entry was found, and an entry may not lead out of the exam folder either. The name is then
    // passed on and shown in the comparison text.
    if (gSelectedStudyPath[0] && IsPlainExamName(gSelectedStudyPath, sizeof(gSelectedStudyPath))) {
      n = snprintf(path, sizeof(path), "%s%s%s.exam", home, exams, gSelectedStudyPath);
      if (n > 0 && (size_t)n < sizeof(path)) {
        CompareStudyWithExamIn(study, path, gSelectedStudyPath, makerIni);
        return;
      }
    }
  }
  char ask[kIniTextSize] = "";
  ReadIniString(gProgramIniPath, "Display", "ExamCheckString", "Select Quarvel Protocol", 0, ask);
  // Reached when neither name led to a comparison. The request goes into the field at offset 0,
  // which holds 59 characters.
  for (int32_t i = 0; i < study->imageCount; i++)
    if (!study->images[i].scoutChunk) PutField(study->images[i].storedComparisonText, 0, "%s", ask);
}

void ChooseExamProtocolIn(StudyRecord* study, const char* makerIni) {
  if (study && study->images) ChooseIn(study, makerIni);
  // Done after ChooseIn has used the name, and also when there is no study, so that a selection
  // cannot carry over to the next one.
  gSelectedStudyPath[0] = 0;
}

void ChooseExamProtocol(StudyRecord* study) { ChooseExamProtocolIn(study, gMakerIniName); }

// Only the shown copy is wiped; the stored text stays, so ShowCompareText can bring it back
// without a new comparison.
void ClearCompareText(StudyRecord* study) {
  if (!study || !study->images) return;
  for (int32_t i = 0; i < study->imageCount; i++)
    if (!study->images[i].scoutChunk)
      memset(study->images[i].shownComparisonText, 0, kComparisonTextSize);
}

void ShowCompareText(StudyRecord* study) {
  if (!study || !study->images) return;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    // Copies the full size because the text is a row of fields with NULs between them; a string
    // copy would stop at the first empty field.
    if (!image->scoutChunk) memcpy(image->shownComparisonText, image->storedComparisonText, kComparisonTextSize);
  }
}
