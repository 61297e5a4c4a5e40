// The patient's age from the dates the study stores, and patient names given in the
// caret-separated form (family^given^middle^prefix^suffix) rewritten for display
// with commas.
//
// Dates are a day, a three-letter month name ("JAN" .. "DEC", any case) and a year
// of two or four digits joined by "-", day and month in either order
// ("12-DEC-1961", "DEC-12-61"); blanks and tabs before a part are skipped.
// Texts that come from fixed chunk fields are passed with their field size and are
// never read beyond it, terminated or not.
#pragma once
#include <cstddef>

struct PatientNameParts {
  char family[33];
  char given[33];
  char middle[11];
  char prefix[6];
  char suffix[11];
};

// Size of the display name buffer; the name has at most 69 characters.
const int kPatientNameTextSize = 70;

// Whole years from the birth date to the reference date (the series date); -1 when
// either cannot be read. Two-digit reference years above 76 are 19xx, others 20xx;
// a two-digit birth year is 19xx, the age then brought into 0..99.
int ComputeAgeYears(const char* birth, size_t birthSize, const char* reference, size_t referenceSize);
// 1 and the three parts when year, month and day were all found, else 0 with the
// outputs untouched. The parsers below read terminated texts.
int ParseDate(const char* text, int* year, int* month, int* day);
// 1 when the text after its last "-" (blanks skipped) begins with a digit; the year
// is the decimal number there. 0 also for a number beyond the int range.
int ParseDateYear(const char* text, int* year);
// Month 1..12 of the first three letters of the month part, 0 when none.
int ParseDateMonth(const char* text);
// Day 1..31 from the first two characters of the day part, 0 when none.
int ParseDateDay(const char* text);
// The first character that is neither a blank nor a tab.
const char* SkipBlanks(const char* text);

// The display form of a name of 1 to 70 characters (at most nameSize are read): its
// parts joined by JoinPatientName when it holds a caret, else the name itself.
// out is cleared first and always terminated; an empty or longer name leaves it
// empty, and a longer result is cut to outSize - 1 characters.
void NormalizePatientName(const char* name, size_t nameSize, char* out, size_t outSize);
// Splits the first length characters (fewer at a terminator) at the carets; each
// part is cut to its field. A part of a single character followed by another caret
// stays empty. 1 when split, 0 when the name holds no caret (parts cleared).
int SplitPatientName(const char* name, size_t length, PatientNameParts* parts);
// "family, given,middle, prefix, suffix" without the empty parts and without
// trailing blanks and commas, cut to outSize - 1 characters.
void JoinPatientName(char* out, size_t outSize, const PatientNameParts* parts);
// 1 when the name (at most size characters) is empty or holds no caret, else 0.
int NameHasNoCaret(const char* name, size_t size);
