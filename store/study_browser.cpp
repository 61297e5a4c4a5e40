/*
 * Turns a folder's study files and sub-folders into rows of text, orders them, and packs the
 * chosen names into a buffer. A study's row is filled from its chunks, and its series date and
 * time become one day number that is both printed and sorted on. Row texts are addressed by column
 * index, so the headings, MakeStudyItem, MergeSummary and CompareBrowserItems have to agree on the
 * numbering. Nothing here keeps state between calls: the caller holds the rows, the summary and
 * the buffer.
 */
#include "store/study_browser.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/folder_list.h"
#include "store/si_chunks.h"
#include "store/si_file.h"

const char* const kBrowserHeadings[kBrowserColumns] = {
    "File",   "Protocol",   "Comments", "DateTime",    "Region",     "Patient Name",
    "Patient ID", "Referring", "Description", "Coil", "Scan Number", "Derivation"};

// Days from 30 December 1899 to the civil date.
static long DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. For 5 March 2021 era is 5, yoe 21, doy 4 and doe 7674, which gives day 44260.
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // 1970-01-01 is day 25569
}

// The date's pieces: numbers (with their digit count) and words.
struct DatePiece {
  bool word;
  int value;
  int digits;
  char text[12];
};

// Splits at separators and also where digits meet letters, so "05Mar2021" gives three pieces.
// Returns -1 for more than most pieces, a number of over four digits, a word of over 11 letters or
// a character of no known kind.
static int SplitDate(const char* date, DatePiece* pieces, int most) {
  int count = 0;
  for (const char* p = date; *p;) {
    unsigned char c = (unsigned char)*p;
    if (c == ' ' || c == '/' || c == '-' || c == '.' || c == ',' || c == '\t') {
      p++;
      continue;
    }
    if (count == most) return -1;
    DatePiece& piece = pieces[count++];
    memset(&piece, 0, sizeof(piece));
    if (isdigit(c)) {
      while (isdigit((unsigned char)*p)) {
        if (piece.digits == 4) return -1;
        piece.value = piece.value * 10 + (*p++ - '0');
        piece.digits++;
      }
    } else if (isalpha(c)) {
      piece.word = true;
      size_t n = 0;
      while (isalpha((unsigned char)*p)) {
        if (n + 1 == sizeof(piece.text)) return -1;
        piece.text[n++] = (char)tolower((unsigned char)*p++);
      }
    } else {
      return -1;
    }
  }
  return count;
}

// A month's name or its abbreviation of at least three letters; 0 when none.
static int MonthOfWord(const char* word) {
  static const char* const kMonths[12] = {"january", "february", "march",     "april",   "may",      "june",
                                          "july",    "august",   "september", "october", "november", "december"};
  size_t n = strlen(word);
  // Two letters could not tell March from May; from three on, at most one month matches.
  if (n < 3) return 0;
  for (int m = 0; m < 12; m++)
    if (n <= strlen(kMonths[m]) && strncmp(kMonths[m], word, n) == 0) return m + 1;
  return 0;
}

// A year as written: four digits as they stand, two the way the system reads them.
static int FullYear(const DatePiece& piece) {
  if (piece.digits == 4) return piece.value;
  // Two digits turn over at 30: 29 is 2029, 30 is 1930. Three digits give -1, which the range
  // check in ParseDateText refuses.
  if (piece.digits <= 2) return piece.value < 30 ? 2000 + piece.value : 1900 + piece.value;
  return -1;
}

static bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

static int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The date as the system reads it in the program's English locale: three numbers
// (the month first, or the year first when it has four digits), or a month's name
// with the day and the year around it.
static bool ParseDateText(const char* date, int* year, int* month, int* day) {
  DatePiece p[3];
  if (!date || SplitDate(date, p, 3) != 3) return false;
  int y = -1, m = 0, d = 0;
  int words = p[0].word + p[1].word + p[2].word;
  if (words == 0) {
    if (p[0].digits == 4) {
      y = p[0].value, m = p[1].value, d = p[2].value;
      if (p[1].digits > 2 || p[2].digits > 2) return false;
    } else {
      m = p[0].value, d = p[1].value, y = FullYear(p[2]);
      if (p[0].digits > 2 || p[1].digits > 2) return false;
    }
  } else if (words == 1) {
    int at = p[0].word ? 0 : p[1].word ? 1 : 2;
    m = MonthOfWord(p[at].text);
    const DatePiece& a = p[at == 0 ? 1 : 0];
    const DatePiece& b = p[at == 2 ? 1 : 2];
    if (at == 2) return false;
    if (at == 1 && a.digits == 4) {
      y = a.value, d = b.value;  // 2021 Mar 05
      if (b.digits > 2) return false;
    } else {
      d = a.value, y = FullYear(b);  // 05 Mar 2021, Mar 05 2021
      if (a.digits > 2) return false;
    }
  } else {
    return false;
  }
  // Catches what the branches leave open: an unknown month word (0), a year refused by FullYear
  // (-1), a 29 February 2021. Day and month are not swapped to make a date fit, so "15/03/2021"
  // fails.
  if (m < 1 || m > 12 || y < 100 || y > 9999 || d < 1 || d > DaysInMonth(y, m)) return false;
  *year = y;
  *month = m;
  *day = d;
  return true;
}

