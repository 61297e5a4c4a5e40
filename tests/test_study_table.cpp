// The study table: slot taking under the open-study limit, next / previous study,
// the open-order list and closing with parents and temporary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "measure/iso_cursor.h"
#include "store/errors.h"
#include "store/study_table.h"
#include "store/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Box {
  std::string caption, text;
};
std::vector<Box> gBoxes;

// Stands in for the real message box: it stores the texts and answers OK at once, so no test waits
// for a user.
int RecordBox(const MessageBoxCall& call) {
  gBoxes.push_back({call.caption, call.text});
  return QID_OK;
}

class StudyTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    // A limit of 1 selects the default behaviour: 20 open studies, then refusal with a box. Higher
    // values, as AboveOneTheOldestStudyMakesRoom shows, close the oldest study instead.
    SetMaxOpenStudies(1);
    gBoxes.clear();
    gMessageBoxResponder = RecordBox;
    // The test's own name is part of the folder name, so two tests of this fixture do not share
    // files.
    folder = fs::temp_directory_path() / ("qmv_table_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                          "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run may have left under the same name.
    fs::remove_all(folder);
    // The temporary study folder sits one level down, which leaves room beside it for files that
    // must count as outside.
    fs::create_directories(folder / "tmp");
    SetTempStudyFolder((folder / "tmp").string().c_str());
  }
  void TearDown() override {
    // Closing comes before the folder is removed, because open ".si" handles would keep Windows
    // from deleting the files.
    CloseAllStudies();
    gMessageBoxResponder = nullptr;
    fs::remove_all(folder);
  }

  // What the loader does once a study is in memory.
  StudyRecord* OpenDiskStudy() {
    // The slot counts as a disk study only once its kind is set, and it joins the open order
    // through the second call. At the limit GetNewStudy returns null, which is passed on.
    StudyRecord* s = GetNewStudy(0);
    if (s) {
      s->kind = StudyFromFile;
      UpdateStudyOpenOrder(s, 1);
    }
    return s;
  }

  // A study of the given kind whose two files exist at base.
  StudyRecord* StudyWithFiles(int derived, int kind, const fs::path& base) {
    // The pixel file is base itself and the chunk file is base plus ".si". The study is left out
    // of the open order, since the tests using this helper look at files and parents.
    fs::create_directories(base.parent_path());
    FILE* f = fopen(base.string().c_str(), "wb");
    fputs("pixels", f);
    fclose(f);
    std::string si = base.string() + ".si";
    f = fopen(si.c_str(), "wb");
    fputs("chunks", f);
    fclose(f);
    StudyRecord* s = GetNewStudy(derived);
    s->kind = kind;
    snprintf(s->studyPath, sizeof(s->studyPath), "%s", base.string().c_str());
    // The handle stays open as for a loaded study, so CloseStudy has to close it before the file
    // can be deleted on Windows.
    s->siFile = fopen(si.c_str(), "rb");
    return s;
  }

  fs::path folder;
};

TEST_F(StudyTableTest, DefaultLimitRefusesTheTwentyFirstStudyWithTheLimitBox) {
  for (int i = 0; i < 20; i++) ASSERT_NE(OpenDiskStudy(), nullptr) << i;
  EXPECT_TRUE(gBoxes.empty());
  EXPECT_EQ(GetNewStudy(0), nullptr);
  ASSERT_EQ(gBoxes.size(), 1u);
  // The two trailing blanks are part of the expected caption.
  EXPECT_EQ(gBoxes[0].caption, "Open Study Limit  ");
  EXPECT_EQ(gBoxes[0].text,
            "Some of the studies you selected were not opened.\n\nOnly 20 studies can be open at a time.\n"
            "The limit has been reached.\n\nYou may close studies you no longer need to view and try again.\n");
}

