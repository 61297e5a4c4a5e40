// The across-slice stretch of a MIP stack against the two transpositions around the
// image resize that it replaces: every source row taken across the slices as an
// image of b rows, resized to s rows by SplineResample16, its row k being row i of
// stretched slice k. Odd and non-square planes, stacks shorter and longer than the
// checkpoint spacing, squeezed and stretched stacks, keep masks, out-of-range
// values, small groups and one group of all, both routines; groups come from the
// top down.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/interpolation.h"
#include "process/mip_stretch.h"

namespace {

struct Stack {
  int32_t rows, columns, b;
  std::vector<std::vector<int16_t>> slices;
  std::vector<std::vector<uint8_t>> masks;  // empty: none
};

Stack MakeStack(int32_t rows, int32_t columns, int32_t b, unsigned seed, bool masked, bool wild) {
  Stack st{rows, columns, b, {}, {}};
  for (int32_t j = 0; j < b; j++) {
    std::vector<int16_t> v((size_t)rows * columns);
    for (size_t i = 0; i < v.size(); i++) {
      seed = seed * 1103515245u + 12345u;
      int r = (int)(seed >> 16);
      // Mostly 12-bit values with runs of zero background; some wild words.
      v[i] = (int16_t)(wild && r % 7 == 0 ? (r & 1 ? 32767 : -32768) : ((i / 5 + j) % 4 == 0 ? 0 : r % 4096));
    }
    st.slices.push_back(v);
    std::vector<uint8_t> m;
    if (masked && j % 3 == 1) {
      m.resize(v.size());
      for (size_t i = 0; i < m.size(); i++) m[i] = (uint8_t)((i * 7 + j) % 5 != 0);
    }
    st.masks.push_back(m);
  }
  return st;
}

// The transposed path: s stretched slices of rows x columns.
std::vector<std::vector<int16_t>> Reference(const Stack& st, int32_t s) {
  std::vector<std::vector<int16_t>> out((size_t)s, std::vector<int16_t>((size_t)st.rows * st.columns));
  std::vector<int16_t> across((size_t)st.b * st.columns), stretched((size_t)s * st.columns);
  std::vector<double> scratch(SplineScratchDoubles(st.b, st.columns, s, st.columns));
  for (int32_t i = 0; i < st.rows; i++) {
    for (int32_t j = 0; j < st.b; j++)
      for (int32_t k = 0; k < st.columns; k++) {
        size_t at = (size_t)i * st.columns + k;
        bool dropped = !st.masks[(size_t)j].empty() && !st.masks[(size_t)j][at];
        across[(size_t)j * st.columns + k] = dropped ? 0 : st.slices[(size_t)j][at];
      }
    EXPECT_TRUE(SplineResample16(st.b, st.columns, s, st.columns, st.b, st.columns, 0, 0, across.data(),
                                 scratch.data(), scratch.size(), stretched.data()));
    for (int32_t k = 0; k < s; k++)
      memcpy(&out[(size_t)k][(size_t)i * st.columns], &stretched[(size_t)k * st.columns],
             sizeof(int16_t) * st.columns);
  }
  return out;
}

struct Collect {
  std::vector<std::vector<int16_t>>* slices;
  std::vector<int32_t> groups;  // first slice of each group, in order told
  int32_t lowestDone = 1 << 30;
  bool ordered = true;
  int32_t limit;
  static int16_t* Target(void* c, int32_t k) { return (*((Collect*)c)->slices)[(size_t)k].data(); }
  static bool Ready(void* c, int32_t first, int32_t count) {
    Collect* self = (Collect*)c;
    if (first + count != self->lowestDone && self->lowestDone != (1 << 30)) self->ordered = false;
    if (count > self->limit || count < 1) self->ordered = false;
    self->lowestDone = first;
    self->groups.push_back(first);
    return true;
  }
};

struct KernelScope {
  int32_t saved = gSplineKernel;
  ~KernelScope() { gSplineKernel = saved; }
};

TEST(MipStretch, SameSlicesAsTheTransposedResize) {
  KernelScope scope;
  struct Case {
    int32_t rows, columns, b, s, group;
    bool masked, wild;
  } cases[] = {
      {5, 7, 2, 9, 100, false, false},    // two samples: a straight line
      {3, 4, 3, 3, 1, true, false},       // as many as before
      {6, 5, 11, 37, 4, false, true},     // stretched, groups of 4
      {4, 9, 26, 10, 3, true, false},     // squeezed: fewer slices than samples
      {7, 3, 50, 200, 1000, true, true},  // more than one segment of the spacing
      {2, 33, 101, 101, 7, false, false},
      {9, 2, 17, 1, 5, false, false},     // a single stretched slice
      {3, 3, 64, 257, 13, true, true},
      {5, 3, 101, 150, 150, true, true},  // one group: whole lines strip by strip
  };
  for (int32_t routine = 0; routine <= SplineKernelOfProcessor(); routine++) {
    gSplineKernel = routine;
    for (const Case& c : cases) {
      Stack st = MakeStack(c.rows, c.columns, c.b, (unsigned)(c.b * 31 + c.s), c.masked, c.wild);
      std::vector<std::vector<int16_t>> want = Reference(st, c.s);
      std::vector<std::vector<int16_t>> got((size_t)c.s, std::vector<int16_t>((size_t)c.rows * c.columns, -7));
      std::vector<const int16_t*> slices;
      std::vector<const uint8_t*> masks;
      for (int32_t j = 0; j < c.b; j++) {
        slices.push_back(st.slices[(size_t)j].data());
        masks.push_back(st.masks[(size_t)j].empty() ? nullptr : st.masks[(size_t)j].data());
      }
      Collect collect;
      collect.slices = &got;
      collect.limit = c.group;
      StackStretchSink sink = {Collect::Target, Collect::Ready, &collect};
      ASSERT_TRUE(StretchAcrossSlices(slices.data(), masks.data(), c.b, (size_t)c.rows * c.columns, c.s, c.group,
                                      sink));
      EXPECT_TRUE(collect.ordered) << c.b << " -> " << c.s;
      EXPECT_EQ(collect.lowestDone, 0);
      for (int32_t k = 0; k < c.s; k++)
        ASSERT_EQ(want[(size_t)k], got[(size_t)k])
            << "routine " << routine << ": " << c.b << " -> " << c.s << " slices, slice " << k;
    }
  }
}

TEST(MipStretch, AStopFromTheSinkEndsTheStretch) {
  Stack st = MakeStack(4, 4, 30, 5, false, false);
  std::vector<const int16_t*> slices;
  for (auto& v : st.slices) slices.push_back(v.data());
  std::vector<std::vector<int16_t>> got(60, std::vector<int16_t>(16));
  struct Stop {
    std::vector<std::vector<int16_t>>* slices;
    int told = 0;
    static int16_t* Target(void* c, int32_t k) { return (*((Stop*)c)->slices)[(size_t)k].data(); }
    static bool Ready(void* c, int32_t, int32_t) { return ++((Stop*)c)->told < 2; }
  } stop{&got};
  StackStretchSink sink = {Stop::Target, Stop::Ready, &stop};
  EXPECT_FALSE(StretchAcrossSlices(slices.data(), nullptr, 30, 16, 60, 5, sink));
  EXPECT_EQ(stop.told, 2);
}

}  // namespace
