// Window lookup tables, rendering into bottom-up DIBs, the grey palette, the
// automatic window, the restore of saved display values and the routines that push
// a window, a zoom or a smoothing to images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "display/portals.h"
#include "measure/cursors.h"
#include "measure/roi_shapes.h"
#include "measure/roi_stats.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"

namespace {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    gGrayLevels = 256;
    gSubMode = 0;
  }
  void TearDown() override {
    CloseAllStudies();
    gGrayLevels = 256;
  }
};

// LUT cases. Each row: grey levels, level, width, then entries that must hold.
struct LutProbe {
  int index;
  int value;
};
struct LutCase {
  const char* name;
  int32_t levels, level, width;
  std::vector<LutProbe> probes;
};

TEST_F(RenderTest, WindowLutCases) {
  const LutCase cases[] = {
      {"full ramp", 256, 2048, 4096, {{0, 0}, {2048, 127}, {4095, 254}, {1024, 63}}},
      {"step at the level", 256, 100, 0, {{0, 0}, {99, 0}, {100, 0}, {101, 255}, {4095, 255}}},
      {"level and width 0", 256, 0, 0, {{0, 255}, {1, 255}, {4095, 255}}},
      {"narrow window", 256, 1000, 100, {{949, 0}, {950, 0}, {1049, 252}, {1051, 255}}},
      // The top of a window whose slope 255 / W rounds down as a double: (i - low)
      // times it falls just short of 255, so the entry is 254, in every build.
      {"rounded slope 400", 256, 200, 400, {{399, 254}, {400, 254}, {401, 255}}},
      {"rounded slope 25", 256, 11, 25, {{23, 244}, {24, 254}, {25, 255}}},
      {"rounded slope 100", 256, 300, 100, {{349, 252}, {350, 254}, {351, 255}}},
  };
  uint8_t table[4096];
  for (const LutCase& c : cases) {
    SCOPED_TRACE(c.name);
    gGrayLevels = c.levels;
    BuildWindowLut(table, c.level, c.width);
    for (const LutProbe& p : c.probes) EXPECT_EQ(p.value, table[p.index]) << "entry " << p.index;
  }
  // Level 100, width 0: exactly 0 up to the level, 255 after it.
  BuildWindowLut(table, 100, 0);
  for (int i = 0; i < 4096; i++) ASSERT_EQ(i <= 100 ? 0 : 255, table[i]) << i;
  BuildWindowLut(table, 0, 0);
  for (int i = 0; i < 4096; i++) ASSERT_EQ(255, table[i]) << i;
}

TEST_F(RenderTest, QuantisedLevelsTakeOnlyTheirGreys) {
  struct Row {
    int32_t levels;
    std::vector<int> allowed;
  };
  const Row rows[] = {{4, {0, 85, 170, 255}}, {2, {0, 255}}};
  uint8_t table[4096];
  for (const Row& r : rows) {
    gGrayLevels = r.levels;
    BuildWindowLut(table, 2048, 4096);
    std::vector<bool> seen(256, false);
    for (int i = 0; i < 4096; i++) {
      bool ok = false;
      for (int a : r.allowed) ok = ok || table[i] == a;
      ASSERT_TRUE(ok) << r.levels << " levels, entry " << i << " = " << (int)table[i];
      seen[table[i]] = true;
    }
    for (int a : r.allowed) EXPECT_TRUE(seen[a]) << r.levels << " levels never give " << a;
  }
  // With 2 levels the threshold lies at m = 128.
  gGrayLevels = 2;
  BuildWindowLut(table, 127, 255);
  EXPECT_EQ(0, table[127]);
  EXPECT_EQ(255, table[128]);
  // A value the menu never sets does not divide by zero or wrap.
  for (int32_t odd : {0, 1, 3, 300, -5}) {
    gGrayLevels = odd;
    BuildWindowLut(table, 2048, 4096);
    EXPECT_EQ(0, table[0]);
    EXPECT_GE(table[4095], 250);
  }
}

