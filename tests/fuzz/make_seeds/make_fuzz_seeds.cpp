// Writes the small seeds of the fuzz targets that start from files our own writers
// make, so that each run starts from valid inputs:
//   make_fuzz_seeds <tests/fuzz/seeds>
// Built beside the targets (build/fuzz/tests/fuzz/make_fuzz_seeds); the seeds it
// wrote are kept in the repository.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "film/dicom/pdu.h"
#include "film/dicom/print_job.h"
#include "net/host_records.h"
#include "planning/prescription_file.h"
#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/scout_stacks.h"
#include "spine/spine_table.h"
#include "store/exam_file.h"
#include "store/si_chunks.h"
#include "store/stacked_studies.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/study_table.h"
#include "tests/support/console_stand_in.h"
#include "tests/support/dicom_scripted_scp.h"
#include "tests/support/scout_fixtures.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"

static std::string gOut;
static std::string gWork;

// The result of creating the folder is not looked at, since an earlier Put for the same target may
// have made it; a folder that is really missing shows up as a failed write.
static bool Put(const char* target, const char* name, const Bytes& bytes) {
  std::string folder = gOut + "/" + target;
  OsCreateFolder(folder.c_str());
  if (!WriteFileBytes(folder + "/" + name, bytes)) {
    fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name);
    return false;
  }
  return true;
}

static Bytes FileBytes(const std::string& path) { return ReadFileBytes(path); }

// ---- the names each ini reader asks for ----

// Every section and key a reader asked for, in the order it first asked.
struct Census {
  // Reads of other files are ignored by an exact comparison with this path, so the reader must be
  // given the very same string as TakeCensus.
  std::string path;
  // Keeps the spelling and order of the first request; IniTextOf builds the next file from it.
  std::vector<std::pair<std::string, std::string>> asked;
  std::set<std::string> seen;
};
// One shared census, because the read observer is a plain function without a context argument. Its
// list outlives TakeCensus and is read by CensusSeed, CensusSeeds and ReaderCensus until the next
// census clears it.
static Census sCensus;

static std::string UpperText(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return s;
}

// insert reports true only for a new entry, so a name asked for again, even in other letter case,
// is listed once. The newline between section and key keeps pairs such as "AB" with "C" and "A"
// with "BC" apart.
static void ObserveRead(const char* path, const char* section, const char* key) {
  if (sCensus.path != path) return;
  if (sCensus.seen.insert(UpperText(section) + "\n" + UpperText(key)).second) sCensus.asked.emplace_back(section, key);
}

typedef std::function<std::string(const std::string& section, const std::string& key)> CensusValue;

// Gathers the keys of a section under one header even when the reader switched between sections.
// Requests A.x, B.y, A.z give section A with x and z, then B with y; the separate order list is
// needed because the map sorts by name.
static std::string IniTextOf(const std::vector<std::pair<std::string, std::string>>& keys, const CensusValue& value) {
  std::vector<std::string> order;
  std::map<std::string, std::string> bodies;
  for (const auto& k : keys) {
    if (!bodies.count(k.first)) order.push_back(k.first);
    bodies[k.first] += k.second + "=" + value(k.first, k.second) + "\r\n";
  }
  std::string text;
  for (const std::string& section : order) text += "[" + section + "]\r\n" + bodies[section];
  return text;
}

// Runs the reader on a file holding every name it asked for so far, each with its
// value, until it asks for nothing new: the names behind counts and first keys come
// out too. Returns the last file's text.
static std::string TakeCensus(const std::string& path, const std::function<void()>& read, const CensusValue& value) {
  sCensus = Census();
  sCensus.path = path;
  gProfileReadObserver = ObserveRead;
  std::string text;
  // Round 0 reads an empty file and finds the names asked for unconditionally; with those filled
  // in, round 1 reaches names behind a count, and so on. The bound ends the loop for a reader that
  // keeps asking for new names; the text then returned has not itself been read.
  for (int round = 0; round < 12; round++) {
    size_t before = sCensus.asked.size();
    WriteFileBytes(path, Bytes(text.begin(), text.end()));
    // The file was replaced without going through the profile functions. Four nulls are the
    // Windows form for flushing their cached copy, so the reader sees this round's text and not
    // the last one's.
    OsWriteProfileString(nullptr, nullptr, nullptr, nullptr);
    read();
    // Nothing new was asked for, so the text just read already holds every name and is returned as
    // it stands.
    if (round > 0 && sCensus.asked.size() == before) break;
    text = IniTextOf(sCensus.asked, value);
  }
  // Unhooked before returning, so that later reads by other seed functions do not add to the list
  // the callers are about to use.
  gProfileReadObserver = nullptr;
  OsWriteProfileString(nullptr, nullptr, nullptr, nullptr);
  return text;
}

