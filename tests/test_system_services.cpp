// The portable system services: the maker's folders read from a maker ini, the NEXL
// marker's save refusal, the open command of an association and the quoting of the
// program part, and the number fields' texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "store/errors.h"
#include "store/system_services.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The platform's separator at the end of a folder path.
std::string WithSeparator(const std::string& folder) {
#ifdef _WIN32
  return folder + "\\";
#else
  return folder + "/";
#endif
}

class FolderTest : public ::testing::Test {
 protected:
  // Each call writes the same Quarvel.ini again, so a test steps through settings by replacing the
  // file. The section line is put in front here, so a body holds entries alone.
  std::string MakerIni(const std::string& body) { return dir.WriteText("Quarvel.ini", "[FilePaths]\r\n" + body); }
  TempDir dir;
  MessageBoxRecorder boxes;
};

TEST_F(FolderTest, PixFolderIsHomePathAndPixFiles) {
  fs::create_directories(fs::path(dir.Path()) / "pix");
  // HomePath is written with its separator because the two entries are joined as they stand: the
  // home folder with its separator, then "pix".
  std::string ini = MakerIni("HomePath=" + WithSeparator(dir.Path()) + "\r\nPixFiles=pix\r\n");
  char out[520];
  EXPECT_EQ(GetPixFolderIn(ini.c_str(), out, sizeof(out)), 1);
  EXPECT_EQ(std::string(out), WithSeparator(dir.Path()) + "pix");

  // The entries are well formed but no folder "missing" was made, so the 0 shows that the joined
  // folder has to exist.
  ini = MakerIni("HomePath=" + WithSeparator(dir.Path()) + "\r\nPixFiles=missing\r\n");
  EXPECT_EQ(GetPixFolderIn(ini.c_str(), out, sizeof(out)), 0);
  ini = MakerIni("HomePath=\r\n");
  EXPECT_EQ(GetPixFolderIn(ini.c_str(), out, sizeof(out)), 0);
  // A folder that does not fit the buffer is not looked at as a shorter one.
  char tiny[8];
  // The existing folder is named again, so the size of the buffer is what causes the refusal.
  ini = MakerIni("HomePath=" + WithSeparator(dir.Path()) + "\r\nPixFiles=pix\r\n");
  EXPECT_EQ(GetPixFolderIn(ini.c_str(), tiny, sizeof(tiny)), 0);
  // These refusals stay silent, unlike the one for the programs folder, which shows a box and ends
  // the program.
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(FolderTest, DvdAndCdWriterPaths) {
  std::string ini = MakerIni("DVDWriterPath=" + dir.Path() + "\r\nCDWriterPath=" + dir.Path() + "\r\n");
  char out[260];
  EXPECT_EQ(GetDvdWriterPathIn(ini.c_str(), out, sizeof(out)), 1);
  EXPECT_EQ(std::string(out), dir.Path());
  EXPECT_EQ(GetCdWriterPathIn(ini.c_str(), out, sizeof(out)), 1);
  EXPECT_EQ(std::string(out), dir.Path());

  // The rewritten ini names a folder that was never created: a configured writer path still has to
  // exist.
  ini = MakerIni("DVDWriterPath=" + dir.File("none") + "\r\n");
  EXPECT_EQ(GetDvdWriterPathIn(ini.c_str(), out, sizeof(out)), 0);
}

TEST_F(FolderTest, ProgramsFolderEndsTheProgramWhenNotConfigured) {
  // Nothing here creates this folder. The result is the text of both entries joined, "C:\Quarvel\"
  // and "programs\", with the last backslash kept.
  std::string ini = MakerIni("HomePath=C:\\Quarvel\\\r\nProgramFiles=programs\\\r\n");
  char out[520];
  EXPECT_EQ(GetProgramsFolderIn(ini.c_str(), out, sizeof(out)), 1);
  EXPECT_STREQ(out, "C:\\Quarvel\\programs\\");
  EXPECT_TRUE(boxes.Exits().empty());

  // HomePath alone is not enough. The recorder notes the exit instead of ending the test, so the
  // function goes on to return 0 and both the box and the exit code can be checked.
  ini = MakerIni("HomePath=C:\\Quarvel\\\r\n");
  EXPECT_EQ(GetProgramsFolderIn(ini.c_str(), out, sizeof(out)), 0);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "GetProgramsFolder error.  ");
  EXPECT_EQ(shown[0].text, "Error reading paths from QUARVEL.ini.\r\nTerminating QMV.\r\n");
  EXPECT_NE(shown[0].type & QMB_SYSTEMMODAL, 0u);
  ASSERT_EQ(boxes.Exits().size(), 1u);
  EXPECT_EQ(boxes.Exits()[0], 0);
}