TEST_F(RenderTest, AutoWindowCases) {
  int32_t level = -1, width = -1;
  std::vector<int16_t> zeros(256 * 256, 0);
  ComputeAutoWindow(zeros.data(), 256, 256, &level, &width);
  EXPECT_EQ(0, level);
  EXPECT_EQ(20, width);

  std::vector<int16_t> flat(256 * 256, 1000);
  ComputeAutoWindow(flat.data(), 256, 256, &level, &width);
  EXPECT_EQ(1000, level);
  EXPECT_EQ(20, width);

  // One pixel of every value 0..4095: the first (a 0) is not counted, n = 4095; the
  // 1/64 point is bin 65 and the 63/64 point bin 4032.
  std::vector<int16_t> ramp(4096);
  for (int i = 0; i < 4096; i++) ramp[(size_t)i] = (int16_t)i;
  ComputeAutoWindow(ramp.data(), 64, 64, &level, &width);
  EXPECT_EQ((65 + 4032) / 2, level);
  EXPECT_EQ(4032 - 65, width);

  // Zeros count only next to a nonzero word: 100 zeros then 100 pixels of 1000 count
  // as one 0 and a hundred 1000s.
  std::vector<int16_t> edge(200, 0);
  for (int i = 100; i < 200; i++) edge[(size_t)i] = 1000;
  ComputeAutoWindow(edge.data(), 20, 10, &level, &width);
  EXPECT_EQ(1000, level);
  EXPECT_EQ(20, width);

  // Only the low 12 bits are binned.
  std::vector<int16_t> high(64 * 64, (int16_t)(0x7000 | 500));
  ComputeAutoWindow(high.data(), 64, 64, &level, &width);
  EXPECT_EQ(500, level);
}

// The automatic window straight from its rule, one pixel at a time.
static void AutoWindowByRule(const std::vector<int16_t>& pixels, int32_t* level, int32_t* width) {
  std::vector<int64_t> bins(4096, 0);
  size_t n = pixels.size();
  for (size_t k = 0; k < n; k++) {
    int v = (uint16_t)pixels[k] & 0xFFF;
    if (v != 0) {
      bins[(size_t)v]++;
    } else if (k > 0 && k + 1 < n && (pixels[k - 1] != 0 || pixels[k + 1] != 0)) {
      bins[0]++;
    }
  }
  int64_t counted = 0;
  for (int64_t b : bins) counted += b;
  int64_t low = (int64_t)((double)counted * 0.015625 + 0.5), high = (int64_t)((double)counted * 0.984375 + 0.5);
  int lo = 0, hi = -1;
  int64_t sum = 0;
  bool loFound = false;
  for (int b = 0; b < 4096; b++) {
    sum += bins[(size_t)b];
    if (!loFound && sum > low) lo = b, loFound = true;
    if (sum > high) {
      hi = b;
      break;
    }
  }
  *level = (lo + hi) / 2 < 0 ? 0 : (lo + hi) / 2;
  *width = hi - lo < 20 ? 20 : hi - lo;
}

// Images with a ground of zeros (runs of every length at every offset, words whose
// low 12 bits are 0 but not their high bits, single zeros among tissue), of odd
// sizes: the window is the rule's.
TEST_F(RenderTest, AutoWindowOfZeroGroundsFollowsTheRule) {
  struct Case {
    int columns, rows, zeroShare;  // percent of the ground left zero
  };
  const Case cases[] = {{1, 1, 50}, {1, 7, 50}, {5, 3, 60}, {37, 23, 70}, {64, 9, 90}, {255, 131, 80},
                        {256, 256, 97}, {17, 300, 40}, {3, 4096, 99}};
  uint32_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int compared = 0;
  for (const Case& c : cases) {
    for (int variant = 0; variant < 40; variant++) {
      size_t n = (size_t)c.columns * c.rows;
      std::vector<int16_t> pixels(n, 0);
      size_t at = next() % 9;
      while (at < n) {
        // A run of tissue, then a run of ground of 1 .. 12 words.
        size_t tissue = 1 + next() % (variant % 2 ? 3 : 40);
        for (size_t k = 0; k < tissue && at < n; k++, at++) {
          uint32_t r = next();
          pixels[at] = (int16_t)(r % 7 == 0 ? 0x1000 * (1 + r % 7) : 1 + r % (variant % 3 ? 4095 : 60));
        }
        if ((int)(next() % 100) < c.zeroShare) at += 1 + next() % 12;
      }
      int32_t level = -1, width = -1, wantLevel = -2, wantWidth = -2;
      ComputeAutoWindow(pixels.data(), c.columns, c.rows, &level, &width);
      AutoWindowByRule(pixels, &wantLevel, &wantWidth);
      EXPECT_EQ(wantLevel, level) << c.columns << " x " << c.rows << " variant " << variant;
      EXPECT_EQ(wantWidth, width) << c.columns << " x " << c.rows << " variant " << variant;
      compared++;
    }
  }
  EXPECT_EQ(360, compared);
}

