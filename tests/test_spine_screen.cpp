// The spine measurement entry point of a program built without the spine system:
// it says so and reports that nothing ran.
#include <gtest/gtest.h>

#include "spine/spine_screen.h"
#include "tests/support/message_box_recorder.h"

namespace {

TEST(SpineScreen, NotAvailableSaysSoAndFails) {
  MessageBoxRecorder boxes;
  EXPECT_EQ(0, ShowSpineScreenDlg(nullptr));
  ASSERT_EQ(1u, boxes.BoxCount());
  RecordedBox box = boxes.Boxes()[0];
  EXPECT_EQ("The spine measurement system is not available in this version.", box.text);
  EXPECT_EQ("Spine measurements message  ", box.caption);
  EXPECT_EQ((unsigned)(QMB_OK | QMB_ICONINFORMATION), box.type);
}

} // namespace
