// The bilinear resampler shared by every pixel format. It runs in two passes with single
// precision weights: each destination row first blends its two source rows into a row of
// floats, then each destination column blends two neighbours of that row. The weights come
// from accumulators stepped once per column and once per row, as the view has always been
// resampled, and the vector rows (chosen at run time by the processor) round exactly like
// the scalar ones.
#pragma once

#include <cstdint>
#include <vector>

#include "image/PixelMap.h"

namespace lumora {

// Per-column weights and the blended row, kept between layouts so that resampling
// allocates only when the view grows.
struct ResampleScratch {
  std::vector<int> ix0, ix1;  // sample offsets of the two source columns, from `left`
  std::vector<float> a, b;    // their weights
  std::vector<float> row;     // the vertically blended source row
};

// Resamples the rectangle (rows counted upward from the bottom, as in SourceRect) of a W x H
// image of `channels` interleaved samples into dw x dh samples at dst.
template <typename T>
void ResampleBilinear(const T* src, int W, int H, int channels, SourceRect rect, T* dst, int dw,
                      int dh, ResampleScratch& scratch);

// The same rectangle by nearest neighbour: each destination pixel takes the source pixel
// under its centre, so every source pixel becomes a block of (nearly) equal size.
template <typename T>
void ResampleNearest(const T* src, int W, int H, int channels, SourceRect rect, T* dst, int dw,
                     int dh, ResampleScratch& scratch);

// Which kernels run: "avx2" or "scalar". Tests force the scalar ones to compare both.
const char* ResamplerKernels();
void ForceScalarKernels(bool on);

}  // namespace lumora
