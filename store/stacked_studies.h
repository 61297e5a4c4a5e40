// Stacked-study files: the open studies saved together as a ".stk" text file in
// private-profile form and a folder of the same name holding a saved copy of each,
// and the reading of such a file back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes the open studies (opening order) to the ".stk" path (null: the save dialog).
// scoutMask, when given, gets bit n for every study n with a scout. True on success;
// a failed save leaves no ".stk" file behind.
bool SaveStackedStudyFile(const char* path, int32_t* scoutMask);

// The text the program writes for these copies and top images.
std::string BuildStackText(const std::vector<std::string>& copies, const std::vector<int32_t>& topImages);

struct StackEntry {
  std::string studyPath; // the copy's path, without ".si"
  int32_t topImage;
  std::string exam;      // Exam%d, "" when none
};
enum StackReadResult {
  StackReadOk = 0,
  StackBadCount,  // "Bad NStudies in stack file"
  StackBadPath,   // "Bad StudyPath in stack file" (entries holds those before it)
  StackBadTop,    // "Bad TopImage in stack file"
};
// The entries of a ".stk" file. A StudyPath with a drive ("C:") or UNC ("\\") prefix
// is used as it stands (the program writes full paths); any other value is taken
// relative to the ".stk" file's folder without its drive.
StackReadResult ReadStackFile(const char* stkPath, std::vector<StackEntry>* entries);
// The box text of a read failure.
const char* StackReadMessage(StackReadResult result);
// The path a StudyPath value stands for, relative to the ".stk" path as above.
std::string ResolveStackStudyPath(const char* stkPath, const char* value);