TEST_F(RenderTest, GreyPalette) {
  LogPalette256 palette;
  memset(&palette, 0xEE, sizeof(palette));
  ASSERT_EQ(1, FillGrayPalette(&palette));
  EXPECT_EQ(0, FillGrayPalette(nullptr));
  EXPECT_EQ(0x300, palette.palVersion);
  EXPECT_EQ(256, palette.palNumEntries);
  for (int i = 0; i < 256; i++) {
    const PaletteEntry& e = palette.palPalEntry[i];
    int grey = i < 10 ? 0 : (i > 245 ? 255 : i);
    int flags = (i < 10 || i > 245) ? 0 : ((i == 128 || i == 192) ? 1 : 4);
    EXPECT_EQ(grey, e.peRed) << i;
    EXPECT_EQ(grey, e.peGreen) << i;
    EXPECT_EQ(grey, e.peBlue) << i;
    EXPECT_EQ(flags, e.peFlags) << i;
  }
}

int16_t RowTimesTen(int32_t, int32_t x, int32_t y) { return (int16_t)(y * 10 + x % 7); }

TEST_F(RenderTest, DibRowsAreBottomUpAndPadded) {
  // 250 columns: rows of 252 bytes; the padding is never written.
  StudyRecord* s = MakeMemoryStudy(250, 3, 1, 1, RowTimesTen);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1064 + 3 * 252, s->dibBytesPerImage);
  ImageRecord* im = &s->images[0];
  EXPECT_EQ(250, im->dibHeader->header.width);
  EXPECT_EQ(3, im->dibHeader->header.height);
  EXPECT_EQ(252u * 3u, im->dibHeader->header.sizeImage);
  EXPECT_EQ(im->dibBits, (uint8_t*)im->dibHeader + 1064);
  // An identity window: output = pixel value.
  im->windowLevel = 128;
  im->windowWidth = 255;
  im->pixels[0] = (int16_t)(0x5000 | 7); // high bits are ignored
  RenderImage(im);
  uint8_t table[4096];
  BuildWindowLut(table, 128, 255);
  for (int y = 0; y < 3; y++) {
    const uint8_t* row = im->dibBits + (size_t)(2 - y) * 252;
    for (int x = 0; x < 250; x++) ASSERT_EQ(table[im->pixels[y * 250 + x] & 0xFFF], row[x]) << x << "," << y;
    EXPECT_EQ(0, row[250]);
    EXPECT_EQ(0, row[251]);
  }
  EXPECT_EQ(table[7], im->dibBits[2 * 252]);

  // MapPixelsToDib writes the same rows.
  std::vector<uint8_t> bits(252 * 3, 0xAB);
  MapPixelsToDib(im->pixels, bits.data(), table, 3, 250);
  EXPECT_EQ(0, memcmp(bits.data(), im->dibBits, 250));
  EXPECT_EQ(0xAB, bits[250]);
}

int16_t Flat200(int32_t, int32_t, int32_t) { return 200; }

TEST_F(RenderTest, RoiMaskSelectsTheRoiWindow) {
  StudyRecord* s = MakeMemoryStudy(16, 16, 1, 1, Flat200);
  ASSERT_NE(nullptr, s);
  ImageRecord* im = &s->images[0];
  im->windowLevel = 2048;
  im->windowWidth = 4096;
  // Rectangle ROI 1 (mask byte 2) with a step window at 100: 200 renders white.
  RectRoi* r = &im->rectRois[1];
  r->left = 4;
  r->top = 4;
  r->right = 8;
  r->bottom = 6;
  r->present = 1;
  r->windowLevel = 100;
  r->windowWidth = 0;
  im->roiMask = (uint8_t*)calloc(16 * 16, 1);
  ASSERT_NE(nullptr, im->roiMask);
  for (int y = 4; y < 6; y++)
    for (int x = 4; x < 8; x++) im->roiMask[y * 16 + x] = 2;
  // A stale byte of an ROI that is not present uses the image window.
  im->roiMask[0] = 3;
  RenderImage(im);
  uint8_t imageTable[4096];
  BuildWindowLut(imageTable, 2048, 4096);
  auto at = [&](int x, int y) { return im->dibBits[(size_t)(15 - y) * 16 + (size_t)x]; };
  EXPECT_EQ(255, at(4, 4));
  EXPECT_EQ(255, at(7, 5));
  EXPECT_EQ(imageTable[200], at(3, 4));
  EXPECT_EQ(imageTable[200], at(8, 5));
  EXPECT_EQ(imageTable[200], at(0, 0));
  EXPECT_NE(255, imageTable[200]);
}