TEST_F(StudyTableTest, AboveOneTheOldestStudyMakesRoom) {
  SetMaxOpenStudies(3);
  StudyRecord* first = OpenDiskStudy();
  StudyRecord* second = OpenDiskStudy();
  StudyRecord* third = OpenDiskStudy();
  ASSERT_TRUE(first && second && third);
  StudyRecord* fourth = OpenDiskStudy();
  // The new study gets the oldest one's slot, so fourth and first are the same pointer. Slot order
  // and open order therefore differ: the list below ends with the record in the lowest slot.
  ASSERT_EQ(fourth, first) << "the first slot, freed by closing the oldest, is taken again";
  EXPECT_TRUE(gBoxes.empty());
  EXPECT_EQ(gOpenStudies[0], second);
  EXPECT_EQ(gOpenStudies[1], third);
  EXPECT_EQ(gOpenStudies[2], fourth);
  EXPECT_EQ(gOpenStudies[3], nullptr);
}

// A limit of 0 refuses the first study with the box. A limit of 25 is never reached, because there
// are 20 disk slots: the 21st request fails for want of a slot, and no box appears.
TEST_F(StudyTableTest, LimitsOfZeroAndAboveTwenty) {
  SetMaxOpenStudies(0);
  EXPECT_EQ(GetNewStudy(0), nullptr);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_NE(gBoxes[0].text.find("Only 0 studies can be open"), std::string::npos);

  gBoxes.clear();
  SetMaxOpenStudies(25);
  for (int i = 0; i < 20; i++) ASSERT_NE(OpenDiskStudy(), nullptr);
  EXPECT_EQ(GetNewStudy(0), nullptr);
  EXPECT_TRUE(gBoxes.empty()) << "no free slot is refused silently";
}

// Derived studies take slots 20 to 39. GetNewStudy marks each as StudyBuilding, which is enough to
// keep the next call from handing out the same slot.
TEST_F(StudyTableTest, DerivedSlotsAreTheUpperTwentyAndRunOutSilently) {
  for (int i = 0; i < 20; i++) {
    StudyRecord* s = GetNewStudy(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->slotIndex, 20 + i);
    EXPECT_EQ(s->kind, StudyBuilding);
    // Asking to add a derived study must have no effect on the open order, which is checked after
    // the loop.
    UpdateStudyOpenOrder(s, 1);
  }
  EXPECT_EQ(GetNewStudy(1), nullptr);
  EXPECT_TRUE(gBoxes.empty());
  EXPECT_EQ(gOpenStudies[0], nullptr) << "derived studies are not in the open order";
}

// One table setup with the slot expected after a single step each way from start. Slots not listed
// are free.
struct WalkCase {
  const char* name;
  std::vector<std::pair<int, int>> slots;  // slot, kind
  int start;
  int next, prev;
};

// In the case with hidden kinds, going forward from 3 passes slot 4 (kind 8) and stops at 6. Going
// back passes slot 1 (kind 1), wraps round the end of the table and also stops at 6.
TEST_F(StudyTableTest, NextAndPreviousWrapAndSkipHiddenKinds) {
  const WalkCase cases[] = {
      {"wraps from last to first", {{2, 2}, {5, 2}, {9, 4}}, 9, 2, 5},
      {"wraps from first to last", {{2, 2}, {5, 2}, {9, 4}}, 2, 5, 9},
      {"one study stays", {{7, 2}}, 7, 7, 7},
      {"none open stays at -1", {}, -1, -1, -1},
      {"from -1 finds the first", {{4, 2}, {6, 2}}, -1, 4, 6},
      {"building and hidden parents are skipped", {{1, 1}, {3, 2}, {4, 8}, {6, 2}}, 3, 6, 6},
      {"from a derived study to the disk studies", {{3, 2}, {25, 7}}, 25, 3, 3},
  };
  for (const WalkCase& c : cases) {
    // The cases share one test, so the table is emptied for each; otherwise slots from the
    // previous case would still be found.
    InitStudyTable();
    for (auto [slot, kind] : c.slots) gStudyTable[slot].kind = kind;
    gCurrentStudySlot = c.start;
    NextStudy();
    EXPECT_EQ(gCurrentStudySlot, c.next) << c.name;
    // NextStudy has moved the current slot, so it is put back before the backward step.
    gCurrentStudySlot = c.start;
    PrevStudy();
    EXPECT_EQ(gCurrentStudySlot, c.prev) << c.name;
  }
}