TEST_F(FolderTest, PathExistsDropsOneTrailingBackslash) {
  fs::create_directories(fs::path(dir.Path()) / "sub");
  std::string sub = (fs::path(dir.Path()) / "sub").string();
  char path[600];
  snprintf(path, sizeof(path), "%s", sub.c_str());
  EXPECT_EQ(PathExists(path), 1);
  // A file named with a trailing backslash is found without it, which stays removed.
  std::string file = dir.WriteText("study.si", "x");
  // The format adds one backslash. Outside Windows that is an ordinary character of a file name,
  // so the file would not be found if it were left on.
  snprintf(path, sizeof(path), "%s\\", file.c_str());
  EXPECT_EQ(PathExists(path), 1);
  // The path is cut in the caller's own buffer, so PathExists needs writable memory and the caller
  // sees the shorter text afterwards.
  EXPECT_EQ(std::string(path), file);
  snprintf(path, sizeof(path), "%s\\\\", (fs::path(dir.Path()) / "none").string().c_str());
  EXPECT_EQ(PathExists(path), 0);
  // A bare drive, an empty text and a null pointer all give 0. The first two are arrays, not
  // literals, because the parameter is writable.
  char shortPath[4] = "C:";
  EXPECT_EQ(PathExists(shortPath), 0);
  char empty[1] = "";
  EXPECT_EQ(PathExists(empty), 0);
  EXPECT_EQ(PathExists(nullptr), 0);
}

TEST(LookInButtons, LabelsOnlyDriveRoots) {
  char label[32] = "kept";
  // A root is a letter, a colon and one backslash. The label takes the letter in the case given
  // and drops the backslash: "E:\" becomes "(E:)", "f:\" becomes "(f:)".
  EXPECT_TRUE(LookInButtonLabel("CD", "E:\\", label, sizeof(label)));
  EXPECT_STREQ(label, "CD (E:)");
  EXPECT_TRUE(LookInButtonLabel("DVD", "f:\\", label, sizeof(label)));
  EXPECT_STREQ(label, "DVD (f:)");
  // The calls above overwrote the label, so it is set again to show that a refusal leaves the
  // buffer untouched.
  snprintf(label, sizeof(label), "kept");
  EXPECT_FALSE(LookInButtonLabel("CD", "E:\\cd", label, sizeof(label)));
  EXPECT_FALSE(LookInButtonLabel("CD", "E:", label, sizeof(label)));
  EXPECT_STREQ(label, "kept");
  // Letter case is ignored but a trailing backslash still counts as a difference, and a null path
  // equals an empty one.
  EXPECT_TRUE(SamePathIgnoringCase("e:\\Burn", "E:\\BURN"));
  EXPECT_FALSE(SamePathIgnoringCase("e:\\Burn", "E:\\BURN\\"));
  EXPECT_TRUE(SamePathIgnoringCase(nullptr, ""));
}

// ---- The NEXL marker ----

#ifndef _WIN32
// A drive root is the path up to its first backslash; natively a folder whose name
// ends in one stands for it.
class WriteAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.Path() + "/optical\\";
    dvd = dir.Path() + "/dvd\\";
  }
  std::string MakerIni(const std::string& body) { return dir.WriteText("Quarvel.ini", "[FilePaths]\r\n" + body); }
  void PutMarker(const std::string& drive) {
    // The backslash is part of the name here, so this makes one file, "optical\NexlMedia.Start",
    // directly in the temporary folder. No drive folder has to be created first.
    FILE* f = fopen((drive + "NexlMedia.Start").c_str(), "wb");
    ASSERT_TRUE(f);
    fclose(f);
  }
  TempDir dir;
  std::string root, dvd;
  MessageBoxRecorder boxes;
};

