// The inspector's export: the PNG and BMP writers it is built on, and the
// round trip from bitmaps through zolk, the export and zolk again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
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
#include "common/error.h"
#include "common/records.h"
#include "inspect/png.h"
#include "test_util.h"

namespace zolk::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture of `width` x `height` whose colours cover every component value
// and, where `transparent` says so, colour 0.
Picture TestPicture(std::uint32_t width, std::uint32_t height, bool transparent) {
  // Pixels are pushed row by row, so pixels[k] with k = y * width + x is the pixel at (x, y); the
  // PNG test below walks the decoded RGBA bytes in this same order.
  Picture picture{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t k = y * width + x;
      // Masking to 15 bits keeps each value a packed colour; for width 3, pixel (1, 0) is 0x2A5B
      // and pixel (0, 1) is 3 * 0x2A5B + 7 = 0x7F18.
      std::uint16_t colour = static_cast<std::uint16_t>((k * 0x2A5B + y * 7) & 0x7FFF);
      // Colour 0 marks a transparent pixel, here wherever x + 2y is a multiple of 5, such as (0,
      // 0), (3, 1) and (1, 2).
      if (transparent && (x + 2 * y) % 5 == 0) colour = 0;
      picture.pixels.push_back(colour);
    }
  }
  return picture;
}

TEST(BmpWriter, LoaderReadsTheSameColours) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  // LoadBitmap below is given the relative name "p.bmp", so the working directory moves into the
  // temporary directory until it is restored after the loop.
  std::filesystem::current_path(dir.path());
  // Widths 1 to 5 need every amount of row padding.
  for (std::uint32_t width = 1; width <= 5; ++width) {
    const Picture picture = TestPicture(width, 3, /*transparent=*/true);
    const Bytes file = EncodeBmp(picture);
    // Each BMP row holds 3 bytes per pixel padded to a multiple of 4, and 3 * width + width % 4
    // gives that size: width 5 needs 15 + 1 = 16 bytes, so the file is 54 + 48 = 102 bytes.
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
        // The loader's row 0 is the last picture row (y = 2), so rows are compared flipped: BMP
        // stores rows bottom-up.
        EXPECT_EQ(loaded.Pixel(2 - y, x), picture.at(x, y)) << width << ": " << x << "," << y;
      }
    }
  }
  std::filesystem::current_path(previous);

  EXPECT_TRUE(EncodeBmp(Picture{}).empty());
  // A picture with no pixels, or whose pixel count (3) is not width times height (4), encodes to
  // nothing.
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
  // The IHDR data starts after the 8-byte signature, the 4-byte chunk length and the 4-byte type;
  // bit depth 8 and colour type 6 mean RGBA with 8 bits per channel.
  EXPECT_EQ(Bytes(png.begin() + 16, png.begin() + 26), (Bytes{0, 0, 0, 7, 0, 0, 0, 5, 8, 6}));
  EXPECT_EQ(inspect::EncodePng(picture), png) << "the same picture gives the same bytes";

  int width = 0, height = 0, channels = 0;
  // The last argument forces four channels in the output whatever the file holds, so each pixel
  // takes 4 bytes.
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
      // Shifting each widened 8-bit channel right by 3 must give back the original 5-bit
      // component, so the widening keeps the top five bits.
      EXPECT_EQ(PackColour(p[0] >> 3, p[1] >> 3, p[2] >> 3), colour) << k;
    }
  }
  stbi_image_free(rgba);

  EXPECT_TRUE(inspect::EncodePng(Picture{}).empty());
  // Fifteen bytes is not the 2 * 2 * 4 = 16 an RGBA picture of that size needs, so nothing is
  // encoded.
  EXPECT_TRUE(inspect::EncodePngRgba(2, 2, Bytes(15, 0)).empty());
}

// The art tile and gump records of a patch file, in file order, each with
// its block, extra value and data.
struct PictureRecord {
  std::uint32_t file, block, extra;
  Bytes data;
  // The defaulted comparison also compares the data bytes, so the round trip fails on any changed
  // byte.
  bool operator==(const PictureRecord&) const = default;
};
std::vector<PictureRecord> PictureRecords(const Bytes& file) {
  std::vector<PictureRecord> records;
  if (file.size() < 4) return records;
  const std::uint32_t count = DecodeFixed32(file.data());
  // The loop also stops once the next record would run past the end of the file, so a count larger
  // than the table holds is cut short.
  for (std::uint32_t k = 0; k < count && 4 + (k + 1) * PatchRecord::kSize <= file.size(); ++k) {
    const PatchRecord r = PatchRecord::DecodeFrom(&file[4 + k * PatchRecord::kSize]);
    if (r.file != kFileArt && r.file != kFileGump) continue;
    // The length is checked against the bytes left after the offset, so offset + length is never
    // computed and cannot wrap; an offset of 0xFFFFFFF0 fails the first test.
    if (r.offset > file.size() || r.length > file.size() - r.offset) {
      ADD_FAILURE() << "record " << k << " lies outside the file";
      continue;
    }
    records.push_back({r.file, r.block, r.extra,
                       Bytes(file.begin() + r.offset, file.begin() + r.offset + r.length)});
  }
  return records;
}

// Transparency patterns of the generated bitmaps.
enum class Pattern { kOpaque, kTransparent, kSparse, kDense, kStripes, kDiamond, kFlat, kEmptyRows };
constexpr Pattern kPatterns[] = {Pattern::kOpaque, Pattern::kTransparent, Pattern::kSparse,
                                 Pattern::kDense,  Pattern::kStripes,     Pattern::kDiamond,
                                 Pattern::kFlat,   Pattern::kEmptyRows};