TEST_F(StudyTableTest, SetCurrentStudyRefusesFreeAndOutOfRangeSlots) {
  gStudyTable[4].kind = StudyFromFile;
  EXPECT_EQ(SetCurrentStudy(4), &gStudyTable[4]);
  EXPECT_EQ(GetCurrentStudy(), &gStudyTable[4]);
  // Slot 3 is free, -1 lies below the table and 40 is the first index past it. A refusal also
  // drops the current study: slot 4 was current before the first of these calls, and -1 is
  // expected after it.
  for (int slot : {3, -1, 40, 1000}) {
    EXPECT_EQ(SetCurrentStudy(slot), nullptr) << slot;
    EXPECT_EQ(gCurrentStudySlot, -1);
    EXPECT_EQ(GetCurrentStudy(), nullptr);
  }
}

TEST_F(StudyTableTest, RemovingFromTheOpenOrderKeepsItPacked) {
  StudyRecord* s[5];
  for (int i = 0; i < 5; i++) s[i] = OpenDiskStudy();
  // Removing from the middle moves the later entries down one place, so 0 1 2 3 4 becomes 0 1 3 4
  // and a null. Removing the last entry afterwards just shortens the list.
  UpdateStudyOpenOrder(s[2], 0);
  EXPECT_EQ(gOpenStudies[0], s[0]);
  EXPECT_EQ(gOpenStudies[1], s[1]);
  EXPECT_EQ(gOpenStudies[2], s[3]);
  EXPECT_EQ(gOpenStudies[3], s[4]);
  EXPECT_EQ(gOpenStudies[4], nullptr);
  UpdateStudyOpenOrder(s[4], 0);
  EXPECT_EQ(gOpenStudies[2], s[3]);
  EXPECT_EQ(gOpenStudies[3], nullptr);
}

// Each study gets a folder of its own, so the removal of one emptied folder can be checked apart
// from the others.
TEST_F(StudyTableTest, ClosingTheLastMipStudyClosesItsParentAndDeletesTheirFiles) {
  fs::path tmp = folder / "tmp";
  StudyRecord* parent = StudyWithFiles(1, StudyMipParent, tmp / "p1" / "xparent");
  StudyRecord* mipA = StudyWithFiles(1, StudyMip, tmp / "m1" / "xmipa");
  StudyRecord* mipB = StudyWithFiles(1, StudyMip, tmp / "m2" / "xmipb");
  mipA->parent = parent;
  mipB->parent = parent;
  // Set by hand, since the helper does not count references. Closing mipA leaves one and the
  // parent stays; closing mipB leaves none, and the parent is closed along with it.
  parent->referenceCount = 2;

  EXPECT_EQ(CloseStudy(mipA), 1);
  EXPECT_EQ(parent->kind, StudyMipParent) << "one derived study still points to it";
  EXPECT_FALSE(fs::exists(tmp / "m1")) << "the emptied folder is removed";
  EXPECT_TRUE(fs::exists(tmp / "p1" / "xparent.si"));

  EXPECT_EQ(CloseStudy(mipB), 1);
  EXPECT_EQ(parent->kind, StudyFree);
  EXPECT_FALSE(fs::exists(tmp / "p1" / "xparent"));
  EXPECT_FALSE(fs::exists(tmp / "p1"));
  EXPECT_TRUE(fs::exists(tmp)) << "the temporary folder itself stays";
  // The record is still readable after closing, because it is a slot of the fixed table and not a
  // separate allocation.
  EXPECT_EQ(mipB->studyPath[0], 0);
  EXPECT_EQ(mipB->siFile, nullptr);
}

