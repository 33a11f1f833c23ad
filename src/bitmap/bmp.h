// The pixel source of the bitmap imports. A bitmap is always taken as 24 bits
// per pixel, uncompressed, bottom-up, with its pixel array at byte 54 and rows
// padded to a multiple of 4 bytes. Its width and height come from the script
// line; the file's own header is not used.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/picture.h"
#include "common/colour.h"

namespace zolk {

class InputFile;

// The 15-bit colour of pixel j of a row of 3-byte pixels (blue, green, red):
// each channel's top five bits.
inline std::uint16_t RowPixel(const std::uint8_t* row, std::uint32_t j) {
  const std::uint8_t* p = row + 3 * static_cast<std::size_t>(j);
  return PackColour(p[2] >> 3, p[1] >> 3, p[0] >> 3);
}

// A pixel's three channel bytes with the low three bits of each cleared: two
// pixels have the same colour exactly when their keys are equal, and colour 0
// (transparent) has key 0. Cheaper to compare than the colours themselves.
inline std::uint32_t PixelKey(const std::uint8_t* row, std::uint32_t j) {
  const std::uint8_t* p = row + 3 * static_cast<std::size_t>(j);
  return (p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16) &
         0xF8F8F8u;
}
// The colour of a pixel key.
inline std::uint16_t KeyColour(std::uint32_t key) {
  return PackColour(static_cast<int>(key >> 19), static_cast<int>(key >> 11),
                    static_cast<int>(key >> 3));
}

// Where the encoders take a bitmap's pixels from: one file row at a time.
// File row 0 is the image's bottom.
class BitmapRows {
 public:
  BitmapRows(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}
  virtual ~BitmapRows() = default;

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // The width * 3 bytes of file row `i`, valid until the next call.
  // REQUIRES: i < height.
  virtual const std::uint8_t* Row(std::uint32_t i) = 0;

 private:
  std::int32_t width_;
  std::int32_t height_;
};

// The room the encoders write into, kept from one bitmap to the next: it
// grows to the largest encoding once, and is never filled before it is
// written, so only the pages an encoding reaches are ever touched.
class EncodeBuffer {
 public:
  // At least `n` bytes; what they held before is lost when the room grows.
  std::uint8_t* Reserve(std::size_t n) {
    if (n > capacity_) {
      data_.reset();
      data_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
      capacity_ = n;
    }
    return data_.get();
  }
  const std::uint8_t* data() const { return data_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};

// A bitmap held whole in memory.
struct Bitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;  // the padded pixel array, file row 0 first

  // The 15-bit colour of pixel j of file row i (row 0 is the image's bottom).
  // REQUIRES: i < height, j < width.
  std::uint16_t Pixel(std::uint32_t i, std::uint32_t j) const;
};

// The rows of a Bitmap, for the encoders.
class BitmapView : public BitmapRows {
 public:
  explicit BitmapView(const Bitmap& bitmap)
      : BitmapRows(bitmap.width, bitmap.height), bitmap_(bitmap) {}
  const std::uint8_t* Row(std::uint32_t i) override;

 private:
  const Bitmap& bitmap_;
};

// A BMP file's pixel array starts after its 54-byte header.
inline constexpr std::uint64_t kPixelArrayOffset = 54;

// Each file row of a 24-bit BMP is 3 bytes per pixel, filled up to a multiple
// of 4 bytes, which takes width % 4 bytes.
inline std::uint64_t RowPadding(std::int64_t width) {
  return static_cast<std::uint64_t>(width % 4);
}
inline std::uint64_t PaddedRowBytes(std::int64_t width) {
  return 3 * static_cast<std::uint64_t>(width) + RowPadding(width);
}

// The largest pixel array, width × height × 3 bytes, that a bitmap may have.
inline constexpr std::uint64_t kMaxBitmapBytes = 950000;

inline constexpr std::size_t kMaxBmpName = 19;
inline constexpr std::int32_t kMaxDimension = 65535;

// What the importer needs a bitmap to hold at least.
enum class BitmapUse { kArtTile, kGump };

// Whether the encoders can store a bitmap of this size: width 1 to 65535,
// height 1 (art tile) or 2 (gump) to 65535, width × height × 3 at most
// kMaxBitmapBytes.
bool BitmapSizeSupported(std::int32_t width, std::int32_t height, BitmapUse use);

// The rows of a `width` × `height` bitmap read from its file, from the pixel
// array at byte 54 on, a block of rows at a time: memory stays bounded
// whatever the bitmap's size. Bytes a short file lacks read as 0. Rows are
// cheapest taken from the top of the image (the end of the file) down, as
// the encoders take them.
class BitmapFile : public BitmapRows {
 public:
  // REQUIRES: BitmapSizeSupported(width, height, use) for some use.
  BitmapFile(std::unique_ptr<InputFile> file, std::int32_t width, std::int32_t height);
  ~BitmapFile() override;
  const std::uint8_t* Row(std::uint32_t i) override;

