// The pixel source of the bitmap imports. A bitmap is a 24-bit uncompressed
// bottom-up BMP file whose rows are padded to a multiple of 4 bytes. Its
// width and height come from the script line, and its header must say the
// same (a gump's may say one row less: the image as it is stored), or the run
// refuses it before reading a pixel: a picture in another format would come
// out as garbage without a word. The pixels start where the header says.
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

// The room the encoders write into (or a bitmap's rows are read into), kept
// from one bitmap to the next: it grows to the largest use once, and is never
// filled before it is written, so only the pages a use reaches are ever
// touched.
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
  std::size_t capacity() const { return capacity_; }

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

// A BMP file's two headers take its first 54 bytes: the pixel array starts
// there or further on.
inline constexpr std::uint64_t kBmpHeaderSize = 54;
inline constexpr std::uint64_t kPixelArrayOffset = kBmpHeaderSize;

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
// array at `pixel_offset` on, a block of rows at a time: memory stays bounded
// whatever the bitmap's size. The file holds `file_rows` rows (height, or
// height - 1 for a gump stored as it is); the rows above them read as 0, and
// so would bytes a file cut short since it was checked. Rows are cheapest
// taken from the top of the image (the end of the file) down, as the
// encoders take them.
class BitmapFile : public BitmapRows {
 public:
  // REQUIRES: BitmapSizeSupported(width, height, use) for some use;
  // 1 <= file_rows <= height.
  // `scratch`, when given, holds the rows read instead of memory of its own,
  // and must outlive the object.
  BitmapFile(std::unique_ptr<InputFile> file, std::int32_t width, std::int32_t height,
             std::uint64_t pixel_offset = kPixelArrayOffset, std::int32_t file_rows = 0,
             EncodeBuffer* scratch = nullptr);
  ~BitmapFile() override;
  const std::uint8_t* Row(std::uint32_t i) override;
  // The rows the file holds.
  std::int32_t file_rows() const { return file_rows_; }

 private:
  // The most bytes read at once, unless one row is longer. Each thread that
  // reads keeps a block's room, whose pages cost a fault each on first touch:
  // 128 KiB took a run's page faults from 425 to 364 (1,007 to 757 with many
  // bitmaps) for a few more reads of the largest bitmaps.
  static constexpr std::uint64_t kBlockBytes = 128 * 1024;

  std::unique_ptr<InputFile> file_;
  std::uint64_t pixel_offset_;
  std::int32_t file_rows_;
  std::uint64_t row_bytes_;  // a padded file row
  std::uint32_t rows_per_block_;
  std::unique_ptr<std::uint8_t[]> own_block_;  // unless a scratch buffer was given
  std::uint8_t* block_;
  std::uint32_t first_ = 0, end_ = 0;  // the rows in block_
};

// The run's message refusing `file_name` before any file is opened: a name
// longer than 19 characters, or one that reaches outside the current folder
// (absolute, with a drive letter, or with a ".." part, where a slash and a
// backslash both separate parts on every system). Empty for a name the run opens.
std::optional<std::string> BitmapNameProblem(const std::string& file_name);

// The fields of a BMP file's first 54 bytes that say how its pixels lie.
struct BmpHeader {
  bool signature = false;            // the file begins with "BM"
  std::uint32_t pixel_offset = 0;    // where the pixel array starts (u32 at byte 10)
  std::uint32_t info_size = 0;       // the information header's size (u32 at 14)
  std::int32_t width = 0;            // s32 at 18
  std::int32_t height = 0;           // s32 at 22; negative for rows stored top-down
  std::uint16_t bits_per_pixel = 0;  // u16 at 28
  std::uint32_t compression = 0;     // u32 at 30
};

