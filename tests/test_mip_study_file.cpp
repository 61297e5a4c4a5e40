// The study file of projection studies: its scan values, per-image planes and slice
// centres read back through the program's own chunk reader, the refused sources, and
// the file written into the temporary folder and read back into the new study.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/study_load.h"
#include "process/mip_settings.h"
#include "process/mip_study_file.h"
#include "store/geometry.h"
#include "store/si_file.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// An axial source of the given slices: P along I, Q along L, R along A.
std::string WriteAxialSource(const TempDir& dir, int slices, int echoes) {
  SiStudy study;
  MakeSiStudy(&study, slices, echoes, false);
  for (size_t i = 0; i < study.images.size(); i++) {
    ImageChunk& c = study.images[i];
    c.columns = c.rows = 128;
    c.pixelsPerMm = 0.5f;
    c.sliceCentre1 = 10.0f + (float)i;  // first slice at 10, the last at 10 + count - 1
    c.sliceCentre2 = -4.0f;
    c.sliceCentre3 = 2.0f;
  }
  std::string base = dir.File("source");
  EXPECT_TRUE(SaveSiStudy(base + ".si", study));
  return base;
}

const double kAxial[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct ReadBack {
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ScoutChunk* scout = nullptr;
  ImageChunk* images = nullptr;
  ~ReadBack() { FreeSiChunks(&patient, &scan, &scout, &images); }
};

bool WriteAndRead(const TempDir& dir, const uint8_t* image, int64_t size, ReadBack* back) {
  std::string path = dir.File("mip.si");
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fwrite(image, 1, (size_t)size, f);
  fclose(f);
  return LoadSiChunks(path.c_str(), &back->patient, &back->scan, &back->scout, &back->images) == 1;
}

int PlaneClassOf(const ImageChunk& c) {
  double p[3], q[3], r[3];
  int planeClass = -1, ci, cl, ca;
  OrientationFromAngles(p, q, r, c.planeAngle1, c.planeAngle2, c.planeAngle3, &planeClass, &ci, &cl, &ca);
  return planeClass;
}

TEST(MipStudyFile, OrthogonalViewsOfAnAxialStudyReadCoronalSagittalAxial) {
  TempDir dir;
  std::string source = WriteAxialSource(dir, 20, 1);
  gMipSettings.quickMip = 0;
  int64_t size = 0;
  MipPlaneRecord geometry[3] = {};
  uint8_t* image = BuildMipSiImage(source.c_str(), 0, 0, 1, 3, MipOrthogonalViews, 256, kAxial, PlaneAxial,
                                   nullptr, geometry, &size);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(size, 2268 + 259 * 3);
  ReadBack back;
  ASSERT_TRUE(WriteAndRead(dir, image, size, &back));
  free(image);
  EXPECT_EQ((int)back.scan->slices, 3);
  EXPECT_EQ((int)back.scan->scoutFlag, 0);
  EXPECT_STREQ(back.scan->derivation, "QMVmipsi(0.0,0.0,1)");
  EXPECT_STREQ(back.scan->filterName, "OFF");
  EXPECT_FLOAT_EQ((float)back.scan->reconMatrixFactor, 2.0f);
  EXPECT_STREQ(back.patient->patientId, "QMV-000123");
  const int wantClass[3] = {PlaneCoronal, PlaneSagittal, PlaneAxial};
  for (int i = 0; i < 3; i++) {
    ImageChunk c = back.images[i];  // a copy: the packed record's fields are not aligned
    EXPECT_EQ(PlaneClassOf(c), wantClass[i]) << i;
    EXPECT_FLOAT_EQ((float)c.sliceCentre1, 10.0f + 19.0f / 2);  // halfway between the first and last slices
    EXPECT_EQ((int)c.columns, 256);
    EXPECT_EQ((int)c.rows, 256);
    EXPECT_FLOAT_EQ((float)c.pixelsPerMm, 1.0f);  // 0.5 x 256 / 128
    EXPECT_FLOAT_EQ((float)c.zoom, 1.0f);
    double stored[6];
    memcpy(stored, c.acquiredPlane, sizeof(stored));
    for (int k = 0; k < 6; k++) EXPECT_DOUBLE_EQ(stored[k], geometry[i][k]);
  }
  // Coronal: rows along L, columns towards -I (stored as r.y, -r.z, -r.x, -c.y, c.z, c.x).
  const double coronal[6] = {1, 0, 0, 0, 0, -1};
  for (int k = 0; k < 6; k++) EXPECT_NEAR(geometry[0][k], coronal[k], 1e-12) << k;
}

TEST(MipStudyFile, RotationStepsFifteenDegreesAboutTheLongAxis) {
  TempDir dir;
  std::string source = WriteAxialSource(dir, 20, 1);
  int64_t size = 0;
  MipPlaneRecord geometry[24] = {};
  uint8_t* image =
      BuildMipSiImage(source.c_str(), 0, 0, 1, 24, MipRotation, 128, kAxial, PlaneAxial, nullptr, geometry, &size);
  ASSERT_NE(image, nullptr);
  ReadBack back;
  ASSERT_TRUE(WriteAndRead(dir, image, size, &back));
  free(image);
  EXPECT_STREQ(back.scan->derivation, "QMVmipsi(0.0,15.0,1)");
  for (int i = 0; i < 24; i++) {
    double phi = -i * 15.0 * 3.14159265358979323846 / 180;
    // r = cos(phi) L + sin(phi) A: stored as (L, -A, -I) components.
    EXPECT_NEAR(geometry[i][0], cos(phi), 1e-12) << i;
    EXPECT_NEAR(geometry[i][1], -sin(phi), 1e-12) << i;
    EXPECT_NEAR(geometry[i][2], 0, 1e-12) << i;
    EXPECT_NEAR(geometry[i][5], -1, 1e-12) << i;  // columns stay along -I
  }
}

TEST(MipStudyFile, RefusedSources) {
  TempDir dir;
  int64_t size = 7;
  EXPECT_EQ(nullptr, BuildMipSiImage(dir.File("missing").c_str(), 0, 0, 1, 3, 0, 256, kAxial, 0, nullptr, nullptr,
                                     &size));
  EXPECT_EQ(size, 0);
  // Two echoes per slice cannot be projected.
  std::string echoes = WriteAxialSource(dir, 4, 2);
  EXPECT_EQ(nullptr, BuildMipSiImage(echoes.c_str(), 0, 0, 1, 3, 0, 256, kAxial, 0, nullptr, nullptr, &size));
}

TEST(MipStudyFile, WrittenIntoTheTemporaryFolderAndReadBack) {
  TempDir dir;
  MessageBoxRecorder boxes;
  char savedTemp[260];
  snprintf(savedTemp, sizeof(savedTemp), "%s", gTempStudyFolder);
  SetTempStudyFolder(dir.File("temp").c_str());
  InitStudyTable();
  std::string base = WriteAxialSource(dir, 20, 1);

  StudyRecord* source = GetNewStudy(1);
  ASSERT_NE(source, nullptr);
  snprintf(source->studyPath, sizeof(source->studyPath), "%s", dir.File("nothing").c_str());
  StudyRecord* made = GetNewStudy(1);
  ASSERT_NE(made, nullptr);
  MipPlaneRecord geometry[3] = {};
  // No ".si" beside the source: success, nothing written.
  EXPECT_EQ(1, WriteMipStudyFile(source, made, 0, 0, 1, 3, MipOrthogonalViews, 128, kAxial, PlaneAxial, 0, geometry));
  EXPECT_EQ(made->studyPath[0], 0);

  snprintf(source->studyPath, sizeof(source->studyPath), "%s", base.c_str());
  ASSERT_EQ(1, WriteMipStudyFile(source, made, 0, 0, 1, 3, MipOrthogonalViews, 128, kAxial, PlaneAxial, 0, geometry));
  EXPECT_TRUE(IsInsideTempFolder(made->studyPath)) << made->studyPath;
  ASSERT_NE(made->scanChunk, nullptr);
  EXPECT_EQ((int)made->scanChunk->slices, 3);
  ASSERT_NE(made->siFile, nullptr);
  ASSERT_NE(made->indexChunk, nullptr);

  // Every image in memory takes the slice centre of the file's first image chunk.
  made->imageCount = 3;
  ImageRecord images[3];
  memset(images, 0, sizeof(images));
  made->images = images;
  ASSERT_EQ(1, InsertMipGeometry(made));
  for (ImageRecord& im : images) {
    ASSERT_NE(im.imageChunk, nullptr);
    EXPECT_FLOAT_EQ((float)im.imageChunk->sliceCentre1, 19.5f);
    EXPECT_FLOAT_EQ((float)im.imageChunk->sliceCentre2, -4.0f);
    free(im.imageChunk);
    im.imageChunk = nullptr;
  }
  made->images = nullptr;
  made->imageCount = 0;
  FreeStudySlot(made);
  FreeStudySlot(source);

  // A study without a file of its own cannot take a slice centre: the box says so.
  StudyRecord* bare = GetNewStudy(1);
  EXPECT_EQ(0, InsertMipGeometry(bare));
  EXPECT_EQ(boxes.BoxCount(), 1u);
  FreeStudySlot(bare);
  SetTempStudyFolder(savedTemp);
}

}  // namespace
