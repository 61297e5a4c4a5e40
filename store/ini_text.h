// The text side of the ini layer: indexed key names and the number formats.
#pragma once
#include <cstddef>

enum {
  kIniTextSize = 300,  // a key or a value, terminator included
  kIniAffixSize = 128, // the text before or after a key template's brackets
};

// Builds the key of an indexed template: with index >= 0 the text between the last
// "[" and the last "]" becomes the index ("TE[]", 3 -> "TE[3]"); a negative index
// keeps the template. False when the template has no "[" or "]", or a part of it
// does not fit; outKey then holds the template (cut to fit).
bool MakeIniKey(const char* keyTemplate, char* outKey, size_t outSize, int index);

// "%#.7g" of the widened float, "%#.15lg" of the double, then TrimTrailingZeros.
void FormatIniFloat(float value, char* out, size_t outSize);
void FormatIniDouble(double value, char* out, size_t outSize);
// Drops trailing zeros of the fraction, keeping at least one digit after the point
// and any exponent ("100.0000" -> "100.0", "1.500000e+10" -> "1.5e+10").
void TrimTrailingZeros(char* text);
// A number followed by a unit of letters ("1.5T", "1.5 T"); 0.0 when there is no
// number. The result is stored in *out too.
double ParseDoubleWithUnit(const char* text, double* out);
