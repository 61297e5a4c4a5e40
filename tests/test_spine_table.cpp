// The spine table ini: safe name pieces, the scan-date parser, the table file's
// opening, the writer and reader round trip of two postures, the ordering check and
// the table text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "spine/spine_outputs.h"
#include "spine/spine_table.h"
#include "store/si_chunks.h"
#include "store/study_record.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_path_rules.h"

namespace {

char Sep() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

TEST(SpineTable, NamePiecesCannotLeaveTheirFolder) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"PAT01", "PAT01"},       {"..", "__"},         {"", "_"},          {"../../etc", "___.._etc"},
      {"a\\b:c", "a_b_c"},      {"CON", "_CON"},      {"com1.txt", "_com1.txt"}, {"LPT9", "_LPT9"},
      {"COMA", "COMA"},         {"x*?\"<>|y", "x______y"}, {"ok ", "ok_"},  {".. ", "___"},
      {"a.", "a_"},             {"COM\xB9", "_COM\xB9"}, {"LPT\xB2", "_LPT\xB2"},
  };
  for (const Case& c : cases) {
    char out[64];
    MakeSafeNamePiece(c.in, strlen(c.in) + 1, out, sizeof(out));
    EXPECT_STREQ(c.out, out) << c.in;
  }
  // A fixed field without terminator is read within its size only.
  char field[5] = {'A', 'B', 'C', 'D', 'E'};
  char out[64];
  MakeSafeNamePiece(field, sizeof(field), out, sizeof(out));
  EXPECT_STREQ("ABCDE", out);

  char base[200];
  BuildTableBaseName("PAT01", 65, 2007, 3, 14, "..\\Admin", 1000, base, sizeof(base));
  EXPECT_STREQ("PAT01.2007.03.14.___Admin.1000", base);
}

// A received study's tables go to the patient's own folder below the scanner's
// files, whatever its ID: one piece that names only itself.
TEST(SpineTable, PatientFoldersStayBelowTheScannerFiles) {
  const char* ids[] = {"PAT01", "..", ".. ", ".", "a.", "a ", "COM\xB9", "LPT\xB2", "lpt\xB3.txt", "CON",
                       "..\\..\\x", "a/../b", "C:", "NUL .x", ""};
  for (const char* id : ids) {
    char folder[300];
    ASSERT_TRUE(PatientTableFolder("H:\\home\\", "pix\\", id, strlen(id) + 1, folder, sizeof(folder))) << id;
    std::string f(folder);
    ASSERT_EQ(0u, f.find("H:\\home\\pix\\")) << id;
    ASSERT_EQ('\\', f.back()) << id;
    std::string piece = f.substr(strlen("H:\\home\\pix\\"), f.size() - strlen("H:\\home\\pix\\") - 1);
    EXPECT_STREQ("", BrokenPieceRule(piece)) << id << " -> " << f;
  }
  char small[12];
  EXPECT_FALSE(PatientTableFolder("H:\\home\\", "pix\\", "PAT01", 6, small, sizeof(small)));
  EXPECT_STREQ("", small);
}

TEST(SpineTable, ScanDates) {
  struct Case {
    const char* text;
    int valid, year, month, day;
  } cases[] = {
      {"14/03/2007", 1, 2007, 3, 14},  {"14-MAR-2007", 1, 2007, 3, 14}, {"14 Mar 07", 1, 2007, 3, 14},
      {"03/14/2007", 0, 2007, 14, 3},  {"29/02/2008", 1, 2008, 2, 29},  {"29/02/2007", 0, 2007, 2, 29},
      {"31-APR-2001", 0, 2001, 4, 31}, {"14 Foo 07", 0, 0, 0, 0},      {"12 Dec 99", 1, 1999, 12, 12},
      {"1/1/1850", 0, 1850, 1, 1},
  };
  for (const Case& c : cases) {
    int y = 0, m = 0, d = 0;
    EXPECT_EQ(c.valid, ParseScanDateAt(c.text, 2026, &y, &m, &d)) << c.text;
    EXPECT_EQ(c.year, y) << c.text;
    EXPECT_EQ(c.month, m) << c.text;
    EXPECT_EQ(c.day, d) << c.text;
  }
  int y = 0, m = 0, d = 0;
  EXPECT_EQ(0, ParseScanDateAt("2007", 2026, &y, &m, &d));
  EXPECT_EQ(0, ParseScanDateAt("", 2026, &y, &m, &d));
}

