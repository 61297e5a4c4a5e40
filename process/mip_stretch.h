// The stack of a MIP volume stretched across its slices: b source slices resampled
// to s slices along the slice direction by the natural cubic spline, exactly as the
// two transpositions around an image resize give it (each source row i, taken across
// the slices as a b x columns image, resized to s x columns; its row k is row i of
// stretched slice k), but without either transposed copy: the slices are made a group
// at a time in memory bounded by a few planes of doubles, whatever b and s are.
//
// The spline's solve runs down every pixel's line of b samples. Its forward sweep is
// kept at every K-th slice only (K about the square root of b); each stretch of K
// slices is swept again from its kept start and back-substituted from above, so the
// stretched slices come out from the top of the stack downwards.
#pragma once
#include <cstddef>
#include <cstdint>

// Where the stretched slices go. target(k) gives the pixels (the slices' size) of
// stretched slice k while its group is made; ready(first, count) says slices
// first .. first + count - 1 are complete, every group below the one before it;
// false from ready stops the stretch.
struct StackStretchSink {
  int16_t* (*target)(void* context, int32_t slice);
  bool (*ready)(void* context, int32_t first, int32_t count);
  void* context;
};

// Stretches the b slices (each `pixels` values; masks[j] null or one byte per pixel,
// 0 dropping the voxel to 0) to s slices, in groups of at most groupLimit slices,
// from the top down (one group when groupLimit is at least s: then each strip of
// pixels is solved down its whole lines, without checkpoints). Every value is first
// cut to 0..4095. False when memory is short (nothing is told) or the sink stops it;
// the slices made until then stay made.
bool StretchAcrossSlices(const int16_t* const* slices, const uint8_t* const* masks, int32_t b, size_t pixels,
                         int32_t s, int32_t groupLimit, const StackStretchSink& sink);

// The bytes of working memory StretchAcrossSlices takes for these sizes in groups
// (one group takes a strip's lines per thread, at most 512 KB each).
uint64_t StackStretchWorkBytes(int32_t b, size_t pixels);
