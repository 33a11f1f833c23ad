// The inspector's export: the PNG and BMP writers it is built on, and the
// round trip from bitmaps through zolk, the export and zolk again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "bitmap/bmp.h"
#include "bitmap/picture.h"
#include "common/coding.h"
#include "common/colour.h"
#include "inspect/png.h"
#include "test_util.h"

namespace zolk::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture of `width` x `height` whose colours cover every component value
// and, where `transparent` says so, colour 0.
Picture TestPicture(std::uint32_t width, std::uint32_t height, bool transparent) {
  Picture picture{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t k = y * width + x;
      std::uint16_t colour = static_cast<std::uint16_t>((k * 0x2A5B + y * 7) & 0x7FFF);
      if (transparent && (x + 2 * y) % 5 == 0) colour = 0;
      picture.pixels.push_back(colour);
    }
  }
  return picture;
}

TEST(BmpWriter, LoaderReadsTheSameColours) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Widths 1 to 5 need every amount of row padding.
  for (std::uint32_t width = 1; width <= 5; ++width) {
    const Picture picture = TestPicture(width, 3, /*transparent=*/true);
    const Bytes file = EncodeBmp(picture);
    const std::uint64_t row = 3 * width + width % 4;
    ASSERT_EQ(file.size(), 54 + 3 * row) << width;
    // A true header: what an image viewer needs, beside what zolk ignores.
    EXPECT_EQ(DecodeFixed16(&file[0]), 0x4D42) << width;
    EXPECT_EQ(DecodeFixed32(&file[2]), file.size()) << width;
    EXPECT_EQ(DecodeFixed32(&file[10]), 54u) << width;
    EXPECT_EQ(DecodeFixed32(&file[14]), 40u) << width;
    EXPECT_EQ(DecodeFixed32(&file[18]), width) << width;
    EXPECT_EQ(DecodeFixed32(&file[22]), 3u) << width;
    EXPECT_EQ(DecodeFixed16(&file[28]), 24) << width;

    synth::WriteFile("p.bmp", file);
    const Bitmap loaded = LoadBitmap("p.bmp", static_cast<std::int32_t>(width), 3, BitmapUse::kArtTile);
    for (std::uint32_t y = 0; y < 3; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        EXPECT_EQ(loaded.Pixel(2 - y, x), picture.at(x, y)) << width << ": " << x << "," << y;
      }
    }
  }
  std::filesystem::current_path(previous);

  EXPECT_TRUE(EncodeBmp(Picture{}).empty());
  EXPECT_TRUE(EncodeBmp(Picture{2, 2, {1, 2, 3}}).empty());
}

TEST(Png, DecodesToTheWidenedColours) {
  const Picture picture = TestPicture(7, 5, /*transparent=*/true);
  const Bytes png = inspect::EncodePng(picture);
  ASSERT_GT(png.size(), 33u);
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), signature);
  // IHDR: big-endian width and height, 8 bits per channel, RGBA.
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(Bytes(png.begin() + 16, png.begin() + 26), (Bytes{0, 0, 0, 7, 0, 0, 0, 5, 8, 6}));
  EXPECT_EQ(inspect::EncodePng(picture), png) << "the same picture gives the same bytes";

  int width = 0, height = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height,
                                        &channels, 4);
  ASSERT_NE(rgba, nullptr);
  ASSERT_EQ(width, 7);
  ASSERT_EQ(height, 5);
  for (std::uint32_t k = 0; k < picture.pixels.size(); ++k) {
    const std::uint16_t colour = picture.pixels[k];
    const Rgb8 rgb = ColourToRgb8(colour);
    const stbi_uc* p = rgba + 4 * k;
    EXPECT_EQ(p[3], colour == 0 ? 0 : 255) << k;
    if (colour != 0) {
      EXPECT_EQ((Bytes{p[0], p[1], p[2]}), (Bytes{rgb.red, rgb.green, rgb.blue})) << k;
      EXPECT_EQ(PackColour(p[0] >> 3, p[1] >> 3, p[2] >> 3), colour) << k;
    }
  }
  stbi_image_free(rgba);

  EXPECT_TRUE(inspect::EncodePng(Picture{}).empty());
  EXPECT_TRUE(inspect::EncodePngRgba(2, 2, Bytes(15, 0)).empty());
}

}  // namespace
}  // namespace zolk::test
