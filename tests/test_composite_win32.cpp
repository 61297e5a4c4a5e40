// The Composite Study dialog on a real main window: START makes the composite, ADD
// copies the active portal's image (and refuses one of another matrix or none),
// reaching the size shows it, Cancel closes it again.
#include "process/composite.h"

#include "tests/support/main_window_fixture_win32.h"

namespace {

// Drives the composite dialog by sending the main window and the dialog the messages a user's
// input would produce, then reads the control values and the global study table. Open must come
// first, since the helpers work on the dialog handle it returns. START creates a composite study,
// ADD fills its images in order, and either ending or reaching the size closes the dialog and
// makes the composite active. Cancel drops the composite that was begun.
class CompositeTest : public MainWindowTest {
 protected:
  HWND Open() {
    Command(CmdCompositeStudy);
    HWND d = (HWND)gCompositeDialog;
    EXPECT_TRUE(d != nullptr);
    return d;
  }
  // The control handle goes in lParam as with a real button click. SendMessageA returns only after
  // the dialog has handled the click, so results can be checked on the next line.
  void Click(HWND d, int id) { SendMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(d, id)); }
  // Reads signed, so typed negatives survive; text that is no number also gives 0.
  int Number(HWND d, int id) { return (int)GetDlgItemInt(d, id, nullptr, TRUE); }
  int CompositeSlots() {
    int n = 0;
    for (int i = 0; i < kStudySlots; i++)
      if (gStudyTable[i].kind == StudyComposite) n++;
    return n;
  }
  StudyRecord* TheComposite() {
    // Takes the lowest matching slot, so the result is unambiguous only while a single composite
    // exists.
    for (int i = 0; i < kStudySlots; i++)
      if (gStudyTable[i].kind == StudyComposite) return &gStudyTable[i];
    return nullptr;
  }
};

TEST_F(CompositeTest, SizeIsClampedAndScrolled) {
  HWND d = Open();
  ASSERT_TRUE(d);
  EXPECT_EQ(Number(d, 1058), 4);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1060)));
  SendMessageA(d, WM_VSCROLL, SB_LINEUP, (LPARAM)GetDlgItem(d, 1063));
  EXPECT_EQ(Number(d, 1058), 5);
  struct {
    const char* typed;
    int size;
  } cases[] = {{"0", 1}, {"-7", 1}, {"250", 100}, {"12", 12}};
  for (auto& c : cases) {
    EXPECT_EQ(ClampCompositeSize(atoi(c.typed)), c.size) << c.typed;
  }
  // Stepping down from -3 must land on the lower bound 1, not on -4.
  SetDlgItemTextA(d, 1058, "-3");
  SendMessageA(d, WM_VSCROLL, SB_LINEDOWN, (LPARAM)GetDlgItem(d, 1063));
  EXPECT_EQ(Number(d, 1058), 1);
  Click(d, IDCANCEL);
  EXPECT_TRUE(gCompositeDialog == nullptr);
  EXPECT_EQ(CompositeSlots(), 0);
}

TEST_F(CompositeTest, AddCopiesRefusesAndShowsAtTheSize) {
  MessageBoxRecorder boxes;
  HWND d = Open();
  ASSERT_TRUE(d);
  SetDlgItemTextA(d, 1058, "2");
  Click(d, 1062);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1060)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1062)));
  StudyRecord* composite = TheComposite();
  ASSERT_TRUE(composite);
  EXPECT_EQ(composite->imageCount, 2);
  EXPECT_EQ(composite->columns, 64);

  // No active portal: the warning and no count.
  gActivePortal = -1;
  Click(d, 1060);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption.rfind("No portal is activated", 0), 0u);
  EXPECT_EQ(Number(d, 1059), 0);

  // An image of another matrix is refused.
  StudyRecord* other = MakeMemoryStudy(32, 32, 2, 1, Pixel);
  ASSERT_TRUE(other);
  // The composite took 64 columns from the source study, so this 32 x 32 image cannot fit.
  gPortalTable[first_].image = &other->images[0];
  gActivePortal = first_;
  Click(d, 1060);
  EXPECT_EQ(boxes.BoxCount(), 2u);
  EXPECT_EQ(Number(d, 1059), 0);

  gPortalTable[first_].image = &study_->images[3];
  Click(d, 1060);
  EXPECT_EQ(Number(d, 1059), 1);
  for (int p = 0; p < 64 * 64; p++) ASSERT_EQ(composite->images[0].pixels[p], study_->images[3].pixels[p]);
  EXPECT_GT(composite->images[0].windowWidth, 0);
  gPortalTable[first_].image = &study_->images[5];
  Click(d, 1060);  // the size is reached: the composite is shown
  EXPECT_TRUE(gCompositeDialog == nullptr);
  EXPECT_EQ(gActiveStudy, composite);
  for (int p = 0; p < 64 * 64; p++) ASSERT_EQ(composite->images[1].pixels[p], study_->images[5].pixels[p]);
  // Closed only now that the portal points at an image of study_ again.
  CloseStudy(other);
}

TEST_F(CompositeTest, EndTrimsAndCancelClosesTheComposite) {
  MessageBoxRecorder boxes;
  HWND d = Open();
  ASSERT_TRUE(d);
  Click(d, 1062);  // size 4
  gActivePortal = first_;
  gPortalTable[first_].image = &study_->images[2];
  Click(d, 1060);
  // Ending with one of four images added cuts imageCount from 4 to 1.
  Click(d, 1061);
  StudyRecord* composite = TheComposite();
  ASSERT_TRUE(composite);
  EXPECT_EQ(composite->imageCount, 1);
  EXPECT_EQ(gActiveStudy, composite);

  // The finished composite became the active study, so the source study is made current again
  // before the second run.
  gActiveStudy = SetCurrentStudy(study_->slotIndex);
  d = Open();
  ASSERT_TRUE(d);
  Click(d, 1062);
  // The finished composite keeps its slot beside the new one; Cancel must remove only the new one.
  EXPECT_EQ(CompositeSlots(), 2);
  Click(d, IDCANCEL);
  EXPECT_EQ(CompositeSlots(), 1);
  EXPECT_TRUE(StudyOpen());
}

}  // namespace
