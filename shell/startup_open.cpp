/*
 * Sorts a folder's entries into the sub-folders, stack files and studies that the start-up open
 * can use, and maps the two movie settings to a command.
 */
#include "shell/startup_open.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "state/command_ids.h"
#include "store/folder_list.h"

// The name must be longer than the ending: "a.SI" matches ".si", but a file named just ".si" does
// not. Callers can thus cut three characters off and keep a name.
static bool EndsWithIgnoringCase(const std::string& name, const char* ending) {
  size_t n = strlen(ending);
  if (name.size() <= n) return false;
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)name[name.size() - n + i]) != tolower((unsigned char)ending[i])) return false;
  return true;
}

// On a common beginning the shorter name comes first: "Scan" before "scan1".
static bool LessIgnoringCase(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++) {
    int x = tolower((unsigned char)a[i]), y = tolower((unsigned char)b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void StartupFolderNames(const char* folder, std::vector<std::string>* folders, std::vector<std::string>* stacks,
                        std::vector<std::string>* studies) {
  std::vector<FolderEntry> entries;
  // A folder that cannot be listed leaves the vectors untouched. A null vector means the caller
  // does not want that kind.
  if (!ListFolder(folder, &entries)) return;
  for (const FolderEntry& e : entries) {
    if (e.isLink) continue;
    if (e.isFolder) {
      if (folders) folders->push_back(e.name);
    } else if (EndsWithIgnoringCase(e.name, ".stk")) {
      if (stacks) stacks->push_back(e.name);
    } else if (EndsWithIgnoringCase(e.name, ".si")) {
      if (studies) studies->push_back(e.name);
    }
  }
  for (std::vector<std::string>* v : {folders, stacks, studies})
    if (v) std::sort(v->begin(), v->end(), LessIgnoringCase);
}

int StartupCineCommand(int playCine, int interpCine) {
  if (playCine == 1) return interpCine ? CmdMovieInterpolate : CmdMoviePixelReplicate;
  if (playCine == 2) return interpCine ? CmdMovieFirstTwoInterpolate : CmdMovieFirstTwoReplicate;
  // OnOpenZRT takes 0 as nothing to post.
  return 0;
}
