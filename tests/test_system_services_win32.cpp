// The system services on Windows: number fields on real edit controls, a document
// opened through a file association of the test's own (registered for the current
// user and removed again), the help file's refusal box, the bed viewer's refusal,
// and the NEXL marker on a drive letter mapped onto a temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "state/main_window.h"
#include "store/ini.h"
#include "store/study_table.h"
#include "store/system_services.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(EditControls, TextInAndOut) {
  // The window has no parent and no WS_VISIBLE, so the control holds text without appearing on the
  // screen.
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, GetModuleHandleA(nullptr),
                              nullptr);
  ASSERT_TRUE(edit != nullptr);
  char text[80];
  // The sign counts towards the 5 columns, and the leading blanks must not disturb reading the
  // value back.
  SetEditShort(edit, -42);
  GetWindowTextA(edit, text, sizeof(text));
  EXPECT_STREQ(text, "  -42");
  int32_t i = 0;
  EXPECT_EQ(GetEditInt(edit, &i), 1);
  EXPECT_EQ(i, -42);
  // The field keeps two decimals, so a value does not survive the round trip: 12.345 goes in and
  // 12.35 comes out.
  SetEditDouble(edit, 12.345);
  GetWindowTextA(edit, text, sizeof(text));
  EXPECT_STREQ(text, "  12.35");
  double d = 0;
  EXPECT_EQ(GetEditDouble(edit, &d), 1);
  EXPECT_DOUBLE_EQ(d, 12.35);
  SetEditFloatFormat(edit, 0.25f, "%5.3f");
  float f = 0;
  EXPECT_EQ(GetEditFloat(edit, &f), 1);
  EXPECT_FLOAT_EQ(f, 0.25f);
  SetWindowTextA(edit, "");
  // A value other than the last one read shows that an empty field leaves the variable alone.
  i = 9;
  EXPECT_LT(GetEditInt(edit, &i), 0);
  EXPECT_EQ(i, 9);
  SetWindowTextA(edit, "12abc");
  EXPECT_EQ(GetEditInt(edit, &i), 1);
  EXPECT_EQ(i, 12);
  // The EXPECT checks above do not leave the test, so the window is destroyed even when one of
  // them fails.
  DestroyWindow(edit);
}