// A study of kind 2 whose files lie in the folder.
struct TableStudy {
  StudyRecord study;
  PatientChunk patient;
  ScanChunk scan;
};

std::unique_ptr<TableStudy> MakeTableStudy(const std::string& folder, const char* id) {
  std::unique_ptr<TableStudy> t(new TableStudy);
  memset(t.get(), 0, sizeof(*t));
  t->study.kind = StudyFromFile;
  snprintf(t->study.studyPath, sizeof(t->study.studyPath), "%s%cstudy1", folder.c_str(), Sep());
  snprintf(t->patient.patientId, sizeof(t->patient.patientId), "%s", id);
  snprintf(t->patient.patientName, sizeof(t->patient.patientName), "Doe^Jane");
  snprintf(t->patient.sex, sizeof(t->patient.sex), "F");
  snprintf(t->patient.birthDate, sizeof(t->patient.birthDate), "14-MAR-1960");
  t->patient.heightM = 1.7f;
  t->patient.weightKg = 61.5f;
  snprintf(t->scan.seriesDate, sizeof(t->scan.seriesDate), "14-MAR-2007");
  t->scan.bedPosition = 1000;
  t->scan.studyNumber = 1234;
  t->scan.scanNumber = 5;
  t->study.patientChunk = &t->patient;
  t->study.scanChunk = &t->scan;
  return t;
}

TEST(SpineTable, TableFilesAreNumberedAndTheSecondAsks) {
  TempDir dir;
  std::string login = dir.WriteText("login.ini", "[Operator]\r\nID=Tech/1\r\n");
  snprintf(gSpineLoginIni, sizeof(gSpineLoginIni), "%s", login.c_str());
  auto t = MakeTableStudy(dir.Path(), "PAT01");
  MessageBoxRecorder boxes;
  char folder[600], path[1200];
  ASSERT_EQ(1, OpenAndCheckTableFile2(nullptr, &t->study, folder, sizeof(folder), path, sizeof(path)));
  std::string expected0 = dir.File("PAT01.2007.03.14.Tech_1.1000.0.ini");
  EXPECT_EQ(expected0, path);
  EXPECT_EQ(dir.Path() + Sep(), folder);
  EXPECT_EQ(0u, boxes.BoxCount());

  boxes.Answer(QID_YES);
  ASSERT_EQ(1, OpenAndCheckTableFile2(nullptr, &t->study, folder, sizeof(folder), path, sizeof(path)));
  EXPECT_EQ(dir.File("PAT01.2007.03.14.Tech_1.1000.1.ini"), path);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Old Data File Exists.  ", boxes.Boxes()[0].caption);

  // No: an old table chosen in the file dialog takes the new one's place.
  static std::string chosen;
  chosen = expected0;
  gSpineChooseTableFile = [](WindowHandle, const char*, char* out, size_t size) {
    snprintf(out, size, "%s", chosen.c_str());
    return 1;
  };
  boxes.Clear();
  boxes.Answer(QID_NO);
  ASSERT_EQ(1, OpenAndCheckTableFile2(nullptr, &t->study, folder, sizeof(folder), path, sizeof(path)));
  gSpineChooseTableFile = nullptr;
  EXPECT_EQ(expected0, path);
  EXPECT_FALSE(OsFileExists(dir.File("PAT01.2007.03.14.Tech_1.1000.2.ini").c_str()));
  EXPECT_EQ(1u, boxes.BoxCount());

  // A patient ID that tries to climb out lands in the same folder.
  auto evil = MakeTableStudy(dir.Path(), "..");
  ASSERT_EQ(1, OpenAndCheckTableFile2(nullptr, &evil->study, folder, sizeof(folder), path, sizeof(path)));
  EXPECT_EQ(dir.File("__.2007.03.14.Tech_1.1000.0.ini"), path);

  // Numbers 0 .. 199 taken: refused.
  for (int n = 2; n < 200; n++) dir.WriteText("PAT01.2007.03.14.Tech_1.1000." + std::to_string(n) + ".ini", "");
  boxes.Clear();
  EXPECT_EQ(0, OpenAndCheckTableFile2(nullptr, &t->study, folder, sizeof(folder), path, sizeof(path)));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("OpenAndCheckTableFile2 Too Many Table Files error", boxes.Boxes()[0].text);

  // A study of another kind has no table.
  t->study.kind = StudyInMemory;
  EXPECT_EQ(0, OpenAndCheckTableFile2(nullptr, &t->study, folder, sizeof(folder), path, sizeof(path)));
  snprintf(gSpineLoginIni, sizeof(gSpineLoginIni), "VorelinLogin.ini");
}

