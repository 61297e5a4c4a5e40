// An image written as a bitmap file. This version does not carry them:
// each entry tells the user so and returns its failure value.
#pragma once
#include <cstdint>

// The active portal's image, as shown, to a .bmp file the user names; 1 when written.
int SaveImageAsBitmap();