// A saved display-value case on image 0 of a 256 x 256 study.
struct SavedCase {
  const char* name;
  void (*fill)(ImageChunk* c);
  bool marker;
  // Expected:
  int32_t level, width;          // -1: the automatic window
  int32_t sx, sy, sw, sh;
  int rectPresent, ellipsePresent;
  IntRect roiBox;
  int arrows;
};

int16_t Gradient(int32_t, int32_t x, int32_t y) { return (int16_t)(x * 8 + y); }

void SavedWindow(ImageChunk* c) {
  c->windowLevel = 300;
  c->windowWidth = 600;
}

const SavedCase kSavedCases[] = {
    {"window only", SavedWindow, true, 300, 600, 0, 0, 256, 256, 0, 0, {}, 0},
    {"no marker", SavedWindow, false, -1, -1, 0, 0, 256, 256, 0, 0, {}, 0},
    {"zoom 2 around a centre",
     [](ImageChunk* c) {
       SavedWindow(c);
       c->zoom = 2.0f;
       c->viewCentreX = 100;
       c->viewCentreY = 120;
     },
     true, 300, 600, 36, 56, 128, 128, 0, 0, {}, 0},
    {"zoom exactly 1 shows everything",
     [](ImageChunk* c) {
       SavedWindow(c);
       c->zoom = 1.0f;
       c->viewCentreX = 100;
       c->viewCentreY = 120;
     },
     true, 300, 600, 0, 0, 256, 256, 0, 0, {}, 0},
    {"zoom centre at the edge stays inside",
     [](ImageChunk* c) {
       SavedWindow(c);
       c->zoom = 2.0f;
       c->viewCentreX = 250;
       c->viewCentreY = 3;
     },
     true, 300, 600, 128, 0, 128, 128, 0, 0, {}, 0},
    {"zoom centre outside is ignored",
     [](ImageChunk* c) {
       SavedWindow(c);
       c->zoom = 2.0f;
       c->viewCentreX = 256;
       c->viewCentreY = 10;
     },
     true, 300, 600, 0, 0, 256, 256, 0, 0, {}, 0},
    {"absurd zoom is ignored",
     [](ImageChunk* c) {
       SavedWindow(c);
       c->zoom = 1e30f;
       c->viewCentreX = 10;
       c->viewCentreY = 10;
     },
     true, 300, 600, 0, 0, 256, 256, 0, 0, {}, 0},
    {"rectangle ROI",
     [](ImageChunk* c) {
       SavedWindow(c);
       c->roiKind = 1;
       c->roiCentreX = 50;
       c->roiCentreY = 60;
       c->roiWidth = 11;
       c->roiHeight = 10;
       c->roiLevel = 500;
       c->roiWindow = 100;
     },
     true, 300, 600, 0, 0, 256, 256, 1, 0, {45, 55, 56, 65}, 0},
    {"ellipse ROI clipped to the image",
     [](ImageChunk* c) {
       SavedWindow(c);
       c->roiKind = 2;
       c->roiCentreX = 250;
       c->roiCentreY = 2;
       c->roiWidth = 20;
       c->roiHeight = 20;
       c->roiLevel = 500;
       c->roiWindow = 100;
     },
     true, 300, 600, 0, 0, 256, 256, 0, 1, {240, 0, 256, 12}, 0},
    {"ROI centre outside is ignored",
     [](ImageChunk* c) {
       SavedWindow(c);
       c->roiKind = 1;
       c->roiCentreX = -1;
       c->roiCentreY = 60;
       c->roiWidth = 10;
       c->roiHeight = 10;
     },
     true, 300, 600, 0, 0, 256, 256, 0, 0, {}, 0},
    {"ROI with a window out of range is ignored",
     [](ImageChunk* c) {
       SavedWindow(c);
       c->roiKind = 1;
       c->roiCentreX = 60;
       c->roiCentreY = 60;
       c->roiWidth = 10;
       c->roiHeight = 10;
       c->roiLevel = 9000;
     },
     true, 300, 600, 0, 0, 256, 256, 0, 0, {}, 0},
    {"arrows inside are placed",
     [](ImageChunk* c) {
       SavedWindow(c);
       int16_t a[4][3] = {{10, 20, -30}, {-1, -1, -1}, {300, 10, 0}, {255, 255, 90}};
       memcpy(c->arrows, a, sizeof(a));
     },
     true, 300, 600, 0, 0, 256, 256, 0, 0, {}, 2},
    {"level 5000 takes the automatic window and nothing else",
     [](ImageChunk* c) {
       c->windowLevel = 5000;
       c->windowWidth = 100;
       c->zoom = 2.0f;
       c->viewCentreX = 100;
       c->viewCentreY = 100;
       c->roiKind = 1;
       c->roiCentreX = 50;
       c->roiCentreY = 50;
       c->roiWidth = 10;
       c->roiHeight = 10;
       c->arrows[0][0] = 10;
       c->arrows[0][1] = 10;
       c->arrows[0][2] = 0;
     },
     true, -1, -1, 0, 0, 256, 256, 0, 0, {}, 0},
    {"negative width takes the automatic window",
     [](ImageChunk* c) {
       c->windowLevel = 100;
       c->windowWidth = -1;
     },
     true, -1, -1, 0, 0, 256, 256, 0, 0, {}, 0},
};

