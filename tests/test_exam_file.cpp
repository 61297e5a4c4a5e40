// Exam protocol files: the record read from a protocol fixture (rows, centre row,
// regular-stack check, missing keys), the comparison text of a study against it,
// hostile protocols (zeros, huge counts, long names) whose fields stay within their
// offsets, names that would leave the exam folder, and the scan-time estimate.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include "store/exam_file.h"
#include "store/geometry.h"
#include "store/ini.h"
#include "store/scan_time.h"
#include "store/si_text.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/record_study.h"
#include "tests/support/temp_dir.h"

namespace {

#ifdef _WIN32
// Checks how a scan protocol is read and held against a study. Each test writes ini text into a
// temporary folder, often a MatchingProtocol with a few keys changed, and hands the path of the
// protocol or of a maker ini to the code under test. Results come back in an ExamRecord, in the
// comparison text of the images or as a short time string, while the fixture records message
// boxes. The comparison text is one buffer with fields at fixed offsets, so the tests read it by
// offset. The program ini path and the selected study are globals, which the fixture sets anew for
// each test.
const char kSep[] = "\\";
#else
const char kSep[] = "/";
#endif

// Section name to key to value. Keys are unique, so a test alters a protocol by assigning over an
// entry, and IniText writes sections and keys in sorted order.
typedef std::map<std::string, std::map<std::string, std::string>> IniSections;

// A protocol that matches the study of MakeSiStudy: 2 averages, 25.6 cm, 5 mm,
// 256 x 192 levels, TR 2000, TE 20, flip 90, TI 0, axial.
IniSections MatchingProtocol(int slices) {
  IniSections s;
  s["ExamTechnique"] = {{"VaPath", "se2d"}, {"preproc", "pre"}};
  for (int i = 0; i < 16; i++) {
    s["ExamTiming"]["TE[" + std::to_string(i) + "]"] = "20";
    s["ExamTiming"]["TR[" + std::to_string(i) + "]"] = "2000";
  }
  s["ExamTiming"]["TI"] = "0";
  for (int k = 0; k < slices; k++) {
    std::string i = "[" + std::to_string(k) + "]";
    s["ExamGeometry"]["Left" + i] = "0";
    s["ExamGeometry"]["Anterior" + i] = "0";
    // Rows climb from -20 in steps of 5, the same step as Interval. Equal spacing and equal angles
    // are what make the stack regular.
    s["ExamGeometry"]["Superior" + i] = std::to_string(-20 + 5 * k);
    s["ExamGeometry"]["Theta" + i] = "0";
    s["ExamGeometry"]["Phi" + i] = "0";
    s["ExamGeometry"]["Psi" + i] = "0";
    s["ExamGeometry"]["SliceThickness" + i] = "5";
    s["ExamGeometry"]["FOView" + i] = "25.6";
  }
  s["ExamLevels"] = {{"outer", "192"}, {"inner", "1"}, {"PRFovRatio", "1.0"}};
  s["ExamMatrices"] = {{"Horz", "256"}, {"Vert", "256"}};
  s["ExamScoutInfo"] = {{"slice", "1"}, {"img", "1"}, {"ScoutSize", "256"}};
  const char* limits[][2] = {{"min_ti", "0"},         {"max_ti", "5000"},       {"min_tr", "10"},
                             {"max_tr", "10000"},     {"min_tr2", "0"},         {"max_tr2", "0"},
                             {"min_flang", "1"},      {"max_flang", "180"},     {"chg_p2fft", "0"},
                             {"min_lev", "64"},       {"max_256_lev", "256"},   {"chg_smat", "0"},
                             {"min_nex", "1"},        {"max_nex", "16"},        {"low_filter_index", "0"},
                             {"high_filter_index", "3"}, {"min_thick", "1"},    {"max_thick", "20"},
                             {"min_fov", "5"},        {"max_fov", "50"},        {"MinSlabThick", "10"},
                             {"MaxSlabThick", "200"}, {"min_inner_lev", "1"},   {"max_inner_lev", "128"},
                             {"MaxCoverage", "300"},  {"PRFovRatioMin", "0.5"}};
  for (auto& l : limits) s["ExamLimits"][l[0]] = l[1];
  const char* misc[][2] = {{"NEx", "2"},          {"FftColumns", "256"}, {"NSlices", ""},
                           {"Interval", "5"},     {"part_recons_flag", "0"}, {"scan_time_secs", "0"},
                           {"AutoTuneBits", "0"}, {"file_protect", "0"}, {"pack_tr", "0"},
                           {"var_nextyp", "0"},   {"p3off", "0"},        {"p3cfo2", "0"},
                           {"fse_levs", "0"},     {"SlcDefSli", "0"},    {"MustCoverage", "0"},
                           {"MustStep", "0"},     {"MustScale", "0"},    {"Inner_Slices", "0"},
                           {"InnerThick", "0"},   {"p3_def_nfft", "0"},  {"p2_def_nfft", "0"},
                           {"smooth_filt_ndx", "0"}, {"FlipAngle", "90"}, {"Coil", "HEAD"}};
  for (auto& m : misc) s["ExamMisc"][m[0]] = m[1];
  s["ExamMisc"]["NSlices"] = std::to_string(slices);
  return s;
}

// Nothing is escaped, so a value must not contain a line break. An empty map gives empty text.
std::string IniText(const IniSections& sections) {
  std::string text;
  for (auto& section : sections) {
    text += "[" + section.first + "]\r\n";
    for (auto& key : section.second) text += key.first + "=" + key.second + "\r\n";
  }
  return text;
}

// The bytes of one comparison field, up to the next field.
std::string Field(const ImageRecord& image, int offset) {
  // The last entry, 700, is the end of the text and not a field. The list must stay ascending
  // because the loop takes the first larger offset: Field(image, 540) spans 540 to 640.
  // ExpectFieldsTerminated repeats the list, and both must change together.
  static const int kOffsets[] = {0,   60,  80,  100, 120, 150, 180, 200, 220, 250, 280, 300,
                                 320, 340, 360, 380, 400, 420, 440, 540, 640, 660, 680, 700};
  int end = 700;
  for (int next : kOffsets)
    if (next > offset) {
      end = next;
      break;
    }
  const char* at = image.storedComparisonText + offset;
  // strnlen stops at the field's end, so a field without a terminator comes back at full length
  // instead of running into its neighbour.
  return std::string(at, strnlen(at, (size_t)(end - offset)));
}

// Every field ends before the next one begins.
void ExpectFieldsTerminated(const ImageRecord& image) {
  static const int kOffsets[] = {0,   60,  80,  100, 120, 150, 180, 200, 220, 250, 280, 300,
                                 320, 340, 360, 380, 400, 420, 440, 540, 640, 660, 680, 700};
  for (size_t i = 0; i + 1 < sizeof(kOffsets) / sizeof(kOffsets[0]); i++) {
    int size = kOffsets[i + 1] - kOffsets[i];
    // A length equal to the field size means that no zero byte was found, so a 60-byte field may
    // hold 59 characters at most.
    EXPECT_LT(strnlen(image.storedComparisonText + kOffsets[i], (size_t)size), (size_t)size)
        << "field " << kOffsets[i];
  }
}

// Gives each test its own folders for protocols and sequence files, a maker ini naming both and an
// empty program ini. The destructor body runs before the members are destroyed, so the global path
// is emptied while dir still exists.
class ExamTest : public ::testing::Test {
 protected:
  ExamTest() {
    home = dir.Path() + kSep;
    std::filesystem::create_directories(std::filesystem::path(dir.Path()) / "exams");
    std::filesystem::create_directories(std::filesystem::path(dir.Path()) / "va");
    maker = dir.WriteText("Quarvel.ini", "[FilePaths]\r\nHomePath=" + home + "\r\nQuarvelExamFiles=exams" +
                                             kSep + "\r\nPulseSequenceFiles=va" + kSep + "\r\n");
    dir.WriteText("va" + std::string(kSep) + "se2d.va", "[Private]\r\nFse=0\r\n");
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", dir.WriteText("Zrt.ini", "").c_str());
    // A selection left by an earlier test would redirect the choice of protocol through
    // [StackExams].
    gSelectedStudyPath[0] = 0;
  }
  ~ExamTest() override { gProgramIniPath[0] = 0; }

