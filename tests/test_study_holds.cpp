// Study holds: every close of the study table (one study, all studies, the
// open-study limit, a hidden parent whose last view goes, a close kept under a modal
// screen) against every kind of holder. A held study keeps its pixels (read whole,
// so that a freed block shows under AddressSanitizer) and is closed once its last
// holder gives it back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/study_derivation.h"
#include "store/errors.h"
#include "store/study_holds.h"
#include "store/study_table.h"
#include "tests/support/study_fixtures.h"

namespace {

int16_t Pattern(int32_t image, int32_t x, int32_t y) { return (int16_t)((image * 131 + x * 7 + y * 19) % 4096); }

// Counted independently of the study: every pixel of every image against Pattern.
bool PixelsIntact(const StudyRecord* study, int32_t columns, int32_t rows, int32_t count) {
  if (!study || study->kind == StudyFree || !study->images || study->imageCount != count) return false;
  for (int32_t i = 0; i < count; i++) {
    const int16_t* p = study->images[i].pixels;
    if (!p) return false;
    for (int32_t y = 0; y < rows; y++)
      for (int32_t x = 0; x < columns; x++)
        if (p[(size_t)y * (size_t)columns + (size_t)x] != Pattern(i, x, y)) return false;
  }
  return true;
}

bool Listed(const StudyRecord* study) {
  for (StudyRecord* s : gOpenStudies)
    if (s == study) return true;
  return false;
}

std::vector<std::string> gCaptions;
int RecordBox(const MessageBoxCall& call) {
  gCaptions.push_back(call.caption);
  return QID_OK;
}

const int32_t kColumns = 37, kRows = 23, kImages = 5;

class StudyHoldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    SetMaxOpenStudies(1);
    gCaptions.clear();
    gMessageBoxResponder = RecordBox;
    gPendingClosesHook = nullptr;
  }
  void TearDown() override {
    gPendingClosesHook = nullptr;
    FreeAll();
    gMessageBoxResponder = nullptr;
  }
  // Holds a failed case left are forgotten first.
  static void FreeAll() {
    ResetStudyHolds();
    CloseAllStudies();
    InitStudyTable();
  }
  StudyRecord* Open() { return MakeOpenMemoryStudy(kColumns, kRows, kImages, 1, Pattern); }
};

// The closes a study may meet. Each asks for the held study to go, or (the limit)
// needs a slot while every older study is held.
enum CloseKind { CloseOne, CloseAll, LimitNeedsSlot, ParentLosesLastView, KeptUnderModal };
const char* const kCloseNames[] = {"CloseStudy", "CloseAllStudies", "open-study limit", "last view of a parent",
                                   "console close under a modal screen"};

