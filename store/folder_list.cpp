/*
 * Joins a folder and a name into one path for ListFolder().
 */
#include "store/folder_list.h"

std::string JoinFolderPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder[folder.size() - 1];
  if (last == '\\' || last == '/') return folder + name;
  // Without any separator the backslash wins: "a" and "b" give a\b.
  char separator = folder.find('\\') == std::string::npos && folder.find('/') != std::string::npos ? '/' : '\\';
  return folder + separator + name;
}