TEST_F(RenderTest, SavedDisplayValuesAndTheirRefusals) {
  int32_t autoLevel, autoWidth;
  for (const SavedCase& c : kSavedCases) {
    SCOPED_TRACE(c.name);
    StudyRecord* s = MakeMemoryStudy(256, 256, 1, 1, Gradient);
    ASSERT_NE(nullptr, s);
    ComputeAutoWindow(s->images[0].pixels, 256, 256, &autoLevel, &autoWidth);
    if (c.marker) memcpy(s->scanChunk->displayValuesMarker, "fpval", 6);
    ImageRecord* im = &s->images[0];
    c.fill(im->imageChunk);
    GdiHandle palette = im->palette;
    InitImageDisplay(s, 0, palette);
    EXPECT_EQ(c.level < 0 ? autoLevel : c.level, im->windowLevel);
    EXPECT_EQ(c.width < 0 ? autoWidth : c.width, im->windowWidth);
    EXPECT_EQ(c.sx, im->sourceX);
    EXPECT_EQ(c.sy, im->sourceY);
    EXPECT_EQ(c.sw, im->sourceWidth);
    EXPECT_EQ(c.sh, im->sourceHeight);
    // Whatever was saved, the shown part stays inside the image.
    EXPECT_LE(im->sourceX + im->sourceWidth, 256);
    EXPECT_LE(im->sourceY + im->sourceHeight, 256);
    EXPECT_EQ(c.rectPresent, im->rectRois[0].present);
    EXPECT_EQ(c.ellipsePresent, im->circRois[0].present);
    if (c.rectPresent) {
      const RectRoi& r = im->rectRois[0];
      EXPECT_EQ(c.roiBox.left, r.left);
      EXPECT_EQ(c.roiBox.top, r.top);
      EXPECT_EQ(c.roiBox.right, r.right);
      EXPECT_EQ(c.roiBox.bottom, r.bottom);
      EXPECT_EQ(500, r.windowLevel);
      EXPECT_EQ(100, r.windowWidth);
      ASSERT_NE(nullptr, im->roiMask);
      EXPECT_EQ(1, im->roiMask[60 * 256 + 50]);
      EXPECT_DOUBLE_EQ(110.0, r.stats.area);
    }
    if (c.ellipsePresent) {
      const CircRoi& e = im->circRois[0];
      EXPECT_EQ(c.roiBox.left, e.left);
      EXPECT_EQ(c.roiBox.top, e.top);
      EXPECT_EQ(c.roiBox.right, e.right);
      EXPECT_EQ(c.roiBox.bottom, e.bottom);
      ASSERT_NE(nullptr, im->roiMask);
      EXPECT_GT(e.stats.area, 0);
    }
    if (!c.rectPresent && !c.ellipsePresent) {
      EXPECT_EQ(nullptr, im->roiMask);
    }
    int arrows = 0;
    for (int a = 0; a < 4; a++) arrows += im->arrows[a].length != 0;
    EXPECT_EQ(c.arrows, arrows);
    if (c.arrows == 2) {
      EXPECT_EQ(10, im->arrows[0].tipX);
      EXPECT_EQ(20, im->arrows[0].tipY);
      EXPECT_EQ(30, im->arrows[0].angle);
      EXPECT_EQ(45, im->arrows[0].length);
      EXPECT_EQ(255, im->arrows[1].tipX);
      EXPECT_EQ(-90, im->arrows[1].angle);
    }
    EXPECT_EQ(0, im->flags & ImageSelected);
    EXPECT_EQ(palette, im->palette);
    CloseStudy(s);
  }
}