// The target's dictionary: every section and key its reader asked for, and those of
// its seeds, as libFuzzer tokens.
static std::map<std::string, std::set<std::string>> sDictionaries;

// The sets drop names that are already there, so a census and a seed that share names can both add
// to one target.
static void AddTokens(const char* target, const std::vector<std::pair<std::string, std::string>>& keys) {
  for (const auto& k : keys) {
    sDictionaries[target].insert("[" + k.first + "]");
    sDictionaries[target].insert(k.second + "=");
  }
}

// Takes names only and drops the values: "[ExamMisc]" followed by "NSlices=3" gives the tokens
// "[ExamMisc]" and "NSlices=". Empty brackets, lines without an equals sign and lines that begin
// with one give nothing. A last line without a newline still counts.
static void AddSeedTokens(const char* target, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.size() > 2 && line[0] == '[' && line.back() == ']')
      sDictionaries[target].insert(line);
    else if (line.find('=') != std::string::npos && line.find('=') > 0)
      sDictionaries[target].insert(line.substr(0, line.find('=') + 1));
    at = end + 1;
  }
}

static bool WriteDictionaries(const std::string& folder) {
  OsCreateFolder(folder.c_str());
  for (const auto& d : sDictionaries) {
    std::string text = "# Section and key names of " + d.first + ": what its reader asks for and its seeds hold.\n";
    int n = 0;
    for (const std::string& token : d.second) {
      std::string escaped;
      for (char c : token) {
        // A token stands between double quotes in the dictionary file, so a quote or backslash
        // inside it needs a backslash in front.
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
      }
      // The numbering restarts for each target and follows the sorted order of the set, so the
      // same tokens give the same file on every run.
      text += "k" + std::to_string(n++) + "=\"" + escaped + "\"\n";
    }
    if (!WriteFileBytes(folder + "/" + d.first + ".dict", Bytes(text.begin(), text.end()))) return false;
  }
  return true;
}

static Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A census seed and tokens for a target.
static bool CensusSeed(const char* target, const char* name, const std::string& file,
                       const std::function<void()>& read, const CensusValue& value) {
  std::string text = TakeCensus(file, read, value);
  AddTokens(target, sCensus.asked);
  // An empty census counts as a failure: it means that no read was observed under this path, and
  // the seed would be an empty file.
  return !sCensus.asked.empty() && Put(target, name, TextBytes(text));
}

// A count of 2 leads a reader that loops on it to ask for entries 0 and 1, whose names the next
// round then fills in.
static std::string Numbers(const std::string&, const std::string&) { return "2"; }
// The same names with the values at the edges of their ranges: none, and too many.
static std::string Zeros(const std::string&, const std::string&) { return "0"; }
static std::string Huge(const std::string&, const std::string&) { return "99999"; }
static std::string Negative(const std::string&, const std::string&) { return "-1"; }

// Seeds of every name at two and at the edges, for a reader of settings form.
static bool CensusSeeds(const char* target, const std::string& file, const std::function<void()>& read,
                        const CensusValue& value) {
  if (!CensusSeed(target, "every_key", file, read, value)) return false;
  std::vector<std::pair<std::string, std::string>> asked = sCensus.asked;
  // The edge files reuse the names found with ordinary values. A census of their own would find
  // fewer: a reader that meets a count of 0 has no reason to ask for the indexed keys.
  return Put(target, "every_key_zero", TextBytes(IniTextOf(asked, Zeros))) &&
         Put(target, "every_key_huge", TextBytes(IniTextOf(asked, Huge))) &&
         Put(target, "every_key_negative", TextBytes(IniTextOf(asked, Negative)));
}

// Index of a key such as "Left[3]", or -1.
static int KeyIndex(const std::string& key) {
  // atoi stops at the closing bracket, so "Left[3]" gives 3, while a key without a bracket, such
  // as "NSlices", gives -1.
  size_t open = key.find('[');
  return open == std::string::npos ? -1 : atoi(key.c_str() + open + 1);
}

// The spine table's values: a measurement time, a diameter type, a disc-space label.
static std::string TableValue(const std::string&, const std::string& key) {
  if (key == "MeasurementTime") return "Wed Mar 14 10:00:00 2007";
  // Matched anywhere in the key, because the stored names carry their number in front, as in
  // "0_Type".
  if (key.find("Type") != std::string::npos) return "Canal";
  if (key.find("Label") != std::string::npos) return "A/B";
  return "2";
}

