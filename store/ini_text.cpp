// Key templates and number text of the ini layer; no file access here.
#include "store/ini_text.h"

#include <cstdio>
#include <cstring>

// Builds indexed key names and converts between numbers and their ini text, with no state kept
// between calls. MakeIniKey writes the template into outKey first and replaces it only once the
// whole indexed key is known to fit. The two formatters print with "#", which forces a decimal
// point into finite numbers, and TrimTrailingZeros then shortens the fraction in place.
// ParseDoubleWithUnit goes the other way, on a private copy.
bool MakeIniKey(const char* keyTemplate, char* outKey, size_t outSize, int index) {
  if (!outKey || outSize == 0) return false;
  if (!keyTemplate) keyTemplate = "";
  size_t length = strlen(keyTemplate);
  snprintf(outKey, outSize, "%s", keyTemplate);
  if (length >= outSize) return false;
  if (index < 0) return true;

  const char* open = strrchr(keyTemplate, '[');
  const char* close = strrchr(keyTemplate, ']');
  if (!open || !close) return false;
  // Both parts keep their bracket: "TE[7]" gives a prefix of 3 characters, "TE[", and a suffix of
  // 1, "]".
  size_t prefixLength = (size_t)(open - keyTemplate) + 1;
  size_t suffixLength = length - (size_t)(close - keyTemplate);
  // A part too long for its buffer fails like a missing bracket.
  if (prefixLength >= kIniAffixSize || suffixLength >= kIniAffixSize) return false;
  char prefix[kIniAffixSize];
  char suffix[kIniAffixSize];
  memcpy(prefix, keyTemplate, prefixLength);
  prefix[prefixLength] = 0;
  memcpy(suffix, close, suffixLength + 1);

  char built[kIniTextSize * 2];
  int n = snprintf(built, sizeof(built), "%s%d%s", prefix, index, suffix);
  // Two parts of at most 127 characters and an int always fit built, so n is the full length and
  // outSize is the real limit.
  if (n < 0 || (size_t)n >= outSize) return false;
  memcpy(outKey, built, (size_t)n + 1);
  return true;
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void TrimTrailingZeros(char* text) {
  if (!text) return;
  char* point = strchr(text, '.');
  if (!point) return;
  char* firstDigit = point + 1;
  char* runEnd = firstDigit;
  while (IsDigit(*runEnd)) runEnd++;
  // Stops one past the first digit; "1234567." has no fraction digits and stays as it is.
  char* keptEnd = runEnd;
  while (keptEnd > firstDigit + 1 && keptEnd[-1] == '0') keptEnd--;
  if (keptEnd != runEnd) memmove(keptEnd, runEnd, strlen(runEnd) + 1);
}

void FormatIniFloat(float value, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  snprintf(out, outSize, "%#.7g", (double)value);
  TrimTrailingZeros(out);
}

void FormatIniDouble(double value, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  snprintf(out, outSize, "%#.15lg", value);
  TrimTrailingZeros(out);
}

double ParseDoubleWithUnit(const char* text, double* out) {
  char copy[256];
  snprintf(copy, sizeof(copy), "%s", text ? text : "");
  size_t n = strlen(copy);
  // Letters go from the end only, so the exponent in "1e3T" survives: T is cut and the 3 stops the
  // loop.
  while (n > 0) {
    char c = copy[n - 1];
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    copy[--n] = 0;
  }
  double value = 0.0;
  if (sscanf(copy, "%lf", &value) != 1) value = 0.0;
  if (out) *out = value;
  return value;
}
