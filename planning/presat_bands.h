// Presaturation bands: the bands of the exam's presat file shown on the single
// scout frame as pairs of face lines, and presat mode, in which each band
// prescribed is a one-line stack and the readback count is negative.
#pragma once
#include <cstdint>

#include "planning/scout_stacks.h"

struct PresatBand {
  float thick;          // mm
  float fov;
  float left, ant, sup; // centre, mm
  int16_t theta, phi, psi;
  double vectors[3][3]; // normal first (I, L, A)
  int32_t line[4];      // a face's line on the single frame: start x, y, end x, y
};

const int kMaxPresatBands = 256;

extern PresatBand* gPresatBands;
extern PresatBand* gPresatFacesA;
extern PresatBand* gPresatFacesB;
extern int32_t gPresatFileCount;   // bands read from the file
extern int32_t gActivePresats;
extern int32_t gPrescribedPresats; // bands prescribed in presat mode
extern int32_t gMaxPresats;
extern float gPresatThickness;     // mm

// The largest band count and the band thickness from the console's reserved words
// (big-endian as they arrived); the count is held to 0 .. 256.
void TakePresatLimits(const ScoutLimits* limits);
// Reads the presat file, computes and places the faces on the frame (single-frame
// scouting only). The file's band count is held to 256.
void LoadPresatBands(const char* path, const ScoutFrame* frame);
void FreePresatBands();
// Reads up to count bands; a band without Left[%d] ends the reading.
void ReadPresatBands(const char* path, PresatBand* bands, int32_t count);
void ComputePresatFaces(const PresatBand* bands, PresatBand* facesA, PresatBand* facesB, int32_t count);
// The face lines on the frame; placement stops at the first face parallel to it.
void PlacePresatFaces(PresatBand* facesA, PresatBand* facesB, int32_t count, const ScoutFrame* frame);
// Replaces the prescription by one band across the frame's centre.
void EnterPresatMode(const ScoutFrame* frame);
// A band more after the given one; 0 at the limit or when memory is short.
int AddPresatStack(ScoutStack* stack);