TEST_F(RenderTest, ResetClearsEverythingRestored) {
  StudyRecord* s = MakeMemoryStudy(256, 256, 1, 1, Gradient);
  ASSERT_NE(nullptr, s);
  memcpy(s->scanChunk->displayValuesMarker, "fpval", 6);
  ImageChunk* c = s->images[0].imageChunk;
  SavedWindow(c);
  c->zoom = 2.0f;
  c->viewCentreX = c->viewCentreY = 100;
  c->roiKind = 1;
  c->roiCentreX = c->roiCentreY = 50;
  c->roiWidth = c->roiHeight = 8;
  c->arrows[0][0] = c->arrows[0][1] = 5;
  InitImageDisplay(s, 0, s->images[0].palette);
  ImageRecord* im = &s->images[0];
  im->invert = 1;
  im->grid = 1;
  im->cursors[2].present = 1;
  im->centeringCursor.present = 1;
  im->rectCursor.present = 1;
  gSubMode = 3;
  ResetStudyDisplay(s);
  int32_t level, width;
  ComputeAutoWindow(im->pixels, 256, 256, &level, &width);
  EXPECT_EQ(level, im->windowLevel);
  EXPECT_EQ(width, im->windowWidth);
  EXPECT_EQ(0, im->sourceX);
  EXPECT_EQ(256, im->sourceWidth);
  EXPECT_EQ(0, im->rectRois[0].present);
  EXPECT_EQ(nullptr, im->roiMask);
  EXPECT_EQ(0, im->arrows[0].length);
  EXPECT_EQ(0, im->cursors[2].present);
  EXPECT_EQ(0, im->centeringCursor.present);
  EXPECT_EQ(0, im->rectCursor.present);
  EXPECT_EQ(0, im->invert);
  EXPECT_EQ(0, im->grid);
  EXPECT_EQ(0, gSubMode);
  // Outside the images nothing happens.
  ResetImageDisplay(s, -1);
  ResetImageDisplay(s, 1);
  ResetImageDisplay(nullptr, 0);
}

TEST_F(RenderTest, ApplyWindowFollowsTheEcho) {
  // Six images, echoes 1 and 2 in turn.
  StudyRecord* s = MakeMemoryStudy(8, 8, 6, 2, Gradient);
  ASSERT_NE(nullptr, s);
  for (int i = 0; i < 6; i++) {
    s->images[i].windowLevel = 11;
    s->images[i].windowWidth = 22;
  }
  ImageRecord* source = &s->images[3]; // echo 2
  ASSERT_EQ(2, (int)source->imageChunk->echoNumber);
  source->windowLevel = 1500;
  source->windowWidth = 700;
  source->invert = 1;
  ApplyWindowFromImage(s, source, 0);
  for (int i = 0; i < 6; i++) {
    bool echo2 = (int)s->images[i].imageChunk->echoNumber == 2;
    EXPECT_EQ(echo2 ? 1500 : 11, s->images[i].windowLevel) << i;
    EXPECT_EQ(echo2 ? 700 : 22, s->images[i].windowWidth) << i;
    EXPECT_EQ(echo2 ? 1 : 0, s->images[i].invert) << i;
  }
  // The rendering follows the new window.
  uint8_t table[4096];
  BuildWindowLut(table, 1500, 700);
  EXPECT_EQ(table[s->images[1].pixels[0] & 0xFFF], s->images[1].dibBits[7 * 8]);

  // All echoes.
  ApplyWindowFromImage(s, source, 1);
  for (int i = 0; i < 6; i++) EXPECT_EQ(1500, s->images[i].windowLevel) << i;
  // An image without its chunk copy is left alone when filtering by echo.
  free(s->images[5].imageChunk);
  s->images[5].imageChunk = nullptr;
  s->images[5].windowLevel = 1;
  source->windowLevel = 2000;
  ApplyWindowFromImage(s, source, 0);
  EXPECT_EQ(1, s->images[5].windowLevel);
  EXPECT_EQ(2000, s->images[1].windowLevel);

  // Without portals there is no active image: nothing changes.
  gActivePortal = -1;
  ApplyWindowToStudy(s, 1);
  EXPECT_EQ(1, s->images[5].windowLevel);
  EXPECT_EQ(nullptr, PortalImage(0));
}