// An association of the extension ".qmvtest" in the test prefix's classes: its open
// command copies the document beside it, so the test sees that the program ran on it.
class AssociationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof(system)), 0u);
    // This file does not exist yet; its appearance is the sign that the command ran.
    copied_ = dir_.File("copied.txt");
    // The quotes around %1 keep a document name with blanks together as one argument of copy.
    std::string command = std::string(system) + "\\cmd.exe /c copy \"%1\" \"" + copied_ + "\"";
    // The extension's key names a class, and the class holds the open command, so a lookup has to
    // follow both steps.
    ASSERT_TRUE(SetValue(".qmvtest", "QmvTestDocument"));
    ASSERT_TRUE(SetValue("QmvTestDocument\\shell\\open\\command", command));
  }
  void TearDown() override {
    // Deepest key first: a key with subkeys is not deleted.
    const char* keys[] = {"QmvTestDocument\\shell\\open\\command",
                          "QmvTestDocument\\shell\\open",
                          "QmvTestDocument\\shell", "QmvTestDocument",
                          ".qmvtest"};
    // The results are ignored because a SetUp that stopped halfway leaves some of these keys
    // unmade.
    for (const char* key : keys) RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
    // The help test points this global at an ini in its own temporary folder; clearing it keeps
    // later tests from using that path.
    gProgramIniPath[0] = 0;
  }
  static bool SetValue(const char* subkey, const std::string& value) {
    HKEY key;
    // One call also creates the missing keys on the way, such as shell and open. Deleting does not
    // work that way, so TearDown names each level.
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
    // A null name sets the key's default value. The size has to count the terminator, hence the +
    // 1.
    LONG r = RegSetValueExA(key, nullptr, 0, REG_SZ, (const BYTE*)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
  }
  // The copy appears once the started program has run.
  bool WaitForCopy() {
    // LaunchApp does not report the end of the program, so the test polls: 300 rounds of 50 ms,
    // about 15 seconds, before giving up.
    for (int i = 0; i < 300; i++) {
      if (GetFileAttributesA(copied_.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
      Sleep(50);
    }
    return false;
  }
  TempDir dir_;
  std::string copied_;
};

TEST_F(AssociationTest, RegistryValueIsRead) {
  char value[260];
  // The null name asks for the default value, the one SetValue wrote.
  EXPECT_EQ(ReadRegistryValue(RegistryClassesRoot, ".qmvtest", nullptr, sizeof(value), value), 1);
  EXPECT_STREQ(value, "QmvTestDocument");
  // A buffer too small for the value reads nothing, and stays terminated.
  char small[4] = "xyz";
  // The value needs 16 bytes with its terminator and the buffer has 4. The old "xyz" is cleared,
  // so a caller that ignores the result finds an empty text.
  EXPECT_EQ(ReadRegistryValue(RegistryClassesRoot, ".qmvtest", nullptr, sizeof(small), small), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(ReadRegistryValue(RegistryClassesRoot, ".qmvnothing", nullptr, sizeof(value), value), 0);
}

TEST_F(AssociationTest, DocumentWithBlanksIsOpenedByItsProgram) {
  MessageBoxRecorder boxes;
  std::string document = dir_.WriteText("a help file.qmvtest", "help text");
  EXPECT_EQ(LaunchApp(document.c_str(), 1, 1), 1);
  ASSERT_TRUE(WaitForCopy());
  EXPECT_EQ(dir_.ReadText("copied.txt"), "help text");
  EXPECT_EQ(boxes.BoxCount(), 0u);
}

TEST_F(AssociationTest, FailuresShowTheirBoxesOnlyWhenAsked) {
  MessageBoxRecorder boxes;
  std::string missing = dir_.File("missing.qmvtest");
  // The second argument decides whether a failure is shown; the result is 0 either way.
  EXPECT_EQ(LaunchApp(missing.c_str(), 0, 1), 0);
  EXPECT_EQ(boxes.BoxCount(), 0u);
  EXPECT_EQ(LaunchApp(missing.c_str(), 1, 1), 0);
  std::string unknown = dir_.WriteText("notes.qmvnothing", "x");
  EXPECT_EQ(LaunchApp(unknown.c_str(), 1, 1), 0);
  std::vector<RecordedBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "LaunchApp Error");  // the plain failure box
  // Searching backwards from position 0 can match at the start alone, so this checks the beginning
  // of the text and leaves the rest open.
  EXPECT_EQ(shown[0].text.rfind("File status error - " + missing, 0), 0u);
  EXPECT_EQ(shown[1].caption, "LaunchApp Error  ");
  EXPECT_EQ(shown[1].text, "No Association: \".qmvnothing\"\n" + unknown);
}

TEST_F(AssociationTest, HelpFileOpensOrSaysWhy) {
  MessageBoxRecorder boxes;
  std::string help = dir_.WriteText("ZrtHelp.qmvtest", "quick start");
  std::string ini = dir_.WriteText("Zrt.ini", "[MenuSettings]\r\nHelpFile=" + help + "\r\n");
  // ShowHelpFile takes no arguments and finds its ini through this global. The help file's
  // extension leads it to the association made in SetUp.
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
  EXPECT_EQ(ShowHelpFile(), 1);
  ASSERT_TRUE(WaitForCopy());
  EXPECT_EQ(boxes.BoxCount(), 0u);

  // The same ini is rewritten, so the global path still holds.
  dir_.WriteText("Zrt.ini", "[MenuSettings]\r\nHelpFile=C:\\nowhere\\ZrtHelp.txt\r\n");
  EXPECT_EQ(ShowHelpFile(), 0);
  std::vector<RecordedBox> shown = boxes.Boxes();
  // One box for the missing file: ShowHelpFile gives its own message, without one from LaunchApp
  // beside it.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Help Error  ");
  EXPECT_EQ(shown[0].text, "Unable to view C:\\nowhere\\ZrtHelp.txt");

  // An empty entry also fails, but silently: the count stays at the one box from before.
  dir_.WriteText("Zrt.ini", "[MenuSettings]\r\nHelpFile=\r\n");
  EXPECT_EQ(ShowHelpFile(), 0);
  EXPECT_EQ(boxes.BoxCount(), 1u);
}

TEST(ShowBed, RefusesWithoutAViewer) {
  MessageBoxRecorder boxes;
  InitStudyTable();
  StudyRecord* study = GetNewStudy(0);
  ASSERT_TRUE(study != nullptr);
  // The study gets a kind and a path so that the empty viewer path is left as the reason for the
  // refusal.
  study->kind = StudyFromFile;
  snprintf(study->studyPath, sizeof(study->studyPath), "C:\\studies\\7.1");
  gActiveStudy = study;
  gBedViewerPath[0] = 0;
  EXPECT_EQ(ShowBed(), 0);
  ASSERT_EQ(boxes.BoxCount(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "The bed viewer is not available in this version.");
  // Without an active study the call returns 0 before any message, so the count stays at 1.
  gActiveStudy = nullptr;
  EXPECT_EQ(ShowBed(), 0);
  EXPECT_EQ(boxes.BoxCount(), 1u);
  // The table is set up anew so that the study made here does not reach later tests; the active
  // pointer was cleared before that.
  InitStudyTable();
}

// A free drive letter mapped onto a temporary folder stands for the optical drive.
TEST(WriteAccess, MarkerOnAMappedDrive) {
  TempDir dir;
  char drive[3] = "";
  // The empty first character means no letter has been found, and it ends the loop at the first
  // free one.
  for (char letter = 'Q'; letter <= 'Y' && !drive[0]; letter++) {
    char root[4] = {letter, ':', '\\', 0};
    if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) {
      drive[0] = letter;
      drive[1] = ':';
      drive[2] = 0;
    }
  }
  if (!drive[0]) GTEST_SKIP() << "no drive letter to map";
  // DDD_RAW_TARGET_PATH takes the target as a native object path, which is why the folder gets
  // this prefix. Removal must pass the identical text for the exact match.
  std::string target = "\\??\\" + dir.Path();
  if (!DefineDosDeviceA(DDD_RAW_TARGET_PATH, drive, target.c_str())) GTEST_SKIP() << "drive letter not mapped";
  std::string root = std::string(drive) + "\\";
  // The mapping call can succeed without the drive leading to the folder, so a file written
  // through the folder is looked up through the drive.
  dir.WriteText("probe", "");
  if (GetFileAttributesA((root + "probe").c_str()) == INVALID_FILE_ATTRIBUTES) {
    // GTEST_SKIP returns from the test, so the mapping has to be removed before it.
    DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, target.c_str());
    GTEST_SKIP() << "the mapped drive does not reach the folder";
  }
  std::string ini = dir.WriteText("Quarvel.ini", "[FilePaths]\r\nOpticalPath=" + root + "\r\nDVDWriterPath=0\r\n");
  MessageBoxRecorder boxes;
  std::string study = root + "studies\\7.1";
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), study.c_str()), 1);
  // Written through the folder, the marker appears at the root of the mapped drive. The same
  // target was allowed a moment ago.
  dir.WriteText("NexlMedia.Start", "");
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), study.c_str()), 0);
  std::string lower = study;
  // The letter was picked from Q to Y, so the shift gives its small form, such as Q to q. The
  // drive must match in either case.
  lower[0] = (char)(lower[0] - 'A' + 'a');
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), lower.c_str()), 0);
  EXPECT_EQ(CheckWriteAccessIn(ini.c_str(), "C:\\studies\\7.1"), 1);
  // Two of the four checks were refused, with one box each.
  EXPECT_EQ(boxes.BoxCount(), 2u);
  // The mapping belongs to the system, not to this test, so it is undone here while the folder
  // still exists.
  DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, target.c_str());
}

}  // namespace
