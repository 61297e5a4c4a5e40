// Double-precision arithmetic in the 32-bit build. Its x87 unit computes in extended
// precision unless told otherwise, and a second rounding of an extended result can
// give another double than double arithmetic does (5 x 1.4 stays below 7, 0.15 x 1600
// below 240): the filter panel and bright balance would then give other pixels than
// every other build. While a DoublePrecisionScope lives, every addition,
// subtraction, multiplication, division and square root of the thread rounds to
// double. The work it guards must run in a function that is not inlined into the
// scope's own (QMV_APART), so that no operation moves outside the setting. Elsewhere
// (SSE2 arithmetic) the scope does nothing.
#pragma once
#include <cstdint>

class DoublePrecisionScope {
 public:
#if defined(__i386__) && !defined(__SSE2_MATH__) && defined(__GNUC__)
  DoublePrecisionScope() {
    __asm__ __volatile__("fnstcw %0" : "=m"(saved_) : : "memory");
    uint16_t word = (uint16_t)((saved_ & ~0x300) | 0x200);
    __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
  }
  ~DoublePrecisionScope() { __asm__ __volatile__("fldcw %0" : : "m"(saved_) : "memory"); }

 private:
  uint16_t saved_;
#else
  DoublePrecisionScope() {}
#endif
  DoublePrecisionScope(const DoublePrecisionScope&) = delete;
  DoublePrecisionScope& operator=(const DoublePrecisionScope&) = delete;
};

#define QMV_APART __attribute__((noinline))
