// The SNR dialogs' windows, for the tests that drive them without a modal loop.
#pragma once
#include <windows.h>

// Control ids of the three dialogs.
enum {
  kSnrSignalMinText = 1094, kSnrSignalMinBar = 1095, kSnrSignalMaxBar = 1096, kSnrSignalMaxText = 1097,
  kSnrNoiseMaxBar = 1098, kSnrNoiseMaxText = 1099, kSnrNoiseMean = 1101, kSnrSignalMeanT = 1102,
  kSnrNoiseMinBar = 1103, kSnrNoiseMinText = 1104,
  kSnrSignalMean = 1105, kSnrNoiseSd = 1106, kSnrSnr = 1107, kSnrMessage = 1108, kSnrCubicGhost = 1109,
  kSnrGhostMean = 1110, kSnrSnr2 = 1111,
  kSnrSliceText = 1120, kSnrEchoText = 1121, kSnrNext = 1122, kSnrPrevious = 1123, kSnrFindMax = 1124,
  kSnrGhosting = 1125, kSnrDiameter0 = 1138, kSnrDiameter90 = 1140, kSnrDiameter45 = 1139,
  kSnrDiameter135 = 1141, kSnrUniformity = 1184, kSnrVDistortion = 1185, kSnrHDistortion = 1186,
  kSnrSkew = 1187, kSnrMax = 1335, kSnrMin = 1336,
};

// The dialog of the kind (SnrDialogKind) opened modeless on the active portal's
// image; DestroyWindow ends it. Null when there is no image.
HWND OpenSnrDialogModeless(int kind, HWND owner);
