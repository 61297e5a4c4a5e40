// The processor's SIMD level, which selects the interpolation routines.
#pragma once
#include <cstdint>

// 0 plain, 1 MMX, 2 SSE; 0 for a processor that is not "GenuineIntel".
int GetIntelSimdLevel();
// The rule on its own: the 12-character vendor text and the feature flags (EDX of
// identification function 1).
int SimdLevelFromCpuid(const char* vendor, uint32_t featureFlags);
