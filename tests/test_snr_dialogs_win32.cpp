// The three SNR dialogs driven as windows on synthetic phantoms: the read-outs the
// construction implies, Next, Previous and Find Max SNR, the "not detected" message
// of the cubic dialog, and the threshold bars.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display/image_update.h"
#include "display/portals.h"
#include "measure/snr_dialogs.h"
#include "measure/snr_dialogs_win32.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"
#include "tools/synthetic_phantoms.h"

namespace {

const int kSide = 256;
// FromImages receives just an image index and coordinates, so the painted images reach it through
// this global. It must be filled before MakeMemoryStudy runs.
std::vector<std::vector<int16_t>> gImages;

// Rows are stored one after another, kSide values each: x = 3, y = 2 is element 2 * 256 + 3 = 515.
// No bounds are checked.
int16_t FromImages(int32_t image, int32_t x, int32_t y) { return gImages[(size_t)image][(size_t)y * kSide + x]; }

std::vector<int16_t> Disc(bool grid, uint32_t seed) {
  std::vector<int16_t> px((size_t)kSide * kSide);
  PaintSyntheticDisc(px.data(), kSide, 1.0, 190, grid, seed);
  return px;
}

std::vector<int16_t> Cube() {
  std::vector<int16_t> px((size_t)kSide * kSide);
  PaintSyntheticCube(px.data(), kSide, 1.0, 5);
  return px;
}

// Returns the text with its padding. The buffer starts empty, so a control without text gives "",
// and anything beyond 127 characters is cut.
std::string Text(HWND dialog, int id) {
  char text[128] = "";
  GetDlgItemTextA(dialog, id, text, sizeof(text));
  return text;
}

// atof stops at the padding blanks, so "90.0    " gives 90. An empty field gives 0, which is why
// blank read-outs are compared through Text instead.
double Value(HWND dialog, int id) { return atof(Text(dialog, id).c_str()); }

class SnrDialogTest : public ::testing::Test {
 protected:
  void Open(const std::vector<std::vector<int16_t>>& images) {
    InitStudyTable();
    gImages = images;
    study_ = MakeMemoryStudy(kSide, kSide, (int32_t)images.size(), 1, FromImages);
    ASSERT_NE(nullptr, study_);
    // With one image per slice, every image passed to Open is a slice of its own, so "Slice n of
    // N" counts the images.
    study_->scanChunk->slices = (int16_t)images.size();
    study_->scanChunk->imagesPerSlice = 1;
    for (int32_t i = 0; i < study_->imageCount; i++) {
      ImageRecord* m = &study_->images[i];
      // 25.6 cm over 256 pixels is 1 mm per pixel, so lengths in pixels and in millimetres have
      // the same value.
      m->imageChunk->fovCm = 25.6f;
      m->windowLevel = 500;
      m->windowWidth = 1000;
      m->sourceX = m->sourceY = 0;
      m->sourceWidth = m->sourceHeight = kSide;
      update_image(m);
    }
    // OpenSnrDialogModeless is given only a dialog kind and an owner, so the study reaches it
    // through the active portal. These entries must be set before the dialog is opened.
    gActivePortal = 0;
    gPortalTable[0].image = &study_->images[0];
    gPortalTable[0].study = study_;
  }
  void TearDown() override {
    // The dialog goes first, while the study it shows still exists. The portal's image pointer is
    // then cleared before CloseAllStudies ends that study.
    if (dialog_) DestroyWindow(dialog_);
    gActivePortal = -1;
    gPortalTable[0].image = nullptr;
    CloseAllStudies();
  }
  // SendMessageA returns only after the dialog has handled the command, so a test can read the new
  // texts straight away.
  void Press(int id) { SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  StudyRecord* study_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_F(SnrDialogTest, AcrPhantomReadsTheConstruction) {
  // Image 1 the uniform disc, 2 the grid, 3 the disc with a noisier background.
  std::vector<int16_t> noisy = Disc(false, 9);
  // Doubles the background's distance from 100: 90 becomes 80 and 110 becomes 120. The mean stays
  // 100 while the deviation goes from 10 to 20. Values of 400 and above, the signal, are left
  // alone.
  for (size_t i = 0; i < noisy.size(); i++)
    if (noisy[i] < 400) noisy[i] = (int16_t)(100 + (noisy[i] - 100) * 2);
  Open({Disc(false, 3), Disc(true, 4), noisy});
  dialog_ = OpenSnrDialogModeless(SnrDialogAcr, nullptr);
  ASSERT_NE(nullptr, dialog_);
  char caption[96];
  GetWindowTextA(dialog_, caption, sizeof(caption));
  EXPECT_STREQ("SNR and other Measurements - ACR and other Phantoms", caption);
  // The padding is part of the expected text: these numbers are left-aligned in eight characters.
  EXPECT_EQ("1000.00 ", Text(dialog_, kSnrSignalMean));
  EXPECT_NEAR(10.0, Value(dialog_, kSnrNoiseSd), 0.3);
  // Agrees with 0.655 * signal mean / noise deviation: 0.655 * 1000 / 10 = 65.5. The tolerance is
  // needed because the deviation is measured from seeded noise.
  EXPECT_NEAR(65.5, Value(dialog_, kSnrSnr), 2.0);
  EXPECT_NEAR(100.0, Value(dialog_, kSnrNoiseMean), 0.5);
  EXPECT_NEAR(150.0, Value(dialog_, kSnrGhostMean), 0.7);
  // Agrees with the ghost's excess over the noise relative to the signal's: (150 - 100) / (1000 -
  // 100) = 5.56 percent.
  EXPECT_NEAR(5.56, Value(dialog_, kSnrGhosting), 0.1);
  // Agrees with the maximum and minimum read below: 100 * (1 - (1100 - 900) / (1100 + 900)) = 90.
  EXPECT_EQ("90.0    ", Text(dialog_, kSnrUniformity));
  EXPECT_EQ("1100.0  ", Text(dialog_, kSnrMax));
  EXPECT_EQ("900.0   ", Text(dialog_, kSnrMin));
  EXPECT_NEAR(190.0, Value(dialog_, kSnrDiameter0), 0.5);
  EXPECT_NEAR(190.0, Value(dialog_, kSnrDiameter90), 0.5);
  // The diagonals get a wider tolerance than the horizontal and vertical diameters, 1.5 against
  // 0.5.
  EXPECT_NEAR(190.0, Value(dialog_, kSnrDiameter45), 1.5);
  EXPECT_NEAR(190.0, Value(dialog_, kSnrDiameter135), 1.5);
  EXPECT_EQ("", Text(dialog_, kSnrVDistortion)); // no dark crossings on the plain disc
  EXPECT_EQ("Slice 1 of 3", Text(dialog_, kSnrSliceText));
  EXPECT_EQ("", Text(dialog_, kSnrEchoText));

  Press(kSnrPrevious); // already the first
  EXPECT_EQ("Slice 1 of 3", Text(dialog_, kSnrSliceText));
  Press(kSnrNext);
  EXPECT_EQ("Slice 2 of 3", Text(dialog_, kSnrSliceText));
  // The grid slice fills the distortion fields that were blank on the plain disc; zero distortion
  // and a 90 degree skew mean an undistorted grid.
  EXPECT_EQ("0.0     ", Text(dialog_, kSnrVDistortion));
  EXPECT_EQ("0.0     ", Text(dialog_, kSnrHDistortion));
  EXPECT_EQ("90.0    ", Text(dialog_, kSnrSkew));
  Press(kSnrNext);
  EXPECT_EQ("Slice 3 of 3", Text(dialog_, kSnrSliceText));
  // Twice the noise deviation at the same signal halves the SNR to about 33, so this slice cannot
  // win the search below.
  EXPECT_NEAR(20.0, Value(dialog_, kSnrNoiseSd), 0.6);
  Press(kSnrNext); // the last stays
  EXPECT_EQ("Slice 3 of 3", Text(dialog_, kSnrSliceText));

  // The uniform disc has the highest SNR.
  Press(kSnrFindMax);
  EXPECT_EQ("Slice 1 of 3", Text(dialog_, kSnrSliceText));
  EXPECT_NEAR(65.5, Value(dialog_, kSnrSnr), 2.0);
}

TEST_F(SnrDialogTest, AcrPhantomOnAFlatImageIsNotMeasurable) {
  // A single value everywhere leaves no edge between phantom and background. The read-outs then
  // become formatted zeros and the message gives the reason.
  Open({std::vector<int16_t>((size_t)kSide * kSide, 300)});
  dialog_ = OpenSnrDialogModeless(SnrDialogAcr, nullptr);
  ASSERT_NE(nullptr, dialog_);
  EXPECT_EQ("0.00    ", Text(dialog_, kSnrSignalMean));
  EXPECT_EQ("0.0     ", Text(dialog_, kSnrSnr));
  EXPECT_EQ("NOT MEASURABLE: NO PHANTOM FOUND", Text(dialog_, kSnrMessage));
}

TEST_F(SnrDialogTest, CubicPhantomFoundAndNotFound) {
  Open({Cube(), std::vector<int16_t>((size_t)kSide * kSide, 300)});
  dialog_ = OpenSnrDialogModeless(SnrDialogCubic, nullptr);
  ASSERT_NE(nullptr, dialog_);
  char caption[96];
  GetWindowTextA(dialog_, caption, sizeof(caption));
  EXPECT_STREQ("SNR Measurement - QUARVEL Phantom", caption);
  EXPECT_EQ("1000.00 ", Text(dialog_, 1105));
  EXPECT_NEAR(100.0, Value(dialog_, 1106), 0.5);
  // The values above give this figure as (1000 - 100) / 100 = 9.
  EXPECT_NEAR(9.0, Value(dialog_, 1107), 0.1);
  EXPECT_NEAR(10.0, Value(dialog_, 1110), 0.3);
  EXPECT_NEAR(65.5, Value(dialog_, 1111), 2.0);
  EXPECT_NEAR(150.0, Value(dialog_, 1109), 0.7);
  EXPECT_NEAR(5.56, Value(dialog_, 1125), 0.1);
  EXPECT_EQ("", Text(dialog_, kSnrMessage));
  Press(kSnrNext);
  // Without a phantom this dialog writes a bare "0", unlike the padded "0.00    " of the ACR
  // dialog.
  for (int id : {1105, 1106, 1107, 1110, 1111, 1109, 1125}) EXPECT_EQ("0", Text(dialog_, id)) << id;
  EXPECT_EQ("ERROR:  PHANTOM NOT DETECTED!", Text(dialog_, kSnrMessage));
  // Going back must both clear the error and restore the numbers, so nothing of the failed slice
  // remains.
  Press(kSnrPrevious);
  EXPECT_EQ("", Text(dialog_, kSnrMessage));
  EXPECT_EQ("1000.00 ", Text(dialog_, 1105));
}

TEST_F(SnrDialogTest, ThresholdBarsAndReadOuts) {
  // Half the image 1000, the other half alternating 40 and 60.
  std::vector<int16_t> px((size_t)kSide * kSide);
  // The lower half has equal numbers of 40 and 60, giving mean 50 and deviation 10, hence 0.655 *
  // 1000 / 10 = 65.5 with no random part. Exact texts can therefore be compared.
  for (size_t i = 0; i < px.size(); i++) px[i] = i < px.size() / 2 ? 1000 : (i % 2 ? 60 : 40);
  Open({px});
  dialog_ = OpenSnrDialogModeless(SnrDialogThreshold, nullptr);
  ASSERT_NE(nullptr, dialog_);
  EXPECT_EQ("300", Text(dialog_, kSnrSignalMinText));
  EXPECT_EQ("4095", Text(dialog_, kSnrSignalMaxText));
  EXPECT_EQ("100", Text(dialog_, kSnrNoiseMaxText));
  EXPECT_EQ("0", Text(dialog_, kSnrNoiseMinText));
  EXPECT_EQ("1000.00 ", Text(dialog_, 1102));
  EXPECT_EQ("50.00   ", Text(dialog_, 1101));
  EXPECT_EQ("10.00   ", Text(dialog_, 1110));
  EXPECT_EQ("65.5    ", Text(dialog_, 1111));
  HWND noiseMax = GetDlgItem(dialog_, kSnrNoiseMaxBar);
  // The bar's handle in lParam tells the dialog which of its bars moved. One page adds 50: 100
  // becomes 150.
  SendMessageA(dialog_, WM_HSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), (LPARAM)noiseMax);
  EXPECT_EQ("150", Text(dialog_, kSnrNoiseMaxText));
  // A position of 4000 is held at 299, one below the signal minimum of 300, so the noise and
  // signal ranges cannot overlap.
  SendMessageA(dialog_, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 4000), (LPARAM)noiseMax);
  EXPECT_EQ("299", Text(dialog_, kSnrNoiseMaxText));
  // Noise Min above 40: only the 60s are noise.
  HWND noiseMin = GetDlgItem(dialog_, kSnrNoiseMinBar);
  SendMessageA(dialog_, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 41), (LPARAM)noiseMin);
  EXPECT_EQ("41", Text(dialog_, kSnrNoiseMinText));
  EXPECT_EQ("60.00   ", Text(dialog_, 1101));
  EXPECT_EQ("0.00    ", Text(dialog_, 1110));
  // Equal noise values have zero deviation; the SNR then reads 0 instead of being divided by it.
  EXPECT_EQ("0.0     ", Text(dialog_, 1111));
}

} // namespace
