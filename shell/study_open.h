// Opening studies: the parts that need no window. What the open dialog returns
// (one path, or a folder followed by names), the study path made from a chosen
// ".si" name, the stack mode's first top image, the study information text and the
// enhancement set a study names for itself. (A study's page counts in every screen
// format are the screen formats', display/screen_formats.h.)
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// Set while the start-up open runs: OpenStaticStudy then tiles a multiple selection
// in stack mode. The open command clears it when it is done.
extern int32_t gOpenSeveral;

// A multiple selection: the buffer holds the folder, then the names, each
// zero-terminated, ended by an empty name; the offset of the first file name then
// lies beyond the end of the first text. False for a single path (or an empty
// buffer). Nothing past bufferSize is read, here and below.
bool IsMultipleSelection(const char* buffer, size_t bufferSize, int32_t fileOffset);
// The names of a multiple selection, in buffer order: the first one (after the
// folder), then each following one; null at the empty name that ends the list, and
// for a name that is not terminated inside the buffer.
const char* FirstSelectedName(const char* buffer, size_t bufferSize);
const char* NextSelectedName(const char* buffer, size_t bufferSize, const char* name);
// Puts the names in opening order: names that are not two numbers joined by a point
// first, in their order; then the numbered ones by increasing first and second
// number (equal ones keep their order). The buffer is rebuilt in place. The number
// of names; 0 for an empty buffer; with one name the buffer is left alone.
int SortSelectedStudyNames(char* buffer, size_t bufferSize);

// The study path of a ".si" name: the name without its ".si" ending (any case); a
// name without that ending is taken whole. False when it does not fit.
bool StudyPathFromSiName(const char* name, char* out, size_t outSize);
// folder + "\" + name without its ".si" ending (no second "\" after a folder that
// ends with one). False, out emptied, when it does not fit: a shortened path would
// name another file.
bool JoinStudyPath(const char* folder, const char* name, char* out, size_t outSize);
// The path up to its last "\" (or "/"), without it; "" when there is none.
void GetPathFolder(const char* path, char* out, size_t outSize);

// In stack mode: the active study's top image becomes the first image of its middle
// slice, (slices / 2) x images per slice, plus 1 with a scout; kept below the image
// count. Nothing in tile mode or without a scan chunk.
void CenterStackTopImage();

// The text of the study information box: image count and size, the scout's size,
// and with a patient chunk the patient's name (14 blanks when names are hidden),
// birth date and sex. Always terminated; 0 for a null study.
int FormatStudyInformation(const StudyRecord* study, int namesShown, char* out, size_t outSize);
// The "Study Information" box of the study (names shown by [Display]
// PatientNameFlag); 0 for a null study.
int ShowStudyInformation(const StudyRecord* study);

// The enhancement set a study's filter-set name asks for when it begins with
// "+QMV_": the name without its plus sign, 7 characters long (8 when the character
// after the underscore is a digit). False, out emptied, for any other name. The
// name is read within its 20-character field.
bool GetOwnEnhancementSet(const char* filterName, size_t nameSize, char* out, size_t outSize);
