// File and folder names made from outside text (a patient or operator ID): one rule
// for every place that builds such a name, so that no ID can name another folder, a
// device, or another patient's files once the system has applied its own path rules.
#pragma once
#include <cstddef>

// True when the piece (length bytes) names a device whatever follows its first dot:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0-9 and LPT0-9, also with the
// superscript digits one to three of the system's code page, blanks before the dot
// ignored, any case.
bool IsDeviceNamePiece(const char* piece, size_t length);

// One folder level or file name made from text (at most textSize bytes, stops at a
// NUL): separators, ":", wildcards, quotes, control bytes and DEL become "_"; leading
// and trailing dots and blanks become "_" (the system drops trailing ones, so "a."
// would be folder "a"); an empty piece becomes "_"; a device name gets a leading "_".
// Cut to outSize - 1 before the trailing rule, so a cut piece is still safe.
void MakeSafeNamePiece(const char* text, size_t textSize, char* out, size_t outSize);

// True when the text is a non-empty piece the rule above leaves as it is.
bool IsSafeNamePiece(const char* text);
