// The program lock shared by the user interface and the console transfer server:
// exclusion between real threads, the server's no-study pass, the owned release,
// and the lock item's picture.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "state/command_ids.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/study_table.h"
#include "tests/support/qmv_resources_win32.h"

namespace {

// Checks who may take and drop the program lock by acting as the user interface on the test thread
// and, in most tests, as the transfer server on another thread. Each test starts from an unheld
// lock, an empty study table and idle mode, because these are process-wide globals that the next
// test would inherit. Tests then take, pass or release the hold and read back the lock flags. The
// second fixture adds a real window and menu bar and compares the lock item's bitmap after each
// change of holder.
class ProgramLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateMenuLock();
    InitStudyTable();
    OperatingMode = ModeIdle;
    gScoutSessionActive = 0;
    ReleaseEverything();
  }
  void TearDown() override {
    ReleaseEverything();
    OpModeLocked = 0;
    InitStudyTable();
  }
  // Both releases are needed: each side's release leaves the other side's hold in place, so a
  // single call could carry a hold over into the next test.
  static void ReleaseEverything() {
    UnlockQmvFromHost();
    UnlockQmv();
  }
  // Setting the kind alone is enough for the lock's decision to count the slot as a study; no
  // images are loaded.
  static void OpenStudyInSlot(int slot, int kind) { gStudyTable[slot].kind = kind; }
  // A successful try leaves the lock held after this returns, so the caller must release it with
  // the call that matches fromHost.
  static bool TryOnOtherThread(int fromHost) {
    bool result = false;
    RunOnOtherThread([&] { result = TryLockQmv(fromHost); });
    return result;
  }
};

TEST_F(ProgramLockTest, HeldByOneThreadIsRefusedToAnother) {
  ASSERT_TRUE(TryLockQmv(0));
  EXPECT_EQ(1, gQmvLocked);
  EXPECT_EQ(0, gHostLocked);
  EXPECT_FALSE(TryOnOtherThread(0));

  UnlockQmv();
  EXPECT_EQ(0, IsQmvLocked());
  EXPECT_TRUE(TryOnOtherThread(0));
  // The hold just taken on the other thread outlives that call, so this thread is now the one
  // refused.
  EXPECT_FALSE(TryLockQmv(0));
  RunOnOtherThread([] { UnlockQmv(); });
  EXPECT_TRUE(TryLockQmv(0));
}

TEST_F(ProgramLockTest, HostTakesAFreeLockAsItsOwn) {
  ASSERT_TRUE(TryOnOtherThread(1));
  EXPECT_EQ(1, gQmvLocked);
  EXPECT_EQ(1, IsHostLocked());
  EXPECT_FALSE(TryLockQmv(0));
}

// The server's decision with the user interface holding the lock.
struct HostCase {
  const char* name;
  // Slots 0 and 19 are both tried, to cover the first and the last disk slot. A derived study in
  // slot 20 does not count against the server.
  int diskSlot;      // slot given a study, -1 none
  int activeSlot;    // slot made active, -1 none
  int activeKind;
  // The result expected from the server's try while the user interface already holds the lock.
  bool served;
};

TEST_F(ProgramLockTest, HostWhileHeldProceedsOnlyWithoutStudies) {
  const HostCase cases[] = {
      {"no study", -1, -1, 0, true},
      {"one disk study", 0, -1, 0, false},
      {"last disk slot", 19, -1, 0, false},
      {"derived study only", -1, 20, StudyMip, true},
      {"active scout slices", -1, 25, StudyScoutSlices, false},
      {"active console scout", -1, 25, StudyConsoleScout, false},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.name);
    InitStudyTable();
    if (c.diskSlot >= 0) OpenStudyInSlot(c.diskSlot, StudyFromFile);
    if (c.activeSlot >= 0) {
      OpenStudyInSlot(c.activeSlot, c.activeKind);
      // For slots past the disk range the outcome depends on the active study's kind: in slot 25
      // both scout kinds refuse the server, while a StudyMip in slot 20 does not.
      gActiveStudy = &gStudyTable[c.activeSlot];
    }
    LockQmv();
    // True here means the server may go ahead beside the existing hold, not that it became the
    // owner; the checks below show the hold unchanged.
    EXPECT_EQ(c.served, TryOnOtherThread(1));
    // Either way the user interface's hold is still there, and not the host's.
    EXPECT_EQ(1, gQmvLocked);
    EXPECT_EQ(0, IsHostLocked());
    EXPECT_FALSE(TryOnOtherThread(0));
    RunOnOtherThread([] { UnlockQmvFromHost(); });
    EXPECT_EQ(1, gQmvLocked) << "the server's release must not drop the user interface's hold";
    UnlockQmv();
    EXPECT_EQ(0, gQmvLocked);
  }
}