TEST_F(RenderTest, PropagateZoomScalesByMatrix) {
  StudyRecord* s = MakeMemoryStudy(512, 512, 4, 1, nullptr);
  ASSERT_NE(nullptr, s);
  // The source claims a 256 matrix; the others 512, 384 and none.
  ImageRecord* source = &s->images[0];
  source->imageChunk->columns = 256;
  s->images[1].imageChunk->columns = 512;
  s->images[2].imageChunk->columns = 384;
  free(s->images[3].imageChunk);
  s->images[3].imageChunk = nullptr;
  source->sourceX = 15;
  source->sourceY = 20;
  source->sourceWidth = 100;
  source->sourceHeight = 100;
  PropagateZoomFromImage(s, source);
  EXPECT_EQ(15, source->sourceX);
  EXPECT_EQ(100, source->sourceWidth);
  EXPECT_EQ(30, s->images[1].sourceX);
  EXPECT_EQ(40, s->images[1].sourceY);
  EXPECT_EQ(200, s->images[1].sourceWidth);
  EXPECT_EQ(23, s->images[2].sourceX); // 22.5 rounds up
  EXPECT_EQ(30, s->images[2].sourceY);
  EXPECT_EQ(150, s->images[2].sourceWidth);
  EXPECT_EQ(15, s->images[3].sourceX);
  EXPECT_EQ(100, s->images[3].sourceWidth);

  // A scaled rectangle that would leave the image is kept inside it.
  source->sourceX = 200;
  source->sourceWidth = 56;
  source->sourceY = 0;
  source->sourceHeight = 56;
  s->images[1].imageChunk->columns = 1024; // ratio 4: 800 + 224 > 512
  PropagateZoomFromImage(s, source);
  EXPECT_EQ(224, s->images[1].sourceWidth);
  EXPECT_EQ(512 - 224, s->images[1].sourceX);

  // Without a scan chunk every ratio is 1.
  free(s->scanChunk);
  s->scanChunk = nullptr;
  PropagateZoomFromImage(s, source);
  EXPECT_EQ(200, s->images[1].sourceX);
  EXPECT_EQ(56, s->images[1].sourceWidth);
  PropagateZoomToStudy(s, 0); // no portal image: nothing
  EXPECT_EQ(200, s->images[1].sourceX);
}

int16_t Spot(int32_t, int32_t x, int32_t y) { return (int16_t)(x == 1 && y == 1 ? 1000 : 100); }
int16_t Max12(int32_t, int32_t, int32_t) { return 4095; }

