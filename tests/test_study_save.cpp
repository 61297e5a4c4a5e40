// Saving studies through our own loader: a flipped study with window, ROI and arrow
// saved as a new pair and reopened identically; the names of both saves; the
// replace questions asked before anything is touched; composites; the film
// temporary study without names; the folder cleaners (links never followed).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "process/flip_rotate.h"
#include "display/orientation_check.h"
#include "store/image_flips.h"
#include "store/ini.h"
#include "store/si_chunk_io.h"
#include "store/si_file.h"
#include "store/study_save.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Pixels in one 256 x 256 image. The size checks below multiply by 2 because a pixel is a 16-bit
// word.
const int kWords = 256 * 256;

// A file counts as existing when it can be opened for reading. The handle is closed before the
// answer goes back, so the check itself never keeps a file open.
bool Exists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStudyTable();
    // Pointing the scratch ".si" path into the test folder lets a test check that a save leaves no
    // such file behind.
    snprintf(gTempLocalSiPath, sizeof(gTempLocalSiPath), "%s", dir_.File("TempLocalStudy.si").c_str());
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", dir_.File("Zrt.ini").c_str());
    // Reset here because ChosenNames sets it to 1 and TearDown does not put it back.
    gEnhanceBetaSw = 0;
  }
  void TearDown() override {
    // Studies hold their ".si" files open, so they are closed here, before dir_ is destroyed along
    // with the fixture object.
    CloseAllStudies();
    gProgramIniPath[0] = 0;
  }

  // slices x 1 echo with a scout, software release V7.1.
  std::string WriteStudy(const std::string& name, int slices) {
    // The scout adds an image in front of the slices, so 3 slices need 4 x 65536 pattern words. A
    // failed write is reported with EXPECT_TRUE, since gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    SiStudy s;
    MakeSiStudy(&s, slices, 1, true);
    // The whole field is zeroed first, because the four copied characters bring no terminator with
    // them.
    memset(s.scan.softwareRelease, 0, sizeof(s.scan.softwareRelease));
    memcpy(s.scan.softwareRelease, "V7.1", 4);
    std::string base = dir_.File(name);
    EXPECT_TRUE(WriteStudyPair(base, s, PatternPixels((size_t)(slices + 1) * kWords)));
    return base;
  }

  // Original and reopened studies both go through these same three steps, which is what makes
  // their pixels and planes comparable. Returns null when loading fails, so callers assert on the
  // result.
  StudyRecord* Open(const std::string& base) {
    StudyRecord* s = LoadStudyFromPath(base);
    if (!s) return nullptr;
    CheckStudyOriCodes(0, s);
    ApplyOpenedStudyOrientation(s);
    return s;
  }

  TempDir dir_;
};

