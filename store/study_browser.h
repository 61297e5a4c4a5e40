// The study file browser: the rows of a folder's sub-folders and study files with
// twelve columns read from each ".si" file, their sort order, the summary of what
// the listed studies have in common, and the chosen files written in the open
// dialog's multiple-selection form. The dialog itself is study_browser_win32.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os.h"

enum BrowserItemKind { BrowserStudy = 0, BrowserFolder = 1, BrowserParent = 2 };
const int kBrowserColumns = 12;
extern const char* const kBrowserHeadings[kBrowserColumns];

struct BrowserItem {
  int kind;
  std::string texts[kBrowserColumns];
  double date;     // days since 30 December 1899, with the time of day as fraction
  bool dateValid;
};

// The five summary texts: patient name, patient ID, referring physician, region, coil.
struct BrowserSummary {
  std::string values[5];
  int studies;
};

// A series date and time as a date value, read in the forms the system reads them in
// ("MM/DD/YYYY", "YYYY-MM-DD", "05-MAR-2021", "March 5, 2021"; "HH:MM[:SS]" with an
// optional AM or PM); false when the date does not read. A time that does not read
// counts as midnight.
bool ParseBrowserDate(const char* date, const char* time, double* out);
// The column-3 text of a date value.
std::string FormatBrowserDate(double value);

// The row of a study file of the folder; false when its chunks cannot all be read.
// The patient name is filled only when names are shown.
bool MakeStudyItem(const std::string& folder, const std::string& name, int showNames, BrowserItem* out);
// A folder row (kind 1, or 2 for ".."), with its date text when given.
void MakeFolderItem(const std::string& name, int kind, double date, bool dateValid, BrowserItem* out);
// Merges a study row into the summary: the first study gives each text; a later
// study empties each text that differs. The name only when names are shown.
void MergeSummary(BrowserSummary* summary, const BrowserItem& item);

// The sort order: both studies or both folders by the column (the date value for
// column 3, the scan number for column 10, texts ignoring case), times direction; the
// ".." row first always; folders before studies.
int CompareBrowserItems(const BrowserItem& a, const BrowserItem& b, int column, int direction);

// The chosen study file names written into buffer as the open dialog does: one name
// gives its full path; several give the folder, then each name, every part ended by
// a zero byte, and an empty part at the end. False when they do not fit; what was
// written stays.
bool CollectSelectionInto(const std::string& folder, const std::vector<std::string>& names, char* buffer,
                          size_t size);
// The offset of the first name of a multiple selection in such a buffer, 0 for one path.
int32_t SelectionFileOffset(const char* buffer, size_t size);

// Shows dialog 191 modally; 1 when studies were chosen, 0 on Cancel.
int ShowStudyBrowser(void* instance, WindowHandle owner, char* buffer, size_t bufferSize, int showNames,
                     const char* settingsPath, const char* title);