TEST_F(ProgramLockTest, UserInterfaceReleaseLeavesTheHostHold) {
  ASSERT_TRUE(TryOnOtherThread(1));
  // A locked rendering of the user interface while a study arrives.
  LockQmv();
  // LockQmv did not take over the server's hold, so this release, and the unpaired one below, must
  // both leave it standing.
  UnlockQmv();
  EXPECT_EQ(1, gQmvLocked);
  EXPECT_EQ(1, IsHostLocked());
  UnlockQmv();
  EXPECT_EQ(1, gQmvLocked);
  EXPECT_FALSE(TryLockQmv(0));

  RunOnOtherThread([] { UnlockQmvFromHost(); });
  EXPECT_EQ(0, gQmvLocked);
  EXPECT_EQ(0, IsHostLocked());
  EXPECT_TRUE(TryLockQmv(0));
}

TEST_F(ProgramLockTest, HostReleaseLeavesTheUserInterfaceHold) {
  LockQmv();
  RunOnOtherThread([] { UnlockQmvFromHost(); });
  EXPECT_EQ(1, gQmvLocked);
  UnlockQmv();
  EXPECT_EQ(0, gQmvLocked);
}

TEST_F(ProgramLockTest, APassedHoldIsReleasedByTheUserInterface) {
  ASSERT_TRUE(TryOnOtherThread(1));
  RunOnOtherThread([] { PassQmvLockToUi(); });
  EXPECT_EQ(1, gQmvLocked);
  EXPECT_EQ(1, IsHostLocked()) << "the host-lock flag stays until the screen ends";
  // The host flag still reads 1 here, yet this release drops the hold, unlike in the test where
  // nothing was passed. Ownership decides, not the flag.
  UnlockQmv();
  EXPECT_EQ(0, gQmvLocked);
  EXPECT_EQ(0, IsHostLocked());
}

TEST_F(ProgramLockTest, ClearHostLockedHandsTheHoldToFrameSelection) {
  ASSERT_TRUE(TryOnOtherThread(1));
  RunOnOtherThread([] { ClearHostLocked(); });
  EXPECT_EQ(0, IsHostLocked());
  EXPECT_EQ(1, gQmvLocked);
  // Frame selection takes the lock and ends with the user interface's release.
  LockQmv();
  // The hold left by the server and the LockQmv above do not add up: one release frees the lock.
  UnlockQmv();
  EXPECT_EQ(0, gQmvLocked);
}

TEST_F(ProgramLockTest, ForcedLockReadsLockedUntilReleased) {
  ForceLockQmv();
  EXPECT_EQ(1, gQmvLockForced);
  EXPECT_EQ(1, IsQmvLocked());
  EXPECT_FALSE(TryOnOtherThread(0));
  UnlockQmv();
  EXPECT_EQ(0, gQmvLockForced);
  EXPECT_EQ(0, IsQmvLocked());
}

TEST_F(ProgramLockTest, OpModeFlag) {
  LockOpMode();
  EXPECT_EQ(1, IsOpModeLocked());
  EXPECT_EQ(0, gQmvLocked);
  UnlockOpMode();
  EXPECT_EQ(0, IsOpModeLocked());
}