static bool ReaderCensus() {
  // The exam readers can share one file name, since each census starts by overwriting the file
  // with empty text. Every step is guarded by ok, so after a failure the remaining ones are
  // skipped.
  std::string exam = gWork + "/census.exam";
  bool ok = CensusSeeds("fuzz_exam_file", exam, [&] {
    static ExamRecord record;
    ReadExamFile(exam.c_str(), &record);
  }, Numbers);
  // A 2D protocol whose rows form a regular stack: one plane, centres Interval apart.
  ok = ok && CensusSeed("fuzz_exam_file", "regular_stack", exam, [&] {
    static ExamRecord record;
    ReadExamFile(exam.c_str(), &record);
  }, [](const std::string&, const std::string& key) -> std::string {
    if (key == "inner") return "1";
    if (key == "NSlices") return "3";
    if (key == "Interval") return "2.5";
    // With NSlices 3 the centres come out at 0, 2.5 and 5, in step with the Interval of 2.5. All
    // other geometry keys get the same 2 in each row, which keeps the rows in one plane.
    if (key.compare(0, 5, "Left[") == 0) return std::to_string(KeyIndex(key) * 2.5);
    return "2";
  });
  ok = ok && CensusSeeds("fuzz_exam_levels", exam, [&] {
    ScoutModelFixture f;
    // The one file is passed for all three arguments, so a name is seen by the observer whichever
    // of them it is read through.
    ReadExamLevels(exam.c_str(), exam.c_str(), exam.c_str());
    DefaultSliceCount(exam.c_str());
  }, Numbers);
  ok = ok && CensusSeeds("fuzz_presat_file", exam, [&] {
    ScoutModelFixture f;
    LoadPresatBands(exam.c_str(), &f.frame);
    // The reader runs up to twelve times in one census, so the bands are given back after each
    // round.
    FreePresatBands();
  }, Numbers);
  std::string prescription = gWork + "/census.ini";
  ok = ok && CensusSeeds("fuzz_prescription_file", prescription, [&] {
    ScoutModelFixture f;
    BuildInitialStack(2, &f.frame);
    PrescriptionGeneral g;
    memset(&g, 0, sizeof(g));
    ReadPrescriptionFile(prescription.c_str(), &g);
  }, Numbers);
  std::string stack = gWork + "/census.stk";
  ok = ok && CensusSeeds("fuzz_stack_file", stack, [&] {
    std::vector<StackEntry> entries;
    ReadStackFile(stack.c_str(), &entries);
  }, [](const std::string&, const std::string& key) -> std::string {
    // With a count of 2, the entry whose key ends in 0 gets a plain name and the next one a path
    // that climbs out of its folder. Both forms thus reach the reader in one seed.
    if (key.find("Path") != std::string::npos) return key.back() == '0' ? "study1" : "..\\other\\study2";
    return "2";
  });
  std::string table = gWork + "/census.table.ini";
  ok = ok && CensusSeeds("fuzz_spine_table", table, [&] {
    static SpineTableStats stats[kSpineSuffixes];
    ReadStatsFromIni(nullptr, stats, table.c_str());
  }, TableValue);
  // Uses the names left by the spine table's census just above, so this must stay before any
  // further census.
  AddTokens("fuzz_spine_update", sCensus.asked);
  // The same tables for the update, its first byte asking for quads and diameters.
  std::vector<std::pair<std::string, std::string>> asked = sCensus.asked;
  // Hex 30 sets bits 4 and 5, quads and diameters, with suffix 0. Hex 70 adds bit 6, which makes
  // the target start with key numbers 0 and 7 in place of -1.
  ok = ok && Put("fuzz_spine_update", "every_key", TextBytes("\x30" + IniTextOf(asked, TableValue))) &&
       Put("fuzz_spine_update", "every_key_huge", TextBytes("\x30" + IniTextOf(asked, Huge))) &&
       Put("fuzz_spine_update", "every_key_negative", TextBytes("\x70" + IniTextOf(asked, Negative)));
  return ok;
}

// ---- files our own writers make for the settings-form readers ----

// Patient positions for the writer: S = y, A = x, L = 0 in millimetres.
static void PlanePositions(const ImageRecord*, double x, double y, double* s, double* a, double* l) {
  *s = y;
  *a = x;
  *l = 0;
}

