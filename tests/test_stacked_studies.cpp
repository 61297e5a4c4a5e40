// Stacked-study files through our own loader: the open studies saved with their
// copies, the file read back to the same copies and pixels, the refusals and the
// path convention shared by writer and reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "process/flip_rotate.h"
#include "display/orientation_check.h"
#include "platform/os.h"
#include "store/image_flips.h"
#include "store/stacked_studies.h"
#include "store/study_save.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

const int kWords = 256 * 256;

std::string ReadText(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  std::string text;
  if (!f) return text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;) text.append(buffer, n);
  fclose(f);
  return text;
}

bool Exists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

class StackTest : public ::testing::Test {
 protected:
  void SetUp() override { InitStudyTable(); }
  void TearDown() override { CloseAllStudies(); }
  StudyRecord* Open(const std::string& name, bool scout) {
    SiStudy s;
    MakeSiStudy(&s, 2, 1, scout);
    memset(s.scan.softwareRelease, 0, sizeof(s.scan.softwareRelease));
    memcpy(s.scan.softwareRelease, "V7.1", 4);
    std::string base = dir_.File(name);
    EXPECT_TRUE(WriteStudyPair(base, s, PatternPixels((size_t)(scout ? 3 : 2) * kWords)));
    StudyRecord* study = LoadStudyFromPath(base);
    if (study) {
      CheckStudyOriCodes(0, study);
      ApplyOpenedStudyOrientation(study);
    }
    return study;
  }
  std::string Sep() const { return dir_.Path().find('\\') != std::string::npos ? "\\" : "/"; }
  TempDir dir_;
};

TEST_F(StackTest, SavedStackReadsBackToTheSameStudies) {
  StudyRecord* a = Open("a", true);
  StudyRecord* b = Open("b", false);
  StudyRecord* c = Open("c", true);
  ASSERT_TRUE(a && b && c);
  b->topImage = 1;
  ASSERT_EQ(1, FlipImageAndFlags(&b->images[1], FlipRotateClockwise));
  std::string stk = dir_.File("grp.stk");
  MessageBoxRecorder boxes;
  int32_t mask = -1;
  ASSERT_TRUE(SaveStackedStudyFile(stk.c_str(), &mask));
  EXPECT_EQ(0u, boxes.BoxCount());
  EXPECT_EQ(5, mask);
  std::string folder = dir_.File("grp") + Sep();
  for (const char* name : {"a_0", "b_1", "c_2"}) {
    EXPECT_TRUE(Exists(folder + name)) << name;
    EXPECT_TRUE(Exists(folder + name + ".si")) << name;
  }
  std::string text = dir_.ReadText("grp.stk");
  EXPECT_EQ(0u, text.find("[StackedStudyInfo]\n\nNStudies= 3\n\nStudyPath0=" + folder + "a_0\nTopImage0=0\n\n"));
  EXPECT_NE(std::string::npos, text.find("TopImage1=1\n"));

  std::vector<StackEntry> entries;
  ASSERT_EQ(StackReadOk, ReadStackFile(stk.c_str(), &entries));
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ(folder + "b_1", entries[1].studyPath);
  EXPECT_EQ(1, entries[1].topImage);
  StudyRecord* back = LoadStudyFromPath(entries[1].studyPath);
  ASSERT_NE(nullptr, back);
  CheckStudyOriCodes(0, back);
  ApplyOpenedStudyOrientation(back);
  for (int i = 0; i < 2; i++) EXPECT_EQ(0, memcmp(b->images[i].pixels, back->images[i].pixels, kWords * 2)) << i;

  // Windows deletes no file a study still holds open.
  CloseStudy(back);

  // The name in use is refused and nothing is written.
  boxes.Clear();
  EXPECT_FALSE(SaveStackedStudyFile(stk.c_str(), nullptr));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Stack filename in use, choose another name.", boxes.Boxes()[0].text);

  // A folder of the stack's name that holds anything is never emptied: the save is
  // refused and everything in it stays as it was (here the old copies and a file
  // the program did not write).
  dir_.WriteText("grp" + Sep() + "stale", "x");
  ASSERT_EQ(0, std::rename(stk.c_str(), (dir_.File("old.stk")).c_str()));
  std::string oldCopy = ReadText(folder + "b_1");
  boxes.Clear();
  EXPECT_FALSE(SaveStackedStudyFile(stk.c_str(), nullptr));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("Error Creating Stack Directory  ", boxes.Boxes()[0].caption);
  EXPECT_EQ("x", dir_.ReadText("grp" + Sep() + "stale"));
  EXPECT_TRUE(oldCopy == ReadText(folder + "b_1"));
  EXPECT_FALSE(Exists(stk));
}