TEST_F(WriteAccessTest, MarkerOnTheOpticalDriveRefuses) {
  std::string ini = MakerIni("OpticalPath=" + root + "\r\nDVDWriterPath=" + dvd + "\r\n");
  // Cut after its first backslash, this target gives exactly the text of root, which is what ties
  // it to the OpticalPath entry.
  std::string target = root + "studies\\1234\\7.1";
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), target.c_str()), 1);  // no marker yet
  EXPECT_EQ(boxes.BoxCount(), 0u);

  PutMarker(root);
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), target.c_str()), 0);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Save permission denied.  ");
  EXPECT_EQ(shown[0].text, "Using QMV to save to " + root +
                               " is not permitted.\nSelect another drive or, if possible, use NEXL interface.");
  // The icon is a value spread over these bits, so it is compared whole under the mask; the modal
  // flag is a single bit and is tested alone.
  EXPECT_EQ(shown[0].type & 0xF0, (unsigned)QMB_ICONSTOP);
  EXPECT_NE(shown[0].type & QMB_SYSTEMMODAL, 0u);

  // Another drive, and the same drive named in another case.
  std::string elsewhere = dir.Path() + "/other\\x";
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), elsewhere.c_str()), 1);
  std::string upper = root;
  // This changes the whole path, temporary folder included. On a file system that minds case the
  // marker is not found under that spelling, so the refusal depends on looking for it under the
  // ini's own. The cast keeps a negative char out of toupper.
  for (char& c : upper) c = (char)toupper((unsigned char)c);
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), (upper + "study").c_str()), 0);
}

TEST_F(WriteAccessTest, MarkerOnTheDvdWriterRefuses) {
  // The optical entry "0" matches no root of the target, so the refusal has to come from the DVD
  // writer entry.
  std::string ini = MakerIni("OpticalPath=0\r\nDVDWriterPath=" + dvd + "\r\n");
  std::string target = dvd + "study";
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), target.c_str()), 1);
  PutMarker(dvd);
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), target.c_str()), 0);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(dvd), std::string::npos);
}

TEST_F(WriteAccessTest, UnsetDrivesAllowEverything) {
  // The marker is there from the start, so the first 1 is due to the ini naming neither drive.
  PutMarker(root);
  std::string ini = MakerIni("SomethingElse=1\r\n");
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), (root + "x").c_str()), 1);
  // A marker named by a drive other than the target's root does not count.
  ini = MakerIni("OpticalPath=" + root + "\r\n");
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), (dvd + "x").c_str()), 1);
  // An empty target has no root to compare with a drive, and is allowed without a box.
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), ""), 1);
  EXPECT_EQ(boxes.BoxCount(), 0u);
}
#endif

// ---- The open command of an association ----

struct OpenCase {
  const char* command;
  // Left empty in the QuoteProgramPath table, where no document takes part.
  const char* document;
  const char* want;
};

TEST(BuildOpenCommand, PlaceholdersAndQuoting) {
  // Quotes already standing around a placeholder are taken over, not doubled: "%1" in quotes and
  // bare %1 both end as one quoted document. A percent sign that starts no placeholder, as in 50%,
  // stays as it is.
  const OpenCase cases[] = {
      {"notepad.exe", "C:\\a b\\help.txt", "notepad.exe \"C:\\a b\\help.txt\""},
      {"notepad.exe %1", "C:\\a b\\help.txt", "notepad.exe \"C:\\a b\\help.txt\""},
      {"\"C:\\P F\\w.exe\" \"%1\"", "C:\\d.txt", "\"C:\\P F\\w.exe\" \"C:\\d.txt\""},
      {"\"C:\\P F\\w.exe\" /p \"%1\" /x", "C:\\d.txt", "\"C:\\P F\\w.exe\" /p \"C:\\d.txt\" /x"},
      {"viewer %L", "C:\\d.txt", "viewer \"C:\\d.txt\""},
      {"viewer /zoom:50% %1", "C:\\d.txt", "viewer /zoom:50% \"C:\\d.txt\""},
      // Not exactly one placeholder: the document is appended, the text kept as it was.
      {"viewer \"%1\" \"%1\"", "C:\\d.txt", "viewer \"%1\" \"%1\" \"C:\\d.txt\""},
      {"viewer %*", "C:\\d.txt", "viewer %* \"C:\\d.txt\""},
      // The document is text, never a format.
      {"notepad.exe %1", "C:\\100%\\%s%n.txt", "notepad.exe \"C:\\100%\\%s%n.txt\""},
  };
  for (const OpenCase& c : cases) {
    // The command is rewritten in place, so each case starts from a fresh copy in a buffer with
    // room to grow.
    char command[1040];
    snprintf(command, sizeof(command), "%s", c.command);
    EXPECT_TRUE(BuildOpenCommand(command, sizeof(command), c.document)) << c.command;
    EXPECT_STREQ(command, c.want) << c.command;
  }
}

