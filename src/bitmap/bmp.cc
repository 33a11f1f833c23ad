#include "bitmap/bmp.h"

#include "common/colour.h"
#include "common/error.h"
#include "common/files.h"
#include "common/records.h"

namespace zolk {

std::uint16_t Bitmap::Pixel(std::uint32_t i, std::uint32_t j) const {
  const std::size_t p = (static_cast<std::size_t>(i) * static_cast<std::size_t>(width) + j) * 3 +
                        static_cast<std::size_t>(row_padding) * i;
  return PackColour(pixels[p + 2] >> 3, pixels[p + 1] >> 3, pixels[p] >> 3);
}

std::string UnsupportedBitmap(const std::string& bmpname) {
  return Format("ERROR: BMP format of %s is not supported right now, check the readme file.\n",
                bmpname.c_str());
}

Bitmap LoadBitmap(const std::string& bmpname, std::int32_t width, std::int32_t height, BitmapUse use) {
  if (bmpname.size() > kMaxBmpName) {
    throw Error(Format("ERROR: BMP file name %s is longer than 19 characters.\n", bmpname.c_str()));
  }
  std::unique_ptr<InputFile> file = InputFile::Open(bmpname);
  if (!file) throw Error(Format("ERROR: %s not found.\n", bmpname.c_str()));

  const std::int32_t min_height = use == BitmapUse::kGump ? 2 : 1;
  if (width < 1 || width > kMaxDimension || height < min_height || height > kMaxDimension ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 > kBufferSize) {
    throw Error(UnsupportedBitmap(bmpname));
  }

  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.row_padding = static_cast<std::uint8_t>(width % 4);
  bitmap.pixels.assign(PaddedRowBytes(width) * static_cast<std::uint64_t>(height), 0);
  file->ReadAt(kPixelArrayOffset, bitmap.pixels.data(), bitmap.pixels.size());
  return bitmap;
}

}  // namespace zolk