struct Generated {
  int width, height;
  Pattern pattern;
  // Each bitmap gets its own generator seeded from the test's, so its pixels stay the same
  // whichever patterns come before it.
  std::mt19937 rng;
};

// Arbitrary channel bytes, not only those a 15-bit colour widens to: a
// transparent pixel is any with all three channels below 8.
synth::Rgb GeneratedPixel(int x, int y, void* user) {
  Generated& g = *static_cast<Generated*>(user);
  bool transparent = false;
  switch (g.pattern) {
    case Pattern::kOpaque: break;
    case Pattern::kTransparent: transparent = true; break;
    case Pattern::kSparse: transparent = g.rng() % 10 < 3; break;
    case Pattern::kDense: transparent = g.rng() % 10 < 8; break;
    // Stripe width depends on the row: for y = 1 stripes are two pixels wide, so x = 0 and 1 are
    // transparent and x = 2 and 3 opaque.
    case Pattern::kStripes: transparent = (x / (1 + y % 3)) % 2 == 0; break;
    case Pattern::kDiamond:
      // Pixels outside the diamond touching the middle of each edge are transparent; for a 5 x 5
      // bitmap, (0, 2) gives 20 + 0 <= 25 and stays opaque, while (0, 0) gives 40 > 25.
      transparent = std::abs(2 * x - g.width + 1) * g.height + std::abs(2 * y - g.height + 1) * g.width >
                    g.width * g.height;
      break;
    // The flat pattern returns before drawing from the generator, so every pixel has the same
    // opaque colour.
    case Pattern::kFlat: return {200, 100, 50};
    case Pattern::kEmptyRows: transparent = y % 2 == 1 || g.rng() % 4 == 0; break;
  }
  const std::uint32_t bits = g.rng();
  if (transparent) {
    // Three 3-bit slices give channels from 0 to 7, each an instance of the transparent rule
    // above.
    return {static_cast<std::uint8_t>(bits & 7), static_cast<std::uint8_t>(bits >> 3 & 7),
            static_cast<std::uint8_t>(bits >> 6 & 7)};
  }
  synth::Rgb c{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
               static_cast<std::uint8_t>(bits >> 16)};
  // An opaque draw that falls below 8 in all channels would read as transparent, so green is
  // raised into 8 to 255.
  if (c.r < 8 && c.g < 8 && c.b < 8) c.g = static_cast<std::uint8_t>(8 + (bits >> 24) % 248);
  return c;
}

// Imports generated bitmaps with zolk, exports the result, runs zolk on the
// export and compares every art tile and gump record byte for byte.
TEST(ExportRoundTrip, GeneratedBitmaps) {
  const int sizes[][2] = {{1, 2},  {2, 2},  {3, 5},   {4, 3},  {5, 2},   {6, 9},   {7, 4},
                          {8, 8},  {13, 7}, {22, 22}, {44, 44}, {64, 17}, {100, 3}, {257, 2},
                          {3, 90}, {31, 33}};
  std::mt19937 rng(2026);
  TempDir work;
  synth::WriteFile(work / "tiledata.mul", synth::MakeTiledata(3, /*godwalk_flags=*/false));
  synth::WriteFile(work / "hues.mul", synth::MakeHues(3, 4));
  std::string tiles, gumps;
  std::vector<std::uint32_t> ids;
  int n = 0;
  for (const auto& size : sizes) {
    for (Pattern pattern : kPatterns) {
      Generated g{size[0], size[1], pattern, std::mt19937(rng())};
      const std::string name = "b" + std::to_string(n) + ".bmp";
      synth::WriteFile(work / name, synth::MakeBmp(g.width, g.height, GeneratedPixel, &g));
      // Ids from the whole 16-bit range, a few of them repeated.
      std::uint32_t id = n % 11 == 5 ? ids[rng() % ids.size()] : rng() % 0x10000;
      if (n == 7) id = 0xFFFF;
      ids.push_back(id);
      const std::string line = Format("%X %s %d %d\n", id, name.c_str(), g.width, g.height);
      (n % 2 == 0 ? tiles : gumps) += line;
      // The smallest sizes go into both lists.
      if (g.width * g.height <= 8) (n % 2 == 0 ? gumps : tiles) += line;
      ++n;
    }
  }
  synth::WriteFile(work / "zolk.scp", MakeScript(1, "", "", tiles, gumps, "NAME round trip\n"));
  ASSERT_EQ(RunZolk(work.path()).exit_code, 0);
  const std::vector<PictureRecord> imported = PictureRecords(ReadFile(work / "verdata.srv"));
  // The bitmaps listed twice should leave more records than bitmaps.
  ASSERT_GT(imported.size(), std::size(sizes) * std::size(kPatterns));

  const std::string exported = work / "export";
  const InspectResult result = RunInspect({"export", work / "verdata.srv", exported});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The export directory gets the same tiledata and hues files, so the second run differs from the
  // first only in its script and bitmaps.
  std::filesystem::copy_file(work / "tiledata.mul", exported + "/tiledata.mul");
  std::filesystem::copy_file(work / "hues.mul", exported + "/hues.mul");
  const RunResult rerun = RunZolk(exported);
  ASSERT_EQ(rerun.exit_code, 0) << rerun.output;
  const std::vector<PictureRecord> reimported = PictureRecords(ReadFile(exported + "/verdata.srv"));
  ASSERT_EQ(reimported.size(), imported.size());
  for (std::size_t k = 0; k < imported.size(); ++k) {
    // Records are compared by position, so the second run must also keep the file order of the
    // first.
    EXPECT_EQ(reimported[k], imported[k]) << "record " << k << " of file " << imported[k].file
                                          << ", block " << imported[k].block;
  }
}

}  // namespace
}  // namespace zolk::test