// "h:m[:s]" with an optional AM or PM; false when it does not read.
static bool ParseTimeText(const char* time, int* hour, int* minute, int* second) {
  int h = 0, m = 0, s = 0, used = 0;
  // The second %n overwrites used only when seconds were read, so used ends behind the last number
  // taken: 5 for "10:30", 8 for "10:30:15". %n does not count in n.
  int n = sscanf(time, "%d:%d%n:%d%n", &h, &m, &used, &s, &used);
  if (n < 2) return false;
  const char* rest = time + used;
  while (*rest == ' ') rest++;
  if (*rest) {
    char half[3] = {(char)toupper((unsigned char)rest[0]), (char)toupper((unsigned char)rest[1]), 0};
    if ((strcmp(half, "AM") != 0 && strcmp(half, "PM") != 0) || rest[2]) return false;
    if (h < 1 || h > 12) return false;
    // The remainder comes first so that 12 AM gives 0 and 12 PM gives 12; 1 PM gives 13.
    h = h % 12 + (half[0] == 'P' ? 12 : 0);
  }
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
  *hour = h;
  *minute = m;
  *second = s;
  return true;
}

// A null time counts as midnight too, and *out is left alone on false. 5 March 2021 at 12:00 gives
// 44260.5.
bool ParseBrowserDate(const char* date, const char* time, double* out) {
  int year = 0, month = 0, day = 0;
  if (!ParseDateText(date, &year, &month, &day)) return false;
  int hour = 0, minute = 0, second = 0;
  if (time && !ParseTimeText(time, &hour, &minute, &second)) hour = minute = second = 0;
  *out = (double)DaysFromCivil(year, month, day) + (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

std::string FormatBrowserDate(double value) {
  // Rounding down keeps the time of day positive for dates before day 0: -1.25 is day -2 at 18:00.
  long days = (long)std::floor(value);
  long z = days - 25569 + 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  int d = (int)(doy - (153 * mp + 2) / 5 + 1);
  int m = (int)(mp < 10 ? mp + 3 : mp - 9);
  int y = (int)(yoe + era * 400 + (m <= 2));
  // Rounded to the nearest second, because the fraction for 10:30 may come back a hair low and
  // would then print as 10:29. The cap below stops a value just under midnight from showing 24:00.
  int seconds = (int)std::floor((value - days) * 86400.0 + 0.5);
  if (seconds >= 86400) seconds = 86399;
  char text[40];
  snprintf(text, sizeof(text), "%02d/%02d/%4d %02d:%02d", m, d, y, seconds / 3600, seconds / 60 % 60);
  return text;
}

// Stops at the first zero byte or at size, so a field filled to its last byte is still read within
// its bounds.
static std::string Field(const char* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n]) n++;
  return std::string(text, n);
}

bool MakeStudyItem(const std::string& folder, const std::string& name, int showNames, BrowserItem* out) {
  std::string path = JoinFolderPath(folder, name);
  PatientChunk* patient = nullptr;
  ScanChunk* scan = nullptr;
  ScoutChunk* scout = nullptr;
  ImageChunk* images = nullptr;
  if (!LoadSiChunks(path.c_str(), &patient, &scan, &scout, &images)) return false;
  *out = BrowserItem();
  out->kind = BrowserStudy;
  std::string* t = out->texts;
  t[0] = name;
  std::string protocol = Field(scan->protocolPath, sizeof(scan->protocolPath));
  size_t slash = protocol.find_last_of('\\');
  t[1] = slash == std::string::npos ? protocol : protocol.substr(slash + 1);
  t[2] = Field(patient->comments, sizeof(patient->comments));
  std::string date = Field(scan->seriesDate, sizeof(scan->seriesDate));
  std::string time = Field(scan->seriesTime, sizeof(scan->seriesTime));
  out->dateValid = ParseBrowserDate(date.c_str(), time.c_str(), &out->date);
  t[3] = out->dateValid ? FormatBrowserDate(out->date) : "";
  t[4] = Field(scan->region, sizeof(scan->region));
  t[5] = showNames ? Field(patient->patientName, sizeof(patient->patientName)) : "";
  t[6] = Field(patient->patientId, sizeof(patient->patientId));
  t[7] = Field(patient->referringPhysician, sizeof(patient->referringPhysician));
  t[8] = Field(scan->descriptor, sizeof(scan->descriptor));
  t[9] = Field(scan->receiverCoil, sizeof(scan->receiverCoil));
  char number[40];
  // The source scan is shown only when it is set and differs: scan 7 with source 3 reads "7 < 3".
  if (scan->sourceScanNumber != 0 && scan->sourceScanNumber != scan->scanNumber)
    snprintf(number, sizeof(number), "%d < %d", (int)scan->scanNumber, (int)scan->sourceScanNumber);
  else
    snprintf(number, sizeof(number), "%d", (int)scan->scanNumber);
  t[10] = number;
  t[11] = Field(scan->derivation, sizeof(scan->derivation));
  // The row holds only copies of the texts, so the chunks can go now.
  FreeSiChunks(&patient, &scan, &scout, &images);
  return true;
}

