/*
 * Reads the vendor text and feature bits with CPUID and grades them in a separate function that
 * needs no such instruction; on other architectures the level is 0.
 */
#include "store/processor_info.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

int SimdLevelFromCpuid(const char* vendor, uint32_t featureFlags) {
  if (!vendor || memcmp(vendor, "GenuineIntel", 12) != 0) return 0;
  // Bit 25 is SSE, tested before MMX because the higher level must win when both are set.
  if (featureFlags & (1u << 25)) return 2;
  if (featureFlags & (1u << 23)) return 1;
  return 0;
}

int GetIntelSimdLevel() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned a, b, c, d;
  // __get_cpuid checks that the instruction and the function exist.
  if (!__get_cpuid(0, &a, &b, &c, &d)) return 0;
  char vendor[13];
  // Function 0 returns the vendor text in the order EBX, EDX, ECX.
  memcpy(vendor, &b, 4);
  memcpy(vendor + 4, &d, 4);
  memcpy(vendor + 8, &c, 4);
  vendor[12] = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  return SimdLevelFromCpuid(vendor, d);
#else
  return 0;
#endif
}