  std::string WriteExam(const std::string& name, const IniSections& s) {
    return dir.WriteText("exams" + std::string(kSep) + name + ".exam", IniText(s));
  }
  // Copies at most size - 1 bytes over a zeroed field, so the path stays terminated and a longer
  // one is cut.
  void SetProtocolPath(RecordStudy& rs, const char* path) {
    memset(rs.si.scan.protocolPath, 0, sizeof(rs.si.scan.protocolPath));
    memcpy(rs.si.scan.protocolPath, path, strnlen(path, sizeof(rs.si.scan.protocolPath) - 1));
  }
  // Gives every image the label the protocol's plane formats to.
  void MatchLabels(RecordStudy& rs) {
    char label[32];
    // The zeros are the Theta, Phi and Psi of MatchingProtocol. Without equal labels the plane
    // would count as a difference.
    FormatPlaneLabel(0, 0, 0, label, sizeof(label));
    for (auto& image : rs.images) {
      memset(image.planeLabel, 0, sizeof(image.planeLabel));
      memcpy(image.planeLabel, label, strnlen(label, sizeof(image.planeLabel)));
    }
  }

  TempDir dir;
  MessageBoxRecorder boxes;
  std::string home, maker;
};

}  // namespace

TEST_F(ExamTest, RecordFromProtocolFixture) {
  ExamRecord r;
  ReadExamFile(WriteExam("T2AX", MatchingProtocol(10)).c_str(), &r);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(std::string(r.vaPath), "se2d");
  // The unary plus passes a copy of the value. The gtest macros take their arguments by reference,
  // and members of this record can lie at odd offsets, such as flipAngle at 10567.
  EXPECT_EQ(+r.nSlices, 10);
  EXPECT_EQ(+r.horz, 256);
  EXPECT_EQ(+r.outer, 192);
  EXPECT_DOUBLE_EQ(+r.tr[15], 2000);
  EXPECT_DOUBLE_EQ(+r.outPct, 100.0);
  EXPECT_EQ(+r.patOrient, 8);
  EXPECT_FLOAT_EQ(+r.slper, 0.1f);
  EXPECT_FLOAT_EQ(+r.ones9844[5], 1.0f);
  EXPECT_EQ(+r.flipAngle, 90);
  EXPECT_EQ(std::string(r.coil), "HEAD");
  // Ten parallel rows Interval apart: a regular stack centred on row 5.
  EXPECT_EQ(+r.centreRow, 5);
  // Row 5 is 10 / 2 and lies at -20 + 5 x 5 = 5.
  EXPECT_DOUBLE_EQ(+r.centreSuperior, 5.0);
  EXPECT_FLOAT_EQ(+r.rows[9].superior, 25.0f);
  EXPECT_FLOAT_EQ(+r.rows[200].superior, -20.0f); // copies of row 0
  // Pins the byte layout of the record: a member added, removed or resized ahead of one of these
  // would move it.
  EXPECT_EQ(offsetof(ExamRecord, rows), 660u);
  EXPECT_EQ(offsetof(ExamRecord, outer), 7316u);
  EXPECT_EQ(offsetof(ExamRecord, patOrient), 7768u);
  EXPECT_EQ(offsetof(ExamRecord, imgPathName), 10128u);
  EXPECT_EQ(offsetof(ExamRecord, nex), 10412u);
  EXPECT_EQ(offsetof(ExamRecord, coil), 10542u);
  EXPECT_EQ(offsetof(ExamRecord, flipAngle), 10567u);

  // One tilted row: no regular stack.
  IniSections tilted = MatchingProtocol(10);
  tilted["ExamGeometry"]["Theta[3]"] = "1";
  ReadExamFile(WriteExam("Tilted", tilted).c_str(), &r);
  EXPECT_EQ(+r.centreRow, -1);

  // A 3D protocol reads its one row whatever NSlices says.
  IniSections slab = MatchingProtocol(1);
  slab["ExamLevels"]["inner"] = "2";
  // The file holds geometry for row 0 only. With inner at 2, the other 39 rows that NSlices
  // promises are not reported as missing, and row 39 carries the thickness of row 0.
  slab["ExamMisc"]["NSlices"] = "40";
  ReadExamFile(WriteExam("Slab", slab).c_str(), &r);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(+r.centreRow, 0);
  EXPECT_FLOAT_EQ(+r.rows[39].sliceThickness, 5.0f);
}

