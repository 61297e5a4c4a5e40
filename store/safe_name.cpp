/*
 * Turns outside text into a single file or folder name, and judges an existing name by running the
 * same conversion and comparing. Bytes are replaced first, then trailing dots and blanks, and the
 * device test comes last because it must see the finished piece. A change to the conversion
 * therefore changes the check with it.
 */
#include "store/safe_name.h"

#include <cstring>

bool IsDeviceNamePiece(const char* piece, size_t length) {
  if (!piece) return false;
  size_t stem = 0;
  while (stem < length && piece[stem] && piece[stem] != '.') stem++;
  while (stem > 0 && piece[stem - 1] == ' ') stem--;
  char upper[8];
  // The longest listed name, CONOUT$, has 7 characters, so a stem of 8 or more cannot match and
  // would not fit with its NUL.
  if (stem == 0 || stem >= sizeof(upper)) return false;
  for (size_t i = 0; i < stem; i++) {
    char c = piece[i];
    upper[i] = c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
  }
  upper[stem] = 0;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices)
    if (std::strcmp(upper, device) == 0) return true;
  unsigned char digit = (unsigned char)upper[3];
  return stem == 4 && (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
         ((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

void MakeSafeNamePiece(const char* text, size_t textSize, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  // Room for the device prefix is kept back, so the piece is never cut after it.
  size_t limit = outSize > 2 ? outSize - 2 : 0;
  size_t n = 0;
  bool leading = true;
  for (size_t i = 0; text && i < textSize && text[i] && n < limit; i++) {
    unsigned char c = (unsigned char)text[i];
    bool bad = c < 32 || c == 127 || std::strchr("\\/:*?\"<>|", c) != nullptr;
    if (leading && (c == '.' || c == ' ')) bad = true;
    if (c != '.' && c != ' ') leading = false;
    out[n++] = bad ? '_' : (char)c;
  }
  // Works back from the end, so "a. " becomes "a__".
  for (size_t k = n; k > 0 && (out[k - 1] == '.' || out[k - 1] == ' '); k--) out[k - 1] = '_';
  out[n] = 0;
  if (n == 0) {
    if (outSize >= 2) {
      out[0] = '_';
      out[1] = 0;
    }
    return;
  }
  if (IsDeviceNamePiece(out, n)) {
    // Moves n + 1 bytes to take the NUL along: "CON" becomes "_CON".
    std::memmove(out + 1, out, n + 1);
    out[0] = '_';
  }
}

bool IsSafeNamePiece(const char* text) {
  if (!text || !text[0]) return false;
  char safe[300];
  size_t length = std::strlen(text);
  // Texts of 298 characters or more are refused, so the conversion below never cuts the text it is
  // compared with.
  if (length + 2 >= sizeof(safe)) return false;
  MakeSafeNamePiece(text, length, safe, sizeof(safe));
  return std::strcmp(safe, text) == 0;
}
