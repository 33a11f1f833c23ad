/*
 * Reads and writes the uncompressed 24-bit BMP files that a script's picture lines name.
 * TryOpenBitmap checks, in order, the name, that the file opens, the requested size and then the
 * header through CheckBmpHeader, and records the first refusal with its message. RowsOf turns an
 * accepted opening into a BitmapFile, which serves rows by index from a block of rows read from
 * the file. OpenBitmap and LoadBitmap build on these, either throwing the message or copying every
 * row into memory. EncodeBmp goes the other way, writing a Picture as a bottom-up BMP. Rows are
 * indexed as in the file, with row 0 at the bottom.
 */
#include "bitmap/bmp.h"

#include <algorithm>
#include <limits>

#include "common/coding.h"
#include "common/colour.h"
#include "common/error.h"
#include "platform/files.h"

namespace zolk {

std::uint16_t Bitmap::Pixel(std::uint32_t i, std::uint32_t j) const {
  return RowPixel(&pixels[i * PaddedRowBytes(width)], j);
}

const std::uint8_t* BitmapView::Row(std::uint32_t i) {
  return &bitmap_.pixels[i * PaddedRowBytes(bitmap_.width)];
}

// Rows are read through a block of rows_per_block_ rows: as many padded rows as fit in
// kBlockBytes, at least one even when a single row is larger, and never more than the bitmap has.
// A non-positive file_rows means the file holds all height rows. With a scratch buffer, block_
// points into it, so that buffer has to outlive this reader. Otherwise the block is owned and left
// uninitialised, since each row is read or zeroed before it is returned.
BitmapFile::BitmapFile(std::unique_ptr<InputFile> file, std::int32_t width, std::int32_t height,
                       std::uint64_t pixel_offset, std::int32_t file_rows, EncodeBuffer* scratch)
    : BitmapRows(width, height),
      file_(std::move(file)),
      pixel_offset_(pixel_offset),
      file_rows_(file_rows > 0 ? std::min(file_rows, height) : height),
      row_bytes_(PaddedRowBytes(width)),
      rows_per_block_(static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
          kBlockBytes / row_bytes_, 1, static_cast<std::uint64_t>(height)))) {
  const std::size_t bytes = rows_per_block_ * row_bytes_;
  if (scratch != nullptr) {
    block_ = scratch->Reserve(bytes);
  } else {
    own_block_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    block_ = own_block_.get();
  }
}

BitmapFile::~BitmapFile() = default;

const std::uint8_t* BitmapFile::Row(std::uint32_t i) {
  // Indexes count from the bottom, as the file stores its rows, so when the file holds one row
  // fewer the missing row is index height - 1.
  if (i >= static_cast<std::uint32_t>(file_rows_)) {
    // A row the file does not hold: a gump's top row, which is never stored.
    std::fill(block_, block_ + row_bytes_, 0);
    // The block now holds zeros, so the cache is marked empty and the next stored row is read from
    // the file again.
    first_ = end_ = 0;
    return block_;
  }
  if (i < first_ || i >= end_) {
    // The block ends with row i: the encoders go down the file.
    end_ = i + 1;
    // For example, with 4 rows per block a request for row 9 reads rows 6 to 9, and rows 8, 7 and
    // 6 then come from memory; row 5 reads rows 2 to 5. Near the bottom the block is shorter, so
    // row 2 reads rows 0 to 2.
    first_ = end_ - std::min(end_, rows_per_block_);
    const std::size_t bytes = (end_ - first_) * row_bytes_;
    const std::size_t got = file_->ReadAt(pixel_offset_ + first_ * row_bytes_, block_, bytes);
    // Bytes the read did not deliver are zeroed, so a short read never hands back what an earlier
    // block left behind.
    std::fill(block_ + got, block_ + bytes, 0);
  }
  return block_ + (i - first_) * row_bytes_;
}

std::string BitmapNotFound(const std::string& file_name) {
  // Control bytes in a name are escaped before it goes into any of these messages.
  return Format("ERROR: %s not found.\n", EscapeControlBytes(file_name).c_str());
}

std::string UnsupportedBitmap(const std::string& file_name) {
  return Format("ERROR: BMP format of %s is not supported right now, check the readme file.\n",
                EscapeControlBytes(file_name).c_str());
}

std::string NotReadableBitmap(const std::string& file_name, std::int32_t width,
                              std::int32_t height) {
  return Format("ERROR: %s is not an uncompressed 24-bit BMP of %d x %d pixels.\n",
                EscapeControlBytes(file_name).c_str(), width, height);
}

