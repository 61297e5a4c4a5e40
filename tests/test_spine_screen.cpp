// The spine measurement entry point refuses to run without an image to measure and
// on a scout image, saying why each time.
#include <gtest/gtest.h>

#include "display/portals.h"
#include "spine/spine_screen.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"

namespace {

TEST(SpineScreen, NoImageSaysSoAndFails) {
  MessageBoxRecorder boxes;
  // With -1 no portal is active, so the entry point has no image to take and must return 0 after a
  // single box.
  gActivePortal = -1;
  EXPECT_EQ(0, ShowSpineScreenDlg(nullptr));
  // An assertion that ends the test here, because the next line reads element 0 of the recorded
  // boxes.
  ASSERT_EQ(1u, boxes.BoxCount());
  RecordedBox box = boxes.Boxes()[0];
  EXPECT_EQ("Select (right click) an image, please.", box.text);
  EXPECT_EQ("Spine measurements message  ", box.caption);
  EXPECT_EQ((unsigned)(QMB_OK | QMB_ICONINFORMATION), box.type);
}

TEST(SpineScreen, ScoutImageIsRefused) {
  InitStudyTable();
  StudyRecord* study = MakeMemoryStudy(16, 16, 3, 1, [](int32_t, int32_t x, int32_t) { return (int16_t)x; });
  ASSERT_NE(nullptr, study);
  // The refusal depends on this index: with firstImage at 1, images[0] is turned down, while
  // images[1], the boundary case, is accepted below.
  study->firstImage = 1; // image 0 plays the scout
  gPortalTable[0].image = &study->images[0];
  gActivePortal = 0;
  MessageBoxRecorder boxes;
  EXPECT_EQ(nullptr, SpineScreenSourceImage(nullptr));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Do not select scout for measurement.", boxes.Boxes()[0].text);
  EXPECT_EQ("Spine Measurement Error  ", boxes.Boxes()[0].caption);
  // Drops the refusal's box so that the final count of 0 covers just the second call.
  boxes.Clear();
  gPortalTable[0].image = &study->images[1];
  EXPECT_EQ(&study->images[1], SpineScreenSourceImage(nullptr));
  EXPECT_EQ(0u, boxes.BoxCount());
  // The portal table is global and points into this study, so it is detached before the studies
  // are closed.
  gPortalTable[0].image = nullptr;
  gActivePortal = -1;
  CloseAllStudies();
}

} // namespace