// Round trip: marks are set, the images flipped, the study saved under a new name, and the new
// pair opened beside the original, which stays open for comparison.
TEST_F(SaveTest, FlippedStudyReopensIdentically) {
  StudyRecord* s = Open(WriteStudy("abc", 3));
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(4, s->imageCount);
  // Image 0 is the scout, so the first slice is image 1.
  ImageRecord* one = &s->images[1];
  one->windowLevel = 1000;
  one->windowWidth = 500;
  RectRoi& roi = one->rectRois[0];
  roi.left = 10; roi.top = 20; roi.right = 50; roi.bottom = 60;
  roi.present = 1; roi.windowLevel = 700; roi.windowWidth = 300;
  one->arrows[0].tipX = 30; one->arrows[0].tipY = 40; one->arrows[0].angle = 170; one->arrows[0].length = 10;
  ASSERT_EQ(1, FlipImageAndFlags(one, FlipRotateClockwise));
  ASSERT_EQ(1, FlipImageAndFlags(&s->images[2], FlipSideToSide));
  ASSERT_EQ(1, FlipImageAndFlags(&s->images[3], FlipTopToBottom));
  // Image 3 is flipped twice, so the saved flags must describe a combination and not just a single
  // flip.
  ASSERT_EQ(1, FlipImageAndFlags(&s->images[3], FlipRotateCounterClockwise));
  UpdateStudyOrientation(s, 0);

  MessageBoxRecorder boxes;
  // With 0 as the last argument the study's own name is joined to the chosen one: "new.si" and
  // "abc" give new_abc and new_abc.si.
  ASSERT_EQ(1, SaveStudyAs(s, dir_.File("new.si").c_str(), 0));
  EXPECT_EQ(0u, boxes.BoxCount());
  ASSERT_TRUE(Exists(dir_.File("new_abc")));
  ASSERT_TRUE(Exists(dir_.File("new_abc.si")));
  EXPECT_FALSE(Exists(gTempLocalSiPath));
  // Saving under another name does not move the open study to the new files.
  EXPECT_EQ(dir_.File("abc"), std::string(s->studyPath));

  // The pixel file holds the acquired pixels.
  Bytes raw = ReadFileBytes(dir_.File("new_abc"));
  // 4 images x 65536 pixels x 2 bytes = 524288 bytes.
  ASSERT_EQ((size_t)4 * kWords * 2, raw.size());
  // Three images are flipped in memory, yet the saved pixels equal the original file. The flips
  // travel in the ".si" file's flags, and opening the pair has to apply them again for the pixel
  // comparison below to hold.
  EXPECT_EQ(ReadFileBytes(dir_.File("abc")), raw);

  StudyRecord* t = Open(dir_.File("new_abc"));
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(s->imageCount, t->imageCount);
  for (int32_t i = 0; i < s->imageCount; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0, memcmp(s->images[i].pixels, t->images[i].pixels, kWords * 2));
    // For the scout only the pixels are compared, not the flags or the plane.
    if (i == 0) continue;
    EXPECT_EQ((int)s->images[i].imageChunk->flipFlags, (int)t->images[i].imageChunk->flipFlags);
    for (int k = 0; k < 6; k++) EXPECT_NEAR(s->images[i].displayedPlane[k], t->images[i].displayedPlane[k], 1e-9);
  }
  const ImageRecord* back = &t->images[1];
  EXPECT_EQ(1000, back->windowLevel);
  EXPECT_EQ(500, back->windowWidth);
  // The expected positions are read from the live record after its rotation, not from the 30 and
  // 40 entered above.
  EXPECT_EQ(one->arrows[0].tipX, back->arrows[0].tipX);
  EXPECT_EQ(one->arrows[0].tipY, back->arrows[0].tipY);
  EXPECT_EQ(one->arrows[0].angle, back->arrows[0].angle);
  ASSERT_TRUE(back->rectRois[0].present);
  // The left and top edges may come back one pixel off, but the width and height must match
  // exactly.
  EXPECT_NEAR(one->rectRois[0].left, back->rectRois[0].left, 1);
  EXPECT_NEAR(one->rectRois[0].top, back->rectRois[0].top, 1);
  EXPECT_EQ(one->rectRois[0].right - one->rectRois[0].left, back->rectRois[0].right - back->rectRois[0].left);
  EXPECT_EQ(one->rectRois[0].bottom - one->rectRois[0].top, back->rectRois[0].bottom - back->rectRois[0].top);
  EXPECT_EQ(700, back->rectRois[0].windowLevel);
}

