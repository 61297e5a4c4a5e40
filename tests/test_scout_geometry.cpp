// Scouting geometry: the line of a known oblique slice on an axial scout against
// hand-computed ends, slices parallel to or missing the frame, axis codes, frame
// crossings and the view transform; the interventional plane's steps, exam row and
// projection; presat bands read, faced and placed on the frame, and presat mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "planning/plane_model.h"
#include "planning/presat_bands.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "store/exam_file.h"
#include "store/geometry.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/scout_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

const double kPi = 3.141592653589793;

// A one-slice stack whose plane holds the I axis and is turned 30 degrees from
// sagittal: normal (0, cos 30, sin 30), centred at the origin. Its field of view,
// 10.1 cm, keeps the last millimetre steps off the edge, where the x87 and SSE
// builds round apart.
ScoutStack* ObliqueStack() {
  ScoutStack* s = AllocateStack(1);
  double c = cos(30 * kPi / 180), n = sin(30 * kPi / 180);
  double vx[3] = {0, c, n}, vy[3] = {1, 0, 0}, vz[3] = {0, -n, c};
  memcpy(s->RefVX, vx, sizeof(vx));
  memcpy(s->RefVY, vy, sizeof(vy));
  memcpy(s->RefVZ, vz, sizeof(vz));
  s->Fov = 10.1f;
  return s;
}

ImageChunk Chunk(int16_t a, int16_t b, int16_t c, float fovCm) {
  ImageChunk k;
  memset(&k, 0, sizeof(k));
  k.planeAngle1 = a;
  k.planeAngle2 = b;
  k.planeAngle3 = c;
  k.fovCm = fovCm;
  k.pixelsPerMm = 1;
  k.columns = k.rows = 256;
  return k;
}

}  // namespace

TEST(ScoutGeometry, SliceLineOfAnObliqueStackOnAnAxialScout) {
  ImageChunk scout = Chunk(0, 0, 0, 25.6f);
  FrameRect frame = {0, 0, 256, 256};
  ScoutStack* s = ObliqueStack();
  IntPoint start{0, 0}, end{0, 0};
  double angle = -1;
  ComputeSliceLine(s, 0, &scout, frame, &angle, &start, &end);
  // The line runs along (0, 1/2, -sqrt(3)/2) for t = -50 .. 50 mm; at one pixel per
  // mm, x = 128 + t/2 and y = 128 + t sqrt(3)/2.
  EXPECT_EQ(start.x, 103);
  EXPECT_EQ(start.y, 85);
  EXPECT_EQ(end.x, 153);
  EXPECT_EQ(end.y, 171);
  EXPECT_NEAR(angle, kPi - atan(86.0 / 50.0), 1e-12);

  // A slice parallel to the scout keeps its line.
  double axial[3] = {1, 0, 0}, l[3] = {0, 1, 0}, a[3] = {0, 0, 1};
  memcpy(s->RefVX, axial, sizeof(axial));
  memcpy(s->RefVY, l, sizeof(l));
  memcpy(s->RefVZ, a, sizeof(a));
  start = IntPoint{7, 8};
  end = IntPoint{9, 10};
  ComputeSliceLine(s, 0, &scout, frame, nullptr, &start, &end);
  EXPECT_EQ(start.x, 7);
  EXPECT_EQ(end.y, 10);

  // A sagittal slice centred 5 m along its line never reaches the search range.
  double sag[3] = {0, 1, 0}, i[3] = {1, 0, 0};
  memcpy(s->RefVX, sag, sizeof(sag));
  memcpy(s->RefVY, i, sizeof(i));
  memcpy(s->RefVZ, a, sizeof(a));
  s->lines[0].Ant = 5000;
  ComputeSliceLine(s, 0, &scout, frame, nullptr, &start, &end);
  EXPECT_EQ(start.x, -1);
  EXPECT_EQ(start.y, -1);
  EXPECT_EQ(end.x, -1);
  FreeStack(s);
}

