#include "inspect/png.h"

#include <limits>

// The one place that compiles the PNG writer; its functions stay private to
// this file, and without its file functions nothing here touches the disk.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace zolk::inspect {
namespace {

constexpr int kRgbaChannels = 4;

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> EncodePngRgba(std::uint32_t width, std::uint32_t height,
                                        const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> png;
  // The writer counts in int; a picture it cannot count, or one without a
  // pixel, gives no PNG rather than a wrong one.
  constexpr std::uint64_t kMaxInt = std::numeric_limits<int>::max();
  const std::uint64_t row_bytes = std::uint64_t{width} * kRgbaChannels;
  if (width == 0 || height == 0 || row_bytes > kMaxInt || row_bytes * height > kMaxInt ||
      rgba.size() != row_bytes * height) {
    return png;
  }
  // The compression level and filter choice are the writer's fixed defaults,
  // so the same picture always gives the same bytes.
  if (stbi_write_png_to_func(AppendBytes, &png, static_cast<int>(width), static_cast<int>(height),
                             kRgbaChannels, rgba.data(), static_cast<int>(row_bytes)) == 0) {
    png.clear();
  }
  return png;
}

std::vector<std::uint8_t> EncodePng(const Picture& picture) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(picture.pixels.size() * kRgbaChannels);
  for (std::uint16_t colour : picture.pixels) {
    const Rgb8 rgb = ColourToRgb8(colour);
    const std::uint8_t alpha = colour == 0 ? 0 : 255;
    rgba.insert(rgba.end(), {rgb.red, rgb.green, rgb.blue, alpha});
  }
  return EncodePngRgba(picture.width, picture.height, rgba);
}

}  // namespace zolk::inspect
