#include "output/png.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
namespace {

// Fuzz builds store the PNG's pixel data without compressing them. The
// writer's compressor set up a 128 KiB table for every picture, however
// small, which under the sanitizers took a third of each fuzzed input; the
// pictures come from pixels that were decoded (and fuzzed) before, and every
// other step of the PNG (filters, chunks, checksums) stays. The result is a
// zlib stream of stored blocks, allocated as the writer frees it.
unsigned char* StoreZlib(const unsigned char* data, int data_len, int* out_len) {
  constexpr std::size_t kBlock = 65535;
  const auto length = static_cast<std::size_t>(data_len);
  const std::size_t blocks = length == 0 ? 1 : (length + kBlock - 1) / kBlock;
  const std::size_t size = 2 + blocks * 5 + length + 4;
  if (data_len < 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return nullptr;
  }
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (out == nullptr) return nullptr;
  unsigned char* at = out;
  *at++ = 0x78;  // deflate, 32 KiB window
  *at++ = 0x01;  // no preset dictionary, fastest; a multiple of 31 with the byte before
  std::uint32_t a = 1, b = 0;
  for (std::size_t done = 0, block = 0; block < blocks; ++block) {
    const std::size_t n = std::min(kBlock, length - done);
    *at++ = block + 1 == blocks ? 1 : 0;  // last block?, stored
    *at++ = static_cast<unsigned char>(n);
    *at++ = static_cast<unsigned char>(n >> 8);
    *at++ = static_cast<unsigned char>(~n);
    *at++ = static_cast<unsigned char>(~n >> 8);
    for (std::size_t i = 0; i < n; ++i) {
      a = (a + data[done + i]) % 65521;
      b = (b + a) % 65521;
    }
    std::copy(data + done, data + done + n, at);
    at += n;
    done += n;
  }
  const std::uint32_t adler = b << 16 | a;
  for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<unsigned char>(adler >> shift);
  *out_len = static_cast<int>(size);
  return out;
}

}  // namespace
#define STBIW_ZLIB_COMPRESS(data, data_len, out_len, quality) StoreZlib(data, data_len, out_len)
#else
#include <zlib.h>
namespace {

// The PNG writer's own compressor made streams three times as large as zlib's
// on the report's pictures, and took longer; the pictures are most of a
// page's bytes. zlib's default level: level 9 made export a third slower
// for no smaller page. The same zlib and level always give the same bytes.
unsigned char* DeflateZlib(const unsigned char* data, int data_len, int* out_len) {
  if (data_len < 0) return nullptr;
  uLongf size = compressBound(static_cast<uLong>(data_len));
  if (size > static_cast<uLongf>(std::numeric_limits<int>::max())) return nullptr;
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (out == nullptr) return nullptr;
  if (compress2(out, &size, data, static_cast<uLong>(data_len), Z_DEFAULT_COMPRESSION) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *out_len = static_cast<int>(size);
  return out;
}

}  // namespace
#define STBIW_ZLIB_COMPRESS(data, data_len, out_len, quality) DeflateZlib(data, data_len, out_len)
#endif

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
