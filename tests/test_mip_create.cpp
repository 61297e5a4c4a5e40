// Making MIP studies from a loaded study: the stretched slice count and target size,
// the ascending copy, every kind from a small study with its pixels against a
// brute-force projection, and the lifetimes of the held volume, the working studies
// of a failed run and the source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/interpolation.h"
#include "display/study_load.h"
#include "process/mip_create.h"
#include "process/mip_kernels.h"
#include "process/mip_settings.h"
#include "process/mip_volume.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

int TakenSlots() {
  int n = 0;
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree) n++;
  return n;
}

struct Fixture {
  TempDir dir;
  char savedTemp[260];
  Fixture() {
    snprintf(savedTemp, sizeof(savedTemp), "%s", gTempStudyFolder);
    SetTempStudyFolder(dir.File("temp").c_str());
    InitStudyTable();
    memset(&gMipSettings, 0, sizeof(gMipSettings));
    gMipSettings.highRes = 1;
  }
  ~Fixture() {
    CloseAllStudies();
    SetTempStudyFolder(savedTemp);
  }
  // slices of size x size, spacing and thickness in mm, ppmm; descending reverses
  // the slice centres.
  StudyRecord* Load(const char* name, int slices, int size, float spacing, float ppmm, bool descending = false,
                    int rows = 0) {
    SiStudy si;
    MakeSiStudy(&si, slices, 1, false);
    for (int i = 0; i < slices; i++) {
      ImageChunk& c = si.images[(size_t)i];
      c.columns = (int16_t)size;
      c.rows = (int16_t)(rows ? rows : size);
      c.pixelsPerMm = ppmm;
      c.sliceThickness = spacing;
      c.sliceCentre3 = (descending ? -spacing : spacing) * (float)i;
    }
    std::vector<int16_t> pixels((size_t)slices * size * (rows ? rows : size));
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (int16_t)((i * 2654435761u >> 7) % 4000);
    std::string base = dir.File(name);
    if (!WriteStudyPair(base, si, pixels)) return nullptr;
    return LoadStudyFromPath(base);
  }
};

TEST(MipCreate, StretchedSliceCountAndTargetSizeOfTwentySlices) {
  Fixture f;
  StudyRecord* study = f.Load("twenty", 20, 256, 5.0f, 1.0f);
  ASSERT_NE(study, nullptr);
  int32_t b = 0, s = 0;
  gMipSettings.quickMip = 0;
  ASSERT_EQ(1, ComputeStretchedSliceCount(study, &b, &s));
  EXPECT_EQ(b, 20);
  EXPECT_EQ(s, 200);
  EXPECT_EQ(MipTargetSize(study, s), 512);
  gMipSettings.quickMip = 1;
  ASSERT_EQ(1, ComputeStretchedSliceCount(study, &b, &s));
  EXPECT_EQ(s, 100);
  EXPECT_EQ(MipTargetSize(study, 601), 602); // made even
  // Coinciding end slices cannot be stretched.
  study->images[19].imageChunk->sliceCentre3 = study->images[0].imageChunk->sliceCentre3;
  EXPECT_EQ(0, ComputeStretchedSliceCount(study, &b, &s));
}

TEST(MipCreate, DescendingSlicesAreProjectedFromAReversedCopy) {
  Fixture f;
  StudyRecord* study = f.Load("down", 6, 16, 2.0f, 1.0f, true);
  ASSERT_NE(study, nullptr);
  ImageRecord* first = &study->images[0];
  StudyRecord* copy = ReorderSlicesAscending(study, 0);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, study);
  EXPECT_EQ(copy->images[0].pixels, study->images[5].pixels);
  EXPECT_EQ(copy->images[5].pixels, study->images[0].pixels);
  EXPECT_EQ(&study->images[0], first);
  FreeReorderedCopy(study, copy);
  StudyRecord* up = f.Load("up", 6, 16, 2.0f, 1.0f);
  EXPECT_EQ(ReorderSlicesAscending(up, 0), up);
}

// The brute-force axial view: the maximum along the slices.
std::vector<int16_t> AxialMax(const StudyRecord* s) {
  std::vector<int16_t> out((size_t)s->columns * s->rows, 0);
  for (int32_t i = 0; i < s->imageCount; i++)
    for (size_t k = 0; k < out.size(); k++)
      if (s->images[i].pixels[k] > out[k]) out[k] = s->images[i].pixels[k];
  return out;
}

