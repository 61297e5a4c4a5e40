// The entries of one folder, without "." and "..".
#pragma once
#include <string>
#include <vector>

struct FolderEntry {
  std::string name;
  bool isFolder;
  bool isLink; // a reparse point or symbolic link: never followed
};
// False when the folder cannot be searched.
bool ListFolder(const char* folder, std::vector<FolderEntry>* entries);
// folder + separator + name; the separator is the folder's own ("\" unless it only
// has "/"), none when it already ends with one.
std::string JoinFolderPath(const std::string& folder, const std::string& name);