// Two quads (labels A and B) with a disc between them and two diameters.
void FillMarks(SpineMeasurementSet* set, double shiftX) {
  ClearSpineSet(set);
  set->quadCount = 2;
  set->quadCornersPlaced = 4;
  SpinePoint upper[4] = {{100, 80}, {110, 80}, {110, 120}, {100, 120}};
  SpinePoint lower[4] = {{100, 130}, {110 + shiftX, 130}, {112, 170}, {100, 170}};
  for (int c = 0; c < 4; c++) {
    set->quads[0].corners[c] = upper[c];
    set->quads[1].corners[c] = lower[c];
  }
  set->quads[0].labelIndex = 0;
  set->quads[1].labelIndex = 1;
  set->diameterCount = 2;
  set->diameterPointsPlaced = 4;
  for (int d = 0; d < 2; d++) {
    set->diameters[d].keyNumber = -1;
    set->diameters[d].type = d == 0 ? DiameterCanal : DiameterOther;
    set->diameters[d].value1 = 10.5 + d;
    set->diameters[d].value2 = 20.0 + d;
  }
}

// Patient positions: S = y, A = x, L = 0 in millimetres from the image centre.
void PlanePositions(const ImageRecord*, double x, double y, double* s, double* a, double* l) {
  *s = y;
  *a = x;
  *l = 0;
}

SpineTableInput Input(const TableStudy& t, const ImageChunk* chunk) {
  SpineTableInput in;
  memset(&in, 0, sizeof(in));
  in.patient = &t.patient;
  in.scan = &t.scan;
  in.measuredChunk = chunk;
  in.view = {0, 0, 512, 512, 512, 512, 2.0};
  in.operatorId = "Tech1";
  in.measurementTime = "Wed Mar 14 10:00:00 2007";
  return in;
}

