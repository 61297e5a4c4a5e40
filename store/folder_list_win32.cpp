/*
 * Lists a folder by searching it for "*", taking each entry's kind from the search data.
 */
#include "store/folder_list.h"

#include <windows.h>

#include <cstring>

bool ListFolder(const char* folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::string pattern = JoinFolderPath(folder, "*");
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  // The first entry arrives with the handle, so it is handled before asking for the next.
  do {
    if (!strcmp(data.cFileName, ".") || !strcmp(data.cFileName, "..")) continue;
    FolderEntry e;
    e.name = data.cFileName;
    e.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A linked folder has both isFolder and isLink set.
    e.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entries->push_back(e);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return true;
}
