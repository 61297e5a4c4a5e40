// The study menu on the menu bar: one item per open study, between "<<" and ">>",
// with the active study checked and the page text "Study i/n" as its title.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// The command of the study at list position (0-based): 4320 in the low word, the
// 1-based position in the high word.
uint32_t StudyMenuCommand(int32_t position);
// The study's short label: the protocol text after its first backslash, cut to 24
// characters and "...", then " [n]" with the source scan number when it differs
// from the scan number.
void StudyMenuLabel(const ScanChunk* scan, char* out, size_t outSize);
// Whether the open study at the list position is shown with its own image in a
// portal of the current page; the mark text (stack mode: a bullet or two blanks,
// tile mode: empty) goes to out when given.
bool StudyShownOnPage(int32_t position, char* out, size_t outSize);
// The item text of the study at the position: the mark, the number, then the label,
// comments, patient ID, study and scan number and series date, or "Temporary".
void StudyMenuItemText(int32_t position, char* out, size_t outSize);
// The same for a study the list does not hold (a derived study on screen), numbered
// number (1-based), without a mark.
void StudyMenuTextOf(const StudyRecord* study, int32_t number, char* out, size_t outSize);
// The active study's label for the close items ("" for a temporary study).
void StudyCloseLabel(const StudyRecord* study, char* out, size_t outSize);

// Rebuilds the study menu for the active study and refreshes the close items.
void UpdateStudyMenu(StudyRecord* active);