TEST(ScoutGeometry, AxesCodesCrossingsAndTheViewTransform) {
  ImageChunk axial = Chunk(0, 0, 0, 25.6f), coronal = Chunk(0, 90, 0, 10), sagittal = Chunk(90, 0, 0, 10);
  EXPECT_EQ(ViewOfImage(&axial), ViewAxial);
  EXPECT_EQ(ViewOfImage(&coronal), ViewCoronal);
  EXPECT_EQ(ViewOfImage(&sagittal), ViewSagittal);
  double h[3], v[3];
  FrameScreenAxes(&axial, h, v);
  // Right is the patient's left, down is posterior.
  EXPECT_DOUBLE_EQ(h[1], 1);
  EXPECT_DOUBLE_EQ(v[2], -1);
  EXPECT_DOUBLE_EQ(v[0], 0);

  ScoutStack* s = AllocateStack(1);
  double zero[3] = {0, 0, 0}, down[3] = {0, 0, -1};
  s->RefVX[2] = 1;
  ComputeStackAxisCodes(zero, down, s);
  EXPECT_EQ(s->nEastAxisID, -2);
  EXPECT_EQ(s->nOrthAxisID, 3);
  EXPECT_EQ(s->nSouthAxisID, -1);
  FreeStack(s);

  IntPoint start, end;
  EXPECT_EQ(ComputeFrameIntersection(&axial, &axial, &start, &end), 0);
  EXPECT_EQ(start.x, -1);
  EXPECT_EQ(end.y, -1);
  coronal.sliceCentre2 = 10; // 10 mm anterior
  ASSERT_EQ(ComputeFrameIntersection(&axial, &coronal, &start, &end), 1);
  EXPECT_EQ(start.x, 78);
  EXPECT_EQ(start.y, 118);
  EXPECT_EQ(end.x, 178);
  EXPECT_EQ(end.y, 118);
  coronal.sliceCentre2 = 500; // beyond the axial field of view
  EXPECT_EQ(ComputeFrameIntersection(&axial, &coronal, &start, &end), 0);

  BuildRotationTables();
  EXPECT_DOUBLE_EQ(gRotationRadius, 1000);
  EXPECT_NEAR(gRotationSin[9000], 1000, 1e-6);
  EXPECT_NEAR(gRotationCos[18000], -1000, 1e-6);

  struct Case {
    double zoom, visible, panX, panY;
  } cases[] = {{0.5, 0, 0, 0}, {1.0, 256, 640, 512}, {2.0, 128, 300, 700}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SetFrameView(FrameRect{40, 20, 296, 276}, c.zoom, 256, c.visible, c.panX, c.panY, 1280, 1024);
    for (int p = 0; p < 256; p += 37) {
      int32_t x = 40 + p, y = 20 + 255 - p;
      FrameToView(&x, &y);
      ViewToFrame(&x, &y);
      EXPECT_NEAR(x, 40 + p, 1) << c.zoom;
      EXPECT_NEAR(y, 20 + 255 - p, 1) << c.zoom;
    }
  }
  SetFrameView(FrameRect{0, 0, 256, 256}, 0.5, 256, 0, 0, 0, 1280, 1024);
  int32_t x = 128, y = 128;
  FrameToView(&x, &y);
  EXPECT_EQ(x, 128); // shrunk about the centre
  x = 0;
  y = 0;
  FrameToView(&x, &y);
  EXPECT_EQ(x, 64);
}