TEST(MipCreate, QuickOrthogonalViewsHoldAVolumeOfTheirOwn) {
  Fixture f;
  MessageBoxRecorder boxes;
  // 8 slices 4 mm apart at 0.25 pixels per mm: s = 8 = b, no stretching.
  StudyRecord* study = f.Load("quick", 8, 32, 4.0f, 0.25f);
  ASSERT_NE(study, nullptr);
  std::vector<int16_t> expect = AxialMax(study);
  gMipSettings.quickMip = 1;
  gMipSettings.highRes = 0;
  StudyRecord* views = CreateMip3(study, 0, 8, 0.25, 1, 1);
  ASSERT_NE(views, nullptr) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
  EXPECT_EQ(views->kind, StudyMip);
  EXPECT_EQ(views->imageCount, 3);
  ASSERT_NE(views->parent, nullptr);
  EXPECT_NE(views->parent, study);
  EXPECT_EQ(views->parent->kind, StudyMipParent);
  EXPECT_EQ(views->parent->referenceCount, 1);
  EXPECT_EQ(0, memcmp(views->images[2].pixels, expect.data(), expect.size() * 2));
  // The source may be closed: the views keep their volume.
  StudyRecord* held = views->parent;
  CloseStudy(study);
  EXPECT_EQ(held->kind, StudyMipParent);
  // A MIP on the views projects the held volume.
  StudyRecord* pan = CreateMip3(views, 3, 4, 0.25, 1, 1);
  ASSERT_NE(pan, nullptr);
  EXPECT_EQ(pan->imageCount, 3);
  EXPECT_EQ(pan->parent, nullptr);
  for (int32_t s = 0; s < held->imageCount; s++) EXPECT_EQ(held->images[s].roiMask, nullptr);
  CloseStudy(pan);
  CloseStudy(views);
  EXPECT_EQ(held->kind, StudyFree);
  EXPECT_EQ(TakenSlots(), 0);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST(MipCreate, EveryKindOfAFullMipLeavesOnlyItsResult) {
  Fixture f;
  MessageBoxRecorder boxes;
  StudyRecord* study = f.Load("full", 8, 32, 4.0f, 0.25f);
  ASSERT_NE(study, nullptr);
  struct Case {
    int kind, n, images;
  } cases[] = {{0, 8, 3}, {1, 8, 8}, {2, 4, 4}, {3, 4, 7}};
  for (const Case& c : cases) {
    int before = TakenSlots();
    StudyRecord* mip = CreateMip3(study, c.kind, c.n, 0.25, 1, 1);
    ASSERT_NE(mip, nullptr) << c.kind;
    EXPECT_EQ(gMipSettings.stretchStack, 1); // s = 16 slices for 8
    EXPECT_EQ(gMipSettings.targetSize, 64);
    EXPECT_EQ(mip->columns, 64);
    EXPECT_EQ(mip->imageCount, c.images) << c.kind;
    EXPECT_EQ(TakenSlots(), before + (c.kind == 0 ? 2 : 1)) << c.kind;
    bool lit = false;
    for (int32_t k = 0; k < 64 * 64; k++) lit = lit || mip->images[0].pixels[k] > 0;
    EXPECT_TRUE(lit) << c.kind;
    CloseStudy(mip);
    EXPECT_EQ(TakenSlots(), before) << c.kind;
  }
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

// ---- the pipeline the MIP was first built as ----
//
// Every slice's row i taken across the slices (the first transposition), that image
// resized to the stretched slice count, transposed back; every slice resized in-plane
// to the full MIP's size; the kernel on the whole volume; and the high-resolution
// enlargement of every projection. The MIP must give these bytes.

struct Slices {
  int32_t side = 0;
  std::vector<std::vector<int16_t>> v;
};

std::vector<int16_t> Resized(const int16_t* px, int32_t rows, int32_t columns, int32_t x, int32_t y, int32_t w,
                             int32_t h, int32_t side) {
  std::vector<int16_t> out((size_t)side * side);
  std::vector<double> scratch(SplineScratchDoubles(rows, columns, side, side));
  EXPECT_TRUE(SplineResample16(rows, columns, side, side, h, w, x, y, px, scratch.data(), scratch.size(), out.data()));
  return out;
}

// The source's slices in ascending order (a descending study reversed).
Slices AscendingSlices(const StudyRecord* study, bool reversed) {
  Slices out;
  out.side = study->columns;
  for (int32_t k = 0; k < study->imageCount; k++) {
    const ImageRecord& im = study->images[reversed ? study->imageCount - 1 - k : k];
    out.v.emplace_back(im.pixels, im.pixels + (size_t)study->columns * study->rows);
  }
  return out;
}

Slices TransposedStretch(const Slices& in, int32_t s) {
  int32_t c = in.side, b = (int32_t)in.v.size();
  Slices out;
  out.side = c;
  out.v.assign((size_t)s, std::vector<int16_t>((size_t)c * c));
  std::vector<int16_t> across((size_t)b * c), stretched((size_t)s * c);
  std::vector<double> scratch(SplineScratchDoubles(b, c, s, c));
  for (int32_t i = 0; i < c; i++) {
    for (int32_t j = 0; j < b; j++) memcpy(&across[(size_t)j * c], &in.v[(size_t)j][(size_t)i * c], c * 2);
    EXPECT_TRUE(SplineResample16(b, c, s, c, b, c, 0, 0, across.data(), scratch.data(), scratch.size(),
                                 stretched.data()));
    for (int32_t k = 0; k < s; k++) memcpy(&out.v[(size_t)k][(size_t)i * c], &stretched[(size_t)k * c], c * 2);
  }
  return out;
}

// In-plane to m; rects gives each slice's shown rectangle (null: the whole slice).
Slices InPlaneStretch(const Slices& in, int32_t m, const std::vector<ImageRecord>* rects) {
  Slices out;
  out.side = m;
  for (size_t k = 0; k < in.v.size(); k++) {
    const ImageRecord* r = rects ? &(*rects)[k] : nullptr;
    out.v.push_back(Resized(in.v[k].data(), in.side, in.side, r ? r->sourceX : 0, r ? r->sourceY : 0,
                            r ? r->sourceWidth : in.side, r ? r->sourceHeight : in.side, m));
  }
  return out;
}

std::vector<int16_t> Projected(Slices& vol, int kind, int32_t n, int32_t count) {
  std::vector<ImageRecord> images(vol.v.size());
  memset(images.data(), 0, sizeof(ImageRecord) * images.size());
  for (size_t k = 0; k < vol.v.size(); k++) images[k].pixels = vol.v[k].data();
  StudyRecord volume;
  memset(&volume, 0, sizeof(volume));
  volume.images = images.data();
  volume.columns = volume.rows = vol.side;
  volume.imageCount = (int32_t)vol.v.size();
  std::vector<int16_t> out((size_t)count * vol.side * vol.side, 0);
  int ok = 0;
  if (kind == 0) ProjectOrthogonalViews(&volume, out.data()), ok = 1;
  if (kind == 1) ok = ProjectRotateMipAxial(&volume, out.data(), n, 0.25, 1);
  if (kind == 2) ok = ProjectTumbleMip(&volume, out.data(), n, 0.25, 1);
  if (kind == 3) ok = ProjectPanMip(&volume, out.data(), n);
  EXPECT_EQ(ok, 1);
  return out;
}

void ExpectPixels(const StudyRecord* study, const std::vector<int16_t>& want, const char* what) {
  ASSERT_NE(study, nullptr);
  size_t frame = (size_t)study->columns * study->rows;
  ASSERT_EQ(want.size(), frame * study->imageCount) << what;
  for (int32_t i = 0; i < study->imageCount; i++)
    ASSERT_EQ(0, memcmp(study->images[i].pixels, &want[frame * i], frame * 2)) << what << " image " << i;
}

void ExpectVolume(const StudyRecord* study, const Slices& want) {
  ASSERT_NE(study, nullptr);
  ASSERT_EQ(study->imageCount, (int32_t)want.v.size());
  ASSERT_EQ(study->columns, want.side);
  for (int32_t k = 0; k < study->imageCount; k++)
    ASSERT_EQ(0, memcmp(study->images[k].pixels, want.v[(size_t)k].data(), want.v[(size_t)k].size() * 2))
        << "volume slice " << k;
}

// The study blocks taken at every progress report and caption of a run, and the
// captions in their order (a report as "label percent%").
uint64_t gPeakBlocks = 0;
std::vector<std::string> gCaptions;
void NoteBlocks(const char* label, int percent) {
  if (percent >= 0) gCaptions.push_back(std::string(label) + " " + std::to_string(percent) + "%");
  uint64_t sum = 0;
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree && gStudyTable[i].images) sum += (uint64_t)GetStudyBlockSize(&gStudyTable[i]);
  if (sum > gPeakBlocks) gPeakBlocks = sum;
}

void NoteStatus(const char* text) {
  gCaptions.push_back(text);
  NoteBlocks(text, -1);
}

uint64_t BlockOf(const StudyRecord* s) { return s ? (uint64_t)GetStudyBlockSize(s) : 0; }

TEST(MipCreate, EveryKindGivesThePixelsOfTheTransposedPipelineInOnlyItsResultsMemory) {
  Fixture f;
  MessageBoxRecorder boxes;
  uint64_t savedSlab = gMipSlabBytes;
  // 12 slices of 25 x 25, 3 mm apart at 0.5 pixels per mm: Quick MIP stretches them
  // to 18, the full MIP to 36 and in-plane to 50. Descending: projected reversed. 10
  // slices 2 mm apart at 0.25 per mm: the full MIP keeps the 10 and stretches them
  // in-plane from a zoomed rectangle.
  StudyRecord* stretched = f.Load("stretched", 12, 25, 3.0f, 0.5f, true);
  StudyRecord* plain = f.Load("plain", 10, 21, 2.0f, 0.25f);
  ASSERT_NE(stretched, nullptr);
  ASSERT_NE(plain, nullptr);
  for (int32_t i = 0; i < plain->imageCount; i++) {
    plain->images[i].sourceX = 2 + i % 3;
    plain->images[i].sourceY = 1;
    plain->images[i].sourceWidth = 15;
    plain->images[i].sourceHeight = 17 - i % 2;
  }
  std::vector<ImageRecord> plainRects(plain->images, plain->images + plain->imageCount);
  struct Case {
    StudyRecord* study;
    bool reversed;
    int quick, highRes, kind, n, images;
  } cases[] = {
      {stretched, true, 1, 0, 0, 8, 3},  {stretched, true, 1, 1, 1, 8, 8},  {stretched, true, 1, 1, 2, 4, 4},
      {stretched, true, 1, 0, 3, 4, 8},  {stretched, true, 0, 1, 0, 8, 3},  {stretched, true, 0, 1, 1, 8, 8},
      {stretched, true, 0, 1, 2, 8, 8},  {stretched, true, 0, 1, 3, 6, 11}, {plain, false, 0, 1, 0, 8, 3},
      {plain, false, 0, 1, 1, 4, 4},     {plain, false, 0, 1, 2, 4, 4},     {plain, false, 0, 1, 3, 4, 4},
  };
  gMipProgress = NoteBlocks;
  gMipStatus = NoteStatus;
  for (uint64_t slab : {savedSlab, (uint64_t)1}) {
    gMipSlabBytes = slab;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (c.study == plain ? "plain" : "stretched") << " quick " << c.quick
                                      << " kind " << c.kind << " slab " << slab);
      gMipSettings.quickMip = c.quick;
      gMipSettings.highRes = c.highRes;
      int32_t b = 0, s = 0;
      ASSERT_EQ(1, ComputeStretchedSliceCount(c.study, &b, &s));
      int32_t m = MipTargetSize(c.study, s);
      Slices vol = AscendingSlices(c.study, c.reversed);
      if (s != b) vol = TransposedStretch(vol, s);
      if (!c.quick) vol = InPlaneStretch(vol, m, s == b ? &plainRects : nullptr);
      std::vector<int16_t> want = Projected(vol, c.kind, c.n, c.images);
      if (c.quick && c.highRes) {
        std::vector<int16_t> big;
        size_t frame = (size_t)vol.side * vol.side;
        for (int32_t i = 0; i < c.images; i++) {
          std::vector<int16_t> z = Resized(&want[frame * i], vol.side, vol.side, 0, 0, vol.side, vol.side, m);
          big.insert(big.end(), z.begin(), z.end());
        }
        want = big;
      }
      gPeakBlocks = 0;
      gCaptions.clear();
      StudyRecord* mip = CreateMip3(c.study, c.kind, c.n, 0.25, 1, 1);
      ASSERT_NE(mip, nullptr) << (boxes.BoxCount() ? boxes.Boxes()[0].text : "");
      EXPECT_EQ(gMipSettings.targetSize, m);
      ExpectPixels(mip, want, "projections");
      if (c.kind == 0) ExpectVolume(mip->parent, vol);
      // Nothing but the source, the result and its volume: no stretched working
      // studies beside them.
      uint64_t allowed = BlockOf(stretched) + BlockOf(plain) + BlockOf(mip) + BlockOf(mip->parent);
      if (c.quick && c.highRes && c.kind != 0)  // the projections before their enlargement
        allowed += (uint64_t)GetStudyBlockSize(mip) / ((uint64_t)m * m) * vol.side * vol.side + 65536;
      EXPECT_LE(gPeakBlocks, allowed);
      // No report the next caption replaces at once: the prepared volume's last one
      // comes just before the end of the first phase.
      for (size_t i = 0; i + 1 < gCaptions.size(); i++)
        if (gCaptions[i + 1].find("Pre-process Phase 1 of 2 Complete") != std::string::npos)
          EXPECT_EQ(gCaptions[i].find("100%"), std::string::npos) << gCaptions[i];
      CloseStudy(mip);
    }
  }
  gMipProgress = nullptr;
  gMipStatus = nullptr;
  gMipSlabBytes = savedSlab;
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST(MipCreate, RefusalsAndFailuresLeaveNoWorkingStudies) {
  Fixture f;
  MessageBoxRecorder boxes;
  StudyRecord* study = f.Load("odd", 8, 32, 4.0f, 0.25f);
  ASSERT_NE(study, nullptr);
  int before = TakenSlots();
  // An odd pan slab and a slab below 2 after the stretching: nothing kept.
  EXPECT_EQ(CreateMip3(study, 3, 3, 0.25, 1, 1), nullptr);
  EXPECT_EQ(CreateMip3(study, 3, 0, 0.25, 1, 1), nullptr);
  EXPECT_EQ(TakenSlots(), before);
  EXPECT_EQ(boxes.BoxCount(), 0u);

  StudyRecord* flat = f.Load("flat", 4, 32, 4.0f, 0.25f, false, 16);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(CreateMip3(flat, 0, 8, 0.25, 1, 1), nullptr);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption.rfind("Create MIP Error", 0), 0u);

  // No study file: a failure, not a study without geometry.
  study->studyPath[0] = 0;
  EXPECT_EQ(CreateMip3(study, 0, 8, 0.25, 1, 1), nullptr);
  EXPECT_EQ(boxes.BoxCount(), 2u);
  EXPECT_EQ(TakenSlots(), before + 1);
}

