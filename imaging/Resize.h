#pragma once
// Resampling: point sampling, and separable filtering with the triangle, Catmull-Rom and Lanczos-3 kernels.

#include <cstddef>
#include <cstdint>

#include "imaging/Image.h"

namespace pyratile {

enum class ResizeFilter { Nearest = 0, Bilinear = 1, Bicubic = 2, Lanczos = 3 };

// The filter of a FilterIndex: 1, 2 or 3 name a kernel, anything else point sampling.
ResizeFilter FilterFromIndex(int filterIndex);

// A width x height copy of source; source itself when it is empty or already that size.
RgbImage Resize(const RgbImage& source, uint32_t width, uint32_t height, ResizeFilter filter);

// The same into target, whose buffer is reused.
void Resize(const RgbImage& source, uint32_t width, uint32_t height, ResizeFilter filter, RgbImage& target);

namespace detail {
// The filtered resize as plain loops over the taps, for every size: the bytes Resize must give.
RgbImage ResizeGeneral(const RgbImage& source, uint32_t width, uint32_t height, ResizeFilter filter);

// The widest vectors the filters may use, in floats: 16 (the default), 8 or 4, as far as the machine
// has them. Every width gives the same bytes; tests check the narrower ones on machines with wider.
void LimitVectorLanes(std::size_t lanes);
}  // namespace detail

}  // namespace pyratile