TEST(BuildOpenCommand, RefusesWhatDoesNotFitOrCannotBeQuoted) {
  char command[24] = "notepad.exe %1";
  // The result would need 39 characters: 12 for "notepad.exe ", 25 for the document and 2 quotes.
  // The buffer holds 23 and a terminator, and a refusal leaves the old command in it.
  EXPECT_FALSE(BuildOpenCommand(command, sizeof(command), "C:\\a rather long name.txt"));
  EXPECT_STREQ(command, "notepad.exe %1");
  EXPECT_FALSE(BuildOpenCommand(command, sizeof(command), "C:\\a\" & calc \".txt"));
  EXPECT_STREQ(command, "notepad.exe %1");
  // Room for 23 characters: a 19-character document fits with "n " and its quotes.
  char exact[24] = "n %1";
  // With 20 letters the text is 2 + 2 + 20 = 24 characters, which leaves no byte for the
  // terminator.
  EXPECT_FALSE(BuildOpenCommand(exact, sizeof(exact), "abcdefghijklmnopqrst"));
  EXPECT_STREQ(exact, "n %1");
  EXPECT_TRUE(BuildOpenCommand(exact, sizeof(exact), "abcdefghijklmnopqrs"));
  EXPECT_STREQ(exact, "n \"abcdefghijklmnopqrs\"");
}

TEST(QuoteProgramPath, ProgramPartIsQuoted) {
  // The program ends at an extension followed by a blank or the end of the text, so blanks in
  // folder names do not split it and the ".exe" inside "exeter.exe.bak" is passed over. Without an
  // extension the first blank ends it. Leading blanks are dropped, and a program already in quotes
  // is left alone.
  const OpenCase cases[] = {
      {"C:\\Program Files\\Windows NT\\Accessories\\WORDPAD.EXE \"%1\"", "",
       "\"C:\\Program Files\\Windows NT\\Accessories\\WORDPAD.EXE\" \"%1\""},
      {"C:\\Program Files\\Viewer\\view.exe", "", "\"C:\\Program Files\\Viewer\\view.exe\""},
      {"notepad.exe %1", "", "\"notepad.exe\" %1"},
      {"\"C:\\P F\\w.exe\" %1", "", "\"C:\\P F\\w.exe\" %1"},
      {"C:\\tools\\exeter.exe.bak\\run.exe %1", "", "\"C:\\tools\\exeter.exe.bak\\run.exe\" %1"},
      {"C:\\tools\\viewer.com %1", "", "\"C:\\tools\\viewer.com\" %1"},
      {"  notepad %1", "", "\"notepad\" %1"},
  };
  for (const OpenCase& c : cases) {
    char out[300];
    EXPECT_TRUE(QuoteProgramPath(c.command, out, sizeof(out))) << c.command;
    EXPECT_STREQ(out, c.want) << c.command;
  }
  // The quoted name takes 13 characters and a terminator, far more than these 6 bytes.
  char tiny[6];
  EXPECT_FALSE(QuoteProgramPath("notepad.exe", tiny, sizeof(tiny)));
}

// ---- Number fields ----

TEST(EditFields, FormatsAndScans) {
  char text[80];
  // Short values are padded to 5 columns, doubles to 7 with two decimals. The float call below
  // takes its width and decimals from the caller's format.
  FormatEditShort(42, text, sizeof(text));
  EXPECT_STREQ(text, "   42");
  FormatEditDouble(3.14159, text, sizeof(text));
  EXPECT_STREQ(text, "   3.14");
  FormatEditFloat(2.5f, "%.3f", text, sizeof(text));
  EXPECT_STREQ(text, "2.500");

  // The scans answer below 0 when there is nothing to read, 0 when the text is no number and 1
  // when a value was stored. The starting values show that the variable changes in the last case
  // alone.
  int32_t i = 7;
  EXPECT_LT(ScanEditInt("", &i), 0);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(ScanEditInt("abc", &i), 0);
  EXPECT_EQ(i, 7);
  // Reading stops at the first character that cannot belong to the number, so a trailing unit, as
  // in "2.25mm" below, does no harm.
  EXPECT_EQ(ScanEditInt("12abc", &i), 1);
  EXPECT_EQ(i, 12);
  float f = 1;
  EXPECT_EQ(ScanEditFloat(" -0.5", &f), 1);
  EXPECT_FLOAT_EQ(f, -0.5f);
  double d = 1;
  // A field of blanks counts as empty, not as a bad number.
  EXPECT_LT(ScanEditDouble("   ", &d), 0);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(ScanEditDouble("2.25mm", &d), 1);
  EXPECT_EQ(d, 2.25);
}

}  // namespace