TEST(MipCreate, RoiMasksKeepOnlyVoxelsAllThreeViewsShow) {
  Fixture f;
  StudyRecord* study = f.Load("mask", 8, 32, 4.0f, 0.25f);
  ASSERT_NE(study, nullptr);
  gMipSettings.quickMip = 1;
  gMipSettings.highRes = 0;
  StudyRecord* views = CreateMip3(study, 0, 8, 0.25, 1, 1);
  ASSERT_NE(views, nullptr);
  // Clearing the axial view at (row 3, column 5) removes that column of voxels.
  views->images[2].pixels[3 * 32 + 5] = 0;
  ASSERT_EQ(1, BuildMipRoiMasks(views, views->parent, 0));
  for (int32_t s = 0; s < 8; s++) {
    ASSERT_NE(views->parent->images[s].roiMask, nullptr);
    EXPECT_EQ(views->parent->images[s].roiMask[3 * 32 + 5], 0);
    EXPECT_NE(views->parent->images[s].roiMask[3 * 32 + 6], 0);
  }
  EXPECT_EQ(0, BuildMipRoiMasks(views, views->parent, 2));
}

TEST(MipCreate, TheSourceKeepsItsOrderItsRoisAndItsSlot) {
  Fixture f;
  MessageBoxRecorder boxes;
  StudyRecord* study = f.Load("desc", 8, 32, 4.0f, 0.25f, true);
  ASSERT_NE(study, nullptr);
  int16_t* firstPixels = study->images[0].pixels;
  study->images[2].rectRois[0].present = 1;
  std::vector<int16_t> expect = AxialMax(study);
  gMipSettings.quickMip = 1;
  gMipSettings.highRes = 0;
  StudyRecord* views = CreateMip3(study, 0, 8, 0.25, 1, 1);
  ASSERT_NE(views, nullptr);
  EXPECT_EQ(0, memcmp(views->images[2].pixels, expect.data(), expect.size() * 2));
  EXPECT_EQ(study->images[0].pixels, firstPixels);
  // A MIP on the views masks the held volume, never the ROIs drawn on the source.
  StudyRecord* pan = CreateMip3(views, 3, 4, 0.25, 1, 1);
  ASSERT_NE(pan, nullptr);
  EXPECT_EQ(study->images[2].rectRois[0].present, 1);
  CloseStudy(pan);
  CloseStudy(views);

  // With two studies kept open the new study closes the other one, never the source.
  SetMaxOpenStudies(2);
  StudyRecord* other = f.Load("other", 4, 32, 4.0f, 0.25f);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(gOpenStudies[0], study);
  StudyRecord* mip = CreateMip3(study, 1, 8, 0.25, 1, 1);
  ASSERT_NE(mip, nullptr);
  EXPECT_NE(study->kind, StudyFree);
  EXPECT_EQ(other->kind == StudyFree || other == mip, true);
  SetMaxOpenStudies(1);
}

}  // namespace