TEST_F(StudyHoldsTest, NoCloseFreesAHeldStudyAndTheLastHolderLetsItGo) {
  const CloseKind closes[] = {CloseOne, CloseAll, LimitNeedsSlot, ParentLosesLastView, KeptUnderModal};
  for (int h = 0; h < kStudyHolders; h++) {
    for (CloseKind close : closes) {
      SCOPED_TRACE(std::string(kCloseNames[close]) + ", holder " + std::to_string(h));
      FreeAll();
      gCaptions.clear();
      SetMaxOpenStudies(close == LimitNeedsSlot ? 2 : 1);
      StudyHolder holder = (StudyHolder)h;
      StudyRecord* held = Open();
      ASSERT_TRUE(held);
      StudyRecord* view = nullptr;
      if (close == ParentLosesLastView) {
        // A hidden parent with one view built from it.
        held->kind = StudyMipParent;
        UpdateStudyOpenOrder(held, 0);
        view = MakeMemoryStudy(kColumns, kRows, 2, 1, Pattern);
        ASSERT_TRUE(view);
        view->parent = held;
        held->referenceCount = 1;
      }
      gActiveStudy = SetCurrentStudy(held->slotIndex);
      StudyRecord* other = close == LimitNeedsSlot ? Open() : nullptr;
      if (close == LimitNeedsSlot) {
        ASSERT_TRUE(other);
        HoldStudy(other, HolderCommand);  // the running command's own result
      }
      {
        StudyHold hold(held, holder);
        EXPECT_TRUE(IsStudyHeld(held));
        EXPECT_NE(std::string(""), StudyHolderText(held));
        switch (close) {
          case CloseOne:
            EXPECT_EQ(0, CloseStudy(held));
            break;
          case CloseAll:
            CloseAllStudies();
            EXPECT_EQ(nullptr, gActiveStudy);
            break;
          case LimitNeedsSlot:
            EXPECT_EQ(nullptr, GetNewStudy(0));
            ASSERT_EQ(1u, gCaptions.size());
            EXPECT_EQ("Open Study Limit  ", gCaptions[0]);
            break;
          case ParentLosesLastView:
            EXPECT_EQ(1, CloseStudy(view));
            EXPECT_EQ(StudyFree, view->kind);
            break;
          case KeptUnderModal: {
            ModalScreenScope screen;
            DeferStudyClose(held);
            EXPECT_EQ(0, RunPendingStudyCloses());
            break;
          }
        }
        // Nothing freed: the pixels are read whole while the holder still has them.
        EXPECT_TRUE(PixelsIntact(held, kColumns, kRows, kImages));
        if (close == LimitNeedsSlot) {
          EXPECT_TRUE(PixelsIntact(other, kColumns, kRows, kImages));
          EXPECT_TRUE(Listed(held));
          EXPECT_FALSE(IsStudyClosePending(held));
        } else {
          // Closed as far as anyone else is concerned: not listed, not chosen.
          EXPECT_TRUE(IsStudyClosePending(held));
          EXPECT_FALSE(Listed(held));
          gCurrentStudySlot = -1;
          NextStudy();
          EXPECT_EQ(-1, gCurrentStudySlot);
        }
      }
      // Given back: a kept close is done now, nothing else is closed.
      if (close == LimitNeedsSlot) {
        EXPECT_TRUE(PixelsIntact(held, kColumns, kRows, kImages));
        ReleaseStudy(other, HolderCommand);
        // With the holds gone the limit closes the oldest again.
        StudyRecord* taken = GetNewStudy(0);
        EXPECT_EQ(held, taken);
        EXPECT_EQ(StudyBuilding, held->kind);
        FreeStudySlot(taken);
        EXPECT_TRUE(PixelsIntact(other, kColumns, kRows, kImages));
      } else {
        EXPECT_EQ(StudyFree, held->kind);
        EXPECT_FALSE(IsStudyClosePending(held));
        EXPECT_EQ(nullptr, gActiveStudy);
      }
      EXPECT_FALSE(IsStudyHeld(held));
    }
  }
}

TEST_F(StudyHoldsTest, TheLimitClosesTheOldestStudyNobodyHolds) {
  SetMaxOpenStudies(3);
  StudyRecord* first = Open();
  StudyRecord* second = Open();
  StudyRecord* third = Open();
  ASSERT_TRUE(first && second && third);
  StudyHold hold(first, HolderScreen);
  StudyRecord* fourth = GetNewStudy(0);
  ASSERT_TRUE(fourth);
  EXPECT_TRUE(gCaptions.empty());
  EXPECT_TRUE(PixelsIntact(first, kColumns, kRows, kImages));
  // The second study's slot was the one freed and taken again.
  EXPECT_EQ(second, fourth);
  EXPECT_EQ(StudyBuilding, fourth->kind);
  EXPECT_TRUE(PixelsIntact(third, kColumns, kRows, kImages));
  EXPECT_EQ(first, gOpenStudies[0]);
  EXPECT_EQ(third, gOpenStudies[1]);
  FreeStudySlot(fourth);
}

TEST_F(StudyHoldsTest, AHoldIsGivenBackOnEveryWayOut) {
  StudyRecord* study = Open();
  ASSERT_TRUE(study);
  auto work = [&](int way) -> int {
    StudyHold hold(study, HolderCommand);
    if (way == 0) return 0;
    if (way == 1) {
      hold.Release();
      return 1;
    }
    CloseStudy(study);  // kept: the command itself still reads it
    return PixelsIntact(study, kColumns, kRows, kImages) ? 2 : -2;
  };
  EXPECT_EQ(0, work(0));
  EXPECT_FALSE(IsStudyHeld(study));
  EXPECT_EQ(1, work(1));
  EXPECT_FALSE(IsStudyHeld(study));
  EXPECT_EQ(StudyFromFile, study->kind);
  EXPECT_EQ(2, work(2));
  EXPECT_EQ(StudyFree, study->kind);
  // Given back twice, a hold takes nobody else's.
  StudyRecord* again = Open();
  ASSERT_TRUE(again);
  HoldStudy(again, HolderMovie);
  ReleaseStudy(again, HolderWorker);
  EXPECT_TRUE(IsStudyHeld(again));
  ReleaseStudy(again, HolderMovie);
  ReleaseStudy(again, HolderMovie);
  EXPECT_EQ(0, StudyHoldCount(again, HolderMovie));
}

