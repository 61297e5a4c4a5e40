// The numbers of the intensity profile screen without a window: sampling a thick
// rotated line over an image, the derivatives of a profile, the pointer mapping of
// the length and thickness drags, and the text of the statistics file.
#pragma once
#include <cstddef>
#include <cstdint>

// The image a profile is sampled on: 12-bit pixels, row stride cols, and the part
// of it shown in the image quadrant of side s screen pixels.
struct ProfileImage {
  const int16_t* pixels;
  int32_t cols, rows;
  int32_t vx, vy, vw, vh;
  double pixelsPerMm;
  int32_t side;  // s, the quadrant's side in screen pixels
};

// One band: thickness in mm, length in cm, ends in client pixels, angle in radians.
struct ProfileBand {
  double thicknessMm;
  double lengthCm;
  int32_t x1, y1, x2, y2;
  double angle;
};

// Room of a profile's arrays: trunc(1.5 x vw) samples.
int32_t ProfileRoom(int32_t vw);
// Samples across and along the band (before any room limit is applied to n).
int32_t ProfileSamplesAcross(const ProfileImage& image, double thicknessMm);
int32_t ProfileSamplesAlong(const ProfileImage& image, double lengthCm, int32_t room);

// The interpolated pixel at image point (x, y): the pixel itself on a pixel, else
// the inverse-distance mean of the nine neighbours inside the matrix; 0 outside the
// visible rectangle.
int32_t SampleProfilePoint(const ProfileImage& image, double x, double y);

// Fills values, d1 and d2 (each with room elements) and returns the sample count.
// A band thinner than one sample across still takes one; a count of zero leaves the
// arrays as they were. The derivatives of fewer than five samples are written as 0.
// Returns -1, with nothing written, when the grid cannot be allocated.
int32_t SampleProfileBand(const ProfileImage& image, const ProfileBand& band, double* values, double* d1,
                          double* d2, int32_t room);
// The smoothed difference of u[0..n-1] into out (n >= 5), one value per sample.
void ProfileDerivative(const double* u, int32_t n, double* out);

// The pointer mapping of a length (direction a) or thickness (direction a + pi / 2)
// drag: the pointer position and wrap counts standing for value in a W x H area.
struct ProfileWrapCounts {
  int32_t x, y;
};
void ProfileValueToPointer(double value, double direction, int32_t areaWidth, int32_t areaHeight,
                           ProfileWrapCounts* wraps, int32_t* x, int32_t* y);
// The unwrapped pointer position (U, V) of a wrapped position.
void ProfileUnwrapPointer(const ProfileWrapCounts& wraps, int32_t x, int32_t y, int32_t areaWidth,
                          int32_t areaHeight, double* u, double* v);
// The length (cm) and thickness (mm) an unwrapped position stands for.
double ProfileLengthFromPointer(double u, double v, double angle);
double ProfileThicknessFromPointer(double u, double v, double angle);

// The statistics file's text into out (CR LF lines); its length. Lines that do not
// fit are left off whole.
size_t FormatProfileStats(char* out, size_t size, const char* timeText, const char* patientId,
                          int32_t studyNumber, int32_t scanNumber, int32_t number, const double* values,
                          int32_t count);
