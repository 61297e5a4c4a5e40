// What the scouting sessions on the real program share: a free loopback port, the
// console's big-endian floats, the console limits of a three-slice exam, the byte sum
// of a readback and waiting for a control of the screen to appear.
#pragma once
#include <windows.h>

#include <cstdint>

int FreePort();
void PutFloat(uint8_t* p, float f);
// The console's limits on the wire: 3 slices (1 .. 20), FoV 20 cm (5 .. 40), thickness
// 5 mm (1 .. 10), interval 6 mm (1 .. 20), 3 images, one per slice, gap factor 1.
void FillScoutSessionLimits(uint8_t* w);
// The sum of a 'C' block's bytes 536 .. 7711 taken as unsigned: what its checksum at
// 7712 must say (the order of the bytes does not change it).
int32_t ReadbackByteSum(const uint8_t* block);
// The child of main with the class and text, waited for up to timeoutMs; null if none.
HWND FindControl(HWND main, const char* cls, const char* text, DWORD timeoutMs);