TEST(PlaneModel, StepsRowAndProjection) {
  ExamRecord* exam = new ExamRecord;
  memset(exam, 0, sizeof(*exam));
  ExamGeometryRow row = exam->rows[0];
  row.theta = 10;
  row.phi = 20;
  row.psi = 30;
  row.left = 1.5f;
  row.anterior = -2.5f;
  row.superior = 12;
  exam->rows[0] = row;
  PlaneState state;
  memset(&state, 0, sizeof(state));
  SetPlaneFromExamRow(exam, &state);
  EXPECT_DOUBLE_EQ(state.plane.centre[0], -12);
  PlaneVectors start = state.plane;

  // +10 then -10 on one control is the identity; shifts without codes go along axis3.
  ApplyPlaneControl(PlaneControlVerticalRotation, 10, &state);
  ApplyPlaneControl(PlaneControlVerticalRotation, -10, &state);
  ApplyPlaneControl(PlaneControlHorizontalRotation, 7, &state);
  ApplyPlaneControl(PlaneControlHorizontalRotation, -7, &state);
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(state.plane.normal[i], start.normal[i], 1e-12);
    EXPECT_NEAR(state.plane.axis2[i], start.axis2[i], 1e-12);
    EXPECT_NEAR(state.plane.axis3[i], start.axis3[i], 1e-12);
  }
  ApplyPlaneControl(PlaneControlUpDown, 5, &state);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(state.plane.centre[i], start.centre[i] + 5 * start.axis3[i], 1e-12);
  ApplyPlaneControl(9999, 5, &state);
  EXPECT_EQ(RotationModeForAxis(&state, 1), 10);
  state.horizontalCode = -2;
  EXPECT_EQ(RotationModeForAxis(&state, 1), 9);

  // The row written back names the same plane, the screen's plane untouched.
  state.plane = start;
  row.theta = row.phi = row.psi = 0;
  exam->rows[0] = row;
  WritePlaneToExamRow(&state, exam);
  PlaneState again;
  memset(&again, 0, sizeof(again));
  SetPlaneFromExamRow(exam, &again);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(again.plane.normal[i], start.normal[i], 1e-9);
  EXPECT_FLOAT_EQ(exam->rows[0].superior, 12.0f);
  delete exam;

  // Clipping to a 25 cm square: ends 125 mm either side; a line outside finds none.
  ImageChunk axial = Chunk(0, 0, 0, 25.0f);
  double along[3] = {0, 1, 0}, origin[3] = {0, 0, 0}, q[3] = {0, 1, 0}, r[3] = {0, 0, 1};
  double e1[3], e2[3];
  ClipLineToFov(&axial, along, origin, q, r, e1, e2);
  EXPECT_DOUBLE_EQ(e1[1], 125);
  EXPECT_DOUBLE_EQ(e2[1], -125);
  double outside[3] = {0, 0, 400};
  ClipLineToFov(&axial, along, outside, q, r, e1, e2);
  EXPECT_DOUBLE_EQ(e1[0], 10000);
  EXPECT_DOUBLE_EQ(e2[2], 10000);

  // Parallel planes cross nowhere.
  ImageChunk other = Chunk(0, 0, 0, 25.0f);
  other.sliceCentre3 = 40;
  PlaneVectors p1, p2;
  double d[3], x[3];
  EXPECT_EQ(IntersectImagePlanes(&axial, &other, &p1, &p2, d, x, nullptr, nullptr), 0);
  PlaneProjection shape;
  memset(&shape, 0, sizeof(shape));
  EXPECT_EQ(ProjectImagePlane(&other, &axial, 256, 256, &state, &shape, 1.0), 0);

  // A sagittal image on an axial scout: a vertical line through the scout's centre.
  ImageChunk sagittal = Chunk(90, 0, 0, 20.0f);
  ASSERT_EQ(ProjectImagePlane(&sagittal, &axial, 256, 256, &state, &shape, 1.0), 1);
  EXPECT_EQ(shape.lineEnds[0].x, 128);
  EXPECT_EQ(shape.lineEnds[1].x, 128);
  EXPECT_EQ(std::abs(shape.lineEnds[0].y - shape.lineEnds[1].y), 200);
  EXPECT_EQ(IsPlaneShown(&state), 0);
  memcpy(state.plane.normal, state.refNormal, sizeof(Vec3));
  for (double& c : state.plane.normal) c = -c;
  EXPECT_EQ(IsPlaneShown(&state), 1);

  // The current plane is measured with the displayed image's field of view; the
  // image itself is given back unchanged, and the screen codes follow the plane.
  ImageChunk displayed = Chunk(0, 0, 0, 20.0f);
  ImageChunk keep = displayed;
  PlaneState current;
  memset(&current, 0, sizeof(current));
  RotationMatrixFromAngles(current.plane.normal, current.plane.axis2, current.plane.axis3, 90, 0, 0);
  current.plane.centre[1] = 30; // 30 mm to the left
  ASSERT_EQ(ProjectCurrentPlane(&displayed, &axial, 256, 256, &current, &shape, 1.0), 1);
  EXPECT_EQ(memcmp(&displayed, &keep, sizeof(keep)), 0);
  EXPECT_EQ(shape.lineEnds[0].x, 158);
  EXPECT_EQ(shape.lineEnds[1].x, 158);
  EXPECT_EQ(current.planeClass, 2);
  EXPECT_NE(current.horizontalCode, 0);
  EXPECT_NE(current.verticalCode, 0);

  // At a tie the first end wins, whichever way the edge runs.
  IntPoint a{0, 0}, b{10, 0}, end1{5, 3}, end2{6, -3};
  EXPECT_EQ(NearestLineEnd(a, b, end1, end2).x, 5);
  EXPECT_EQ(NearestLineEnd(b, a, end1, end2).x, 5);
  IntPoint near2{6, 1};
  EXPECT_EQ(NearestLineEnd(a, b, end1, near2).x, 6);
}