BmpCheck CheckBmpHeader(InputFile* file, std::int32_t width, std::int32_t height, BitmapUse use) {
  BmpCheck check;
  check.size = file->size();
  std::uint8_t bytes[kBmpHeaderSize];
  // A file shorter than the fixed header fails here with kNoHeader, before any field is looked at.
  if (file->ReadAt(0, bytes, sizeof bytes) != sizeof bytes) {
    check.fault = BmpFault::kNoHeader;
    return check;
  }
  BmpHeader& header = check.header;
  header.signature = bytes[0] == 'B' && bytes[1] == 'M';
  header.pixel_offset = DecodeFixed32(bytes + 10);
  header.info_size = DecodeFixed32(bytes + 14);
  header.width = static_cast<std::int32_t>(DecodeFixed32(bytes + 18));
  header.height = static_cast<std::int32_t>(DecodeFixed32(bytes + 22));
  header.bits_per_pixel = DecodeFixed16(bytes + 28);
  header.compression = DecodeFixed32(bytes + 30);
  // A gump's file may hold just the rows it stores.
  const bool rows_ok =
      header.height == height || (use == BitmapUse::kGump && header.height == height - 1);
  // The checks run in this order and only the first failure is recorded; for example, a file that
  // is both 8-bit and the wrong width reports kBitsPerPixel.
  if (!header.signature) {
    check.fault = BmpFault::kNotBmp;
  } else if (header.bits_per_pixel != 24) {
    check.fault = BmpFault::kBitsPerPixel;
  } else if (header.compression != 0) {
    check.fault = BmpFault::kCompressed;
  } else if (header.width != width) {
    check.fault = BmpFault::kWidth;
  } else if (!rows_ok) {
    // A negative height, which marks a top-down BMP, is told apart from a height that merely
    // differs.
    check.fault = header.height < 0 ? BmpFault::kTopDown : BmpFault::kHeight;
  } else if (header.pixel_offset < kBmpHeaderSize) {
    check.fault = BmpFault::kPixelOffset;
  } else {
    // The width and height are the line's, which the size check bounds: no
    // overflow in 64 bits.
    check.needed =
        header.pixel_offset + PaddedRowBytes(width) * static_cast<std::uint64_t>(header.height);
    if (check.size < check.needed) {
      check.fault = BmpFault::kCutShort;
    } else {
      // file_rows is set only on success; for a gump it may be height - 1, which makes BitmapFile
      // blank the top row.
      check.file_rows = header.height;
    }
  }
  return check;
}

std::vector<std::uint8_t> EncodeBmp(const Picture& picture) {
  constexpr std::uint32_t kInfoHeaderSize = 40;
  constexpr std::uint16_t kBitsPerPixel = 24;
  constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch
  std::vector<std::uint8_t> file;
  const std::uint64_t width = picture.width;
  const std::uint64_t height = picture.height;
  // Anything that cannot be written as a BMP gives an empty vector: no pixels, a pixel count that
  // disagrees with the size, or a dimension the signed 32-bit header fields cannot hold.
  if (width == 0 || height == 0 || picture.pixels.size() != width * height ||
      width > std::numeric_limits<std::int32_t>::max() ||
      height > std::numeric_limits<std::int32_t>::max()) {
    return file;
  }
  const std::uint64_t row_bytes = PaddedRowBytes(static_cast<std::int32_t>(width));
  const std::uint64_t image_bytes = row_bytes * height;
  // The u32 file size field also covers the headers, so the pixel array offset is taken off the
  // limit.
  if (image_bytes > std::numeric_limits<std::uint32_t>::max() - kPixelArrayOffset) return file;

  file.reserve(kPixelArrayOffset + image_bytes);
  Put16(&file, 0x4D42);  // "BM"
  Put32(&file, static_cast<std::uint32_t>(kPixelArrayOffset + image_bytes));
  Put32(&file, 0);  // two reserved words
  Put32(&file, static_cast<std::uint32_t>(kPixelArrayOffset));
  Put32(&file, kInfoHeaderSize);
  Put32(&file, static_cast<std::uint32_t>(width));
  Put32(&file, static_cast<std::uint32_t>(height));  // positive: bottom-up
  Put16(&file, 1);                                   // planes
  Put16(&file, kBitsPerPixel);
  Put32(&file, 0);  // no compression
  Put32(&file, static_cast<std::uint32_t>(image_bytes));
  Put32(&file, kPixelsPerMetre);
  Put32(&file, kPixelsPerMetre);
  Put32(&file, 0);  // palette colours used
  Put32(&file, 0);  // palette colours important
  const std::size_t padding = row_bytes - 3 * width;
  // y counts down, so the picture's top row, y = 0, is written last and lands at the top of the
  // bottom-up file.
  for (std::uint32_t y = picture.height; y-- > 0;) {  // file row 0 is the bottom
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const Rgb8 rgb = ColourToRgb8(picture.at(x, y));
      // BMP stores each pixel's bytes as blue, green, red.
      file.insert(file.end(), {rgb.blue, rgb.green, rgb.red});
    }
    file.insert(file.end(), padding, 0);
  }
  return file;
}

