#pragma once
// The disabled and hot looks of list images, as functions of one pixel. Pixels are 32-bit
// non-premultiplied ARGB (alpha in the top byte, blue in the lowest). Pure; never throw.
#include <cstdint>

// Grey between 88 and 215 from the pixel's luminance; alpha unchanged.
std::uint32_t DisabledPixel(std::uint32_t Argb);
// An opaque pixel darkens by 15 per channel, any other pixel loses 30 of alpha; both stop at 0.
std::uint32_t HotPixel(std::uint32_t Argb);
