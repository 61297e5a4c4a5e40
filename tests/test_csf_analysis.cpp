// The CSF analysis: the analysis program's command line for IDs with blanks and
// shell characters, the polygon test, and the two-outline store and its statistics
// on a cine study in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "measure/csf_analysis.h"
#include "platform/os.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CsfAnalysis, CommandLine) {
  char line[600];
  ASSERT_EQ(1, BuildCsfCommandLine("C:\\Zeffa\\zeffa.exe", "C:\\pix\\cine", "C:\\Roi", "PID-7", 41, 3, line,
                                   sizeof(line)));
  EXPECT_STREQ("Cmd /c C:\\Zeffa\\zeffa.exe \"C:\\pix\\cine.si\" C:\\Roi\\PID-7 PID-7.41.3", line);
  struct Case {
    const char* id;
    const char* dir;
    const char* path;
  } refused[] = {{"PID 7", "C:\\Roi", "C:\\pix\\cine"},  {"A&B", "C:\\Roi", "C:\\pix\\cine"},
                 {"A|B", "C:\\Roi", "C:\\pix\\cine"},    {"A%PATH%", "C:\\Roi", "C:\\pix\\cine"},
                 {"A^B", "C:\\Roi", "C:\\pix\\cine"},    {"A(1)", "C:\\Roi", "C:\\pix\\cine"},
                 {"..", "C:\\Roi", "C:\\pix\\cine"},     {"a\\..\\b", "C:\\Roi", "C:\\pix\\cine"},
                 {"A\"B", "C:\\Roi", "C:\\pix\\cine"},   {"PID", "C:\\My Roi", "C:\\pix\\cine"},
                 {"PID", "C:\\Roi", "C:\\pix\\a&b"},     {"", "C:\\Roi", "C:\\pix\\cine"},
                 {"A<B", "C:\\Roi", "C:\\pix\\cine"},    {"A>B", "C:\\Roi", "C:\\pix\\cine"}};
  for (const Case& c : refused) {
    strcpy(line, "x");
    EXPECT_EQ(0, BuildCsfCommandLine("zeffa.exe", c.path, c.dir, c.id, 1, 2, line, sizeof(line))) << c.id;
    EXPECT_STREQ("", line);
  }
  EXPECT_EQ(0, BuildCsfCommandLine("", "p", "d", "PID", 1, 2, line, sizeof(line)));
  EXPECT_EQ(0, BuildCsfCommandLine("zeffa.exe", "p", "d", "PID", 1, 2, line, 10)); // does not fit
}

TEST(CsfAnalysis, PolygonHoldsPixelCentres) {
  const RoiPoint square[] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  EXPECT_TRUE(CsfPolygonHolds(square, 4, 10, 10));
  EXPECT_TRUE(CsfPolygonHolds(square, 4, 29, 29));
  EXPECT_FALSE(CsfPolygonHolds(square, 4, 30, 20));
  EXPECT_FALSE(CsfPolygonHolds(square, 4, 9, 20));
  EXPECT_FALSE(CsfPolygonHolds(square, 2, 12, 12));
}

int64_t gNow = 0;
int64_t Now() { return gNow; }
std::vector<std::string> gStarted;
int Record(const char* line) {
  gStarted.push_back(line);
  return 1;
}

// Four phase images: CSF value 10 x (image + 1), cord 100.
int16_t Cine(int32_t image, int32_t x, int32_t y) {
  if (x >= 15 && x < 25 && y >= 15 && y < 25) return 100;
  if (x >= 10 && x < 30 && y >= 10 && y < 30) return (int16_t)(10 * (image + 1));
  return 0;
}

void SetOutline(ImageRecord* image, int slot, int l, int t, int r, int b) {
  ArbitRoi* a = &image->arbitRois[slot];
  free(a->points);
  a->points = (RoiPoint*)calloc(8, sizeof(RoiPoint));
  a->points[0] = {l, t}, a->points[1] = {r, t}, a->points[2] = {r, b}, a->points[3] = {l, b};
  a->lastIndex = 3;
  a->present = 1;
}

std::string IniValue(const std::string& path, const char* section, const char* key) {
  char text[300] = "";
  OsGetProfileString(section, key, "", text, sizeof(text), path.c_str());
  return text;
}

