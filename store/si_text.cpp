// Bounded text copies and study-time texts of ".si" chunks.
#include "store/si_text.h"

#include <cstdio>
#include <cstring>

void CopySiText(char* dst, size_t dstSize, const char* src, size_t srcSize) {
  if (!dst || dstSize == 0) return;
  size_t limit = dstSize < srcSize ? dstSize : srcSize;
  size_t n = 0;
  // A null src leaves n at 0, so the memset below clears the whole field. The limit is tested
  // before src[n], so a full field without a NUL is not read past srcSize.
  if (src)
    while (n < limit && src[n]) {
      dst[n] = src[n];
      n++;
    }
  memset(dst + n, 0, dstSize - n);
}

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly two digits.
static bool ParseTwoDigits(const char*& p, int* value) {
  // A text that ends after one digit fails on its NUL, and p then stays where it was.
  if (!IsDigit(p[0]) || !IsDigit(p[1])) return false;
  *value = (p[0] - '0') * 10 + (p[1] - '0');
  p += 2;
  return true;
}

bool ParseSiTime(const char* text, int* hour, int* minute, int* second) {
  if (!text) return false;
  const char* p = text;
  if (!IsDigit(*p)) return false;
  int h = *p++ - '0';
  // The second hour digit is optional: "9:05" gives 9, "13:05" gives 1 * 10 + 3 = 13, and a third
  // digit fails the colon test.
  if (IsDigit(*p)) h = h * 10 + (*p++ - '0');
  if (*p++ != ':') return false;
  int m = 0, s = 0;
  if (!ParseTwoDigits(p, &m)) return false;
  if (*p == ':') {
    p++;
    if (!ParseTwoDigits(p, &s)) return false;
  }
  while (IsBlank(*p)) p++;
  int half = 0; // 1 AM, 2 PM
  char c = *p;
  if (c == 'A' || c == 'a' || c == 'P' || c == 'p') {
    if (p[1] != 'M' && p[1] != 'm') return false;
    half = (c == 'A' || c == 'a') ? 1 : 2;
    p += 2;
    while (IsBlank(*p)) p++;
  }
  if (*p) return false;
  if (m > 59 || s > 59) return false;
  if (half) {
    if (h > 12) return false;
    // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    h = h % 12 + (half == 2 ? 12 : 0);
  } else if (h > 23) {
    return false;
  }
  // Results are stored only after every check has passed, so a failed parse leaves the caller's
  // variables untouched.
  if (hour) *hour = h;
  if (minute) *minute = m;
  if (second) *second = s;
  return true;
}

void TimeTo12Hour(const char* oldTime, size_t oldSize, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  CopySiText(out, outSize, oldTime, oldSize < 5 ? oldSize : 5);
  char text[6];
  CopySiText(text, sizeof(text) - 1, oldTime, oldSize < 5 ? oldSize : 5);
  text[5] = 0;
  int h, m;
  if (!ParseSiTime(text, &h, &m, nullptr)) return;
  char formatted[16];
  // "13:05" becomes "01:05 PM" and "12:05" becomes "00:05 PM", which ParseSiTime reads back as 0 %
  // 12 + 12 = 12.
  snprintf(formatted, sizeof(formatted), "%02d:%02d %cM", h % 12, m, h < 12 ? 'A' : 'P');
  CopySiText(out, outSize, formatted, sizeof(formatted));
}

void TimeTo24Hour(const char* time, size_t timeSize, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  CopySiText(out, outSize, time, timeSize);
  char text[64];
  size_t n = timeSize < sizeof(text) - 1 ? timeSize : sizeof(text) - 1;
  // The copy may fill all n bytes without a terminator, so text[n] is set separately.
  CopySiText(text, n, time, timeSize);
  text[n] = 0;
  int h, m;
  if (!ParseSiTime(text, &h, &m, nullptr)) return;
  char formatted[16];
  snprintf(formatted, sizeof(formatted), "%02d:%02d", h, m);
  CopySiText(out, outSize, formatted, sizeof(formatted));
}