TEST(SpineTable, TwoPosturesRoundTripThroughTheTable) {
  TempDir dir;
  auto t = MakeTableStudy(dir.Path(), "PAT01");
  ImageChunk chunk;
  memset(&chunk, 0, sizeof(chunk));
  chunk.pixelsPerMm = 1.0f;
  chunk.sliceThickness = 4.0f;
  chunk.te = 90;
  chunk.tr = 3000;
  std::string path = dir.WriteText("table.0.ini", "");
  gSpinePatientCoords = PlanePositions;
  MessageBoxRecorder boxes;
  std::unique_ptr<SpineMeasurementSet> set(new SpineMeasurementSet);
  SpineDisplayFlags flags;
  memset(&flags, 0, sizeof(flags));
  flags.autoLabel = 1;

  // An empty table reads as a failure.
  std::vector<SpineTableStats> stats(kSpineSuffixes);
  EXPECT_EQ(0, ReadStatsFromIni(nullptr, stats.data(), path.c_str()));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Problem reading " + path + ".\r\nFile may be empty.", boxes.Boxes()[0].text);
  boxes.Clear();

  // Neutral: the disc shifted 2 pixels posterior; Flexion: no shift.
  FillMarks(set.get(), 2);
  SpineTableInput in = Input(*t, &chunk);
  ASSERT_EQ(1, WriteStatsToIni(nullptr, set.get(), 1, 1, "neutral.bmp", flags, path.c_str(), in));
  EXPECT_EQ(0, set->diameters[0].keyNumber);
  EXPECT_EQ(1, set->diameters[1].keyNumber);
  flags.posture = 1;
  FillMarks(set.get(), 0);
  ASSERT_EQ(1, WriteStatsToIni(nullptr, set.get(), 1, 0, "flexion.bmp", flags, path.c_str(), in));
  EXPECT_EQ(0u, boxes.BoxCount());

  // Written without the version keys and with seven suffixes untouched: it reads.
  ASSERT_EQ(1, ReadStatsFromIni(nullptr, stats.data(), path.c_str()));
  EXPECT_EQ(0u, boxes.BoxCount());
  const SpineTableStats& neutral = stats[0];
  const SpineTableStats& flexion = stats[1];
  EXPECT_STREQ("Wed Mar 14 10:00:00 2007", neutral.MeasurementTime);
  EXPECT_STREQ("PAT01", neutral.ID);
  EXPECT_STREQ("Doe^Jane", neutral.Name);
  EXPECT_EQ(47, neutral.Age);
  EXPECT_EQ(1234, neutral.Accession);
  EXPECT_EQ(1000, neutral.Bed_Pos);
  EXPECT_STREQ("Tech1", neutral.UserID);
  EXPECT_NEAR(4.0, neutral.thickness, 1e-9);
  EXPECT_NEAR(0.5, neutral.Interp_mm_per_pixel, 1e-9);
  EXPECT_EQ(2, neutral.NumQuads);
  EXPECT_EQ(5, neutral.scan_number);
  EXPECT_STREQ("neutral.bmp", neutral.QuadImage);
  EXPECT_NEAR(110, neutral.cornerXY[0][2][0], 1e-9);
  EXPECT_NEAR(170, neutral.cornerXY[1][3][1], 1e-9);
  // Two screen pixels per mm: shift 1.0 mm, disc heights 5 + 5 pixels = 5.0 mm.
  EXPECT_NEAR(1.0, neutral.Shift[1], 1e-9);
  EXPECT_NEAR(5.0, neutral.Height_Ant[1], 1e-9);
  EXPECT_NEAR(5.0, neutral.Height_Post[1], 1e-9);
  EXPECT_NEAR(0.0, flexion.Shift[1], 1e-9);
  EXPECT_STREQ("flexion.bmp", flexion.QuadImage);
  // Patient positions of the corners: y 80 pixels is (256 - 80) / 2 mm above the centre.
  EXPECT_NEAR(88.0, neutral.cornerSal[0][0][0], 1e-9);
  EXPECT_EQ(2, neutral.NumDiams);
  EXPECT_STREQ("Canal", neutral.Type[0]);
  EXPECT_STREQ("Other", neutral.Type[1]);
  EXPECT_NEAR(10.5, neutral.V_Diam[0], 1e-9);
  EXPECT_NEAR(21.0, neutral.H_Diam[1], 1e-9);
  EXPECT_STREQ("A/B", neutral.Space_Label[0]);
  EXPECT_STREQ("None", neutral.Space_Label[1]);
  EXPECT_STREQ("neutral.bmp", neutral.CanalImage); // the first box is a canal
  EXPECT_EQ(0, flexion.NumDiams);
  for (int s = 2; s < kSpineSuffixes; s++) EXPECT_STREQ("", stats[s].MeasurementTime);

  // A second diameter update keeps the numbers and appends a new box.
  flags.posture = 0;
  FillMarks(set.get(), 2);
  set->diameters[0].keyNumber = 0;
  set->diameters[1].keyNumber = 1;
  set->diameterCount = 3;
  set->diameters[2].keyNumber = -1;
  set->diameters[2].type = DiameterLForamen;
  ASSERT_EQ(1, WriteStatsToIni(nullptr, set.get(), 0, 1, "again.bmp", flags, path.c_str(), in));
  EXPECT_EQ(2, set->diameters[2].keyNumber);
  ASSERT_EQ(1, ReadStatsFromIni(nullptr, stats.data(), path.c_str()));
  EXPECT_EQ(3, stats[0].NumDiams);
  EXPECT_STREQ("Left Foramen", stats[0].Type[2]);

  // The table text holds one block per written posture, each with its own image.
  std::string text = ComposeTableText(stats.data(), path.c_str());
  EXPECT_NE(std::string::npos, text.find("\r\nLumbar_Neutral Data"));
  EXPECT_NE(std::string::npos, text.find("\r\nLumbar_Flexion Data"));
  EXPECT_EQ(std::string::npos, text.find("Cervical"));
  EXPECT_NE(std::string::npos, text.find("\r\n      Quad:  flexion.bmp"));
  EXPECT_NE(std::string::npos, text.find("\r\n  Data File:  " + path));
  EXPECT_NE(std::string::npos, text.find("\r\n  A/B       5.0       5.0        1.0         10.5         20.0"))
      << text;
  // Flexion has no canal: its canal columns are blank.
  EXPECT_NE(std::string::npos,
            text.find("\r\n  A/B       5.0       5.0        0.0" + std::string(2 + 11 + 2 + 11, ' ')))
      << text;
  std::vector<std::string> lines = ComposeTableListLines(stats.data(), path.c_str());
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ("\t" + path, lines[0]);
  EXPECT_EQ("Lumbar_Neutral Data", lines[2]);
  // The left foramen box of the second update (values 0) shares the disc space.
  EXPECT_EQ("\tA/B\t5.0\t5.0\t1.0\t10.5\t20.0\t\t\t0.0\t0.0", lines[5]);
  gSpinePatientCoords = nullptr;
}

