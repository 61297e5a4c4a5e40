// The numbers of the ROI report and data files, read back from the files Copy ROIs
// writes for a known study (a wide study of odd size with a scout, pixels from a
// formula, ROIs drawn with the mouse on the real window) and compared with a
// brute-force count over the same formula: area, mean, deviation, size, centre,
// extremes, image and echo numbers, the converted means and the graph series.
#include "tests/support/main_window_fixture_win32.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "measure/roi_commands.h"
#include "measure/roi_graph_win32.h"

namespace {

const int32_t kColumns = 75, kRows = 45;
const float kPixelsPerMm = 0.8f;

// Known pixels: a ramp across, another down, and a ripple, so every ROI has its own
// mean, deviation and extremes on every image.
int16_t Known(int32_t image, int32_t x, int32_t y) {
  return (int16_t)(200 + 9 * x + 5 * y + 40 * image + ((x * 7 + y * 3 + image) % 11) * 17);
}

double Slope(int32_t image) { return 1.0 + 0.25 * image; }
double Intercept(int32_t image) { return -3.0 * image; }

struct Truth {
  double area, mean, sd, width, height, x, y;
  int32_t maximum, minimum;
};

// Every pixel of the image tested against the region, in the image's millimetres.
Truth BruteForce(int32_t image, HRGN region, RECT box) {
  double n = 0, sum = 0, squares = 0;
  int32_t maximum = -1, minimum = 5000;
  for (int32_t y = 0; y < kRows; y++)
    for (int32_t x = 0; x < kColumns; x++) {
      if (!PtInRegion(region, x, y)) continue;
      int32_t v = Known(image, x, y);
      n++, sum += v, squares += (double)v * v;
      if (v > maximum) maximum = v;
      if (v < minimum) minimum = v;
    }
  double p = kPixelsPerMm;
  Truth t = {};
  t.area = n / (p * p);
  t.mean = n ? sum / n : 0;
  double variance = n ? squares / n - t.mean * t.mean : 0;
  t.sd = variance > 0 ? std::sqrt(variance) : 0;
  t.width = (box.right - box.left) / p;
  t.height = (box.bottom - box.top) / p;
  // From the image's centre (columns / 2, rows / 2), upwards positive.
  t.x = ((box.left + box.right) / 2.0 - kColumns / 2.0) / p;
  t.y = -((box.top + box.bottom) / 2.0 - kRows / 2.0) / p;
  t.maximum = maximum;
  t.minimum = minimum;
  return t;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class RoiReportTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (HasFatalFailure()) return;
    RemakeStudy(kColumns, kRows);
    if (HasFatalFailure()) return;
    for (int32_t i = 0; i < study_->imageCount; i++) {
      ImageRecord* m = &study_->images[i];
      for (int32_t y = 0; y < kRows; y++)
        for (int32_t x = 0; x < kColumns; x++) m->pixels[(size_t)y * kColumns + x] = Known(i, x, y);
      m->imageChunk->pixelsPerMm = kPixelsPerMm;
      m->imageChunk->pixelSlope = Slope(i);
      m->imageChunk->pixelIntercept = Intercept(i);
      snprintf(m->imageChunk->pixelUnit, sizeof(m->imageChunk->pixelUnit), "%s", "ms");
    }
    // Image 0 is the study's scout: the report leaves it out.
    study_->images[0].scoutChunk = &scout_;
    study_->indexChunk = (IndChunk*)calloc(1, sizeof(IndChunk));
    study_->patientChunk = (PatientChunk*)calloc(1, sizeof(PatientChunk));
    ASSERT_TRUE(study_->indexChunk && study_->patientChunk);
    snprintf(study_->patientChunk->patientId, sizeof(study_->patientChunk->patientId), "%s", "K-11");
    study_->scanChunk->studyNumber = 9;
    study_->scanChunk->scanNumber = 4;
    WriteIniString(gProgramIniPath, "MenuSettings", "RoiDir", dir_.Path().c_str());
    SelectPortal(1);
    image_ = Shown(1);
    ASSERT_EQ(&study_->images[1], image_);
    p_ = gPortalTable[first_ + 1];
  }
  void TearDown() override {
    gRoiGraphResponder = nullptr;
    if (study_) study_->images[0].scoutChunk = nullptr;
    MainWindowTest::TearDown();
  }
  // The client point where an image point of portal 1 is shown.
  int32_t X(double column) {
    return p_.left + (int32_t)((column - image_->sourceX) * (p_.right - p_.left) / image_->sourceWidth + 0.5);
  }
  int32_t Y(double row) {
    return p_.top + (int32_t)((row - image_->sourceY) * (p_.bottom - p_.top) / image_->sourceHeight + 0.5);
  }
  void Send(UINT msg, WPARAM keys, int32_t x, int32_t y) { SendMessageA(window_, msg, keys, MAKELPARAM(x, y)); }
  void Drag(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, X(c0), Y(r0));
    for (int i = 1; i <= 4; i++)
      Send(WM_MOUSEMOVE, MK_LBUTTON, X(c0 + (c1 - c0) * i / 4.0), Y(r0 + (r1 - r0) * i / 4.0));
    Send(WM_LBUTTONUP, 0, X(c1), Y(r1));
  }

  ScoutChunk scout_ = {};
  ImageRecord* image_ = nullptr;
  PortalRecord p_ = {};
};

