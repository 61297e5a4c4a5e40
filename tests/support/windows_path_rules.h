// The rules Windows applies to one piece of a path (a folder level or a file name),
// written apart from the program's code so tests can hold names against them: the
// trailing dots and blanks the system drops, the reserved characters and device
// names (any extension, superscript digits included).
#pragma once
#include <cstring>
#include <string>

inline std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return s;
}

// The name the system looks up for a piece: trailing dots and blanks dropped.
inline std::string EffectivePiece(const std::string& piece) {
  size_t n = piece.size();
  while (n > 0 && (piece[n - 1] == '.' || piece[n - 1] == ' ')) n--;
  return piece.substr(0, n);
}

inline bool IsWindowsDevicePiece(const std::string& piece) {
  std::string base = UpperAscii(EffectivePiece(piece));
  size_t dot = base.find('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* name : kNames)
    if (base == name) return true;
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
    unsigned char d = (unsigned char)base[3];
    // COM and LPT with a digit, or with a superscript one, two or three (Windows-1252).
    if ((d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3) return true;
  }
  return false;
}

// Empty when the piece names exactly itself below the folder it is put in; else the
// rule it breaks.
inline const char* BrokenPieceRule(const std::string& piece) {
  if (piece.empty()) return "no empty piece";
  if (EffectivePiece(piece).empty()) return "no piece the system reads as '.' or '..' or nothing";
  if (EffectivePiece(piece) != piece) return "no trailing dot or blank";
  for (unsigned char c : piece) {
    if (c < 32 || c == 127) return "no control character";
    if (std::strchr("<>:\"|?*\\/", c)) return "no reserved character or separator";
  }
  if (IsWindowsDevicePiece(piece)) return "no device name";
  return "";
}
