/*
 * Saves the open studies together as one stacked study and reads the resulting index file back.
 * Saving claims the ".stk" file first, then a folder of the same name without the extension, and
 * fills it with a copy of each study's pixel file and ".si" file, both then updated from the
 * record in memory. The index text goes out last, once all copies have succeeded. Every created
 * file is noted in a StackWrites, so that a failure at any step can be undone through FailSave.
 * Reading takes the entries through the profile-string calls and resolves each study path against
 * the place of the ".stk" file.
 */
#include "store/stacked_studies.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "store/errors.h"
#include "store/file_dialog.h"
#include "store/folder_list.h"
#include "store/ini.h"
#include "store/study_save.h"
#include "store/study_table.h"
#include "store/system_services.h"

// The index text must stay below this size, or the save fails and is undone.
static const size_t kStackTextSize = 10000;

static void Box(const char* text, const char* caption) {
  ShowMessageBox(gMainWindow, text, caption, QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
}

static void SystemTextBox(const char* caption) {
  // The code is fetched before anything else here can replace the last error.
  uint32_t code = OsLastError();
  char text[512] = "";
  if (code) OsSystemMessage(code, text, sizeof(text));
  if (!text[0]) snprintf(text, sizeof(text), "The operation failed (error %u).", (unsigned)code);
  Box(text, caption);
}

std::string BuildStackText(const std::vector<std::string>& copies, const std::vector<int32_t>& topImages) {
  char line[1400];
  snprintf(line, sizeof(line), "[StackedStudyInfo]\n\nNStudies= %d\n\n", (int)copies.size());
  std::string text = line;
  for (size_t n = 0; n < copies.size(); n++) {
    // copies and topImages match by position; a study without a top image gets 0.
    snprintf(line, sizeof(line), "StudyPath%d=%s\nTopImage%d=%d\n\n", (int)n, copies[n].c_str(), (int)n,
             n < topImages.size() ? (int)topImages[n] : 0);
    text += line;
  }
  return text;
}

static const char* LastComponent(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

// The ".stk" path without its extension.
static std::string StackFolder(const std::string& stk) {
  // A dot counts only after the last separator: "d:\a.b\stack.stk" gives "d:\a.b\stack", while
  // "d:\a.b\stack" stays whole.
  size_t dot = stk.find_last_of('.');
  size_t slash = stk.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return stk.substr(0, dot);
  return stk;
}

// What one save wrote, so that a failed save takes back exactly that.
struct StackWrites {
  std::vector<std::string> files;
  std::string folder; // made by this save; empty when it existed already
};

// Returns false in every case, so callers can return its result directly. The file is closed
// before it is deleted, because Windows refuses to delete a file that is still open this way, and
// the copies go before the folder, which must be empty to be removed. Pass a null stk when it is
// closed already.
static bool FailSave(FILE* stk, const std::string& path, const StackWrites* wrote = nullptr) {
  if (stk) fclose(stk);
  // An empty ".stk" left behind would only read as a broken stack.
  OsDeleteFile(path.c_str());
  if (wrote) {
    for (const std::string& file : wrote->files) OsDeleteFile(file.c_str());
    if (!wrote->folder.empty()) OsRemoveFolder(wrote->folder.c_str());
  }
  return false;
}

// A folder of the stack's name that already holds anything may hold the user's own
// files: it is never emptied, the save is refused.
static bool FolderIsEmpty(const std::string& folder) {
  std::vector<FolderEntry> entries;
  // A listing that fails counts as not empty, so the save is refused in doubt.
  return ListFolder(folder.c_str(), &entries) && entries.empty();
}

bool SaveStackedStudyFile(const char* path, int32_t* scoutMask) {
  char chosen[260] = "*.stk";
  if (!path) {
    static const char kFilter[] = "Stacked Study Files (*.stk)\0*.stk\0\0";
    FileNameRequest request = {1, kFilter, "stk", nullptr, nullptr};
    if (!ChooseFileName(request, chosen, sizeof(chosen))) return false;
    chosen[sizeof(chosen) - 1] = 0;
    if (!CheckWriteAccess(chosen)) return false;
    path = chosen;
  }
  std::string stkPath = path;
  // Cleared only after the dialog, so a cancelled choice leaves the caller's mask as it was.
  if (scoutMask) *scoutMask = 0;
  // This test must come before fopen, since "wb" would empty an existing file and FailSave would
  // later delete it.
  if (OsFileExists(path)) {
    Box("Stack filename in use, choose another name.", "Error Creating Stack File");
    return false;
  }
  FILE* stk = fopen(path, "wb");
  if (!stk) {
    SystemTextBox("Error Creating Stack File");
    return false;
  }
  std::string folder = StackFolder(stkPath);
  StackWrites wrote;
  // A folder made here is recorded and removed on failure. One that existed and is empty is used
  // but stays.
  if (OsCreateFolder(folder.c_str())) {
    wrote.folder = folder;
  } else if (!OsFileExists(folder.c_str())) {
    SystemTextBox("Error Creating Stack Directory");
    return FailSave(stk, stkPath);
  } else if (!FolderIsEmpty(folder)) {
    char text[600];
    snprintf(text, sizeof(text),
             "The folder %.400s already exists and is not empty.\nChoose another name for the stacked study.",
             folder.c_str());
    Box(text, "Error Creating Stack Directory");
    return FailSave(stk, stkPath);
  }
  std::vector<std::string> copies;
  std::vector<int32_t> tops;
  // Stops at the first empty slot; studies behind a gap are not saved.
  for (int n = 0; n < kDiskStudySlots && gOpenStudies[n]; n++) {
    StudyRecord* study = gOpenStudies[n];
    // Opened only to find out whether the study can be read, before a copy is started.
    FILE* own = fopen(study->studyPath, "rb");
    if (!own) {
      SystemTextBox("Error Opening Local Study");
      return FailSave(stk, stkPath, &wrote);
    }
    fclose(own);
    // Bit n stands for slot n: scouts in slots 0 and 2 give 1 + 4 = 5.
    if (scoutMask && study->images && study->imageCount > 0 && study->images[0].scoutChunk) *scoutMask |= 1 << n;
    char name[400];
    // The slot number keeps studies with equal file names apart: "knee" in slots 0 and 1 becomes
    // "knee_0" and "knee_1".
    snprintf(name, sizeof(name), "%s_%d", LastComponent(study->studyPath), n);
    std::string copy = JoinFolderPath(folder, name);
    // Noted before the copy starts, so that a half-written file is removed too.
    wrote.files.push_back(copy);
    if (!CopyWholeFile(study->studyPath, copy.c_str())) {
      Box("Image File CopyFile error.", "Stacked Study Error");
      return FailSave(stk, stkPath, &wrote);
    }
    // "r+b" keeps the copied contents while allowing writes; "wb" would empty the file.
    FILE* pixels = fopen(copy.c_str(), "r+b");
    if (!pixels) {
      SystemTextBox("Error Opening Stacked Local Study");
      return FailSave(stk, stkPath, &wrote);
    }
    int written = SaveTempLocalStudy(study, pixels);
    // Buffered data may reach the disk only at fclose, so its failure counts as a failed write.
    if (fclose(pixels) != 0) written = 0;
    if (!written) return FailSave(stk, stkPath, &wrote);
    copies.push_back(copy);
    tops.push_back(study->topImage);
    std::string ownSi = std::string(study->studyPath) + ".si";
    std::string copySi = copy + ".si";
    wrote.files.push_back(copySi);
    if (!CopyWholeFile(ownSi.c_str(), copySi.c_str())) {
      Box(".si file CopyFile error.", "Stacked Study Error");
      return FailSave(stk, stkPath, &wrote);
    }
    if (!SaveSiFile(study, copySi.c_str())) {
      Box("SaveSiFile error.", "Stacked Study Error");
      return FailSave(stk, stkPath, &wrote);
    }
  }
  std::string text = BuildStackText(copies, tops);
  bool ok = text.size() < kStackTextSize && fwrite(text.data(), 1, text.size(), stk) == text.size();
  if (fclose(stk) != 0) ok = false;
  if (!ok) {
    SystemTextBox("Error Saving Stack File");
    // stk was closed above whatever the outcome, so null is passed to avoid a second fclose.
    return FailSave(nullptr, stkPath, &wrote);
  }
  return true;
}

static bool HasDriveOrUnc(const char* value) {
  if (((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')) && value[1] == ':') return true;
  if ((value[0] == '\\' || value[0] == '/') && (value[1] == '\\' || value[1] == '/')) return true;
#ifndef _WIN32
  // The native build has no drives: a rooted path is a full path.
  if (value[0] == '/') return true;
#endif
  return false;
}

// A full path is returned as it is. Otherwise the folder of the ".stk" file is put in front,
// without its drive: "D:\scans\a.stk" with "a\knee_0" gives "\scans\a\knee_0". A ".stk" path with
// no separator adds nothing.
std::string ResolveStackStudyPath(const char* stkPath, const char* value) {
  if (!value) return "";
  if (HasDriveOrUnc(value)) return value;
  std::string folder = stkPath ? stkPath : "";
  size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
  if (folder.size() >= 2 && folder[1] == ':') folder = folder.substr(2);
  return folder + value;
}

const char* StackReadMessage(StackReadResult result) {
  switch (result) {
    case StackBadCount: return "Bad NStudies in stack file";
    case StackBadPath: return "Bad StudyPath in stack file";
    case StackBadTop: return "Bad TopImage in stack file";
    default: return "";
  }
}

StackReadResult ReadStackFile(const char* stkPath, std::vector<StackEntry>* entries) {
  entries->clear();
  char value[kIniTextSize];
  OsGetProfileString("StackedStudyInfo", "NStudies", "9999", value, sizeof(value), stkPath);
  int count = atoi(value);
  // "9999" is the default passed for a missing key, so it means absent here and below. A count of
  // 0 is accepted and gives an empty list.
  if (!strcmp(value, "9999") || count < 0 || count > kDiskStudySlots) return StackBadCount;
  for (int n = 0; n < count; n++) {
    char key[32];
    StackEntry e;
    snprintf(key, sizeof(key), "StudyPath%d", n);
    OsGetProfileString("StackedStudyInfo", key, "9999", value, sizeof(value), stkPath);
    if (!strcmp(value, "9999") || !value[0]) return StackBadPath;
    e.studyPath = ResolveStackStudyPath(stkPath, value);
    snprintf(key, sizeof(key), "TopImage%d", n);
    OsGetProfileString("StackedStudyInfo", key, "9999", value, sizeof(value), stkPath);
    if (!strcmp(value, "9999")) return StackBadTop;
    e.topImage = atoi(value);
    snprintf(key, sizeof(key), "Exam%d", n);
    // The exam text is optional: BuildStackText writes no such key, and a missing one gives an
    // empty string.
    OsGetProfileString("StackedStudyInfo", key, "", value, sizeof(value), stkPath);
    e.exam = value;
    // Entries read before a bad one stay in the list, so the caller must go by the result and not
    // by the list's size.
    entries->push_back(e);
  }
  return StackReadOk;
}