TEST_F(RoiReportTest, ReportAndDataNumbersMatchABruteForceCount) {
  // Rectangle 1, Ellipse 1 and a freehand triangle drawn; Rectangle 2 and Ellipse 2
  // left out (blank blocks).
  Command(CmdRoiRectangle1);
  Drag(6, 4, 31, 19);
  Command(CmdRoiEllipse1);
  Drag(40, 8, 71, 41);
  Command(CmdRoiArbitrary);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, X(10), Y(25));
  Send(WM_MOUSEMOVE, MK_LBUTTON, X(35), Y(28));
  Send(WM_MOUSEMOVE, MK_LBUTTON, X(20), Y(43));
  Send(WM_LBUTTONUP, 0, X(20), Y(43));
  ASSERT_EQ(ModeIdle, OperatingMode);
  const RectRoi& r = image_->rectRois[0];
  const CircRoi& e = image_->circRois[0];
  const ArbitRoi& a = image_->arbitRois[0];
  ASSERT_TRUE(r.present && e.present && a.present);
  EXPECT_EQ(6, r.left);
  EXPECT_EQ(4, r.top);
  EXPECT_EQ(31, r.right);
  EXPECT_EQ(19, r.bottom);
  EXPECT_EQ(40, e.left);
  EXPECT_EQ(41, e.bottom);
  ASSERT_EQ(2, a.lastIndex);
  const POINT triangle[3] = {{10, 25}, {35, 28}, {20, 43}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(triangle[i].x, a.points[i].x) << i;
    EXPECT_EQ(triangle[i].y, a.points[i].y) << i;
  }

  static int graphs = 0;
  graphs = 0;
  gRoiGraphResponder = []() { return ++graphs; };
  Command(CmdCopyRois);
  EXPECT_EQ(1, graphs);

  // The shapes as the platform's regions, tested pixel by pixel.
  HRGN regions[5] = {};
  RECT boxes[5] = {};
  regions[0] = CreateRectRgn(6, 4, 31, 19);
  regions[2] = CreateEllipticRgn(e.left, e.top, e.right, e.bottom);
  boxes[0] = RECT{6, 4, 31, 19};
  boxes[2] = RECT{e.left, e.top, e.right, e.bottom};
  regions[4] = CreatePolygonRgn(triangle, 3, ALTERNATE);
  GetRgnBox(regions[4], &boxes[4]);

  std::vector<std::string> report = Lines(dir_.ReadText("K-11_9.4.txt"));
  std::vector<std::string> data = Lines(dir_.ReadText("K-11_9.4_Data.txt"));
  int32_t images = study_->imageCount - 1;  // the scout left out
  ASSERT_EQ((size_t)(5 + images), report.size());
  ASSERT_EQ((size_t)(1 + images), data.size());
  EXPECT_EQ(0u, report[0].find("Measured "));
  EXPECT_NE(std::string::npos, report[0].find("PatientID=K-11, Study=9, Scan=4"));
  EXPECT_NE(std::string::npos, data[0].find("   (ms)"));
  for (int32_t k = 0; k < images; k++) {
    int32_t i = k + 1;
    SCOPED_TRACE(i);
    const ImageChunk* chunk = study_->images[i].imageChunk;
    const std::string& line = report[5 + k];
    const std::string& values = data[1 + k];
    ASSERT_EQ(405u, line.size());
    // The data line: image and echo number, then the converted mean of each ROI the
    // active image has (" %7.3f", wider for values of 1000 and more; 8 blanks for a
    // missing one).
    std::istringstream tokens(values);
    int number = -1, echo = -1;
    ASSERT_TRUE(tokens >> number >> echo) << values;
    double written[5] = {};
    EXPECT_EQ(chunk->sliceNumber, number);
    EXPECT_EQ(chunk->echoNumber, echo);
    for (int32_t roi = 0; roi < 5; roi++) {
      SCOPED_TRACE(roi);
      std::string block = line.substr(81 * roi, 81);
      if (!regions[roi]) {
        EXPECT_EQ(std::string(81, ' '), block);
        continue;
      }
      Truth t = BruteForce(i, regions[roi], boxes[roi]);
      int s = 0, n = 0, maximum = 0, minimum = 0;
      double area, mean, sd, width, height, x, y;
      ASSERT_EQ(11, sscanf(block.c_str(), "%d %d %lf %lf %lf %lf %lf %lf %lf %d %d", &s, &n, &area, &mean, &sd,
                           &width, &height, &x, &y, &maximum, &minimum))
          << block;
      EXPECT_EQ(chunk->sliceNumber, s);
      EXPECT_EQ(chunk->echoNumber, n);
      const double cent = 0.005 + 1e-9;  // two decimals in the file
      EXPECT_NEAR(t.area, area, cent);
      EXPECT_NEAR(t.mean, mean, cent);
      EXPECT_NEAR(t.sd, sd, cent);
      EXPECT_NEAR(t.width, width, cent);
      EXPECT_NEAR(t.height, height, cent);
      EXPECT_NEAR(t.x, x, cent);
      EXPECT_NEAR(t.y, y, cent);
      EXPECT_EQ(t.maximum, maximum);
      EXPECT_EQ(t.minimum, minimum);
      double physical = t.mean * Slope(i) + Intercept(i);
      ASSERT_TRUE(tokens >> written[roi]) << values;
      EXPECT_NEAR(physical, written[roi], 0.0005 + 1e-9);
      EXPECT_NEAR(physical, gRoiGraphSeries[roi][k], 1e-6);
    }
    std::string rest;
    EXPECT_FALSE(tokens >> rest) << values;
    // The blank columns of Rectangle 2 and Ellipse 2 lie where they belong.
    char expected[200];
    snprintf(expected, sizeof(expected), " %3d %3d %7.3f%8s %7.3f%8s %7.3f", number, echo, written[0], "",
             written[2], "", written[4]);
    EXPECT_EQ(expected, values);
  }
  EXPECT_EQ(images, gRoiGraphCount);
  for (HRGN region : regions)
    if (region) DeleteObject(region);
}

}  // namespace
