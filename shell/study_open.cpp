// Opening studies: the selection buffer, study paths, page counts, the stack top
// image, the information text and a study's own enhancement set.
#include "shell/study_open.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_settings.h"
#include "display/screen_formats.h"
#include "state/display_state.h"
#include "store/errors.h"
#include "store/patient_text.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

// Turns the text a file selection leaves behind into study paths, and supplies the first top image
// and the texts needed around loading. A multiple selection stays in one buffer of the caller:
// IsMultipleSelection recognises it, SortSelectedStudyNames rewrites it in opening order,
// FirstSelectedName and NextSelectedName walk it, and JoinStudyPath builds a path from the folder
// and a name. Sorting must come before the walk, because it moves the names that earlier pointers
// refer to. CenterStackTopImage works on the active study, so that study's scan chunk must be
// loaded first.
int32_t gOpenSeveral = 0;

// Length of the text at position at, or -1 when it is not terminated inside the
// buffer.
static long TextLength(const char* buffer, size_t bufferSize, size_t at) {
  if (!buffer || at >= bufferSize) return -1;
  const void* end = memchr(buffer + at, 0, bufferSize - at);
  if (!end) return -1;
  return (long)((const char*)end - (buffer + at));
}

bool IsMultipleSelection(const char* buffer, size_t bufferSize, int32_t fileOffset) {
  long first = TextLength(buffer, bufferSize, 0);
  // With the folder "C:\scans" the first text is 8 long and the first name starts at 9, so 9 > 8
  // passes. The single path "C:\scans\1.2.si" is 15 long with its name also at 9, and fails.
  if (first <= 0 || fileOffset <= first) return false;
  // A second text must follow the first one's terminator.
  return TextLength(buffer, bufferSize, (size_t)first + 1) > 0;
}

const char* FirstSelectedName(const char* buffer, size_t bufferSize) {
  long first = TextLength(buffer, bufferSize, 0);
  if (first <= 0) return nullptr;
  size_t at = (size_t)first + 1;
  return TextLength(buffer, bufferSize, at) > 0 ? buffer + at : nullptr;
}

const char* NextSelectedName(const char* buffer, size_t bufferSize, const char* name) {
  if (!buffer || !name || name < buffer || name >= buffer + bufferSize) return nullptr;
  size_t at = (size_t)(name - buffer);
  long length = TextLength(buffer, bufferSize, at);
  if (length <= 0) return nullptr;
  at += (size_t)length + 1;
  return TextLength(buffer, bufferSize, at) > 0 ? buffer + at : nullptr;
}

// A decimal number as "%d" reads it: blanks, a sign, at least one digit; kept within
// the int range.
static const char* ScanNumber(const char* p, long long* value) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return nullptr;
  long long v = 0;
  // Digits past the int range are still consumed but no longer added, so v cannot overflow however
  // long the number is.
  for (; *p >= '0' && *p <= '9'; p++)
    if (v <= INT_MAX) v = v * 10 + (*p - '0');
  // The sign is applied before the limits, so that -2147483648 comes through exact.
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = v;
  return p;
}

// "%d.%d": two numbers joined by a point, anything after them allowed (".si").
static bool ScanTwoNumbers(const char* name, long long* first, long long* second) {
  // "12.3.si" gives 12 and 3. A name such as "12.si" fails, as no digit follows the point.
  const char* p = ScanNumber(name, first);
  if (!p || *p != '.') return false;
  return ScanNumber(p + 1, second) != nullptr;
}

struct NumberedName {
  long long first, second;
  const char* name;
};

int SortSelectedStudyNames(char* buffer, size_t bufferSize) {
  long folder = TextLength(buffer, bufferSize, 0);
  if (folder <= 0) return 0;
  std::vector<const char*> plain;
  std::vector<NumberedName> numbered;
  const char* last = nullptr;
  for (const char* name = FirstSelectedName(buffer, bufferSize); name;
       name = NextSelectedName(buffer, bufferSize, name)) {
    last = name;
    NumberedName n;
    n.name = name;
    if (ScanTwoNumbers(name, &n.first, &n.second))
      numbered.push_back(n);
    else
      plain.push_back(name);
  }
  int count = (int)(plain.size() + numbered.size());
  // A single path, or a folder with one name: nothing to order.
  if (count <= 1) return 1;

  // Numbers are compared by value, not as text: "10.1.si", "2.10.si", "2.9.si" become 2.9, 2.10,
  // 10.1.
  std::stable_sort(numbered.begin(), numbered.end(), [](const NumberedName& a, const NumberedName& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  });
  // The vectors point into the buffer itself, so the new order is collected in a separate string
  // before anything is overwritten.
  std::string names;
  for (const char* name : plain) names.append(name, strlen(name) + 1);
  for (const NumberedName& n : numbered) names.append(n.name, strlen(n.name) + 1);
  // The same texts in another order fill exactly the space they held.
  size_t at = (size_t)folder + 1;
  // One past the last name's terminator. The empty name that ends the list lies beyond it and
  // stays in place.
  size_t end = (size_t)(last - buffer) + strlen(last) + 1;
  if (at + names.size() != end) return count;
  memcpy(buffer + at, names.data(), names.size());
  return count;
}

