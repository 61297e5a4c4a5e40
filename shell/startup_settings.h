// What the start reads and keeps for the whole run.
#pragma once
#include <cstdint>

extern char gStartDirectory[260];  // the current folder at start
extern char gProgramFolder[260];   // the program's folder, with its last backslash
extern int32_t gCpuInfo;           // SIMD level: 0 plain, 1 MMX, 2 SSE
extern int32_t gBetaSw;            // [Enhance] BetaSw, read by the in-place study save

// The ini part of the start-up settings: every key of [Checks], [Display], [Print],
// [Enhance] and [Initializations] the start reads, into their globals.
void ReadStartupIniSettings();
