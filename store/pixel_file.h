// The raw pixel file of a study: blocks of 16-bit big-endian words, no header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Appends count host-order words to the stream in big-endian order. 1 / 0.
int WriteRawPixels(FILE* file, const int16_t* pixels, size_t count);
// Creates (always) the pixel file and writes count words. 1 / 0.
int WriteRawPixelFile(const char* path, const int16_t* pixels, size_t count);
