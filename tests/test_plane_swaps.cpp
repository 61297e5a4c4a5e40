// Interventional plane swaps against hand-computed planes: red and green from a
// horizontal and a 45-degree line on an axial plane, blue and purple turns, the
// restores with their refusals, Swap PE Axis, the popup rules, the auto-swap cycle
// and the plane reply byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "net/host_records.h"
#include "planning/plane_swaps.h"
#include "store/exam_file.h"
#include "store/geometry.h"

namespace {

const double kR = 0.70710678118654752;

// An axial plane at the origin as the screen sees it after its first paint: right
// is L (axis2), up is A (axis3), the normal I.
PlaneState Axial() {
  PlaneState s;
  memset(&s, 0, sizeof(s));
  RotationMatrixFromAngles(s.plane.normal, s.plane.axis2, s.plane.axis3, 0, 0, 0);
  s.horizontalCode = 2;
  s.verticalCode = 3;
  s.normalCode = 1;
  s.planeClass = 0;
  return s;
}

// A 256 x 256 image shown whole in a 256-pixel square, 1 pixel per mm.
SwapFrame Frame(double x0, double y0, double x1, double y1) {
  SwapFrame f = {x0, y0, x1, y1, 256, 256, 0, 0, 256, 256, 256, 1.0};
  return f;
}

void ExpectVec(const double* v, double a, double b, double c) {
  EXPECT_NEAR(v[0], a, 1e-9);
  EXPECT_NEAR(v[1], b, 1e-9);
  EXPECT_NEAR(v[2], c, 1e-9);
}

PlaneSwapState Swaps() {
  PlaneSwapState s;
  memset(&s, 0, sizeof(s));
  s.line = 1;
  return s;
}

TEST(PlaneSwaps, RedAndGreenFromTheLine) {
  struct Case {
    const char* name;
    bool red;
    SwapFrame frame;
    double normal[3], axis2[3], axis3[3], centre[3];
  } cases[] = {
      // Horizontal line from the centre 100 px right: red stands across it at its end
      // (normal L through L = 100), green along it (normal A through its middle).
      {"red horizontal", true, Frame(128, 128, 228, 128), {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 100, 0}},
      {"green horizontal", false, Frame(128, 128, 228, 128), {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 50, 0}},
      // 45 degrees up and right, end 100 mm right and 100 mm up.
      {"red diagonal", true, Frame(128, 128, 228, 28), {0, kR, kR}, {-1, 0, 0}, {0, -kR, kR}, {0, 100, 100}},
      {"green diagonal", false, Frame(128, 128, 228, 28), {0, -kR, kR}, {-1, 0, 0}, {0, -kR, -kR}, {0, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaneState state = Axial();
    if (c.red)
      SwapToRedPlane(&state, &c.frame);
    else
      SwapToGreenPlane(&state, &c.frame);
    ExpectVec(state.plane.normal, c.normal[0], c.normal[1], c.normal[2]);
    ExpectVec(state.plane.axis2, c.axis2[0], c.axis2[1], c.axis2[2]);
    ExpectVec(state.plane.axis3, c.axis3[0], c.axis3[1], c.axis3[2]);
    ExpectVec(state.plane.centre, c.centre[0], c.centre[1], c.centre[2]);
  }
}

TEST(PlaneSwaps, AFrameWithoutSizeDoesNotShift) {
  PlaneState state = Axial();
  SwapFrame f = Frame(128, 128, 228, 128);
  f.pixelsPerMm = 0;
  f.portalWidth = f.portalHeight = 0;
  SwapToRedPlane(&state, &f);
  ExpectVec(state.plane.centre, 0, 0, 0);
  ExpectVec(state.plane.normal, 0, 1, 0);
}

TEST(PlaneSwaps, GreenBlueRestoresAndRefusals) {
  PlaneState state = Axial();
  PlaneSwapState s = Swaps();
  PlaneVectors start = state.plane;
  SwapFrame f = Frame(128, 128, 228, 128);

  ASSERT_EQ(RunSwapCommand(&s, &state, SwapGreenCmd, &f), 1);
  EXPECT_EQ(s.green, 1);
  EXPECT_EQ(s.line, 0);
  PlaneVectors green = state.plane;
  EXPECT_EQ(RunSwapCommand(&s, &state, SwapGreenCmd, &f), 0);  // already green

  // Blue turns about the screen's horizontal axis: the vertical code is still 3
  // (axis3), so RotationModeForAxis (2) is 10 and control 1193 turns it by 90.
  ASSERT_EQ(RunSwapCommand(&s, &state, SwapBlueCmd, &f), 1);
  EXPECT_EQ(s.blue, 1);
  EXPECT_EQ(s.green, 0);
  EXPECT_EQ(s.rotationAxis, 2);
  EXPECT_EQ(s.orthoLetter, 'H');
  // 1193 with 90: axis3 = normal, normal = -axis3 of the green plane.
  ExpectVec(state.plane.axis3, green.normal[0], green.normal[1], green.normal[2]);
  ExpectVec(state.plane.normal, -green.axis3[0], -green.axis3[1], -green.axis3[2]);

  // Restore Orig refused with blue on; Restore Green brings the green plane back.
  EXPECT_FALSE(PopupItemEnabled(&s, SwapRestoreOrigCmd));
  EXPECT_TRUE(PopupItemEnabled(&s, SwapRestoreGreenCmd));
  ASSERT_EQ(RunSwapCommand(&s, &state, SwapRestoreGreenCmd, nullptr), 1);
  EXPECT_EQ(s.green, 1);
  EXPECT_EQ(s.blue, 0);
  ExpectVec(state.plane.normal, green.normal[0], green.normal[1], green.normal[2]);
  EXPECT_EQ(RunSwapCommand(&s, &state, SwapRestoreGreenCmd, nullptr), 0);  // green already on

  // Restore Orig with the line on does nothing; with it off brings the plane from
  // before the green swap and the line back.
  s.line = 1;
  EXPECT_EQ(RunSwapCommand(&s, &state, SwapRestoreOrigCmd, nullptr), 0);
  s.line = 0;
  EXPECT_TRUE(PopupItemEnabled(&s, SwapRestoreOrigCmd));
  ASSERT_EQ(RunSwapCommand(&s, &state, SwapRestoreOrigCmd, nullptr), 1);
  EXPECT_EQ(s.green + s.red + s.blue + s.purple, 0);
  EXPECT_EQ(s.line, 1);
  ExpectVec(state.plane.normal, start.normal[0], start.normal[1], start.normal[2]);
  ExpectVec(state.plane.centre, start.centre[0], start.centre[1], start.centre[2]);
}

TEST(PlaneSwaps, PurpleTurnsAboutTheVerticalAxis) {
  PlaneState state = Axial();
  state.planeClass = 1;
  PlaneSwapState s = Swaps();
  PlaneVectors start = state.plane;
  ASSERT_EQ(RunSwapCommand(&s, &state, SwapPurpleCmd, nullptr), 1);
  EXPECT_EQ(s.purple, 1);
  EXPECT_EQ(s.rotationAxis, 1);
  EXPECT_EQ(s.orthoLetter, 'V');
  // Horizontal code 2: RotationModeForAxis (1) is 9, the vertical-axis control.
  ExpectVec(state.plane.axis2, start.normal[0], start.normal[1], start.normal[2]);
  EXPECT_EQ(s.greenStore.saved, 1);
}

TEST(PlaneSwaps, AutoSwapOnlyFromAnOrthogonalPlaneAndItsCycle) {
  PlaneState state = Axial();
  PlaneSwapState s = Swaps();
  SwapFrame f = Frame(128, 128, 228, 128);
  RunSwapCommand(&s, &state, SwapGreenCmd, &f);
  EXPECT_FALSE(PopupItemEnabled(&s, AutoSwapCmd));  // green on, line off
  EXPECT_EQ(RunSwapCommand(&s, &state, AutoSwapCmd, nullptr), 0);
  PlaneVectors green = state.plane;
  RunSwapCommand(&s, &state, SwapBlueCmd, &f);
  EXPECT_TRUE(PopupItemEnabled(&s, AutoSwapCmd));
  ASSERT_EQ(RunSwapCommand(&s, &state, AutoSwapCmd, nullptr), 1);
  EXPECT_EQ(s.autoSwap, 1);

  // AutoFrame1 2, AutoFrame2 3: green, green, orthogonal x 3, green.
  s.autoFrame1 = 2;
  s.autoFrame2 = 3;
  const char expected[] = "GGOOOGGO";
  for (int i = 0; expected[i]; i++) {
    SCOPED_TRACE(i);
    AutoSwapStep(&s, &state);
    bool onGreen = fabs(state.plane.normal[0] - green.normal[0]) < 1e-9 &&
                   fabs(state.plane.normal[1] - green.normal[1]) < 1e-9 &&
                   fabs(state.plane.normal[2] - green.normal[2]) < 1e-9;
    EXPECT_EQ(onGreen, expected[i] == 'G');
    EXPECT_EQ(s.green, expected[i] == 'G' ? 1 : 0);
    EXPECT_EQ(s.blue, expected[i] == 'O' ? 1 : 0);
  }
  ASSERT_EQ(RunSwapCommand(&s, &state, AutoSwapCmd, nullptr), 1);
  EXPECT_EQ(s.autoSwap, 0);
  EXPECT_EQ(AutoFrameValue(0), 5);
  EXPECT_EQ(AutoFrameValue(-3), 5);
  EXPECT_EQ(AutoFrameValue(7), 7);
}

TEST(PlaneSwaps, SwapPeAxisTurnsTheInPlaneAxes) {
  PlaneState state = Axial();
  RotationMatrixFromAngles(state.plane.normal, state.plane.axis2, state.plane.axis3, 20, 30, 10);
  state.plane.centre[0] = 7;
  PlaneVectors start = state.plane;
  SwapPhaseEncodeAxis(&state);
  double dn = 0, d2 = 0;
  for (int i = 0; i < 3; i++) {
    dn += state.plane.normal[i] * start.normal[i];
    d2 += state.plane.axis2[i] * start.axis2[i];
  }
  EXPECT_NEAR(fabs(dn), 1, 1e-9);
  EXPECT_NEAR(d2, 0, 1e-9);
  SwapPhaseEncodeAxis(&state);
  // Twice: 180 degrees, both in-plane axes reversed along the same normal.
  double e2 = 0, e3 = 0, en = 0;
  for (int i = 0; i < 3; i++) {
    en += state.plane.normal[i] * start.normal[i];
    e2 += state.plane.axis2[i] * start.axis2[i];
    e3 += state.plane.axis3[i] * start.axis3[i];
  }
  EXPECT_NEAR(fabs(en), 1, 1e-9);
  EXPECT_NEAR(e2 * en, -1, 1e-9);
  EXPECT_NEAR(fabs(e3), 1, 1e-9);
  EXPECT_EQ(state.plane.centre[0], 7);
}

TEST(PlaneSwaps, PopupRules) {
  PlaneSwapState s = Swaps();
  // Line on, nothing swapped: red and green offered, blue not, managed others on.
  EXPECT_TRUE(PopupItemEnabled(&s, SwapRedCmd));
  EXPECT_FALSE(PopupItemEnabled(&s, SwapBlueCmd));
  EXPECT_FALSE(PopupItemEnabled(&s, SwapRestoreOrigCmd));
  EXPECT_TRUE(PopupItemEnabled(&s, 4024));
  EXPECT_FALSE(PopupItemEnabled(&s, 4031));
  s.line = 0;
  s.red = 1;
  EXPECT_FALSE(PopupItemEnabled(&s, SwapRedCmd));
  EXPECT_FALSE(PopupItemEnabled(&s, 4024));
  EXPECT_TRUE(PopupItemEnabled(&s, 4016));
  EXPECT_TRUE(PopupItemEnabled(&s, SwapRestoreOrigCmd));
  s.autoSwap = 1;
  EXPECT_FALSE(PopupItemEnabled(&s, 4045));
  EXPECT_TRUE(PopupItemEnabled(&s, 1206));  // never greyed
}

TEST(PlaneReply, ByteForByte) {
  std::vector<uint8_t> exam(sizeof(ExamRecord));
  for (size_t i = 0; i < exam.size(); i++) exam[i] = (uint8_t)(i * 7 + 3);
  std::vector<uint8_t> out(kPlaneReplySize + 5, 0xEE);
  ASSERT_EQ(BuildPlaneReply(out.data(), out.size(), (const ExamRecord*)exam.data(), 0x01020304, 0),
            kPlaneReplySize);
  EXPECT_EQ(memcmp(out.data(), "ACK", 3), 0);
  const uint8_t count[4] = {0x4D, 0x29, 0, 0};  // 10573 little-endian
  EXPECT_EQ(memcmp(out.data() + 3, count, 4), 0);
  EXPECT_EQ(memcmp(out.data() + 7, exam.data(), exam.size()), 0);
  const uint8_t index[4] = {4, 3, 2, 1};
  EXPECT_EQ(memcmp(out.data() + 10576, index, 4), 0);
  EXPECT_EQ(out[kPlaneReplySize], 0xEE);

  const uint8_t nak[7] = {'N', 'A', 'K', 0, 0, 0, 0};
  EXPECT_EQ(BuildPlaneReply(out.data(), out.size(), (const ExamRecord*)exam.data(), 3, 1), 7);
  EXPECT_EQ(memcmp(out.data(), nak, 7), 0);
  // No buffer, or one too small, gets nothing written.
  EXPECT_EQ(BuildPlaneReply(nullptr, 0, (const ExamRecord*)exam.data(), 0, 0), 0);
  EXPECT_EQ(BuildPlaneReply(out.data(), 100, (const ExamRecord*)exam.data(), 0, 0), 0);
}

}  // namespace