static bool SpineTableSeeds() {
  PatientChunk patient;
  ScanChunk scan;
  ImageChunk chunk;
  memset(&patient, 0, sizeof(patient));
  memset(&scan, 0, sizeof(scan));
  memset(&chunk, 0, sizeof(chunk));
  snprintf(patient.patientId, sizeof(patient.patientId), "PAT01");
  snprintf(patient.patientName, sizeof(patient.patientName), "Doe^Jane");
  snprintf(patient.sex, sizeof(patient.sex), "F");
  snprintf(patient.birthDate, sizeof(patient.birthDate), "14-MAR-1960");
  snprintf(scan.seriesDate, sizeof(scan.seriesDate), "14-MAR-2007");
  scan.bedPosition = 1000;
  scan.studyNumber = 1234;
  scan.scanNumber = 5;
  chunk.pixelsPerMm = 1.0f;
  chunk.sliceThickness = 4.0f;
  SpineTableInput in;
  memset(&in, 0, sizeof(in));
  in.patient = &patient;
  in.scan = &scan;
  in.measuredChunk = &chunk;
  in.view = {0, 0, 512, 512, 512, 512, 2.0};
  in.operatorId = "Tech1";
  in.measurementTime = "Wed Mar 14 10:00:00 2007";
  // The writer gets its patient positions through this hook, so it must be set before the first
  // write; it is cleared again after the second.
  gSpinePatientCoords = PlanePositions;
  std::vector<SpineMeasurementSet> set(1);
  SpineMeasurementSet* s = &set[0];
  SpineDisplayFlags flags;
  memset(&flags, 0, sizeof(flags));
  flags.autoLabel = 1;
  std::string path = gWork + "/PAT01.2007.03.14.Tech1.1000.0.ini";
  // Three quads and three diameters in Lumbar Neutral, two quads in Cervical Flexion.
  ClearSpineSet(s);
  s->quadCount = 3;
  s->quadCornersPlaced = 4;
  for (int q = 0; q < 3; q++) {
    s->quads[q].labelIndex = q;
    // The quads lie 50 apart and are slightly skewed, so that no two corners of one quad are the
    // same. For q = 1 they are (101, 130), (141, 130), (141, 170) and (100, 171).
    SpinePoint corners[4] = {{100.0 + q, 80.0 + 50 * q}, {140.0 + q, 80.0 + 50 * q}, {141.0, 120.0 + 50 * q}, {100.0, 121.0 + 50 * q}};
    for (int c = 0; c < 4; c++) s->quads[q].corners[c] = corners[c];
  }
  s->diameterCount = 3;
  s->diameterPointsPlaced = 4;
  for (int d = 0; d < 3; d++) {
    // A negative number marks a diameter that has no key in the table yet; the update gives it
    // one.
    s->diameters[d].keyNumber = -1;
    s->diameters[d].type = d;
    s->diameters[d].value1 = 10.5 + d;
    s->diameters[d].value2 = 20.25 + d;
  }
  bool ok = WriteStatsToIni(nullptr, s, 1, 1, "1234.5.7.0.bmp", flags, path.c_str(), in) == 1;
  // The same file is written again with another region and posture, so the table ends up holding
  // two suffixes. The diameters are left out by both their count and the argument.
  flags.region = 1;
  flags.posture = 1;
  s->quadCount = 2;
  s->diameterCount = 0;
  ok = ok && WriteStatsToIni(nullptr, s, 1, 0, "1234.5.7.1.bmp", flags, path.c_str(), in) == 1;
  gSpinePatientCoords = nullptr;
  Bytes bytes = FileBytes(path);
  AddSeedTokens("fuzz_spine_table", std::string(bytes.begin(), bytes.end()));
  if (!ok || !Put("fuzz_spine_table", "two_suffixes", bytes)) return false;
  // The update: a choice byte (suffix, kinds, kept key numbers) before the table.
  AddSeedTokens("fuzz_spine_update", std::string(bytes.begin(), bytes.end()));
  const struct {
    // The low four bits, modulo 9, give region and posture by division and remainder with 3: hex
    // 30 is region 0, posture 0; hex 14 is 1 and 1, quads only; hex 68 is 2 and 2, diameters only,
    // with key numbers already set.
    uint8_t choice;
    const char* name;
  } updates[] = {{0x30, "both_lumbar_neutral"}, {0x14, "quads_cervical_flexion"}, {0x68, "kept_keys_thoracic"}};
  for (const auto& u : updates) {
    Bytes input = {u.choice};
    input.insert(input.end(), bytes.begin(), bytes.end());
    if (!Put("fuzz_spine_update", u.name, input)) return false;
  }
  return true;
}

static bool StackSeeds() {
  // The three paths cover a plain name, one in a subfolder and an absolute one.
  std::string text = BuildStackText({"study1", "sub\\study2", "C:\\Studies\\study3"}, {1, 0, 4});
  AddSeedTokens("fuzz_stack_file", text);
  return Put("fuzz_stack_file", "three_studies", TextBytes(text));
}

// ---- prescription and presat files ----

