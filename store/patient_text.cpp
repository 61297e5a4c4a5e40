// Dates, ages and patient names. The date forms are few and fixed, so they are
// parsed here by hand, strictly, rather than by a general date library.
#include "store/patient_text.h"

#include <climits>
#include <cstring>

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

static char ToUpper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

const char* SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t') text++;
  return text;
}

// Where a part that starts with a character of the kind is: the text's first
// non-blank character when it is one, else the first one after the first "-"
// (blanks skipped); null when neither.
static const char* FindPart(const char* text, bool (*kind)(char)) {
  const char* s = SkipBlanks(text);
  if (kind(*s)) return s;
  const char* dash = strchr(text, '-');
  if (!dash) return nullptr;
  s = SkipBlanks(dash + 1);
  return kind(*s) ? s : nullptr;
}

int ParseDateYear(const char* text, int* year) {
  if (!text) return 0;
  const char* dash = strrchr(text, '-');
  if (!dash) return 0;
  const char* s = SkipBlanks(dash + 1);
  if (!IsDigit(*s)) return 0;
  int value = 0;
  for (; IsDigit(*s); s++) {
    int d = *s - '0';
    if (value > (INT_MAX - d) / 10) return 0;
    value = value * 10 + d;
  }
  if (year) *year = value;
  return 1;
}

int ParseDateMonth(const char* text) {
  static const char* const names[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (!text) return 0;
  const char* s = FindPart(text, IsLetter);
  if (!s) return 0;
  char key[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3 && s[i]; i++) key[i] = ToUpper(s[i]);
  for (int m = 0; m < 12; m++)
    if (strcmp(key, names[m]) == 0) return m + 1;
  return 0;
}

int ParseDateDay(const char* text) {
  if (!text) return 0;
  const char* s = FindPart(text, IsDigit);
  if (!s) return 0;
  int day = s[0] - '0';
  if (IsDigit(s[1])) day = day * 10 + (s[1] - '0');
  return day <= 0 || day >= 32 ? 0 : day;
}

int ParseDate(const char* text, int* year, int* month, int* day) {
  int y;
  if (!ParseDateYear(text, &y)) return 0;
  int m = ParseDateMonth(text);
  int d = ParseDateDay(text);
  if (m == 0 || d == 0) return 0;
  if (year) *year = y;
  if (month) *month = m;
  if (day) *day = d;
  return 1;
}

// The field's text, terminated, in out; never more than size characters are read.
static void CopyField(char* out, size_t outSize, const char* field, size_t size) {
  size_t n = field ? strnlen(field, size) : 0;
  if (n > outSize - 1) n = outSize - 1;
  if (n) memcpy(out, field, n);
  out[n] = 0;
}

int ComputeAgeYears(const char* birth, size_t birthSize, const char* reference, size_t referenceSize) {
  char b[64], r[64];
  CopyField(b, sizeof(b), birth, birthSize);
  CopyField(r, sizeof(r), reference, referenceSize);
  int by, bm, bd, ry, rm, rd;
  if (!ParseDate(b, &by, &bm, &bd) || !ParseDate(r, &ry, &rm, &rd)) return -1;
  // Years are small here after the range checks, so the sums below cannot overflow
  // for any real date; wide types keep absurd ones defined.
  long long age = ry;
  if (ry < 100) age += ry > 76 ? 1900 : 2000;
  age -= by < 100 ? 1900LL + by : (long long)by;
  if (by < 100) {
    if (age >= 100) age -= 100;
    else if (age < 0) age += 100;
  }
  if (rm < bm || (rm == bm && rd < bd)) age--;
  if (age > INT_MAX) return INT_MAX;
  if (age < INT_MIN) return INT_MIN;
  return (int)age;
}

// Copies count characters of src into a part field, cut to the field.
static void CopyPart(char* field, size_t fieldSize, const char* src, size_t count) {
  if (count > fieldSize - 1) count = fieldSize - 1;
  memcpy(field, src, count);
  field[count] = 0;
}

// The first caret at or after from among the n characters, n when none.
static size_t NextCaret(const char* name, size_t n, size_t from) {
  while (from < n && name[from] != '^') from++;
  return from;
}

int SplitPatientName(const char* name, size_t length, PatientNameParts* parts) {
  if (!parts) return 0;
  memset(parts, 0, sizeof(*parts));
  if (!name) return 0;
  size_t n = strnlen(name, length);
  size_t a = NextCaret(name, n, 0);
  if (a == n) return 0;
  CopyPart(parts->family, sizeof(parts->family), name, a);
  // Each later part runs from after one caret to the next; it is taken only when it
  // has at least two characters, except the last part, taken whatever its length.
  char* fields[4] = {parts->given, parts->middle, parts->prefix, parts->suffix};
  size_t sizes[4] = {sizeof(parts->given), sizeof(parts->middle), sizeof(parts->prefix),
                     sizeof(parts->suffix)};
  size_t caret = a;
  for (int k = 0; k < 4; k++) {
    if (caret + 1 >= n) break;
    size_t following = NextCaret(name, n, caret + 1);
    if (following == n) {
      CopyPart(fields[k], sizes[k], name + caret + 1, n - caret - 1);
      break;
    }
    // The suffix is taken only when no further caret follows it.
    if (k < 3 && following > caret + 2) CopyPart(fields[k], sizes[k], name + caret + 1, following - caret - 1);
    caret = following;
  }
  return 1;
}

static void TrimTrailing(char* text) {
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == ',')) text[--n] = 0;
}

// Appends a separator and a part when the part is not empty, within size.
static void AppendPart(char* text, size_t size, const char* separator, const char* part, size_t partSize) {
  size_t partLength = strnlen(part, partSize);
  if (partLength == 0) return;
  size_t n = strlen(text);
  size_t sepLength = strlen(separator);
  if (n + sepLength + partLength >= size) return;
  memcpy(text + n, separator, sepLength);
  memcpy(text + n + sepLength, part, partLength);
  text[n + sepLength + partLength] = 0;
}

void JoinPatientName(char* out, size_t outSize, const PatientNameParts* parts) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  if (!parts) return;
  // Room for every part at its full field width with its separator.
  char joined[sizeof(PatientNameParts) + 16];
  CopyField(joined, sizeof(joined), parts->family, sizeof(parts->family));
  AppendPart(joined, sizeof(joined), ", ", parts->given, sizeof(parts->given));
  AppendPart(joined, sizeof(joined), ",", parts->middle, sizeof(parts->middle));
  AppendPart(joined, sizeof(joined), ", ", parts->prefix, sizeof(parts->prefix));
  AppendPart(joined, sizeof(joined), ", ", parts->suffix, sizeof(parts->suffix));
  TrimTrailing(joined);
  CopyField(out, outSize, joined, sizeof(joined));
  // A cut can end the text on a separator.
  TrimTrailing(out);
}

void NormalizePatientName(const char* name, size_t nameSize, char* out, size_t outSize) {
  if (!name || !out || outSize == 0) return;
  memset(out, 0, outSize);
  size_t limit = nameSize < 71 ? nameSize : 71;
  size_t n = strnlen(name, limit);
  if (n == 0 || n > 70) return;
  PatientNameParts parts;
  if (SplitPatientName(name, n, &parts))
    JoinPatientName(out, outSize, &parts);
  else
    CopyField(out, outSize, name, n);
}

int NameHasNoCaret(const char* name, size_t size) {
  if (!name) return 1;
  size_t n = strnlen(name, size);
  return memchr(name, '^', n) ? 0 : 1;
}
