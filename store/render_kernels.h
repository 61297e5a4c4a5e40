// The per-pixel work of loading and rendering in two forms: the plain routines,
// and SSE2 routines chosen at run time when the processor has SSE2. Every fast
// routine gives the plain routine's bytes exactly; tests compare the two.
#pragma once
#include <cstddef>
#include <cstdint>

// Which routines run: -1 not yet decided (the first use checks the processor), 0
// the plain ones, 1 the SSE2 ones. Tests set 0 to get the plain path.
extern int32_t gRenderKernelLevel;
// gRenderKernelLevel, deciding it first when it is -1.
int32_t RenderKernelLevel();
// True when the processor reports SSE2 (identification function 1, EDX bit 26).
bool ProcessorHasSse2();

// Big-endian words to host order, in place.
void SwapPixelWords(uint16_t* words, size_t count);
void SwapPixelWordsPlain(uint16_t* words, size_t count);

// A window table expressed as arithmetic: entry x is the truncated float product
// (x - low) x slope, or (low - x) x slope for a reversed window, limited to 0..255
// (negative differences count as 0). valid is 0 when the table is not of this form.
struct WindowRamp {
  int32_t valid;
  int32_t reversed;
  int32_t low;   // -28672 .. 32767
  float slope;
};
// Fills ramp with a form whose output equals the table at all 4096 entries; the
// level and width the table was built from suggest the candidates. valid stays 0
// when none matches or the SSE2 routines are not in use.
void FindWindowRamp(const uint8_t* table, int32_t level, int32_t width, WindowRamp* ramp);

// Maps the low 12 bits of each pixel through the table (or the ramp, which must
// have been found for that table) into bottom-up DIB rows of rowBytes; only the
// columns bytes of each row are written.
void MapRowsPlain(const uint16_t* pixels, uint8_t* dibBits, const uint8_t* table, int32_t rows,
                  int32_t columns, size_t rowBytes);
void MapRowsRamp(const uint16_t* pixels, uint8_t* dibBits, const uint8_t* table, const WindowRamp* ramp,
                 int32_t rows, int32_t columns, size_t rowBytes);