TEST_F(ProgramLockTest, NeverTwoHoldersAtOnce) {
  // Both sides compete; with a study open the host is refused while anyone holds.
  OpenStudyInSlot(3, StudyFromFile);
  std::atomic<int> inside(0);
  std::atomic<int> overlaps(0);
  std::atomic<int> taken(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    // Threads 0 and 2 act as the user interface, threads 1 and 3 as the server.
    int fromHost = t % 2;
    threads.emplace_back([&, fromHost] {
      for (int i = 0; i < 3000; i++) {
        if (!TryLockQmv(fromHost)) continue;
        if (inside.fetch_add(1) != 0) overlaps++;
        taken++;
        // The count must go down before the release; otherwise the next holder could enter first
        // and be counted as a false overlap.
        inside.fetch_sub(1);
        if (fromHost)
          UnlockQmvFromHost();
        else
          UnlockQmv();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, overlaps.load());
  // Guards against an empty pass: if every try were refused, there would be no overlaps either.
  EXPECT_GT(taken.load(), 0);
  EXPECT_EQ(0, gQmvLocked);
  EXPECT_EQ(0, IsHostLocked());
}

TEST_F(ProgramLockTest, WorksOutsideTheMenuLockLife) {
  DeleteMenuLock();
  EXPECT_TRUE(TryLockQmv(0));
  EXPECT_FALSE(TryLockQmv(0));
  UnlockQmv();
  EXPECT_EQ(0, gQmvLocked);
  CreateMenuLock();
}

// The lock item's picture on a real menu bar.
class LockIndicatorTest : public ProgramLockTest {
 protected:
  void SetUp() override {
    ProgramLockTest::SetUp();
    module_ = QmvResourceModule();
    ASSERT_TRUE(module_ != nullptr) << "qmv.exe of this build not found";
    gInstance = module_;
    HMENU menu = LoadMenuA(module_, ResMenuMain);
    ASSERT_TRUE(menu != nullptr);
    window_ = CreateMenuTestWindow(menu);
    ASSERT_TRUE(window_ != nullptr);
    gMainWindow = window_;
    gMenuBar = menu;
  }
  void TearDown() override {
    // The base releases the lock first, while the window, the menu and their globals still exist;
    // they are torn down only afterwards.
    ProgramLockTest::TearDown();
    OperatingMode = ModeIdle;
    // TearDown also runs after a failed assertion in SetUp, when no window may have been created.
    if (window_) DestroyWindow(window_);
    PumpMessages();
    gMainWindow = nullptr;
    gMenuBar = nullptr;
  }
  // Finds the item by command, not by position, and gives null when the query fails.
  static HBITMAP LockPicture() {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_BITMAP;
    if (!GetMenuItemInfoA((HMENU)gMenuBar, CmdLockIndicator, FALSE, &info)) return nullptr;
    return info.hbmpItem;
  }
  static HBITMAP Picture(int id) { return (HBITMAP)LoadMenuBitmap(id); }

  HMODULE module_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(LockIndicatorTest, ShowsTheHolderState) {
  // If the bitmap failed to load and the item had none, the comparisons below would match null
  // with null and pass.
  ASSERT_TRUE(Picture(MenuBitmapLocked) != nullptr);
  LockQmv();
  EXPECT_EQ(Picture(MenuBitmapLocked), LockPicture());
  UnlockQmv();
  EXPECT_EQ(Picture(MenuBitmapUnlocked), LockPicture());

  // The mode is set before the lock is taken, since the picture is chosen from the state at that
  // moment.
  OperatingMode = ModeFrameSelection;
  LockQmv();
  EXPECT_EQ(Picture(MenuBitmapLocked1), LockPicture());
  UnlockQmv();
  OperatingMode = ModeIdle;

  gScoutSessionActive = 1;
  LockQmv();
  EXPECT_EQ(Picture(MenuBitmapLocked1), LockPicture());
  UnlockQmv();
  gScoutSessionActive = 0;

  // The server takes and gives back the lock from its own thread.
  RunOnOtherThread([] { TryLockQmv(1); });
  EXPECT_EQ(Picture(MenuBitmapLocked), LockPicture());
  UnlockQmv();
  EXPECT_EQ(Picture(MenuBitmapLocked), LockPicture()) << "still the server's";
  RunOnOtherThread([] { UnlockQmvFromHost(); });
  EXPECT_EQ(Picture(MenuBitmapUnlocked), LockPicture());
}

TEST_F(LockIndicatorTest, OpModeShowsLockedOnlyWhenTheLockIsFree) {
  LockOpMode();
  EXPECT_EQ(Picture(MenuBitmapLocked), LockPicture());
  UnlockOpMode();
  EXPECT_EQ(Picture(MenuBitmapUnlocked), LockPicture());

  // Frame selection gives the held lock a picture of its own, so a change made by either op mode
  // call would show up as a different bitmap. The hold is left for TearDown to release.
  OperatingMode = ModeFrameSelection;
  LockQmv();
  LockOpMode();
  UnlockOpMode();
  EXPECT_EQ(Picture(MenuBitmapLocked1), LockPicture()) << "the held lock keeps its picture";
}

} // namespace
