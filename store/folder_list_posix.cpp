/*
 * Lists a folder through the POSIX directory calls, examining each entry by its joined path.
 */
#include "store/folder_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

bool ListFolder(const char* folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  DIR* dir = opendir(folder);
  if (!dir) return false;
  while (dirent* d = readdir(dir)) {
    if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
    FolderEntry e;
    e.name = d->d_name;
    struct stat st;
    std::string full = JoinFolderPath(folder, e.name);
    // lstat looks at the link itself, so a link to a folder has isFolder false. Entries it cannot
    // examine are left out.
    if (lstat(full.c_str(), &st) != 0) continue;
    e.isLink = S_ISLNK(st.st_mode);
    e.isFolder = S_ISDIR(st.st_mode);
    entries->push_back(e);
  }
  closedir(dir);
  return true;
}
