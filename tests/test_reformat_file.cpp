// The study file of a reformatted study built from its volume's file: the scout is
// the middle volume image with the volume's scan values, the planes are numbered
// and sized, their slice centres step along the cut axis; a two-echo volume and a
// one-slice volume are handled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "process/reformat_file.h"
#include "process/reformat_sampling.h"
#include "store/si_file.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

std::string WriteVolume(const TempDir& dir, int slices, int echoes) {
  SiStudy study;
  MakeSiStudy(&study, slices, echoes, false);
  for (size_t i = 0; i < study.images.size(); i++) {
    ImageChunk& c = study.images[i];
    c.columns = c.rows = 256;
    c.pixelsPerMm = 1.0f;
    c.fovCm = 25.6f;
    c.sliceCentre1 = 0;
    c.sliceCentre2 = 0;
    c.sliceCentre3 = (float)i;
  }
  std::string base = dir.File("volume");
  EXPECT_TRUE(SaveSiStudy(base + ".si", study));
  return base;
}

struct ReadBack {
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ScoutChunk* scout = nullptr;
  ImageChunk* images = nullptr;
  ~ReadBack() { FreeSiChunks(&patient, &scan, &scout, &images); }
};

TEST(ReformatFile, ScoutFromTheMiddleVolumeImageAndNumberedPlanes) {
  TempDir dir;
  std::string base = WriteVolume(dir, 100, 1);
  ImageChunk templ;
  memset(&templ, 0, sizeof(templ));
  templ.fovCm = 25.6f;
  templ.pixelsPerMm = 1.0f;
  double R[3] = {0, 1, 0}, C[3] = {0, 0, 1}, normal[3] = {0, 1, 0};
  int32_t middle = -1;
  int64_t size = 0;
  uint8_t* image = BuildReformatSiImage(base.c_str(), true, 256, 256, 256, 256, templ, 2, normal, R, C, &middle, &size);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(50, middle);
  std::string path = dir.File("reformat.si");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(image, 1, (size_t)size, f);
  fclose(f);
  free(image);
  ReadBack back;
  ASSERT_EQ(1, LoadSiChunks(path.c_str(), &back.patient, &back.scan, &back.scout, &back.images));
  int slices = back.scan->slices, scoutFlag = back.scan->scoutFlag;
  EXPECT_EQ(256, slices);
  EXPECT_EQ(1, scoutFlag);
  EXPECT_STREQ("Reformatted Study", back.scan->derivation);
  EXPECT_STREQ("OFF", back.scan->filterName);
  ASSERT_NE(back.scout, nullptr);
  float scoutCentre = back.scout->image.sliceCentre3;
  EXPECT_FLOAT_EQ(50.0f, scoutCentre);
  int32_t study = back.scan->studyNumber, scoutStudy = back.scout->scoutStudyNumber; // packed fields
  EXPECT_EQ(study, scoutStudy);
  for (int k = 0; k < 256; k++) {
    int number = back.images[k].sliceNumber, columns = back.images[k].columns, centre = back.images[k].viewCentreX;
    EXPECT_EQ(k + 1, number);
    EXPECT_EQ(256, columns);
    EXPECT_EQ(128, centre);
  }
  // Along R (class 2, R's y component positive): the centres step one pixel per plane
  // from the middle of the volume, half a step off for an even count.
  float z = back.images[128].sliceCentre3, x0 = back.images[128].sliceCentre1, x1 = back.images[129].sliceCentre1;
  EXPECT_FLOAT_EQ(49.5f, z);
  EXPECT_FLOAT_EQ(0.5f, x0);
  EXPECT_FLOAT_EQ(1.5f, x1);
}

TEST(ReformatFile, TwoEchoVolumeGivesNoFile) {
  TempDir dir;
  std::string base = WriteVolume(dir, 10, 2);
  ImageChunk templ;
  memset(&templ, 0, sizeof(templ));
  double R[3] = {0, 1, 0}, C[3] = {0, 0, 1};
  int64_t size = 0;
  EXPECT_EQ(nullptr, BuildReformatSiImage(base.c_str(), true, 8, 8, 8, 8, templ, 2, R, R, C, nullptr, &size));
  EXPECT_EQ(nullptr, BuildReformatSiImage(dir.File("none").c_str(), true, 8, 8, 8, 8, templ, 2, R, R, C, nullptr,
                                          &size));
}

}  // namespace