bool StudyPathFromSiName(const char* name, char* out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  if (!name) return false;
  size_t n = strlen(name);
  // "scan.SI" becomes "scan", while "1.2" stays whole, since only this one ending is cut.
  if (n >= 3 && name[n - 3] == '.' && (name[n - 2] == 's' || name[n - 2] == 'S') &&
      (name[n - 1] == 'i' || name[n - 1] == 'I'))
    n -= 3;
  if (n >= outSize) return false;
  memcpy(out, name, n);
  out[n] = 0;
  return true;
}

bool JoinStudyPath(const char* folder, const char* name, char* out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  if (!folder || !name) return false;
  char base[kStudyPathSize];
  if (!StudyPathFromSiName(name, base, sizeof(base))) return false;
  size_t f = strlen(folder);
  bool slash = f > 0 && (folder[f - 1] == '\\' || folder[f - 1] == '/');
  int n = snprintf(out, outSize, "%s%s%s", folder, slash ? "" : "\\", base);
  // snprintf returns the length the whole text would have needed, so a result of outSize or more
  // means it was cut.
  if (n < 0 || (size_t)n >= outSize) {
    out[0] = 0;
    return false;
  }
  return true;
}

void GetPathFolder(const char* path, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  if (!path) return;
  const char* cut = strrchr(path, '\\');
  const char* slash = strrchr(path, '/');
  // With both kinds of separator the later one counts: "C:\a/b" gives "C:\a".
  if (slash && (!cut || slash > cut)) cut = slash;
  if (!cut) return;
  size_t n = (size_t)(cut - path);
  // A folder that is too long is shortened here, not refused as in JoinStudyPath.
  if (n >= outSize) n = outSize - 1;
  memcpy(out, path, n);
  out[n] = 0;
}

void CenterStackTopImage() {
  StudyRecord* study = gActiveStudy;
  if (!gStackMode || !study || !study->scanChunk) return;
  // The division drops the remainder: 15 slices of 4 images give 7 x 4 = 28, or 29 with a scout.
  int32_t top = (study->scanChunk->slices / 2) * study->scanChunk->imagesPerSlice;
  if (study->scoutChunk) top++;
  // A scan chunk that claims more slices than the study holds keeps the last image.
  if (top >= study->imageCount) top = study->imageCount - 1;
  // With an image count of 0 the limit above gives -1, which becomes 0 here.
  if (top < 0) top = 0;
  study->topImage = top;
}

// A fixed chunk field as text: at most size characters.
static std::string FieldText(const char* field, size_t size) {
  // A field filled to its last character has no terminator, so the search stops at the field's
  // size.
  const void* end = memchr(field, 0, size);
  return std::string(field, end ? (size_t)((const char*)end - field) : size);
}

int FormatStudyInformation(const StudyRecord* study, int namesShown, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = 0;
  if (!study) return 0;
  size_t used = 0;
  // Moves the write position on. After a cut text n exceeds what was written, so used is held at
  // outSize - 1; the next outSize - used is then at least 1 and cannot wrap round.
  auto add = [&](int n) {
    if (n > 0) used += (size_t)n;
    if (used >= outSize) used = outSize - 1;
  };
  add(snprintf(out, outSize, "Number of Images %ld\nImage Size %ldx%ld\n", (long)study->imageCount,
               (long)study->columns, (long)study->rows));
  if (study->scoutChunk)
    add(snprintf(out + used, outSize - used, "Study has a Scout\n Scout Size %ldx%ld\n",
                 (long)study->scoutChunk->image.columns, (long)study->scoutChunk->image.rows));
  if (study->patientChunk) {
    // The first image's own patient chunk takes precedence; the study's is used when that image
    // has none.
    const PatientChunk* patient = study->images ? study->images[0].patientChunk : nullptr;
    if (!patient) patient = study->patientChunk;
    char name[kPatientNameTextSize] = "";
    if (namesShown)
      NormalizePatientName(patient->patientName, sizeof(patient->patientName), name, sizeof(name));
    else
      snprintf(name, sizeof(name), "%14s", "");
    std::string birth = FieldText(patient->birthDate, sizeof(patient->birthDate));
    std::string sex = FieldText(patient->sex, sizeof(patient->sex));
    add(snprintf(out + used, outSize - used, "\nPatient Name  %s\nDOB              %s\nPatient Sex    %s\n", name,
                 birth.c_str(), sex.c_str()));
  }
  return 1;
}

int ShowStudyInformation(const StudyRecord* study) {
  char text[1024];
  if (!FormatStudyInformation(study, gPatientNameShown, text, sizeof(text))) return 0;
  ShowMessageBox(nullptr, text, "Study Information", QMB_SYSTEMMODAL | QMB_ICONINFORMATION | QMB_OK);
  return 1;
}

bool GetOwnEnhancementSet(const char* filterName, size_t nameSize, char* out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  if (!filterName) return false;
  std::string name = FieldText(filterName, nameSize);
  if (name.compare(0, 5, "+QMV_") != 0) return false;
  // The digit test looks at the character after "+QMV_": "+QMV_12AB9" gives "QMV_12AB",
  // "+QMV_ABCD" gives "QMV_ABC". A shorter name yields just what it has, as substr stops at the
  // end.
  size_t length = name.size() > 5 && name[5] >= '0' && name[5] <= '9' ? 8 : 7;
  std::string set = name.substr(1, length);
  if (set.size() + 1 > outSize) return false;
  memcpy(out, set.c_str(), set.size() + 1);
  return true;
}