// How the two saves choose their file names. The recorder stays in place throughout, so the single
// box counted at the end also shows that the earlier saves raised none.
TEST_F(SaveTest, ChosenNames) {
  StudyRecord* s = Open(WriteStudy("abc", 1));
  ASSERT_NE(nullptr, s);
  MessageBoxRecorder boxes;
  // With 1 as the last argument the chosen name is used as it stands. The extension is recognised
  // in capitals too, so the pixel file is "plain" and not "plain.SI".
  EXPECT_EQ(1, SaveStudyAs(s, dir_.File("plain.SI").c_str(), 1));
  EXPECT_TRUE(Exists(dir_.File("plain")) && Exists(dir_.File("plain.si")));
  // The 0 would normally join the names, but the chosen "abc2" already contains the study's "abc",
  // and nothing is appended.
  EXPECT_EQ(1, SaveStudyAs(s, dir_.File("abc2.si").c_str(), 0));
  EXPECT_TRUE(Exists(dir_.File("abc2")) && Exists(dir_.File("abc2.si")));
  EXPECT_FALSE(Exists(dir_.File("abc2_abc")));

  // Only the first digit after the underscore changes. Both examples fit adding 5 and keeping the
  // last digit of the sum: 7 + 5 = 12 gives 2, so 75 becomes 25, and 1 + 5 = 6 turns 12 into 62.
  char path[64] = "C:\\pix\\scan_75";
  EXPECT_TRUE(NextUnderscoreName(path, sizeof(path)));
  EXPECT_STREQ("C:\\pix\\scan_25", path);
  char twelve[64] = "scan_12";
  EXPECT_TRUE(NextUnderscoreName(twelve, sizeof(twelve)));
  EXPECT_STREQ("scan_62", twelve);
  // An underscore in a folder name does not count; the file name itself must have one.
  char none[64] = "C:\\p_x\\scan";
  EXPECT_FALSE(NextUnderscoreName(none, sizeof(none)));

  // With the switch at 0 the in-place save writes a new pair with "e" added to the name. With it
  // at 1 the underscore rule applies, and "abc" has none, so the save is refused with a box.
  EXPECT_EQ(1, SaveStudyInPlace(s));
  EXPECT_TRUE(Exists(dir_.File("abce")) && Exists(dir_.File("abce.si")));
  gEnhanceBetaSw = 1;
  EXPECT_EQ(0, SaveStudyInPlace(s));
  ASSERT_EQ(1u, boxes.BoxCount());
  EXPECT_EQ("No underscore found in file name.\nFile not saved.", boxes.Boxes()[0].text);
}

// Both questions come first: No to the second leaves the first file as it was.
TEST_F(SaveTest, ReplaceQuestionsComeBeforeAnyWrite) {
  StudyRecord* s = Open(WriteStudy("abc", 1));
  ASSERT_NE(nullptr, s);
  // Both targets must exist beforehand, or there would be fewer than two questions to answer.
  std::string pix = dir_.WriteText("old_abc", "old pixels");
  std::string si = dir_.WriteText("old_abc.si", "old si");
  MessageBoxRecorder boxes;
  // Answers are used in order: Yes for the pixel file, No for the ".si" file.
  boxes.Answer(QID_YES);
  boxes.Answer(QID_NO);
  EXPECT_EQ(0, SaveStudyAs(s, dir_.File("old.si").c_str(), 0));
  ASSERT_EQ(2u, boxes.BoxCount());
  EXPECT_NE(std::string::npos, boxes.Boxes()[1].text.find("old_abc.si"));
  EXPECT_EQ("old pixels", dir_.ReadText("old_abc"));
  EXPECT_EQ("old si", dir_.ReadText("old_abc.si"));
  EXPECT_EQ(dir_.File("abc"), std::string(s->studyPath));

  // A failed copy of the ".si" file never deletes the study's own files.
  std::string ownSi = dir_.File("abc.si");
  // Kept in memory so the study's ".si" file can be put back at the end of the test.
  Bytes ownBytes = ReadFileBytes(ownSi);
  // Windows deletes no file that is still open.
  if (s->siFile) fclose(s->siFile);
  // Cleared so that closing the study later does not close the same handle twice.
  s->siFile = nullptr;
  ASSERT_EQ(0, std::remove(ownSi.c_str()));
  boxes.Clear();
  // The source ".si" file is gone, so the save fails. It must leave no half pair under the new
  // name and must not touch the study's own pixel file.
  EXPECT_EQ(0, SaveStudyAs(s, dir_.File("x.si").c_str(), 0));
  EXPECT_TRUE(Exists(dir_.File("abc")));
  EXPECT_FALSE(Exists(dir_.File("x_abc")));
  EXPECT_FALSE(Exists(dir_.File("x_abc.si")));
  WriteFileBytes(ownSi, ownBytes);
}