TEST_F(ExamTest, MissingKeysAndFilesAndOversizedCounts) {
  ExamRecord r;
  // A non-zero filling shows that a failed read still sets the record; on zeroed memory an
  // untouched nex would pass for 0.
  memset(&r, 0x55, sizeof(r));
  ReadExamFile((dir.Path() + kSep + "none.exam").c_str(), &r);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find("File error:"), std::string::npos);
  EXPECT_EQ(+r.centreRow, -1);
  EXPECT_EQ(+r.nex, 0);

  boxes.Clear();
  IniSections s = MatchingProtocol(4);
  // One missing key costs only its own field: horz falls to 0 while vert is still read.
  s["ExamMatrices"].erase("Horz");
  ReadExamFile(WriteExam("NoHorz", s).c_str(), &r);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find("Horz"), std::string::npos);
  EXPECT_EQ(+r.horz, 0);
  EXPECT_EQ(+r.vert, 256);

  // A protocol of one key: every other required key is missing, and one box names
  // them (not one box each).
  boxes.Clear();
  IniSections one;
  one["ExamGeometry"]["SliceThickness[0]"] = "5";
  ReadExamFile(WriteExam("OnlyThick", one).c_str(), &r);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  const std::string text = boxes.Boxes()[0].text;
  EXPECT_EQ(boxes.Boxes()[0].caption, "Error  ");
  EXPECT_NE(text.find("OnlyThick.exam"), std::string::npos) << text;
  for (const char* key : {"[ExamTechnique] VaPath", "[ExamTiming] TE[0]", "[ExamMisc] NSlices"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  EXPECT_EQ(+r.horz, 0);

  // More slices than the table holds: the rows stop at the table.
  boxes.Clear();
  s = MatchingProtocol(300);
  ReadExamFile(WriteExam("Many", s).c_str(), &r);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(+r.nSlices, 300);
  EXPECT_FLOAT_EQ(+r.rows[255].superior, -20.0f + 5 * 255);
  // Half of the 256 rows held, not of the 300 in the file, although nSlices keeps the 300. Row 255
  // lies at -20 + 1275 = 1255.
  EXPECT_EQ(+r.centreRow, 128);
}

TEST_F(ExamTest, StudyScannedAsItsProtocolShowsOnlyTheScanTime) {
  RecordStudy rs(4, 1, true);
  MatchLabels(rs);
  // The last part of the path names the protocol, so this leads to T2AX.exam in the temporary
  // exams folder.
  SetProtocolPath(rs, "C:\\protocols\\T2AX");
  WriteExam("T2AX", MatchingProtocol(4));
  ChooseExamProtocolIn(&rs.study, maker.c_str());
  EXPECT_EQ(boxes.BoxCount(), 0u);
  // 2 averages x 192 shots x 1 pass x TR 2000 ms + 0.5 s: 12:48.
  for (int i = 1; i < rs.study.imageCount; i++) {
    const ImageRecord& image = rs.images[(size_t)i];
    // Lists each field except the scan time at 540, which holds text even when nothing differs.
    for (int off : {0, 60, 80, 100, 120, 150, 180, 200, 220, 250, 280, 300, 320, 340, 360, 380, 400, 420, 440,
                    640, 660, 680})
      EXPECT_EQ(Field(image, off), "") << "field " << off;
    EXPECT_EQ(Field(image, 540), " (12:48)");
  }
  // Shown only when asked for, and never on the scout.
  EXPECT_EQ(rs.images[1].shownComparisonText[0], 0);
  ShowCompareText(&rs.study);
  EXPECT_EQ(std::string(rs.images[2].shownComparisonText + 540), " (12:48)");
  EXPECT_EQ(rs.images[0].shownComparisonText[540], 0);
  ClearCompareText(&rs.study);
  EXPECT_EQ(rs.images[2].shownComparisonText[540], 0);
}

TEST_F(ExamTest, DifferencesAreWrittenBesideTheirParameters) {
  RecordStudy rs(3, 1, false);
  MatchLabels(rs);
  SetProtocolPath(rs, "C:\\protocols\\T2AX");
  IniSections s = MatchingProtocol(3);
  s["ExamMisc"]["NEx"] = "4";
  s["ExamGeometry"]["SliceThickness[0]"] = "3";
  s["ExamTiming"]["TR[0]"] = "1500";
  s["ExamMisc"]["NSlices"] = "3";
  s["ExamMisc"]["FlipAngle"] = "70";
  s["ExamGeometry"]["Theta[0]"] = "90";
  WriteExam("T2AX", s);
  ChooseExamProtocolIn(&rs.study, maker.c_str());
  const ImageRecord& image = rs.images[0];
  EXPECT_EQ(Field(image, 60), " (4)");
  EXPECT_EQ(Field(image, 100), " (3.0)");
  // 25.6 cm over 256 columns is 1.00 mm and over 192 levels 1.33 mm; with the protocol's 3.0 mm
  // slice the volume is 4.00 cubic mm.
  EXPECT_EQ(Field(image, 150), " (1.00x1.33x3.0=4.00)");
  EXPECT_EQ(Field(image, 180), " (1500.0)");
  EXPECT_EQ(Field(image, 220), " (70.0)");
  EXPECT_EQ(Field(image, 80), "");
  EXPECT_EQ(Field(image, 120), "");
  EXPECT_EQ(Field(image, 640), "");
  EXPECT_NE(Field(image, 280), "");
  // 4 x 192 x 1500 + 500 ms = 19:12.5.
  EXPECT_EQ(Field(image, 540), " (19:12)");
}

TEST_F(ExamTest, HostileProtocolsStayWithinTheirFields) {
  // The name serves as trace text and as the protocol's file name. Each map overrides keys of one
  // section in a matching one-slice protocol, so keys not listed keep ordinary values.
  struct Case {
    const char* name;
    std::map<std::string, std::string> misc, levels, matrices, geometry;
  };
  const Case cases[] = {
      {"Zeros",
       {{"NEx", "0"}, {"NSlices", "0"}, {"Interval", "0"}, {"InnerThick", "0"}},
       {{"outer", "0"}, {"inner", "0"}, {"PRFovRatio", "0"}},
       {{"Horz", "0"}, {"Vert", "0"}},
       {{"SliceThickness[0]", "0"}, {"FOView[0]", "0"}}},
      {"Huge",
       {{"NEx", "32767"}, {"NSlices", "32767"}, {"p3_def_nfft", "32767"}, {"InnerThick", "1e-30"}},
       {{"outer", "32767"}, {"inner", "32767"}, {"PRFovRatio", "1e300"}},
       {{"Horz", "32767"}, {"Vert", "32767"}},
       {{"SliceThickness[0]", "1e30"}, {"FOView[0]", "1e30"}}},
      {"Negative",
       {{"NEx", "-5"}, {"NSlices", "-40"}},
       {{"outer", "-192"}, {"inner", "-3"}, {"PRFovRatio", "-1"}},
       {{"Horz", "-256"}},
       {{"SliceThickness[0]", "-5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordStudy rs(2, 1, false);
    rs.si.scan.slabThickness = 10;
    SetProtocolPath(rs, (std::string("C:\\p\\") + c.name).c_str());
    IniSections s = MatchingProtocol(1);
    for (auto& kv : c.misc) s["ExamMisc"][kv.first] = kv.second;
    for (auto& kv : c.levels) s["ExamLevels"][kv.first] = kv.second;
    for (auto& kv : c.matrices) s["ExamMatrices"][kv.first] = kv.second;
    for (auto& kv : c.geometry) s["ExamGeometry"][kv.first] = kv.second;
    // Limits that let the hostile values through.
    s["ExamLimits"]["min_thick"] = "-1e38";
    s["ExamLimits"]["max_thick"] = "1e38";
    s["ExamLimits"]["min_fov"] = "-1e38";
    s["ExamLimits"]["max_fov"] = "1e38";
    s["ExamLimits"]["min_nex"] = "-32768";
    s["ExamLimits"]["max_nex"] = "32767";
    WriteExam(c.name, s);
    ChooseExamProtocolIn(&rs.study, maker.c_str());
    // Checks no wording, only that each field of each image keeps its terminator.
    for (auto& image : rs.images) ExpectFieldsTerminated(image);
  }

  // A long exam name and a long request text are cut at their fields.
  RecordStudy rs(1, 1, false);
  std::string longName(250, 'N');
  WriteExam("Long", MatchingProtocol(1));
  // The name to show is passed apart from the file path, so its length can be tested without a
  // file of that name.
  CompareStudyWithExamIn(&rs.study, (dir.Path() + kSep + "exams" + kSep + "Long.exam").c_str(), longName.c_str(),
                         maker.c_str());
  ExpectFieldsTerminated(rs.images[0]);
  // The field has 100 bytes, from 440 to 540: the blank and opening bracket, 97 letters and the
  // terminator fill it, and the closing bracket is cut off.
  EXPECT_EQ(Field(rs.images[0], 440), " (" + std::string(97, 'N'));

  dir.WriteText("Zrt.ini", "[Display]\r\nExamCheckString=" + std::string(200, 'Q') + "\r\n");
  // No protocol called Absent exists, so the configured request text appears in field 0, cut to 59
  // characters and a terminator.
  SetProtocolPath(rs, "C:\\p\\Absent");
  ChooseExamProtocolIn(&rs.study, maker.c_str());
  EXPECT_EQ(Field(rs.images[0], 0), std::string(59, 'Q'));
}

TEST_F(ExamTest, NamesThatLeaveTheExamFolderAreRefused) {
  // A protocol one folder up that a traversal would reach.
  dir.WriteText("evil.exam", IniText(MatchingProtocol(1)));
  // After the last backslash these leave "../evil", "..", "c:evil" and an empty name.
  for (const char* path : {"C:\\p\\../evil", "C:\\p\\..", "C:\\p\\c:evil", "C:\\p\\"}) {
    SCOPED_TRACE(path);
    RecordStudy rs(1, 1, false);
    // Old text in all 700 bytes shows that a refusal empties the fields instead of leaving an
    // earlier comparison in place.
    memset(rs.images[0].storedComparisonText, 'x', 700);
    SetProtocolPath(rs, path);
    ChooseExamProtocolIn(&rs.study, maker.c_str());
    EXPECT_EQ(Field(rs.images[0], 0), "");
    EXPECT_EQ(Field(rs.images[0], 540), "");
  }
  // Two dots in a row are refused even inside a name, while a single dot and a blank pass.
  EXPECT_FALSE(IsPlainExamName("a..b", 10));
  EXPECT_FALSE(IsPlainExamName("a/b", 10));
  EXPECT_FALSE(IsPlainExamName("", 10));
  EXPECT_TRUE(IsPlainExamName("T2 AX.v1", 10));

  // A stacked study's exam name, through its [StackExams] entry.
  WriteExam("T2AX", MatchingProtocol(1));
  dir.WriteText("Zrt.ini", "[StackExams]\r\nKnee=T2AX\r\nBad=../evil\r\n");
  RecordStudy rs(1, 1, false);
  SetProtocolPath(rs, "C:\\p\\NotThere");
  // The selected study is looked up in [StackExams] and goes before the study's own protocol path,
  // which leads nowhere here. The call empties the selection, so it must be set again before each
  // further call.
  strcpy(gSelectedStudyPath, "Knee");
  ChooseExamProtocolIn(&rs.study, maker.c_str());
  EXPECT_EQ(Field(rs.images[0], 440), " (T2AX)");
  EXPECT_EQ(gSelectedStudyPath[0], 0);

  strcpy(gSelectedStudyPath, "Bad");
  ChooseExamProtocolIn(&rs.study, maker.c_str());
  // A refused entry ends in the request text, and the name " (T2AX)" left by the call before is
  // cleared as well.
  EXPECT_EQ(Field(rs.images[0], 0), "Select Quarvel Protocol");
  EXPECT_EQ(Field(rs.images[0], 440), "");

  strcpy(gSelectedStudyPath, "Hip");
  ChooseExamProtocolIn(&rs.study, maker.c_str());
  // Hip has no entry in [StackExams]. The count of 1 also shows that the refused names above
  // raised no box.
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Stack Exam problem.  ");
  EXPECT_EQ(Field(rs.images[0], 0), "Select Quarvel Protocol");
}

TEST_F(ExamTest, ProbeRefusesAProtocolWithoutGeometry) {
  RecordStudy rs(1, 1, false);
  IniSections s = MatchingProtocol(1);
  s["ExamGeometry"]["SliceThickness[0]"] = "AbCd";
  std::string path = WriteExam("Probe", s);
  memset(rs.images[0].storedComparisonText, 'x', 700);
  CompareStudyWithExamIn(&rs.study, path.c_str(), nullptr, maker.c_str());
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Selected exam file or parameter not found.");
  // The old text survives here, unlike after a refused name: the call gives up before it touches
  // the comparison.
  EXPECT_EQ(rs.images[0].storedComparisonText[0], 'x');
}

TEST_F(ExamTest, ScanTimeEstimate) {
  ExamRecord r;
  // Zeroed so that members not set below, among them packTr, mustCoverage and mustStep, start out
  // switched off.
  memset(&r, 0, sizeof(r));
  r.nex = 2;
  r.outer = 256;
  r.inner = 1;
  r.outPct = r.inPct = 100;
  r.tr[0] = 500;
  r.nSlices = 1;
  r.slper = 0.1f;
  std::string exam = dir.WriteText("plain.exam", "[Private]\r\n");
  char out[32];
  // 2 x 256 x 500 ms is 256 s, or 4:16; the added half second does not show. The empty last
  // argument names no sequence file.
  ComputeScanTimeText(out, sizeof(out), &r, exam.c_str(), "");
  EXPECT_EQ(std::string(out), "4:16");

  // Fast spin echo: 256 / 8 shots and 2 overlapping.
  std::string fse = dir.WriteText("fse.va", "[Private]\r\nFse=1\r\n");
  std::string fseExam = dir.WriteText("fse.exam", "[Delta]\r\nETL=8\r\nPE Overlap=2\r\nESP=12.5\r\n");
  int32_t shots = 0, etl = 0;
  double esp = 0;
  EXPECT_TRUE(GetFseShots(fse.c_str(), fseExam.c_str(), &r, &shots, &etl, &esp));
  // 256 / 8 = 32 shots, plus the overlap of 2 from the [Delta] section.
  EXPECT_EQ(shots, 34);
  EXPECT_EQ(etl, 8);
  EXPECT_DOUBLE_EQ(esp, 12.5);

  // 0.1 s or 100 ms a slice at TR 500: 5 slices a pass, 12 slices in 3.
  int32_t passes = 0;
  r.nSlices = 12;
  EXPECT_TRUE(GetPassCount(&r, &passes));
  // 12 / 5 = 2.4 is rounded up, since the last two slices need a pass of their own.
  EXPECT_EQ(passes, 3);
  r.slper = 100;
  EXPECT_TRUE(GetPassCount(&r, &passes));
  EXPECT_EQ(passes, 3);
  r.packTr = 1;
  // With packTr set the function returns false and reports one pass, though the same 12 slices
  // needed 3 just before.
  EXPECT_FALSE(GetPassCount(&r, &passes));
  EXPECT_EQ(passes, 1);
  r.mustCoverage = 100;
  r.mustStep = -20;
  // 100 / 20 = 5: the sign of the step does not matter, and the passes follow from the coverage
  // instead of the 12 slices.
  EXPECT_EQ(GetExamPasses(&r), 5);
  r.mustCoverage = 0;
  r.mustStep = 0.5f; // rounds to no pass: at least one
  EXPECT_EQ(GetExamPasses(&r), 1);
  r.packTr = 0;

  // Loops by magnitude; no OPE loops is no time.
  r.nSlices = 1;
  r.slper = 0.1f;
  std::string loops = dir.WriteText("loops.exam", "[Private]\r\nScanLoops=-2\r\n");
  ComputeScanTimeText(out, sizeof(out), &r, loops.c_str(), "");
  EXPECT_EQ(std::string(out), "8:32");
  std::string ope = dir.WriteText("ope.exam", "[Private]\r\nOPELoops=0\r\n");
  ComputeScanTimeText(out, sizeof(out), &r, ope.c_str(), "");
  EXPECT_EQ(std::string(out), "0:00");

  // A time beyond what can be told, a sequence name that leaves its folder, and no
  // configured folders: an empty text.
  r.nex = 32767;
  r.outer = 32767;
  r.inner = 32767;
  r.tr[0] = 1e9;
  ComputeScanTimeText(out, sizeof(out), &r, exam.c_str(), "");
  EXPECT_EQ(std::string(out), "");
  // Restores the record that gave 4:16, so the next empty result can only come from the sequence
  // name.
  r.nex = 2;
  r.outer = 256;
  r.inner = 1;
  r.tr[0] = 500;
  strcpy(r.vaPath, "..\\x");
  // Filled with letters so that an empty result proves the function wrote the terminator itself.
  memset(out, 'z', sizeof(out));
  FormatExamScanTimeIn(out, sizeof(out), &r, exam.c_str(), maker.c_str());
  EXPECT_EQ(std::string(out), "");
  strcpy(r.vaPath, "se2d");
  FormatExamScanTimeIn(out, sizeof(out), &r, exam.c_str(), maker.c_str());
  EXPECT_EQ(std::string(out), "4:16");
  std::string unset = dir.WriteText("unset.ini", "[FilePaths]\r\nHomePath=0\r\n");
  FormatExamScanTimeIn(out, sizeof(out), &r, exam.c_str(), unset.c_str());
  EXPECT_EQ(std::string(out), "");

  double v = 0.123456;
  // 0.123456 / 0.05 = 2.47 is nearest to two steps, so v becomes 0.1.
  EXPECT_EQ(RoundToStep(&v, 0.05), 2);
  EXPECT_DOUBLE_EQ(v, 0.1);
  // Comparisons with NaN are false, so a clamp made of plain less-than and greater-than tests
  // would let it through. It has to come out as the lower bound.
  float f = std::numeric_limits<float>::quiet_NaN();
  ClampFloatInPlace(&f, 1, 2);
  EXPECT_EQ(f, 1.0f);
}
