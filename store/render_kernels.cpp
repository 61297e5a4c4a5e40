// Plain and SSE2 forms of the byte swap and of the window mapping. The SSE2
// functions carry their own target attribute, so the rest of the i686 program stays
// free of SSE2 and runs on processors without it.
#include "store/render_kernels.h"

#include <cmath>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#define QMV_HAVE_SSE2_KERNELS 1
#include <cpuid.h>
#include <emmintrin.h>
#define QMV_SSE2 __attribute__((target("sse2")))
#endif

int32_t gRenderKernelLevel = -1;

bool ProcessorHasSse2() {
#ifdef QMV_HAVE_SSE2_KERNELS
  unsigned a, b, c, d;
  // __get_cpuid checks that the instruction and the function exist.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d & (1u << 26)) != 0;
#else
  return false;
#endif
}

int32_t RenderKernelLevel() {
  int32_t level = gRenderKernelLevel;
  if (level < 0) {
    level = ProcessorHasSse2() ? 1 : 0;
    gRenderKernelLevel = level;
  }
  return level;
}

void SwapPixelWordsPlain(uint16_t* words, size_t count) {
  for (size_t i = 0; i < count; i++) words[i] = (uint16_t)((words[i] >> 8) | (words[i] << 8));
}

void MapRowsPlain(const uint16_t* pixels, uint8_t* dibBits, const uint8_t* table, int32_t rows,
                  int32_t columns, size_t rowBytes) {
  for (int32_t r = 0; r < rows; r++) {
    const uint16_t* in = pixels + (size_t)r * (size_t)columns;
    uint8_t* out = dibBits + (size_t)(rows - 1 - r) * rowBytes;
    for (int32_t c = 0; c < columns; c++) out[c] = table[in[c] & 0xFFF];
  }
}

#ifdef QMV_HAVE_SSE2_KERNELS

QMV_SSE2 static void SwapWordsSse2(uint16_t* words, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i v = _mm_loadu_si128((const __m128i*)(words + i));
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    _mm_storeu_si128((__m128i*)(words + i), v);
  }
  SwapPixelWordsPlain(words + i, count - i);
}

// Eight differences, limited below by 0, to their eight bytes' worth of 16-bit
// results: truncated products, saturated to 0..32767.
QMV_SSE2 static inline __m128i RampEight(__m128i d, __m128 slope) {
  const __m128i zero = _mm_setzero_si128();
  d = _mm_max_epi16(d, zero);
  __m128i lo = _mm_unpacklo_epi16(d, zero), hi = _mm_unpackhi_epi16(d, zero);
  lo = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(lo), slope));
  hi = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(hi), slope));
  return _mm_packs_epi32(lo, hi);
}

// count is a multiple of 16.
QMV_SSE2 static void RampSpan(const uint16_t* in, uint8_t* out, size_t count, const WindowRamp* ramp) {
  const __m128i mask = _mm_set1_epi16(0x0FFF), low = _mm_set1_epi16((int16_t)ramp->low);
  const __m128 slope = _mm_set1_ps(ramp->slope);
  if (ramp->reversed) {
    for (size_t i = 0; i < count; i += 16) {
      __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)(in + i)), mask);
      __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(in + i + 8)), mask);
      __m128i wa = RampEight(_mm_sub_epi16(low, a), slope), wb = RampEight(_mm_sub_epi16(low, b), slope);
      _mm_storeu_si128((__m128i*)(out + i), _mm_packus_epi16(wa, wb));
    }
    return;
  }
  for (size_t i = 0; i < count; i += 16) {
    __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)(in + i)), mask);
    __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(in + i + 8)), mask);
    __m128i wa = RampEight(_mm_sub_epi16(a, low), slope), wb = RampEight(_mm_sub_epi16(b, low), slope);
    _mm_storeu_si128((__m128i*)(out + i), _mm_packus_epi16(wa, wb));
  }
}

#endif

void SwapPixelWords(uint16_t* words, size_t count) {
#ifdef QMV_HAVE_SSE2_KERNELS
  if (RenderKernelLevel() == 1) {
    SwapWordsSse2(words, count);
    return;
  }
#endif
  SwapPixelWordsPlain(words, count);
}

void MapRowsRamp(const uint16_t* pixels, uint8_t* dibBits, const uint8_t* table, const WindowRamp* ramp,
                 int32_t rows, int32_t columns, size_t rowBytes) {
#ifdef QMV_HAVE_SSE2_KERNELS
  if (ramp && ramp->valid && RenderKernelLevel() == 1) {
    size_t body = (size_t)columns & ~(size_t)15;
    for (int32_t r = 0; r < rows; r++) {
      const uint16_t* in = pixels + (size_t)r * (size_t)columns;
      uint8_t* out = dibBits + (size_t)(rows - 1 - r) * rowBytes;
      RampSpan(in, out, body, ramp);
      // The rest of the row through the table, which the ramp equals; the row's
      // padding is never written.
      for (size_t c = body; c < (size_t)columns; c++) out[c] = table[in[c] & 0xFFF];
    }
    return;
  }
#endif
  MapRowsPlain(pixels, dibBits, table, rows, columns, rowBytes);
}

void FindWindowRamp(const uint8_t* table, int32_t level, int32_t width, WindowRamp* ramp) {
  if (!ramp) return;
  memset(ramp, 0, sizeof(*ramp));
#ifdef QMV_HAVE_SSE2_KERNELS
  if (!table || RenderKernelLevel() != 1) return;
  int64_t low = (int64_t)level - width / 2;
  if (low < -28672) low = -28672;
  if (low > 32767) low = 32767;
  // The plain table's slope, 255 / width (255 for width 0), as a float, and its
  // neighbours: whichever truncates like the table's double products at every entry.
  double exact = width == 0 ? 255.0 : 255.0 / (double)width;
  WindowRamp candidate;
  candidate.valid = 1;
  candidate.reversed = exact < 0;
  candidate.low = (int32_t)low;
  float base = (float)std::fabs(exact);
  uint16_t ramp12[4096];
  for (int i = 0; i < 4096; i++) ramp12[i] = (uint16_t)i;
  uint8_t out[4096];
  float tries[5] = {base, nextafterf(base, 1e30f), nextafterf(base, 0.0f), 0, 0};
  tries[3] = nextafterf(tries[1], 1e30f);
  tries[4] = nextafterf(tries[2], 0.0f);
  for (float slope : tries) {
    candidate.slope = slope;
    RampSpan(ramp12, out, 4096, &candidate);
    if (memcmp(out, table, sizeof(out)) == 0) {
      *ramp = candidate;
      return;
    }
  }
#else
  (void)table;
  (void)level;
  (void)width;
#endif
}
