// The enhancement filter: an edge-preserving noise filter for 12-bit MRI pixels.
// Per pixel it estimates the direction of least change and the local standard
// deviation, sharpens where the deviation is high, smooths along the direction with
// an anisotropic Gaussian kernel that follows the deviation, and blends the two.
// Every tuning value comes from a named parameter set. Pure code: no window, no
// file; the caller re-renders the image afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

struct EnhanceParams {
  char SetName[20];        // the name the values were decoded from
  int32_t VarianceWindow;  // side of the standard-deviation window (9)
  double LowFraction;      // low threshold between the minimum and maximum deviation
  double HighFraction;     // high threshold between the low one and the maximum
  double AlongSigmaStart, AlongSigmaEnd;   // sigma along the kernel at strength 1 and 40
  double AcrossSigmaStart, AcrossSigmaEnd; // sigma across it
  double SharpenGainEdge, SharpenGainFlat; // detail gain at high and low deviation
  double BlendGainEdge, BlendGainFlat;     // share of the sharpened image kept
};
static_assert(sizeof(EnhanceParams) == 104, "EnhanceParams is 104 bytes");
static_assert(offsetof(EnhanceParams, VarianceWindow) == 20 && offsetof(EnhanceParams, LowFraction) == 24 &&
                  offsetof(EnhanceParams, BlendGainFlat) == 96,
              "EnhanceParams layout");

const int kKernelStrengths = 40;
const int kKernelDirections = 8;
const int kKernelSide = 11; // every kernel is kept in 11 x 11 cells, centre at (5, 5)

struct KernelEntry {
  double kernels[kKernelDirections][kKernelSide * kKernelSide];
  int32_t Size;
  int32_t MaxDirDiff;
};
struct KernelTable {
  KernelEntry entries[kKernelStrengths]; // entry s - 1 for strength s
};

// The set that means "no enhancement": drivers run no filter step for it.
extern const char kNoEnhanceSetName[]; // "QMV_0000"

// The [Enhance] "Param%d" (index + 1) name of the program ini, at most 19
// characters, into name (20 bytes); a missing key warns and gives "QMV_A06".
void ReadParamSetName(int32_t setIndex, char* name);
// Fills params from the name; an unknown name warns and gives "QMV_A06".
void DecodeParamSetName(const char* name, EnhanceParams* params);
// True when the name is one DecodeParamSetName knows: a fixed name "QMV_A01" ..
// "QMV_A10" or "QMV_" followed by exactly four digits.
bool IsEnhanceSetName(const char* name);
// The corrupt-ini warning (trace and box); the caller goes on.
void WarnIniFileCorrupt();

void BuildKernelTable(KernelTable* table, double alongStart, double alongEnd, double acrossStart,
                      double acrossEnd, int32_t strengths);

// The whole filter sequence on one image of columns x rows, in place. False, the
// pixels untouched, when the sizes are unusable or memory is short. The table must
// have been built from the same params. Re-entrant: each call has its own buffers.
bool EnhancePixels(int16_t* pixels, int32_t columns, int32_t rows, const EnhanceParams* params,
                   const KernelTable* table);

// The steps on their own, for tests. Directions are 0..7.
// Direction estimate: direction and anisotropy of every pixel.
void EstimateDirections(const int16_t* pixels, int32_t columns, int32_t rows, uint8_t* direction,
                        int32_t* anisotropy);
// Refinement from the 3 x 3 histograms of the unrefined directions.
void RefineDirections(const uint8_t* direction, const int32_t* anisotropy, int32_t columns, int32_t rows,
                      uint8_t* refined);