TEST_F(RenderTest, LowPassFilter) {
  const int32_t kernel[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  StudyRecord* s = MakeMemoryStudy(3, 3, 2, 1, Spot);
  ASSERT_NE(nullptr, s);
  ImageRecord* im = &s->images[0];
  ASSERT_EQ(1, LowPassFilterImage(im, kernel, 3, 3));
  // Corner: (4 x 100 + 2 x 100 + 2 x 100 + 1000) / 9; edge: (10 x 100 + 2 x 1000) / 12;
  // centre: (12 x 100 + 4 x 1000) / 16.
  const int16_t expected[9] = {200, 250, 200, 250, 325, 250, 200, 250, 200};
  for (int i = 0; i < 9; i++) EXPECT_EQ(expected[i], im->pixels[i]) << i;

  // 16 x 4095 still fits 16 bits and stays 4095.
  StudyRecord* bright = MakeMemoryStudy(5, 4, 1, 1, Max12);
  ASSERT_NE(nullptr, bright);
  ASSERT_EQ(1, LowPassFilterImage(&bright->images[0], kernel, 3, 3));
  for (int i = 0; i < 20; i++) EXPECT_EQ(4095, bright->images[0].pixels[i]) << i;

  // An even kernel uses only its own cells (the sanitizer catches a read past them).
  const int32_t two[4] = {1, 1, 1, 1};
  ASSERT_EQ(1, LowPassFilterImage(&s->images[1], two, 2, 2));
  EXPECT_EQ((100 + 100 + 100 + 1000) / 4, s->images[1].pixels[4]);
  EXPECT_EQ(100, s->images[1].pixels[0]);
  // A kernel whose weights sum to 0 leaves the pixels alone.
  const int32_t zero[1] = {0};
  ASSERT_EQ(1, LowPassFilterImage(&s->images[1], zero, 1, 1));
  EXPECT_EQ(100, s->images[1].pixels[0]);
  EXPECT_EQ(0, LowPassFilterImage(&s->images[1], nullptr, 3, 3));
  EXPECT_EQ(0, LowPassFilterImage(&s->images[1], kernel, 0, 3));
}

int16_t ColumnValue(int32_t, int32_t x, int32_t) { return (int16_t)x; }

void SetRect(ImageRecord* im, int n, int32_t l, int32_t t, int32_t r, int32_t b) {
  RectRoi* roi = &im->rectRois[n];
  roi->left = l;
  roi->top = t;
  roi->right = r;
  roi->bottom = b;
  roi->present = 1;
}

TEST_F(RenderTest, RoiStatistics) {
  StudyRecord* s = MakeMemoryStudy(256, 256, 1, 1, ColumnValue);
  ASSERT_NE(nullptr, s);
  ImageRecord* im = &s->images[0];
  im->imageChunk->pixelsPerMm = 2.0f;

  // 1 x 1: one pixel of value 40.
  SetRect(im, 0, 40, 7, 41, 8);
  ASSERT_EQ(1, ComputeRoiStats(im));
  const RoiStats& one = im->rectRois[0].stats;
  EXPECT_DOUBLE_EQ(0.25, one.area);
  EXPECT_DOUBLE_EQ(40, one.mean);
  EXPECT_DOUBLE_EQ(0, one.stdDev);
  EXPECT_EQ(40, one.maximum);
  EXPECT_EQ(40, one.minimum);

  // (10, 10)-(20, 15): 50 pixels, columns 10..19; and rectangle 2 overlapping it.
  SetRect(im, 0, 10, 10, 20, 15);
  SetRect(im, 1, 15, 12, 30, 14);
  ASSERT_EQ(1, ComputeRoiStats(im));
  const RoiStats& r = im->rectRois[0].stats;
  EXPECT_DOUBLE_EQ(50 / 4.0, r.area);
  EXPECT_DOUBLE_EQ(14.5, r.mean);
  EXPECT_DOUBLE_EQ(5.0, r.width);
  EXPECT_DOUBLE_EQ(2.5, r.height);
  EXPECT_NEAR(std::sqrt(8.25), r.stdDev, 1e-9);
  EXPECT_EQ(19, r.maximum);
  EXPECT_EQ(10, r.minimum);
  EXPECT_DOUBLE_EQ(30 / 4.0, im->rectRois[1].stats.area);
  EXPECT_EQ(1, im->roiMask[11 * 256 + 12]);
  EXPECT_EQ(2, im->roiMask[12 * 256 + 16]); // shared: the later ROI
  EXPECT_EQ(0, im->roiMask[0]);

  // Partly outside: only image pixels count; the size is the whole box. Centre of
  // the quarter box on a 256 matrix: -64, +64 pixels, over 2 pixels per mm.
  im->rectRois[1].present = 0;
  SetRect(im, 0, -10, 250, 10, 266);
  ASSERT_EQ(1, ComputeRoiStats(im));
  EXPECT_DOUBLE_EQ(10 * 6 / 4.0, im->rectRois[0].stats.area);
  EXPECT_DOUBLE_EQ(10.0, im->rectRois[0].stats.width);
  SetRect(im, 0, 0, 0, 128, 128);
  ASSERT_EQ(1, ComputeRoiStats(im));
  EXPECT_DOUBLE_EQ(-32.0, im->rectRois[0].stats.centreX);
  EXPECT_DOUBLE_EQ(32.0, im->rectRois[0].stats.centreY);

  // A polygon tracing the (10, 10)-(20, 15) rectangle covers the same 50 pixels;
  // an ellipse covers part of its box, the centre included.
  im->rectRois[0].present = 0;
  ArbitRoi* poly = &im->arbitRois[0];
  poly->points = (RoiPoint*)malloc(4 * sizeof(RoiPoint));
  ASSERT_NE(nullptr, poly->points);
  poly->points[0] = RoiPoint{10, 10};
  poly->points[1] = RoiPoint{20, 10};
  poly->points[2] = RoiPoint{20, 15};
  poly->points[3] = RoiPoint{10, 15};
  poly->lastIndex = 3;
  poly->fillMode = 1;
  poly->present = 1;
  CircRoi* e = &im->circRois[1];
  e->left = 100;
  e->top = 100;
  e->right = 140;
  e->bottom = 120;
  e->present = 1;
  ASSERT_EQ(1, ComputeRoiStats(im));
  EXPECT_DOUBLE_EQ(50 / 4.0, poly->stats.area);
  EXPECT_DOUBLE_EQ(5.0, poly->stats.width);
  EXPECT_GT(e->stats.area, 0.5 * 40 * 20 / 4.0);
  EXPECT_LT(e->stats.area, 40 * 20 / 4.0);
  EXPECT_EQ(4, im->roiMask[110 * 256 + 120]);
  EXPECT_EQ(0, im->roiMask[100 * 256 + 100]);
  EXPECT_EQ(5, im->roiMask[12 * 256 + 12]);

  // Deleting the last ROIs frees the mask.
  DeleteEllipseRoi(im, 1);
  DeleteArbitraryRoi(im, 0);
  EXPECT_EQ(nullptr, poly->points);
  ASSERT_EQ(1, ComputeRoiStats(im));
  EXPECT_EQ(nullptr, im->roiMask);
}

}  // namespace
