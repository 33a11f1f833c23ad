// PNG encoding of pictures for the inspector's exports and pages.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap/picture.h"

namespace zolk::inspect {

// An RGBA PNG of `picture`: colour 0 fully transparent, every other colour
// opaque, widened as ColourToRgb8 does. The same picture always gives the
// same bytes. Empty for a picture without pixels, one whose pixel count does
// not match its size, or one too large for the writer (2 GiB of pixels).
std::vector<std::uint8_t> EncodePng(const Picture& picture);

// An RGBA PNG of raw pixels, 4 bytes each, row-major, top row first; empty
// in the same cases.
std::vector<std::uint8_t> EncodePngRgba(std::uint32_t width, std::uint32_t height,
                                        const std::vector<std::uint8_t>& rgba);

}  // namespace zolk::inspect