void MakeFolderItem(const std::string& name, int kind, double date, bool dateValid, BrowserItem* out) {
  *out = BrowserItem();
  out->kind = kind;
  out->texts[0] = name;
  out->date = date;
  out->dateValid = dateValid;
  if (dateValid) out->texts[3] = FormatBrowserDate(date);
}

void MergeSummary(BrowserSummary* summary, const BrowserItem& item) {
  // This order has to match kSummaryFields in the dialog. A count of 0 marks the first study, so a
  // reset has to zero studies. Once two studies differ the text stays empty: a later one either
  // equals "" or clears it again.
  const std::string values[5] = {item.texts[5], item.texts[6], item.texts[7], item.texts[4], item.texts[9]};
  for (int i = 0; i < 5; i++) {
    if (summary->studies == 0)
      summary->values[i] = values[i];
    else if (summary->values[i] != values[i])
      summary->values[i].clear();
  }
  summary->studies++;
}

static int CompareIgnoringCase(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++) {
    int x = tolower((unsigned char)a[i]), y = tolower((unsigned char)b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Right-aligned to a fixed width so that comparing texts compares the numbers: 9.0 gets more
// leading spaces than 44260.5, and a space sorts before a digit. A row without a valid date counts
// as 0.
static std::string DateKey(const BrowserItem& item) {
  char text[40];
  snprintf(text, sizeof(text), "%14.6f", item.dateValid ? item.date : 0.0);
  return text;
}

int CompareBrowserItems(const BrowserItem& a, const BrowserItem& b, int column, int direction) {
  // The returns for unlike kinds skip direction, which keeps ".." on top and folders above studies
  // in a descending sort too.
  if (a.kind == BrowserParent || b.kind == BrowserParent) {
    if (a.kind == b.kind) return 0;
    return a.kind == BrowserParent ? -1 : 1;
  }
  if (a.kind != b.kind) return a.kind == BrowserFolder ? -1 : 1;
  if (column < 0 || column >= kBrowserColumns) column = 0;
  int result;
  if (column == 3) {
    result = CompareIgnoringCase(DateKey(a), DateKey(b));
  } else if (a.kind == BrowserFolder) {
    result = CompareIgnoringCase(a.texts[0], b.texts[0]);
  } else if (column == 10) {
    // atoi stops after the first number, so "12 < 3" sorts as 12. Padding puts 000007 before
    // 000012, where the bare texts would put 12 first.
    char x[24], y[24];
    snprintf(x, sizeof(x), "%06d", atoi(a.texts[10].c_str()));
    snprintf(y, sizeof(y), "%06d", atoi(b.texts[10].c_str()));
    result = CompareIgnoringCase(x, y);
  } else {
    result = CompareIgnoringCase(a.texts[column], b.texts[column]);
  }
  return result * direction;
}

bool CollectSelectionInto(const std::string& folder, const std::vector<std::string>& names, char* buffer,
                          size_t size) {
  if (size < 2) return false;
  memset(buffer, 0, size);
  std::string base = folder;
  if (!base.empty() && base.back() == '\\') base.pop_back();
  if (names.size() == 1) {
    std::string full = base + "\\" + names[0];
    if (full.size() + 2 > size) return false;
    memcpy(buffer, full.c_str(), full.size());
    return true;
  }
  // The memset already supplied the zero bytes, so only texts are copied. Folder "C:\pix" with
  // a.si and b.si puts the names at 7 and 12 and needs 18 bytes.
  size_t at = 0;
  std::vector<std::string> parts;
  parts.push_back(base);
  for (const std::string& n : names) parts.push_back(n);
  for (const std::string& p : parts) {
    // Each part, its zero and room for the final empty part.
    if (at + p.size() + 2 > size) return false;
    memcpy(buffer + at, p.c_str(), p.size());
    at += p.size() + 1;
  }
  return true;
}

// For "C:\pix", a zero and "a.si" this gives 7. It relies on the zero byte that
// CollectSelectionInto leaves after a single path to tell the two forms apart.
int32_t SelectionFileOffset(const char* buffer, size_t size) {
  size_t n = strnlen(buffer, size);
  if (n + 1 < size && buffer[n + 1]) return (int32_t)(n + 1);
  return 0;
}