static bool PrescriptionSeeds() {
  ScoutModelFixture f;
  ScoutStack* a = BuildInitialStack(3, &f.frame);
  // Anything but 1 means there is no second stack, and the seed would not be what its name says.
  if (!a || DuplicateStack(a) != 1) return false;
  gActiveStack->Theta = 33;
  gSlabState.slabThick = 80.5;
  PrescriptionGeneral g;
  memset(&g, 0, sizeof(g));
  snprintf(g.series[0], sizeof(g.series[0]), "%s", "QMV-000123\\4\\5.1");
  g.imageIndex[0] = 0;
  g.imageIndex[1] = g.imageIndex[2] = -1;
  snprintf(g.baseExam, sizeof(g.baseExam), "%s", "C:\\Quarvel\\base.exam");
  g.nSeries = 1;
  g.refImgNum = 0;
  std::string path = gWork + "/two_stacks.ini";
  if (!WritePrescriptionFile(path.c_str(), &g)) return false;
  if (!Put("fuzz_prescription_file", "two_stacks", FileBytes(path))) return false;
  // Only the stacks are rebuilt; the general part in g is written unchanged into the second file.
  BuildInitialStack(1, &f.frame);
  path = gWork + "/one_line.ini";
  return WritePrescriptionFile(path.c_str(), &g) && Put("fuzz_prescription_file", "one_line", FileBytes(path));
}

static bool PresatSeeds() {
  std::string path = gWork + "/presat.exam";
  const char* g = "ExamGeometry";
  WriteIniInt(path.c_str(), "ExamMisc", "NSlices", 3);
  WriteIniInt(path.c_str(), "ExamMisc", "ActivePresats", 2);
  const float bands[3][5] = {{20, 0, 0, 20, 30}, {0, 15, -10, 10, 25}, {-30, 5, 40, 5, 20}};
  const int angles[3][3] = {{90, 0, 0}, {0, 0, 0}, {45, 90, 30}};
  for (int i = 0; i < 3; i++) {
    char key[32];
    const char* names[5] = {"Left[%d]", "Anterior[%d]", "Superior[%d]", "SliceThickness[%d]", "FOView[%d]"};
    for (int k = 0; k < 5; k++) {
      // Column k of a row belongs to names[k], so both must keep the same order: row 2, column 3
      // writes SliceThickness[2] as 5.
      snprintf(key, sizeof(key), names[k], i);
      WriteIniFloat(path.c_str(), g, key, bands[i][k]);
    }
    const char* turns[3] = {"Theta[%d]", "Phi[%d]", "Psi[%d]"};
    for (int k = 0; k < 3; k++) {
      snprintf(key, sizeof(key), turns[k], i);
      WriteIniInt(path.c_str(), g, key, angles[i][k]);
    }
  }
  return Put("fuzz_presat_file", "three_bands", FileBytes(path));
}

static bool ExamLevelSeeds() {
  std::string path = gWork + "/scout.exam";
  const char* p = path.c_str();
  WriteIniDouble(p, "ExamMisc", "MustCoverage", 40);
  WriteIniDouble(p, "ExamMisc", "MustStep", 10);
  WriteIniDouble(p, "ExamMisc", "RadialStep", 15);
  WriteIniDouble(p, "ExamMisc", "InnerThick", 60);
  WriteIniInt(p, "ExamMisc", "NSlices", 16);
  WriteIniInt(p, "ExamMisc", "SlcDefSli", 12);
  WriteIniInt(p, "ExamMisc", "p3_def_nfft", 20);
  WriteIniInt(p, "ExamLevels", "inner", 2);
  WriteIniFloat(p, "ExamLevels", "PRFovRatio", 0.75f);
  WriteIniInt(p, "ExamLimits", "chg_p2fft", 1);
  WriteIniFloat(p, "ExamLimits", "PRFovRatioMin", 0.5f);
  // The limits agree with the values above: InnerThick 60 lies within 20 to 120 here and within 30
  // to 100 in VaGeometry, and PRFovRatio 0.75 is above its minimum of 0.5.
  WriteIniDouble(p, "ExamLimits", "MinSlabThick", 20);
  WriteIniDouble(p, "ExamLimits", "MaxSlabThick", 120);
  WriteIniDouble(p, "Initializations", "SubScanTime", 12.5);
  WriteIniFloat(p, "ExamGeometry", "SliceThickness[0]", 5);
  WriteIniDouble(p, "Private", "ExamShift", 20);
  WriteIniDouble(p, "VaGeometry", "min_slabthk_mm", 30);
  WriteIniDouble(p, "VaGeometry", "max_slabthk_mm", 100);
  return Put("fuzz_exam_levels", "slab_exam", FileBytes(path));
}

// ---- console transfers, transfer headers, study pairs ----

static Bytes PairInput(const ConsoleStudy& study) {
  // Two bytes give the ".si" size in eights; the file is padded to it.
  Bytes si = study.si;
  while (si.size() % 8) si.push_back(0);
  Bytes input;
  size_t eights = si.size() / 8;
  // High byte first, as the target reads it. A ".si" of 1001 bytes is padded to 1008, which is 126
  // eights, stored as 0 and 126. Two bytes can express at most 65535 eights, or 524280 bytes.
  input.push_back((uint8_t)(eights >> 8));
  input.push_back((uint8_t)eights);
  input.insert(input.end(), si.begin(), si.end());
  // The pair's pixel file holds host-order words.
  const uint8_t* words = (const uint8_t*)study.words.data();
  input.insert(input.end(), words, words + study.words.size() * 2);
  return input;
}