// Both conditions must hold before files are deleted. disk lies inside the folder but has the
// wrong kind, outside has the right kind but the wrong place, and received meets both.
TEST_F(StudyTableTest, OnlyTemporaryKindsInsideTheTemporaryFolderLoseTheirFiles) {
  fs::path tmp = folder / "tmp";
  StudyRecord* disk = StudyWithFiles(0, StudyFromFile, tmp / "d" / "xdisk");
  StudyRecord* outside = StudyWithFiles(0, StudyReceived, folder / "elsewhere" / "xrecv");
  // This path begins with the temporary folder's name but leads out of it through "..", so
  // comparing the beginning alone would wrongly delete the files. They are checked below where
  // they really lie, in folder / "climb".
  StudyRecord* climbing = StudyWithFiles(0, StudyReceived, tmp / ".." / "climb" / "xrecv");
  StudyRecord* received = StudyWithFiles(0, StudyReceived, tmp / "r" / "xrecv");
  CloseStudy(disk);
  CloseStudy(outside);
  CloseStudy(climbing);
  CloseStudy(received);
  EXPECT_TRUE(fs::exists(tmp / "d" / "xdisk.si"));
  EXPECT_TRUE(fs::exists(folder / "elsewhere" / "xrecv"));
  EXPECT_TRUE(fs::exists(folder / "climb" / "xrecv.si"));
  EXPECT_FALSE(fs::exists(tmp / "r"));
}

TEST_F(StudyTableTest, CloseFreesImageOwnedBuffersAndForgetsTheCenteringCursor) {
  StudyRecord* s = OpenDiskStudy();
  // Zeroed memory leaves the pointers not set below null, so closing can tell which buffers an
  // image owns.
  s->images = (ImageRecord*)calloc(2, sizeof(ImageRecord));
  // Both pointers name one allocation, so CloseStudy must free it once, and only after the buffers
  // that the image records point to.
  s->block = s->images;  // the image records live in the study block
  s->imageCount = 2;
  for (int i = 0; i < 2; i++) {
    s->images[i].roiMask = (uint8_t*)malloc(16);
    // Uses a later entry than the first, so freeing just arbitRois[0] would show up as a leak.
    s->images[i].arbitRois[3].points = (RoiPoint*)malloc(8 * sizeof(RoiPoint));
    s->images[i].imageChunk = (ImageChunk*)malloc(259);
  }
  s->patientChunk = (PatientChunk*)malloc(858);
  // Points into the image records about to be freed; left as it is, it would dangle after the
  // close.
  gIsoCursorList = &s->images[1];
  EXPECT_EQ(CloseStudy(s), 1);
  EXPECT_EQ(gIsoCursorList, nullptr);  // the sanitizer build reports anything left behind
  EXPECT_EQ(s->kind, StudyFree);
  EXPECT_EQ(s->images, nullptr);
  EXPECT_EQ(s->patientChunk, nullptr);
  EXPECT_EQ(gOpenStudies[0], nullptr);
  EXPECT_EQ(CloseStudy(nullptr), 0);
}

// The check works on the path's text, so none of these folders has to exist. Letter case and the
// kind of slash do not matter, but something must follow the folder name and its separator. A "."
// or ".." part or a second drive colon is refused, even where the path would still resolve to a
// place inside.
TEST(TempFolder, InsideChecks) {
  SetTempStudyFolder("C:\\QMV_TEMP_@#$%&");
  struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"C:\\QMV_TEMP_@#$%&\\x1.tmp", true},
      {"c:/qmv_temp_@#$%&/si/x1", true},
      {"C:\\QMV_TEMP_@#$%&", false},
      {"C:\\QMV_TEMP_@#$%&\\", false},
      {"C:\\QMV_TEMP_@#$%&X\\x1", false},
      {"C:\\QMV_TEMP_@#$%&\\..\\Windows\\x", false},
      {"C:\\QMV_TEMP_@#$%&\\a\\..\\..\\x", false},
      {"C:\\QMV_TEMP_@#$%&\\.\\x", false},
      {"C:\\QMV_TEMP_@#$%&\\D:x", false},
      {"D:\\QMV_TEMP_@#$%&\\x", false},
      {"", false},
  };
  // The path is printed on failure, since the loop gives all cases the same source line.
  for (auto& c : cases) EXPECT_EQ(IsInsideTempFolder(c.path), c.inside) << c.path;
  EXPECT_FALSE(IsInsideTempFolder(nullptr));
}

}  // namespace