TEST(PresatBands, ReadFacedPlacedAndPrescribed) {
  ScoutModelFixture f;
  TempDir dir;
  MessageBoxRecorder boxes;
  // Three bands announced, two present; the second is axial, parallel to the frame.
  std::string path = dir.WriteText(
      "presat.ini",
      "[ExamMisc]\r\nNSlices=3\r\n[ExamGeometry]\r\nLeft[0]=20\r\nAnterior[0]=0\r\nSuperior[0]=0\r\n"
      "SliceThickness[0]=20\r\nFOView[0]=30\r\nTheta[0]=90\r\nPhi[0]=0\r\nPsi[0]=0\r\n"
      "Left[1]=0\r\nSliceThickness[1]=10\r\n");
  LoadPresatBands(path.c_str(), &f.frame);
  ASSERT_EQ(gPresatFileCount, 3);
  EXPECT_EQ(gActivePresats, 3);
  EXPECT_FLOAT_EQ(gPresatBands[0].left, 20);
  EXPECT_FLOAT_EQ(gPresatBands[1].thick, 10);
  EXPECT_FLOAT_EQ(gPresatBands[2].thick, 0); // not in the file
  // Faces 10 mm either side of the centre along the normal (L).
  EXPECT_FLOAT_EQ(gPresatFacesA[0].left, 30);
  EXPECT_FLOAT_EQ(gPresatFacesB[0].left, 10);
  // A sagittal face on the axial frame: a vertical line across it.
  EXPECT_EQ(gPresatFacesA[0].line[0], 158);
  EXPECT_EQ(gPresatFacesA[0].line[2], 158);
  EXPECT_EQ(gPresatFacesA[0].line[1], 0);
  EXPECT_EQ(gPresatFacesA[0].line[3], 256);
  EXPECT_EQ(gPresatFacesB[0].line[0], 138);
  // The axial band is parallel: placement stops there.
  EXPECT_EQ(gPresatFacesA[1].line[2], 0);
  EXPECT_EQ(gPresatFacesB[2].line[2], 0);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  FreePresatBands();

  // Presat mode with room for two bands.
  ScoutLimits limits = gScoutLimits;
  uint8_t reserved[18] = {0, 2, 0x41, 0x20, 0, 0}; // 2 bands, 10 mm
  memcpy(limits.reserved, reserved, sizeof(reserved));
  TakePresatLimits(&limits);
  EXPECT_EQ(gMaxPresats, 2);
  EXPECT_FLOAT_EQ(gPresatThickness, 10);
  EnterPresatMode(&f.frame);
  ASSERT_TRUE(gActiveStack);
  EXPECT_EQ(gActiveStack->lines[0].Start.x, 128);
  EXPECT_EQ(gActiveStack->lines[0].End.x, 128);
  EXPECT_FLOAT_EQ(gActiveStack->Thick, 10);
  EXPECT_FLOAT_EQ(gScoutLimits.minThick, 2.5f);
  EXPECT_EQ(AddPresatStack(gActiveStack), 1);
  EXPECT_EQ(AddPresatStack(gActiveStack), 0);
  EXPECT_EQ(CountStacks(), 2);
  FillReadbackTable(&f.scout);
  EXPECT_EQ(gReadbackTable.count, -2);
}