 private:
  // The most bytes read at once, unless one row is longer.
  static constexpr std::uint64_t kBlockBytes = 256 * 1024;

  std::unique_ptr<InputFile> file_;
  std::uint64_t row_bytes_;  // a padded file row
  std::uint32_t rows_per_block_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::uint32_t first_ = 0, end_ = 0;  // the rows in block_
};

// The run's message refusing `file_name` before any file is opened: a name
// longer than 19 characters, or one that reaches outside the current folder
// (absolute, with a drive letter, or with a ".." part, where a slash and a
// backslash both separate parts on every system). Empty for a name the run opens.
std::optional<std::string> BitmapNameProblem(const std::string& file_name);

// Why the run refuses a bitmap that a script line names; kNone when it reads it.
enum class BitmapRefusal { kNone, kName, kNotFound, kSize };

// A bitmap file opened as the run opens it, or why the run refuses it.
struct BitmapOpening {
  BitmapRefusal refusal = BitmapRefusal::kNone;
  std::string message;              // the run's message for a refusal
  std::unique_ptr<InputFile> file;  // the open file, unless refused
};

// Checks and opens `file_name` in `folder` (empty: the current folder) in the
// run's order: the name (BitmapNameProblem), then the file, then the size.
BitmapOpening TryOpenBitmap(const std::string& folder, const std::string& file_name,
                            std::int32_t width, std::int32_t height, BitmapUse use);

// Opens `file_name` as the script line describes it. Throws the message of
// TryOpenBitmap's refusal: a name that BitmapNameProblem refuses, a missing
// file, and sizes the encoders cannot store.
// Pixel bytes a short file lacks read as 0.
BitmapFile OpenBitmap(const std::string& file_name, std::int32_t width, std::int32_t height,
                      BitmapUse use);

// The same, read whole into memory.
Bitmap LoadBitmap(const std::string& file_name, std::int32_t width, std::int32_t height,
                  BitmapUse use);

// What a BMP file's own header says. The run never reads it (the script line
// gives the size); lint compares the two.
struct BmpHeader {
  std::uint32_t pixel_offset = 0;  // where the pixel array starts; 0 when cut
  bool has_info = false;           // whether the fields below were read
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative for rows stored top-down
  std::uint16_t bits_per_pixel = 0;
  std::uint32_t compression = 0;
};

// The header of a file that begins with "BM"; none for any other file.
std::optional<BmpHeader> ReadBmpHeader(InputFile* file);

// The message for a bitmap file that cannot be opened.
std::string BitmapNotFound(const std::string& file_name);

// The message that refuses a bitmap's size.
std::string UnsupportedBitmap(const std::string& file_name);

// A 24-bit BMP file of `picture` that LoadBitmap reads back as the same
// colours: a true 54-byte header, then bottom-up rows padded to a multiple of
// 4 bytes. Each channel is widened as ColourToRgb8 does, so shifting it right
// by 3 gives the component back; colour 0 becomes black, which every pixel
// with all three channels below 8 reads as. Empty for a picture without
// pixels, with a pixel count that does not match its size, or whose file size
// does not fit the header's 32-bit field.
std::vector<std::uint8_t> EncodeBmp(const Picture& picture);

}  // namespace zolk
