// The bright-pixel clean-up of command 4112: a fixed patch of a 256-wide image
// loses its pixels above 300.
#pragma once
#include <cstddef>
#include <cstdint>

// In rows 115..139 and columns 190..255 of a width-wide buffer (row-major), every
// pixel above 300 takes the integer mean of the values below 300 among the 7 x 7
// pixels centred on it (0 when there are none), counted in the width-wide buffer and
// in place, so a pixel replaced earlier counts for the later ones. Neighbours
// outside the pixelCount pixels do not count; a buffer smaller than width x height,
// or sizes that do not reach the patch, are left alone.
void ClampBrightPixels(int16_t* pixels, size_t pixelCount, int32_t width, int32_t height);