static bool ConsoleSeeds() {
  ConsoleStudy small = MakeConsoleStudy(gWork, 2, 1, 8, 8, false);
  ConsoleStudy echoes = MakeConsoleStudy(gWork, 2, 2, 4, 4, false);
  if (small.si.empty() || echoes.si.empty()) return false;
  Bytes study = StudyTransferBytes('S', "N/si/small", small);
  Bytes scout = StudyTransferBytes('E', "N/si/scout", echoes, 1, 2);
  if (!Put("fuzz_console_connection", "small_study", study) || !Put("fuzz_console_connection", "small_scout", scout))
    return false;
  // Only the 616 header bytes are kept, so the target's drain meets the end of the stream where
  // the file data would begin.
  Bytes header(study.begin(), study.begin() + 616);
  ConsoleHeader limits;
  limits.command = 'E';
  limits.name1 = "N/si/scout";
  limits.name2 = "N/si/scout.si";
  limits.size1 = 8;
  limits.size2 = 8;
  // Slices 4 of 1..16, FOV 25, thickness 5 and interval 6, as the console sends them.
  const uint8_t wire[18] = {0, 4, 0, 1, 0, 16, 0x41, 0xc8, 0, 0, 0x40, 0xa0, 0, 0, 0x41, 0xc8, 0, 0};
  // Copied as raw bytes so that the order on the wire does not depend on the host; three 2-byte
  // counts and three 4-byte floats make the 18.
  memcpy(limits.limits, wire, sizeof(wire));
  Bytes scoutHeader = BuildConsoleHeader(limits);
  // Sixteen zero bytes stand for the two announced files of 8 bytes each, so here the drain finds
  // exactly what the header promises.
  scoutHeader.resize(scoutHeader.size() + 16, 0);
  if (!Put("fuzz_transfer_header", "study", header) || !Put("fuzz_transfer_header", "scout_limits", scoutHeader))
    return false;
  return Put("fuzz_study_pair", "small", PairInput(small)) && Put("fuzz_study_pair", "echoes", PairInput(echoes)) &&
         Put("fuzz_batch_exam", "small", PairInput(small)) && Put("fuzz_batch_exam", "echoes", PairInput(echoes));
}

// Batch jobs as the scanner leaves them, written through the program's own ini
// writer, each before a study pair: enhancement, bright balance, both.
static bool BatchJobSeeds() {
  ConsoleStudy small = MakeConsoleStudy(gWork, 3, 1, 12, 10, false);
  if (small.si.empty()) return false;
  Bytes pair = PairInput(small);
  const struct {
    const char* name;
    int enhancement, balance, mustScale;
  } jobs[] = {{"enhance_set_1", 1, 0, 0}, {"bright_balance", 0, 1, 0}, {"both_must_scale", 2, 1, 1}};
  for (const auto& j : jobs) {
    std::string path = gWork + "/" + j.name + ".ini";
    WriteIniInt(path.c_str(), "ImageProcessing", "ImageEnhancement", j.enhancement);
    WriteIniInt(path.c_str(), "ImageProcessing", "BrightBalance", j.balance);
    WriteIniInt(path.c_str(), "ExamMisc", "MustScale", j.mustScale);
    OsWriteProfileString("ExamRun", "ImgPathName", "C:\\Quarvel\\pix\\1234\\5", path.c_str());
    Bytes job = FileBytes(path);
    AddSeedTokens("fuzz_batch_job", std::string(job.begin(), job.end()));
    // The job's length, high byte first, must fit in 16 bits. The pair that follows the job starts
    // with its own two size bytes.
    Bytes input = {(uint8_t)(job.size() >> 8), (uint8_t)job.size()};
    input.insert(input.end(), job.begin(), job.end());
    input.insert(input.end(), pair.begin(), pair.end());
    if (!Put("fuzz_batch_job", j.name, input)) return false;
  }
  // A study with its scout: the ".si" whole, the pixels cut at the targets' 16 KB, so
  // the scout's size is read and the cut pixel file refused.
  ConsoleStudy scouted = MakeConsoleStudy(gWork, 2, 1, 12, 10, true);
  if (scouted.si.empty()) return false;
  Bytes cut = PairInput(scouted);
  // The ".si" comes first in the pair, so the cut takes away pixels only, as long as the ".si"
  // itself fits.
  cut.resize(16384);
  if (!Put("fuzz_batch_exam", "scout_cut", cut)) return false;
  std::string path = gWork + "/scout_job.ini";
  WriteIniInt(path.c_str(), "ImageProcessing", "ImageEnhancement", 0);
  WriteIniInt(path.c_str(), "ImageProcessing", "BrightBalance", 1);
  Bytes job = FileBytes(path);
  Bytes input = {(uint8_t)(job.size() >> 8), (uint8_t)job.size()};
  input.insert(input.end(), job.begin(), job.end());
  input.insert(input.end(), cut.begin(), cut.end());
  // The job in front pushed the pair back, so the total is cut again and the pixels lose a further
  // stretch as long as the job and its two length bytes.
  input.resize(16384);
  return Put("fuzz_batch_job", "bright_balance_scout_cut", input);
}