// Why the run refuses a BMP file that it can open at a size it supports, in
// the order the run looks: the header's presence, its signature, its pixel
// format, its size, its pixel offset, and the file's length.
enum class BmpFault {
  kNone,
  kNoHeader,      // the file holds fewer than 54 bytes
  kNotBmp,        // it does not begin with "BM"
  kBitsPerPixel,  // not 24 bits per pixel
  kCompressed,    // compression other than 0
  kWidth,         // another width than the line's
  kTopDown,       // a negative height: rows stored top-down
  kHeight,        // another height than the line's (or, for a gump, one less)
  kPixelOffset,   // the pixel array starts inside the headers
  kCutShort,      // the file ends before the pixel array the header describes
};

// What the run finds in a BMP file's header before it reads a pixel.
struct BmpCheck {
  BmpFault fault = BmpFault::kNone;
  BmpHeader header;            // as read; all zero when the file is shorter than 54 bytes
  std::uint64_t size = 0;      // the file's length
  std::uint64_t needed = 0;    // for kCutShort: the length the header's pixel array needs
  std::int32_t file_rows = 0;  // unless refused: the rows the file holds
};

// Reads the first 54 bytes of `file` as a BMP header and checks them against
// a script line of `width` × `height`: the file must begin with "BM", hold 24
// bits per pixel uncompressed, have the line's width and height (a gump's may
// be one row less, the rows it stores), its pixels at byte 54 or later, and
// its whole padded pixel array within the file.
BmpCheck CheckBmpHeader(InputFile* file, std::int32_t width, std::int32_t height, BitmapUse use);

// Why the run refuses a bitmap that a script line names; kNone when it reads it.
enum class BitmapRefusal { kNone, kName, kNotFound, kSize, kFormat };

// A bitmap file opened as the run opens it, or why the run refuses it.
struct BitmapOpening {
  BitmapRefusal refusal = BitmapRefusal::kNone;
  std::string message;              // the run's message for a refusal
  std::unique_ptr<InputFile> file;  // the open file, unless refused
  BmpCheck check;                   // the header, when the size was supported
};

// Checks and opens `file_name` in `folder` (empty: the current folder) in the
// run's order: the name (BitmapNameProblem), then the file, then the size,
// then the header (CheckBmpHeader).
BitmapOpening TryOpenBitmap(const std::string& folder, const std::string& file_name,
                            std::int32_t width, std::int32_t height, BitmapUse use);

// The rows of an opening that TryOpenBitmap did not refuse; `scratch` as
// BitmapFile's.
BitmapFile RowsOf(BitmapOpening opening, std::int32_t width, std::int32_t height,
                  EncodeBuffer* scratch = nullptr);

// Opens `file_name` as the script line describes it. Throws the message of
// TryOpenBitmap's refusal: a name that BitmapNameProblem refuses, a missing
// file, sizes the encoders cannot store, and a file that is not a 24-bit
// uncompressed BMP of the line's size.
// `folder` as TryOpenBitmap's.
BitmapFile OpenBitmap(const std::string& file_name, std::int32_t width, std::int32_t height,
                      BitmapUse use, const std::string& folder = "");

// The same, read whole into memory.
Bitmap LoadBitmap(const std::string& file_name, std::int32_t width, std::int32_t height,
                  BitmapUse use);

// The message for a bitmap file that cannot be opened.
std::string BitmapNotFound(const std::string& file_name);

// The message that refuses a bitmap's size.
std::string UnsupportedBitmap(const std::string& file_name);

// The message that refuses a file the run cannot read right as the line's
// bitmap.
std::string NotReadableBitmap(const std::string& file_name, std::int32_t width,
                              std::int32_t height);

// A 24-bit BMP file of `picture` that LoadBitmap reads back as the same
// colours: a true 54-byte header, then bottom-up rows padded to a multiple of
// 4 bytes. Each channel is widened as ColourToRgb8 does, so shifting it right
// by 3 gives the component back; colour 0 becomes black, which every pixel
// with all three channels below 8 reads as. Empty for a picture without
// pixels, with a pixel count that does not match its size, or whose file size
// does not fit the header's 32-bit field.
std::vector<std::uint8_t> EncodeBmp(const Picture& picture);

}  // namespace zolk
