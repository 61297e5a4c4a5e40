// Text fields of ".si" chunks: bounded copies and the study-time conversions
// between the old 24-hour texts and the 12-hour texts of "03.00".
#pragma once
#include <cstddef>

// Copies at most min(dstSize, srcSize) characters of src, stopping at the first
// NUL, and zero-fills the rest of dst. A full destination keeps no terminator, as a
// full field in a file does.
void CopySiText(char* dst, size_t dstSize, const char* src, size_t srcSize);

// Parses "H:MM" or "HH:MM", optionally ":SS", optionally blanks and "AM" / "PM" in
// either case, then nothing but blanks. Hours 0..23 without AM/PM, 0..12 with it
// (AM gives hour % 12, PM hour % 12 + 12); minutes and seconds 0..59.
bool ParseSiTime(const char* text, int* hour, int* minute, int* second);

// Copies 5 characters of the old time text into out; when they parse as a time,
// out becomes "%02d:%02d %cM" with the hour modulo 12 and A (below 12) or P.
void TimeTo12Hour(const char* oldTime, size_t oldSize, char* out, size_t outSize);
// Copies the time text into out; when it parses, out becomes "%02d:%02d".
void TimeTo24Hour(const char* time, size_t timeSize, char* out, size_t outSize);
