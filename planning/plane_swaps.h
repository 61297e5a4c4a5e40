// The interventional screen's plane swaps: the red and green planes taken from the
// drawn line, the blue and purple planes turned from the green one, their restores,
// the automatic swap cycle run on plane requests, Swap PE Axis, and the reply sent
// to the console for each plane request. No window here: the screen passes the line
// and the displayed image's view in a SwapFrame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "planning/plane_model.h"

struct ExamRecord;

struct PlaneStore {
  PlaneVectors plane;
  int32_t saved;
};

// Commands of the swaps and their restores.
enum {
  SwapRestoreOrigCmd = 4023,
  SwapRedCmd = 4028,
  SwapGreenCmd = 4029,
  SwapPeAxisCmd = 4030,
  SwapBlueCmd = 4032,
  SwapPurpleCmd = 4033,
  SwapRestoreGreenCmd = 4034,
  AutoSwapCmd = 4043,
};

struct PlaneSwapState {
  int32_t red, green, blue, purple, autoSwap, line;
  int32_t rotationAxis;   // 1 vertical, 2 horizontal
  char orthoLetter;       // 'H' or 'V'
  PlaneStore orig;        // the plane before a red or green swap
  PlaneStore greenStore;  // the plane before a blue or purple swap
  int32_t lastOrthoSwap;  // SwapBlueCmd or SwapPurpleCmd
  int32_t autoCounter;
  int32_t autoFrame1, autoFrame2;  // requests per cycle on the green and the orthogonal plane
};

// The drawn line (client pixels of the image square) on the displayed image.
struct SwapFrame {
  double x0, y0, x1, y1;
  double portalWidth, portalHeight;
  int32_t visibleLeft, visibleTop, visibleWidth, visibleHeight;
  int32_t columns;
  double pixelsPerMm;
};

// The swaps by themselves (no flags): the red plane stands on the image across the
// line at its end, the green plane stands on the image along the line.
void SwapToRedPlane(PlaneState* state, const SwapFrame* frame);
void SwapToGreenPlane(PlaneState* state, const SwapFrame* frame);
// The third angle turned by 90 degrees; the centre stays.
void SwapPhaseEncodeAxis(PlaneState* state);

// Clears the flags and stores as at a screen opening; the cycle lengths stay.
void ResetPlaneSwaps(PlaneSwapState* swaps);
// One swap or restore command with the flag tests of each (not the popup's grey
// state, which the screen checks first). 1 when it changed the plane or the flags.
// frame is used by the red and green swaps only.
int RunSwapCommand(PlaneSwapState* swaps, PlaneState* state, int32_t command, const SwapFrame* frame);
// 1 when the popup leaves the item enabled for these flags; items not managed are
// always enabled.
int PopupItemEnabled(const PlaneSwapState* swaps, int32_t item);
// One step of the automatic swap cycle, run on each plane request while it is on.
void AutoSwapStep(PlaneSwapState* swaps, PlaneState* state);
// A cycle length as read from the ini: 0 or missing (or negative) gives 5.
int32_t AutoFrameValue(int32_t value);

// The reply to a plane request into out: "ACK", int32 10573, the exam record and
// the int32 exam index (10580 bytes, little-endian), or while closing "NAK" and an
// int32 0 (7 bytes). Its length, or 0 when out is null or too small.
int32_t BuildPlaneReply(uint8_t* out, size_t outSize, const ExamRecord* exam, int32_t examIndex, int closing);