TEST(SpineTable, WriteFailuresAreReported) {
  TempDir dir;
  auto t = MakeTableStudy(dir.Path(), "PAT01");
  ImageChunk chunk;
  memset(&chunk, 0, sizeof(chunk));
  chunk.pixelsPerMm = 1.0f;
  std::unique_ptr<SpineMeasurementSet> set(new SpineMeasurementSet);
  FillMarks(set.get(), 0);
  SpineDisplayFlags flags;
  memset(&flags, 0, sizeof(flags));
  MessageBoxRecorder boxes;
  SpineTableInput in = Input(*t, &chunk);
  // An unknown operator is said as such; every key is still written.
  in.operatorId = "";
  std::string path = dir.WriteText("t.ini", "");
  EXPECT_EQ(1, WriteStatsToIni(nullptr, set.get(), 1, 0, "x.bmp", flags, path.c_str(), in));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Data File Update  ", boxes.Boxes()[0].caption);
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("The operator is unknown")) << boxes.Boxes()[0].text;
  std::string text = dir.ReadText("t.ini");
  EXPECT_NE(std::string::npos, text.find("UserID=")) << text;
  EXPECT_NE(std::string::npos, text.find("NumQuads=2")) << text;
  EXPECT_NE(std::string::npos, text.find("B_Corner_3_Y=170.0")) << text;

  // A table that cannot be written is reported as a write failure.
  boxes.Clear();
  in.operatorId = "Tech1";
  std::string missing = dir.File("no_such_folder") + Sep() + "t.ini";
  EXPECT_EQ(0, WriteStatsToIni(nullptr, set.get(), 1, 0, "x.bmp", flags, missing.c_str(), in));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("WriteStatsToIni WritePrivateProfileString error  ", boxes.Boxes()[0].caption);
}

