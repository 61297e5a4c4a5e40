// Writes the small seeds of the fuzz targets that start from files our own writers
// make, so that each run starts from valid inputs:
//   make_fuzz_seeds <tests/fuzz/seeds>
// Built beside the targets (build/fuzz/tests/fuzz/make_fuzz_seeds); the seeds it
// wrote are kept in the repository.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "film/dicom/pdu.h"
#include "film/dicom/print_job.h"
#include "planning/prescription_file.h"
#include "planning/scout_stacks.h"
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

// ---- prescription and presat files ----

static bool PrescriptionSeeds() {
  ScoutModelFixture f;
  ScoutStack* a = BuildInitialStack(3, &f.frame);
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
  Bytes header(study.begin(), study.begin() + 616);
  ConsoleHeader limits;
  limits.command = 'E';
  limits.name1 = "N/si/scout";
  limits.name2 = "N/si/scout.si";
  limits.size1 = 8;
  limits.size2 = 8;
  // Slices 4 of 1..16, FOV 25, thickness 5 and interval 6, as the console sends them.
  const uint8_t wire[18] = {0, 4, 0, 1, 0, 16, 0x41, 0xc8, 0, 0, 0x40, 0xa0, 0, 0, 0x41, 0xc8, 0, 0};
  memcpy(limits.limits, wire, sizeof(wire));
  Bytes scoutHeader = BuildConsoleHeader(limits);
  scoutHeader.resize(scoutHeader.size() + 16, 0);
  if (!Put("fuzz_transfer_header", "study", header) || !Put("fuzz_transfer_header", "scout_limits", scoutHeader))
    return false;
  return Put("fuzz_study_pair", "small", PairInput(small)) && Put("fuzz_study_pair", "echoes", PairInput(echoes)) &&
         Put("fuzz_batch_exam", "small", PairInput(small)) && Put("fuzz_batch_exam", "echoes", PairInput(echoes));
}

static bool LiveSeeds() {
  // Image 2 of four 16 x 16 images, one echo, no scout; then the file.
  Bytes input = {16, 0, 16, 0, 2, 0, 1, 0, 1, 0, 0, 0};
  for (int i = 0; i < 4 * 256; i++) {
    input.push_back((uint8_t)(i >> 4));
    input.push_back((uint8_t)i);
  }
  return Put("fuzz_live_image", "four_images", input);
}

// ---- a print camera's answers ----

class RecordingScp : public ScriptedScp {
 public:
  RecordingScp(const ScpScript& script, ScpRecord* record, Bytes* answers)
      : ScriptedScp(script, record), answers_(answers) {}
  int Receive(uint8_t* buffer, int maximum) override {
    int n = ScriptedScp::Receive(buffer, maximum);
    if (n > 0) answers_->insert(answers_->end(), buffer, buffer + n);
    return n;
  }

 private:
  Bytes* answers_;
};

static ScpScript sScript;
static ScpRecord sRecord;
static Bytes sAnswers;
static DicomSocket* MakeRecordingScp() { return new RecordingScp(sScript, &sRecord, &sAnswers); }

static bool CameraSeed(const char* name, const ScpScript& script) {
  sScript = script;
  sRecord = ScpRecord();
  sAnswers.clear();
  gDicomSocketFactory = MakeRecordingScp;
  ResetDicomIds();
  char medium[16] = "BLUE";
  StartDicomPrintJob(1, 8, 1, "CAMERA", "QMV", "127.0.0.1", "104", medium);
  uint8_t frame[64];
  for (int i = 0; i < 64; i++) frame[i] = (uint8_t)(i * 4);
  AddDicomFrame(frame, 0);
  CloseFrameGroup();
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
  refused.filmBoxCreateStatus = 0xC616;
  return CameraSeed("whole_job", whole) && CameraSeed("rejected", rejected) && CameraSeed("event_report", event) &&
         CameraSeed("abort_on_action", aborted) && CameraSeed("film_box_refused", refused);
}

static int Quiet(const MessageBoxCall&) { return 1; }

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_fuzz_seeds <seeds folder>\n");
    return 2;
  }
  gOut = argv[1];
  char work[] = "/tmp/qmv-seeds-XXXXXX";
  if (!mkdtemp(work)) return 1;
  gWork = work;
  gMessageBoxResponder = Quiet;
  InitStudyTable();
  bool ok = PrescriptionSeeds() && PresatSeeds() && ExamLevelSeeds() && ConsoleSeeds() && LiveSeeds() && CameraSeeds();
  std::string clean = "rm -rf '" + gWork + "'";
  if (system(clean.c_str()) != 0) ok = false;
  fprintf(stderr, ok ? "seeds written\n" : "seeds not all written\n");
  return ok ? 0 : 1;
}