TEST_F(SaveTest, CompositeSavesOnlyPixels) {
  StudyRecord* s = Open(WriteStudy("abc", 1));
  ASSERT_NE(nullptr, s);
  // The kind alone makes this study a composite. It is set back at the end, so TearDown closes the
  // study as the kind it was loaded as.
  s->kind = StudyComposite;
  MessageBoxRecorder boxes;
  // SaveSiFile returns 0 for a composite, while SaveStudyAs still reports success after writing
  // just the pixel file.
  EXPECT_EQ(0, SaveSiFile(s, dir_.File("abc.si").c_str()));
  EXPECT_EQ(1, SaveStudyAs(s, dir_.File("c.si").c_str(), 1));
  EXPECT_TRUE(Exists(dir_.File("c")));
  EXPECT_FALSE(Exists(dir_.File("c.si")));
  s->kind = StudyFromFile;
}

TEST_F(SaveTest, FilmTemporaryStudyWithoutNames) {
  StudyRecord* s = Open(WriteStudy("abc", 2));
  ASSERT_NE(nullptr, s);
  std::string temp = dir_.File("FilmTemp.1");
  // The save takes its target from this ini entry, so the entry must be written first. ".si" is
  // added after the whole name, giving FilmTemp.1.si.
  dir_.WriteText("Zrt.ini", "[FilmDefaultValues]\nTempPathName=" + temp + "\n");
  MessageBoxRecorder boxes;
  ASSERT_EQ(1, SaveFilmTempStudy(s, 0));
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  // The two null arguments leave out the chunks this test does not need. The patient and scan
  // chunks belong to the caller, who frees them below with the same nulls.
  ASSERT_EQ(1, LoadSiChunks((temp + ".si").c_str(), &patient, &scan, nullptr, nullptr));
  EXPECT_EQ(0, patient->patientName[0]);
  EXPECT_EQ(0, patient->referringPhysician[0]);
  EXPECT_EQ(0, memcmp(scan->displayValuesMarker, "fpval", 5));
  FreeSiChunks(&patient, &scan, nullptr, nullptr);
  EXPECT_EQ(ReadFileBytes(dir_.File("abc")), ReadFileBytes(temp));
}

TEST_F(SaveTest, FolderCleaners) {
  std::string top = dir_.File("kill");
  std::string keep = dir_.File("keep");
#ifdef _WIN32
  ASSERT_EQ(0, mkdir(top.c_str()));
  ASSERT_EQ(0, mkdir((top + "\\sub").c_str()));
  ASSERT_EQ(0, mkdir(keep.c_str()));
  const char sep = '\\';
#else
  ASSERT_EQ(0, mkdir(top.c_str(), 0777));
  ASSERT_EQ(0, mkdir((top + "/sub").c_str(), 0777));
  ASSERT_EQ(0, mkdir(keep.c_str(), 0777));
  const char sep = '/';
#endif
  dir_.WriteText(std::string("kill") + sep + "a", "a");
  dir_.WriteText(std::string("kill") + sep + "sub" + sep + "b", "b");
  dir_.WriteText(std::string("keep") + sep + "c", "c");
#ifndef _WIN32
  // The link leads to a folder outside the one being cleaned. A cleaner that followed it would
  // delete keep's file "c", which is checked after both calls.
  ASSERT_EQ(0, symlink(keep.c_str(), (top + "/link").c_str()));
#endif
  MessageBoxRecorder boxes;
  // EmptyDirectory removes the files directly in the folder and leaves subfolders with their
  // contents; KillDirectory below takes the subfolder's file as well. The first path ends in a
  // separator, the second does not.
  EXPECT_EQ(1, EmptyDirectory((top + sep).c_str()));
  EXPECT_FALSE(Exists(top + sep + "a"));
  EXPECT_TRUE(Exists(top + sep + "sub" + sep + "b"));
  EXPECT_TRUE(Exists(keep + sep + "c"));
  EXPECT_EQ(1, KillDirectory(top.c_str()));
  EXPECT_FALSE(Exists(top + sep + "sub" + sep + "b"));
  EXPECT_TRUE(Exists(keep + sep + "c"));
  EXPECT_EQ(0u, boxes.BoxCount());
}

}  // namespace