bool BitmapSizeSupported(std::int32_t width, std::int32_t height, BitmapUse use) {
  // A gump's file may hold height - 1 rows, and a minimum height of 2 keeps that count at least 1.
  const std::int32_t min_height = use == BitmapUse::kGump ? 2 : 1;
  return width >= 1 && width <= kMaxDimension && height >= min_height && height <= kMaxDimension &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 <=
             kMaxBitmapBytes;
}

std::optional<std::string> BitmapNameProblem(const std::string& file_name) {
  // The length counts the name's own bytes, not those of its printed form.
  if (file_name.size() > kMaxBmpName) {
    return Format("ERROR: BMP file name %s is longer than 19 characters.\n",
                  EscapeControlBytes(file_name).c_str());
  }
  // A script is passed around between users: its bitmaps must come from the
  // workspace, or a script could copy any file the user can read into a
  // patch. Both separators count everywhere, so a script means the same on
  // every system.
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Absolute paths are refused: a leading separator, or a drive letter followed by a colon.
  bool outside = !file_name.empty() && is_separator(file_name[0]);
  outside = outside || (file_name.size() >= 2 && is_letter(file_name[0]) && file_name[1] == ':');
  // Splits the name at either separator and refuses any component that is exactly two dots. The
  // condition start <= size lets the last component, even an empty one, be checked. For example,
  // a/../b is refused, while a..b and ..x pass.
  for (std::size_t start = 0; !outside && start <= file_name.size();) {
    std::size_t end = start;
    while (end < file_name.size() && !is_separator(file_name[end])) ++end;
    outside = file_name.compare(start, end - start, "..") == 0;
    start = end + 1;
  }
  if (outside) {
    return Format("ERROR: BMP file name %s points outside the current folder.\n",
                  EscapeControlBytes(file_name).c_str());
  }
  return std::nullopt;
}

BitmapOpening TryOpenBitmap(const std::string& folder, const std::string& file_name,
                            std::int32_t width, std::int32_t height, BitmapUse use) {
  BitmapOpening opening;
  if (std::optional<std::string> problem = BitmapNameProblem(file_name)) {
    opening.refusal = BitmapRefusal::kName;
    opening.message = std::move(*problem);
    return opening;
  }
  opening.file = InputFile::Open(folder.empty() ? file_name : folder + "/" + file_name);
  if (!opening.file) {
    opening.refusal = BitmapRefusal::kNotFound;
    opening.message = BitmapNotFound(file_name);
  } else if (!BitmapSizeSupported(width, height, use)) {
    opening.refusal = BitmapRefusal::kSize;
    opening.message = UnsupportedBitmap(file_name);
    // Every refusal after the open releases the file, so an opening holds a file only when refusal
    // is kNone.
    opening.file.reset();
  } else {
    opening.check = CheckBmpHeader(opening.file.get(), width, height, use);
    if (opening.check.fault != BmpFault::kNone) {
      opening.refusal = BitmapRefusal::kFormat;
      opening.message = NotReadableBitmap(file_name, width, height);
      opening.file.reset();
    }
  }
  return opening;
}

BitmapFile RowsOf(BitmapOpening opening, std::int32_t width, std::int32_t height,
                  EncodeBuffer* scratch) {
  // Expects an opening with no refusal: its file and checked header supply the pixel offset and
  // the number of stored rows.
  return BitmapFile(std::move(opening.file), width, height, opening.check.header.pixel_offset,
                    opening.check.file_rows, scratch);
}

BitmapFile OpenBitmap(const std::string& file_name, std::int32_t width, std::int32_t height,
                      BitmapUse use, const std::string& folder) {
  BitmapOpening opening = TryOpenBitmap(folder, file_name, width, height, use);
  if (opening.refusal != BitmapRefusal::kNone) throw Error(opening.message);
  return RowsOf(std::move(opening), width, height);
}

Bitmap LoadBitmap(const std::string& file_name, std::int32_t width, std::int32_t height,
                  BitmapUse use) {
  BitmapFile rows = OpenBitmap(file_name, width, height, use);
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  const std::uint64_t row_bytes = PaddedRowBytes(width);
  bitmap.pixels.resize(row_bytes * static_cast<std::uint64_t>(height));
  // Rows are requested from the top down, the order in which BitmapFile's block serves consecutive
  // rows from one read. Each copy keeps the row's padding bytes.
  for (auto i = static_cast<std::uint32_t>(height); i-- > 0;) {
    std::copy_n(rows.Row(i), row_bytes, &bitmap.pixels[i * row_bytes]);
  }
  return bitmap;
}

}  // namespace zolk
