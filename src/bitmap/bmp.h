// The pixel source of the bitmap imports. A bitmap is always taken as 24 bits
// per pixel, uncompressed, bottom-up, with its pixel array at byte 54 and rows
// padded to a multiple of 4 bytes. Its width and height come from the script
// line; the file's own header is not used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/picture.h"

namespace zolk {

struct Bitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t row_padding = 0;      // fill bytes at the end of each file row
  std::vector<std::uint8_t> pixels;  // the padded pixel array, file row 0 first

  // The 15-bit colour of pixel j of file row i (row 0 is the image's bottom).
  // REQUIRES: i < height, j < width.
  std::uint16_t Pixel(std::uint32_t i, std::uint32_t j) const;
};

inline constexpr std::uint64_t kPixelArrayOffset = 54;
inline constexpr std::size_t kMaxBmpName = 19;
inline constexpr std::int32_t kMaxDimension = 65535;

// What the importer needs a bitmap to hold at least.
enum class BitmapUse { kArtTile, kGump };

class InputFile;

// Whether the encoders can store a bitmap of this size: width 1 to 65535,
// height 1 (art tile) or 2 (gump) to 65535, width × height × 3 at most
// the work buffer's size.
bool BitmapSizeSupported(std::int32_t width, std::int32_t height, BitmapUse use);

// Reads the padded pixel array of a `width` × `height` bitmap from byte 54 of
// `file`; bytes a short file lacks read as 0.
// REQUIRES: BitmapSizeSupported(width, height, use) for some use.
Bitmap ReadBitmap(InputFile* file, std::int32_t width, std::int32_t height);

// The run's message refusing `bmpname` before any file is opened: a name
// longer than 19 characters, or one that reaches outside the current folder
// (absolute, with a drive letter, or with a ".." part, where a slash and a
// backslash both separate parts on every system). Empty for a name the run opens.
std::optional<std::string> BitmapNameProblem(const std::string& bmpname);

// Loads `bmpname` as the script line describes it. Throws for a name that
// BitmapNameProblem refuses, a missing file, and sizes the encoders cannot
// store.
// Pixel bytes a short file lacks read as 0.
Bitmap LoadBitmap(const std::string& bmpname, std::int32_t width, std::int32_t height,
                  BitmapUse use);

// The message that refuses a bitmap's size.
std::string UnsupportedBitmap(const std::string& bmpname);

// The bytes of one padded row of `width` pixels.
inline std::uint64_t PaddedRowBytes(std::int32_t width) {
  return 3 * static_cast<std::uint64_t>(width) + static_cast<std::uint64_t>(width % 4);
}

// A 24-bit BMP file of `picture` that LoadBitmap reads back as the same
// colours: a true 54-byte header, then bottom-up rows padded to a multiple of
// 4 bytes. Each channel is widened as ColourToRgb8 does, so shifting it right
// by 3 gives the component back; colour 0 becomes black, which every pixel
// with all three channels below 8 reads as. Empty for a picture without
// pixels, with a pixel count that does not match its size, or whose file size
// does not fit the header's 32-bit field.
std::vector<std::uint8_t> EncodeBmp(const Picture& picture);

}  // namespace zolk