// A folder of the stack's name that the program did not make: kept whole, whatever
// it holds; an empty one is used.
TEST_F(StackTest, ExistingFolderOfTheStackNameIsNeverEmptied) {
  ASSERT_NE(nullptr, Open("a", false));
  struct Case {
    const char* stack;
    std::vector<std::string> files; // in the folder before the save; none: empty folder
    bool saved;
  } cases[] = {
      {"victim", {"report.txt", "a_0", "a_0.si"}, false},
      {"notes", {"only.doc"}, false},
      {"empty", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stack);
    std::string folder = dir_.File(c.stack);
    ASSERT_TRUE(OsCreateFolder(folder.c_str()));
    for (const std::string& f : c.files) dir_.WriteText(std::string(c.stack) + Sep() + f, "user's " + f);
    MessageBoxRecorder boxes;
    std::string stk = dir_.File(std::string(c.stack) + ".stk");
    EXPECT_EQ(c.saved, SaveStackedStudyFile(stk.c_str(), nullptr));
    EXPECT_EQ(c.saved ? 0u : 1u, boxes.BoxCount());
    EXPECT_EQ(c.saved, Exists(stk));
    for (const std::string& f : c.files)
      EXPECT_TRUE("user's " + f == dir_.ReadText(std::string(c.stack) + Sep() + f)) << f;
    if (c.saved) EXPECT_TRUE(Exists(folder + Sep() + "a_0.si"));
  }
}

TEST_F(StackTest, FailedSaveLeavesNoStackFile) {
  StudyRecord* a = Open("a", false);
  ASSERT_NE(nullptr, a);
  if (a->pixelFile) fclose(a->pixelFile);
  a->pixelFile = nullptr;
  ASSERT_EQ(0, std::remove(dir_.File("a").c_str()));
  MessageBoxRecorder boxes;
  std::string stk = dir_.File("bad.stk");
  EXPECT_FALSE(SaveStackedStudyFile(stk.c_str(), nullptr));
  EXPECT_EQ(1u, boxes.BoxCount());
  EXPECT_FALSE(Exists(stk));
  // Nor the folder it made for the copies: a second try may use the name.
  EXPECT_FALSE(OsFileExists(dir_.File("bad").c_str()));
}

TEST_F(StackTest, BrokenStackFilesAndPaths) {
  struct Case {
    const char* text;
    StackReadResult result;
    size_t entries;
  } cases[] = {
      {"[StackedStudyInfo]\nStudyPath0=x\nTopImage0=0\n", StackBadCount, 0},
      {"[StackedStudyInfo]\nNStudies= 2\nStudyPath0=C:\\s\\a_0\nTopImage0=0\nTopImage1=0\n", StackBadPath, 1},
      {"[StackedStudyInfo]\nNStudies= 1\nStudyPath0=C:\\s\\a_0\n", StackBadTop, 0},
      {"[StackedStudyInfo]\nNStudies= 1000000\n", StackBadCount, 0},
  };
  for (const Case& c : cases) {
    std::vector<StackEntry> entries;
    std::string path = dir_.WriteText("t.stk", c.text);
    EXPECT_EQ(c.result, ReadStackFile(path.c_str(), &entries)) << c.text;
    EXPECT_EQ(c.entries, entries.size()) << c.text;
  }
  EXPECT_STREQ("Bad NStudies in stack file", StackReadMessage(StackBadCount));
  EXPECT_EQ("C:\\st\\grp\\a_0", ResolveStackStudyPath("D:\\x\\grp.stk", "C:\\st\\grp\\a_0"));
  EXPECT_EQ("\\\\host\\share\\a_0", ResolveStackStudyPath("D:\\x\\grp.stk", "\\\\host\\share\\a_0"));
  EXPECT_EQ("\\x\\grp\\a_0", ResolveStackStudyPath("D:\\x\\grp.stk", "grp\\a_0"));
}

}  // namespace