TEST(CsfAnalysis, TwoOutlinesWithinTheTimeRunTheAnalysis) {
  TempDir dir;
  std::string roiDir = dir.Path();
  std::string ini = dir.WriteText("qmv.ini", "[MenuSettings]\nRoiDir=" + roiDir +
                                                 "\n[CsfRoi]\nDiffSeconds=10\nMakePlotFile=1\nProgramPath=zeffa.exe\nMakeDebugFile=1\n"
                                                 "MakeImgFiles=1\nMakeXYZFile=1\nDelimiter=comma\n"
                                                 "Format=%6.2f%n\n");
  std::string saved = gProgramIniPath;
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
  InitStudyTable();
  StudyRecord* study = MakeMemoryStudy(48, 48, 4, 4, Cine);
  ASSERT_NE(nullptr, study);
  if (!study->patientChunk) study->patientChunk = (PatientChunk*)calloc(1, sizeof(PatientChunk));
  study->scanChunk->slices = 1;
  study->scanChunk->imagesPerSlice = 4;
  study->scanChunk->studyNumber = 5;
  study->scanChunk->scanNumber = 2;
  study->scanChunk->sourceScanNumber = 2;
  snprintf(study->patientChunk->patientId, sizeof(study->patientChunk->patientId), "PID");
  snprintf(study->studyPath, sizeof(study->studyPath), "/pix/cine");
  for (int i = 0; i < 4; i++) {
    snprintf(study->images[i].imageChunk->pixelUnit, sizeof(study->images[i].imageChunk->pixelUnit), "cm/s");
    study->images[i].imageChunk->pixelSlope = 1.0;
  }
  StudyRecord* savedOpen[2] = {gOpenStudies[0], gOpenStudies[1]};
  gOpenStudies[0] = study;
  gOpenStudies[1] = nullptr;
  gCsfClock = Now;
  gCsfStartProgram = Record;
  gStarted.clear();
  gCsfFirstStored = 0;
  ImageRecord* image = &study->images[0];
  std::string results = roiDir + "/PID.5.2.CsfRoi.txt";

  // First outline (the cord, drawn first): stored, nothing run.
  gNow = 1000;
  SetOutline(image, 0, 15, 15, 25, 25);
  EXPECT_EQ(1, DoCsfRoi(image));
  EXPECT_EQ("4", IniValue(results, "Roi1", "NPoints"));
  EXPECT_EQ("", IniValue(results, "Series", "nImages"));
  EXPECT_TRUE(gStarted.empty());
  // Second outline 5 s later: the canal; the larger box is the canal either way.
  gNow = 1005;
  SetOutline(image, 0, 10, 10, 30, 30);
  EXPECT_EQ(1, DoCsfRoi(image));
  EXPECT_EQ("4", IniValue(results, "Series", "nImages"));
  EXPECT_EQ("100", IniValue(results, "Series", "nCrdPix"));
  EXPECT_EQ("300", IniValue(results, "Series", "nCsfPix"));
  EXPECT_EQ("10", IniValue(results, "Series", "x1"));
  EXPECT_EQ("30", IniValue(results, "Series", "x2"));
  EXPECT_DOUBLE_EQ(100.0, atof(IniValue(results, "Series", "CrdMean").c_str()));
  EXPECT_DOUBLE_EQ(25.0, atof(IniValue(results, "Series", "CsfMean").c_str()));
  EXPECT_DOUBLE_EQ(10.0, atof(IniValue(results, "Series", "CsfMin").c_str()));
  EXPECT_DOUBLE_EQ(40.0, atof(IniValue(results, "Series", "CsfMax").c_str()));
  // The plot table: a bad Format falls back to %6.2f; CSF of image 1 minus the cord mean.
  FILE* plot = fopen((roiDir + "/PID.5.2.CsfRoi.Plot.csv").c_str(), "r");
  ASSERT_NE(nullptr, plot);
  char header[200] = "", first[200] = "";
  ASSERT_NE(nullptr, fgets(header, sizeof(header), plot));
  ASSERT_NE(nullptr, fgets(first, sizeof(first), plot));
  fclose(plot);
  EXPECT_STREQ("CrdMin,CrdMax,CrdMean,CsfMin,CsfMax,CsfMean,CsfStd,CrdStd\n", header);
  EXPECT_STREQ("  0.00,  0.00,  0.00,-90.00,-90.00,-90.00,  0.00,  0.00\n", first);
  // The debug map, a value matrix (bh lines of bw values) and the XYZ table.
  auto lines = [](const std::string& path) {
    std::vector<std::string> out;
    if (FILE* f = fopen(path.c_str(), "r")) {
      char line[4096];
      while (fgets(line, sizeof(line), f)) out.push_back(line);
      fclose(f);
    }
    return out;
  };
  std::vector<std::string> debug = lines(roiDir + "/PID.5.2.CsfRoi.Debug.txt");
  ASSERT_EQ(20u, debug.size());
  EXPECT_EQ("--------------------\n", debug[0]);
  EXPECT_EQ("-----XXXXXXXXXX-----\n", debug[5]);
  std::vector<std::string> matrix = lines(roiDir + "/PID.5.2.2.CsfRoi.txt");
  ASSERT_EQ(20u, matrix.size());
  EXPECT_EQ(19, (int)std::count(matrix[0].begin(), matrix[0].end(), ','));
  EXPECT_EQ(0u, matrix[7].find("-80.00,-80.00,-80.00,-80.00,-80.00,  0.00")); // cord set to 0
  std::vector<std::string> xyz = lines(roiDir + "/PID/PID.5.2.CsfRoi.XYZ.txt");
  ASSERT_EQ(401u, xyz.size());
  EXPECT_EQ("\"X\",\"Y\",\"Z01\",\"Z02\",\"Z03\",\"Z04\"\n", xyz[0]);
  EXPECT_EQ("10 10 -90.00 -90.00 -90.00 -90.00\n", xyz[1]); // CsfMin - CrdMean
  EXPECT_EQ("11 10 -60.00 -60.00 -60.00 -60.00\n", xyz[2]); // CsfMax - CrdMean
  EXPECT_EQ("12 10 -90.00 -80.00 -70.00 -60.00\n", xyz[3]);
  ASSERT_EQ(1u, gStarted.size());
  EXPECT_EQ("Cmd /c zeffa.exe \"/pix/cine.si\" " + roiDir + "\\PID PID.5.2", gStarted[0]);

  // 15 s after the first: begins again as a first outline.
  gNow = 1020;
  EXPECT_EQ(1, DoCsfRoi(image));
  EXPECT_EQ("", IniValue(results, "Series", "nImages"));
  EXPECT_EQ("", IniValue(results, "Roi2", "NPoints"));

  // An ID the interpreter would act on: the files are written, the program is not
  // started, and the user is told; an ID that leaves the folder writes nothing.
  MessageBoxRecorder boxes;
  snprintf(study->patientChunk->patientId, sizeof(study->patientChunk->patientId), "P&D");
  EXPECT_EQ(1, DoCsfRoi(image)); // its own results file: a first outline
  EXPECT_EQ(0u, boxes.BoxCount());
  EXPECT_EQ(1, DoCsfRoi(image)); // the second: analysed, the program refused
  EXPECT_EQ(1u, gStarted.size());
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("was not started"));
  snprintf(study->patientChunk->patientId, sizeof(study->patientChunk->patientId), "..");
  EXPECT_EQ(0, DoCsfRoi(image));
  EXPECT_EQ(2u, boxes.BoxCount());
  // A program named by a path that does not exist: a message, nothing started.
  snprintf(study->patientChunk->patientId, sizeof(study->patientChunk->patientId), "PID");
  WriteIniString(gProgramIniPath, "CsfRoi", "ProgramPath", dir.File("missing.exe").c_str());
  EXPECT_EQ(1, DoCsfRoi(image)); // within 10 s of the pair begun at 1020: analysed
  EXPECT_EQ(1u, gStarted.size());
  ASSERT_EQ(3u, boxes.BoxCount());
  EXPECT_NE(std::string::npos, boxes.Boxes()[2].text.find("was not found"));

  gOpenStudies[0] = savedOpen[0];
  gOpenStudies[1] = savedOpen[1];
  gCsfStartProgram = CsfStartProgramHidden;
  CloseAllStudies();
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", saved.c_str());
}

} // namespace