TEST_F(StudyHoldsTest, InterleavingAtTheLimitKeepsBothItsInputs) {
  SetMaxOpenStudies(2);
  StudyRecord* first = Open();
  StudyRecord* second = Open();
  ASSERT_TRUE(first && second);
  // Both open studies are the inputs: no slot can be had without closing one.
  EXPECT_EQ(nullptr, InterleaveStudies(first, second));
  ASSERT_EQ(1u, gCaptions.size());
  EXPECT_EQ("Open Study Limit  ", gCaptions[0]);
  EXPECT_TRUE(PixelsIntact(first, kColumns, kRows, kImages));
  EXPECT_TRUE(PixelsIntact(second, kColumns, kRows, kImages));
  EXPECT_FALSE(IsStudyHeld(first));
  // With a third limit the interleaved study is made: images of both in turn.
  SetMaxOpenStudies(3);
  StudyRecord* both = InterleaveStudies(first, second);
  ASSERT_TRUE(both);
  ASSERT_EQ(2 * kImages, both->imageCount);
  for (int32_t i = 0; i < both->imageCount; i++)
    for (int32_t y = 0; y < kRows; y++)
      for (int32_t x = 0; x < kColumns; x++)
        ASSERT_EQ(Pattern(i / 2, x, y), both->images[i].pixels[(size_t)y * kColumns + (size_t)x]) << i;
}

int gHookCalls = 0;
void CountHook() { gHookCalls++; }

TEST_F(StudyHoldsTest, KeptClosesWaitForWorkersAndModalScreensAndRunFromTheHook) {
  StudyRecord* a = Open();
  StudyRecord* b = Open();
  ASSERT_TRUE(a && b);
  gHookCalls = 0;
  gPendingClosesHook = CountHook;
  {
    StudyHold worker(a, HolderWorker);
    // b is not held, but a worker may be building beside it: its close waits.
    DeferStudyClose(b);
    EXPECT_TRUE(StudyClosesWait());
    EXPECT_EQ(0, RunPendingStudyCloses());
    EXPECT_TRUE(PixelsIntact(b, kColumns, kRows, kImages));
  }
  // The worker's hold given back: the shell is told, nothing closes until it asks.
  EXPECT_EQ(1, gHookCalls);
  EXPECT_EQ(StudyFromFile, b->kind);
  EXPECT_EQ(1, RunPendingStudyCloses());
  EXPECT_EQ(StudyFree, b->kind);
  EXPECT_EQ(StudyFromFile, a->kind);

  {
    ModalScreenScope outer(a);
    {
      ModalScreenScope inner;
      DeferStudyClose(a);
    }
    // The inner screen ended; the outer one still shows a.
    EXPECT_EQ(1, gHookCalls);
    EXPECT_EQ(0, RunPendingStudyCloses());
    EXPECT_TRUE(PixelsIntact(a, kColumns, kRows, kImages));
  }
  EXPECT_EQ(2, gHookCalls);
  EXPECT_EQ(0, ModalScreenDepth());
  EXPECT_EQ(1, RunPendingStudyCloses());
  EXPECT_EQ(StudyFree, a->kind);
}

TEST_F(StudyHoldsTest, BoxesUnderAModalScreenBelongToIt) {
  int mainWindow = 0, screenWindow = 0, dialog = 0;
  WindowHandle savedMain = gMainWindow;
  gMainWindow = &mainWindow;
  EXPECT_EQ(gMainWindow, BoxOwner(gMainWindow));
  EXPECT_EQ(nullptr, BoxOwner(nullptr));
  {
    ModalScreenScope screen;
    // Before the screen has its window nothing changes.
    EXPECT_EQ(gMainWindow, BoxOwner(gMainWindow));
    screen.SetWindow(&screenWindow);
    EXPECT_EQ((WindowHandle)&screenWindow, BoxOwner(gMainWindow));
    EXPECT_EQ((WindowHandle)&screenWindow, BoxOwner(nullptr));
    EXPECT_EQ((WindowHandle)&dialog, BoxOwner(&dialog));
    {
      ModalScreenScope inner;  // no window of its own: the outer screen's
      EXPECT_EQ((WindowHandle)&screenWindow, BoxOwner(nullptr));
    }
    EXPECT_EQ((WindowHandle)&screenWindow, ModalScreenWindow());
  }
  EXPECT_EQ(nullptr, ModalScreenWindow());
  EXPECT_EQ(gMainWindow, BoxOwner(gMainWindow));
  gMainWindow = savedMain;
}

}  // namespace
