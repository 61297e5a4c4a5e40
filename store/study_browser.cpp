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
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // 1970-01-01 is day 25569
}

bool ParseBrowserDate(const char* date, const char* time, double* out) {
  int month = 0, day = 0, year = 0;
  if (!date || sscanf(date, "%d/%d/%d", &month, &day, &year) != 3) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 100 || year > 9999) return false;
  int hour = 0, minute = 0, second = 0;
  if (time) {
    int n = sscanf(time, "%d:%d:%d", &hour, &minute, &second);
    if (n < 2 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
      hour = minute = second = 0;
  }
  *out = (double)DaysFromCivil(year, month, day) + (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

std::string FormatBrowserDate(double value) {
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
  int seconds = (int)std::floor((value - days) * 86400.0 + 0.5);
  if (seconds >= 86400) seconds = 86399;
  char text[40];
  snprintf(text, sizeof(text), "%02d/%02d/%4d %02d:%02d", m, d, y, seconds / 3600, seconds / 60 % 60);
  return text;
}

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
  if (scan->sourceScanNumber != 0 && scan->sourceScanNumber != scan->scanNumber)
    snprintf(number, sizeof(number), "%d < %d", (int)scan->scanNumber, (int)scan->sourceScanNumber);
  else
    snprintf(number, sizeof(number), "%d", (int)scan->scanNumber);
  t[10] = number;
  t[11] = Field(scan->derivation, sizeof(scan->derivation));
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

static std::string DateKey(const BrowserItem& item) {
  char text[40];
  snprintf(text, sizeof(text), "%14.6f", item.dateValid ? item.date : 0.0);
  return text;
}

int CompareBrowserItems(const BrowserItem& a, const BrowserItem& b, int column, int direction) {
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

int32_t SelectionFileOffset(const char* buffer, size_t size) {
  size_t n = strnlen(buffer, size);
  if (n + 1 < size && buffer[n + 1]) return (int32_t)(n + 1);
  return 0;
}