// Key numbers only grow: a diameter stored after the 29th key still reaches the
// reader and the table outputs; a damaged count never overflows and no stored key is
// overwritten.
TEST(SpineTable, DiametersPastTheTwentyNinthKeyAreKept) {
  TempDir dir;
  auto t = MakeTableStudy(dir.Path(), "PAT01");
  ImageChunk chunk;
  memset(&chunk, 0, sizeof(chunk));
  chunk.pixelsPerMm = 1.0f;
  gSpinePatientCoords = PlanePositions;
  std::unique_ptr<SpineMeasurementSet> set(new SpineMeasurementSet);
  SpineDisplayFlags flags;
  memset(&flags, 0, sizeof(flags));
  flags.autoLabel = 1;
  MessageBoxRecorder boxes;
  SpineTableInput in = Input(*t, &chunk);
  std::string path = dir.WriteText("t.ini", "");

  // Quads A and B with two Other boxes (keys 0, 1), then 29 updates of one new Other
  // box each (keys 2 .. 30), then one canal box: key 31.
  FillMarks(set.get(), 2);
  set->diameters[0].type = DiameterOther;
  ASSERT_EQ(1, WriteStatsToIni(nullptr, set.get(), 1, 1, "q.bmp", flags, path.c_str(), in));
  for (int k = 2; k <= 31; k++) {
    set->diameterCount = 1;
    set->diameters[0].keyNumber = -1;
    set->diameters[0].type = k == 31 ? DiameterCanal : DiameterOther;
    set->diameters[0].value1 = k + 0.3;
    set->diameters[0].value2 = k + 0.6;
    ASSERT_EQ(1, WriteStatsToIni(nullptr, set.get(), 0, 1, "d.bmp", flags, path.c_str(), in)) << k;
    ASSERT_EQ(k, set->diameters[0].keyNumber);
  }
  EXPECT_EQ(0u, boxes.BoxCount());
  std::string ini = dir.ReadText("t.ini");
  EXPECT_NE(std::string::npos, ini.find("NumDiams=32")) << ini;
  EXPECT_NE(std::string::npos, ini.find("31_Type=Canal")) << ini;
  EXPECT_NE(std::string::npos, ini.find("31_Space_Label=A/B")) << ini;

  std::vector<SpineTableStats> stats(kSpineSuffixes);
  ASSERT_EQ(1, ReadStatsFromIni(nullptr, stats.data(), path.c_str()));
  EXPECT_EQ(32, stats[0].NumDiams);
  EXPECT_STREQ("Canal", stats[0].Type[31]);
  EXPECT_NEAR(31.3, stats[0].V_Diam[31], 1e-9);
  std::string text = ComposeTableText(stats.data(), path.c_str());
  EXPECT_NE(std::string::npos, text.find("\r\n  A/B       5.0       5.0        1.0         31.3         31.6")) << text;

  // A damaged count: the update stores nothing past the table's capacity and says so.
  dir.WriteText("bad.ini", "[DiamInfo_Lumbar_Neutral]\r\nNumDiams=2147483647\r\n");
  std::string bad = dir.File("bad.ini");
  set->diameterCount = 1;
  set->diameters[0].keyNumber = -1;
  EXPECT_EQ(0, WriteStatsToIni(nullptr, set.get(), 0, 1, "d.bmp", flags, bad.c_str(), in));
  EXPECT_EQ(-1, set->diameters[0].keyNumber);
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("diameter table is full")) << boxes.Boxes()[0].text;
  std::string badText = dir.ReadText("bad.ini");
  EXPECT_EQ(std::string::npos, badText.find("_Type=")) << badText;
  gSpinePatientCoords = nullptr;
}

TEST(SpineTable, QuadOrderingCheck) {
  TempDir dir;
  std::string path = dir.WriteText("t.ini", "[QuadInfo_Lumbar_Neutral]\r\nNumQuads=2\r\n");
  std::unique_ptr<SpineMeasurementSet> set(new SpineMeasurementSet);
  ClearSpineSet(set.get());
  SpineDisplayFlags flags;
  memset(&flags, 0, sizeof(flags));
  MessageBoxRecorder boxes;
  set->quadCount = 1;
  set->quads[0].labelIndex = 2; // "C" continues after A and B
  EXPECT_EQ(1, CheckTableUpdate(nullptr, path.c_str(), flags, set.get(), "Quad"));
  EXPECT_EQ(0u, boxes.BoxCount());

  set->quads[0].labelIndex = 4; // "E" leaves a gap
  EXPECT_EQ(0, CheckTableUpdate(nullptr, path.c_str(), flags, set.get(), "Quad"));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Last quad in table is B, you must start with C.", boxes.Boxes()[0].text);
  EXPECT_EQ("CheckTableUpdate:  Quad Ordering Warning.  ", boxes.Boxes()[0].caption);

  boxes.Clear();
  set->quads[0].labelIndex = 0; // starting over at "A" overwrites
  boxes.Answer(QID_NO);
  EXPECT_EQ(0, CheckTableUpdate(nullptr, path.c_str(), flags, set.get(), "Quad"));
  boxes.Answer(QID_YES);
  EXPECT_EQ(1, CheckTableUpdate(nullptr, path.c_str(), flags, set.get(), "Quad"));
  ASSERT_EQ(2u, boxes.BoxCount());
  EXPECT_EQ("This update will overwrite quad table data.  Do you want to proceed?", boxes.Boxes()[0].text);
  // Diameters and another posture never ask.
  EXPECT_EQ(1, CheckTableUpdate(nullptr, path.c_str(), flags, set.get(), "Diam"));
  flags.posture = 2;
  EXPECT_EQ(1, CheckTableUpdate(nullptr, path.c_str(), flags, set.get(), "Quad"));
  EXPECT_EQ(2u, boxes.BoxCount());
}

} // namespace