static bool LiveSeeds() {
  // Image 2 of four 16 x 16 images, one echo, no scout; then the file.
  Bytes input = {16, 0, 16, 0, 2, 0, 1, 0, 1, 0, 0, 0};
  // The high byte rises by one every 16 pixels, from 0 to 15 in the first image and 16 to 31 in
  // the second, so each image has values of its own.
  for (int i = 0; i < 4 * 256; i++) {
    input.push_back((uint8_t)(i >> 4));
    input.push_back((uint8_t)i);
  }
  if (!Put("fuzz_live_image", "four_images", input)) return false;
  // Paging: the scanner's progress as it writes it, then the pixel file of eight
  // 16 x 16 images; forward from image 1 on the same view, and back with a reference.
  std::string exam = gWork + "/live.exam";
  WriteIniInt(exam.c_str(), "SubScans", "LastCompleted", 2);
  for (int slice = 0; slice < 8; slice++) {
    char key[16];
    snprintf(key, sizeof(key), "Slice%d", slice);
    WriteIniInt(exam.c_str(), "SubScans", key, slice < 4 ? 3 : 1);
  }
  Bytes text = FileBytes(exam);
  AddSeedTokens("fuzz_live_paging", std::string(text.begin(), text.end()));
  Bytes file;
  for (int i = 0; i < 8 * 256; i++) {
    file.push_back((uint8_t)(i >> 4));
    // The set low bit keeps every word from being zero; pixel 0 becomes 0, 1. That keeps written
    // pixels distinct from the all-zero file used further down.
    file.push_back((uint8_t)(i | 1));
  }
  for (uint8_t control : {(uint8_t)(2 | 4), (uint8_t)(0 | 8)}) {
    // Bit 3 of the control byte picks the second byte and the seed's name together: control 6 goes
    // with 2, control 8 with 5. The text's length follows in two bytes, high byte first.
    Bytes paging = {control, (uint8_t)(control & 8 ? 5 : 2), (uint8_t)(text.size() >> 8), (uint8_t)text.size()};
    paging.insert(paging.end(), text.begin(), text.end());
    paging.insert(paging.end(), file.begin(), file.end());
    if (!Put("fuzz_live_paging", control & 8 ? "back_with_reference" : "forward_same_view", paging)) return false;
  }
  // The scanner has not written the pixels yet: a file of zeros on image 4, staying
  // with a reference; and a file of the first two images only, paging forward.
  struct {
    const char* name;
    uint8_t control, index;
    // The two files fail in different ways. The zero file has the full 4096 bytes, so only its
    // content shows that nothing was written; the other holds 1024 bytes, two images of 256
    // two-byte words, so its size is what falls short.
    Bytes pixels;
  } waits[] = {{"not_yet_written", (uint8_t)(1 | 8), 4, Bytes(file.size(), 0)},
               {"two_images_written", 2, 1, Bytes(file.begin(), file.begin() + 2 * 512)}};
  for (const auto& w : waits) {
    Bytes paging = {w.control, w.index, (uint8_t)(text.size() >> 8), (uint8_t)text.size()};
    paging.insert(paging.end(), text.begin(), text.end());
    paging.insert(paging.end(), w.pixels.begin(), w.pixels.end());
    if (!Put("fuzz_live_paging", w.name, paging)) return false;
  }
  return true;
}

// ---- a print camera's answers ----

class RecordingScp : public ScriptedScp {
 public:
  RecordingScp(const ScpScript& script, ScpRecord* record, Bytes* answers)
      : ScriptedScp(script, record), answers_(answers) {}
  // Records only bytes really delivered and passes the result on unchanged, end of data and errors
  // included. The pieces joined in order are the stream the program saw, whatever sizes it asked
  // for.
  int Receive(uint8_t* buffer, int maximum) override {
    int n = ScriptedScp::Receive(buffer, maximum);
    if (n > 0) answers_->insert(answers_->end(), buffer, buffer + n);
    return n;
  }

 private:
  // Not owned: it points at the static sAnswers, which outlives every connection.
  Bytes* answers_;
};

// Script, record and answers are static because the socket factory is a plain function without
// arguments; CameraSeed must fill them before it starts a job.
static ScpScript sScript;
static ScpRecord sRecord;
static Bytes sAnswers;
static DicomSocket* MakeRecordingScp() { return new RecordingScp(sScript, &sRecord, &sAnswers); }

static bool CameraSeed(const char* name, const ScpScript& script) {
  sScript = script;
  sRecord = ScpRecord();
  sAnswers.clear();
  gDicomSocketFactory = MakeRecordingScp;
  // Starts the identifiers afresh for each job, so that a seed's bytes do not depend on the seeds
  // made before it.
  ResetDicomIds();
  char medium[16] = "BLUE";
  StartDicomPrintJob(1, 8, 1, "CAMERA", "QMV", "127.0.0.1", "104", medium);
  uint8_t frame[64];
  for (int i = 0; i < 64; i++) frame[i] = (uint8_t)(i * 4);
  AddDicomFrame(frame, 0);
  CloseFrameGroup();
  // The outcome of the job is not checked, since several scripts are meant to make it fail. A seed
  // is lost only when the camera side sent nothing at all.
  RunDicomPrintJob();
  gDicomSocketFactory = nullptr;
  return !sAnswers.empty() && Put("fuzz_dicom_association", name, sAnswers);
}

static bool CameraSeeds() {
  ScpScript whole;
  ScpScript rejected;
  rejected.rejectAssociation = true;
  ScpScript event;
  event.eventBeforeFirstSetResponse = true;
  ScpScript aborted;
  aborted.abortOnAction = true;
  ScpScript refused;
  // DICOM status codes that begin with hex C report a failure, so the job is turned down at the
  // film box.
  refused.filmBoxCreateStatus = 0xC616;
  return CameraSeed("whole_job", whole) && CameraSeed("rejected", rejected) && CameraSeed("event_report", event) &&
         CameraSeed("abort_on_action", aborted) && CameraSeed("film_box_refused", refused);
}

// The host's status blocks as the program's own host stand-in answers them.
static bool HostReplySeeds() {
  const struct {
    const char* name;
    // The short answer carries good values in both its bytes, yet the readback target expects it
    // to count as failed, because fewer than 4 bytes arrived.
    Bytes bytes;
  } replies[] = {{"taken", {XfrDone, RqstDone, QmvStateReady, 0}},
                 {"refused", {XfrDone, RqstRefused, QmvStateReady, 0}},
                 {"failed", {XfrFailed, RqstDone, QmvStateFailed, 0}},
                 {"short", {XfrDone, RqstDone}}};
  for (const auto& r : replies)
    if (!Put("fuzz_readback_reply", r.name, r.bytes)) return false;
  // The database's answers to a stored study: the status, then the stored name.
  const struct {
    const char* name;
    uint8_t status;
    const char* stored;
  } stores[] = {{"stored", RqstDone, "/si/123/S4321"},
                {"stored_deeper", RqstDone, "/usr/si/77/12/S0042.1"},
                {"refused", RQST_PROC_ERROR, ""},
                {"climbing_name", RqstDone, "/si/../../S1"}};
  for (const auto& r : stores) {
    // 264 bytes is the least the transmit target takes as a whole answer: 4 of status, then 260
    // for the name. The zero fill ends the name, and for the refused answer leaves it empty.
    Bytes reply(264, 0);
    reply[1] = r.status;
    memcpy(&reply[4], r.stored, strlen(r.stored));
    if (!Put("fuzz_transmit_reply", r.name, reply)) return false;
  }
  return true;
}

// Answers every message box at once, so that the run never waits for a user.
static int Quiet(const MessageBoxCall&) { return 1; }

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_fuzz_seeds <seeds folder>\n");
    return 2;
  }
  gOut = argv[1];
  // A writable array, because mkdtemp replaces the X characters in place with the name it created.
  char work[] = "/tmp/qmv-seeds-XXXXXX";
  if (!mkdtemp(work)) return 1;
  gWork = work;
  gMessageBoxResponder = Quiet;
  InitStudyTable();
  // Stops at the first failure, yet the lines below still run, so the working folder goes away in
  // either case.
  bool ok = PrescriptionSeeds() && PresatSeeds() && ExamLevelSeeds() && ConsoleSeeds() && LiveSeeds() &&
            CameraSeeds() && SpineTableSeeds() && StackSeeds() && ReaderCensus() && HostReplySeeds() && BatchJobSeeds();
  // The dictionaries live beside the seeds' folder.
  ok = ok && WriteDictionaries(gOut + "/../dicts");
  std::string clean = "rm -rf '" + gWork + "'";
  // A folder that could not be removed also makes the run fail, even when all the seeds were
  // written.
  if (system(clean.c_str()) != 0) ok = false;
  fprintf(stderr, ok ? "seeds written\n" : "seeds not all written\n");
  return ok ? 0 : 1;
}
