// The bitmap import: the pixel source, the art tile and gump encoders, and
// the refusals of the import entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "common/coding.h"
#include "common/error.h"
#include "common/patch_index.h"
#include "edits/bitmap_pass.h"
#include "edits/run_context.h"
#include "patchfile/patch_writer.h"
#include "platform/files.h"
#include "script/warnings.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;
// An image as 15-bit colours, top row first.
using Image = std::vector<Words>;

constexpr std::uint16_t c1 = 0x1234;
constexpr std::uint16_t c2 = 0x0421;
constexpr std::uint16_t c3 = 0x7C00;

// Channel bytes that pack to `colour`, with low bits set that the packing must
// drop. Colour 0 gets bytes 5, 2, 7: dark, but below 8, so transparent.
synth::Rgb Expand(std::uint16_t colour) {
  return {static_cast<std::uint8_t>(((colour >> 10) & 31) << 3 | 5),
          static_cast<std::uint8_t>(((colour >> 5) & 31) << 3 | 2),
          static_cast<std::uint8_t>((colour & 31) << 3 | 7)};
}

// The colour a pixel's channel bytes stand for: each channel's top five bits.
std::uint16_t Quantise(synth::Rgb c) {
  return static_cast<std::uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
}

// A bitmap as LoadBitmap would hold it, built straight from `image`. The row
// padding is filled with junk, which no pixel may pick up.
Bitmap FromImage(const Image& image) {
  Bitmap bitmap;
  bitmap.width = static_cast<std::int32_t>(image[0].size());
  bitmap.height = static_cast<std::int32_t>(image.size());
  for (std::size_t i = image.size(); i-- > 0;) {  // file row 0 is the bottom
    for (std::uint16_t colour : image[i]) {
      const synth::Rgb c = Expand(colour);
      bitmap.pixels.insert(bitmap.pixels.end(), {c.b, c.g, c.r});
    }
    bitmap.pixels.insert(bitmap.pixels.end(), RowPadding(bitmap.width), 0xAA);
  }
  return bitmap;
}

// The words of `data` from byte `from` on.
Words WordsFrom(const Bytes& data, std::size_t from) {
  Words words;
  for (std::size_t p = from; p + 1 < data.size(); p += 2) words.push_back(DecodeFixed16(&data[p]));
  return words;
}

Bytes ArtBytes(std::uint16_t width, const Words& offsets, const Words& runs) {
  Bytes out;
  Put32(&out, 1);
  Put16(&out, width);
  Put16(&out, static_cast<std::uint16_t>(offsets.size()));
  for (std::uint16_t w : offsets) Put16(&out, w);
  for (std::uint16_t w : runs) Put16(&out, w);
  return out;
}

Bytes GumpBytes(const std::vector<std::uint32_t>& offsets, const Words& pairs) {
  Bytes out;
  for (std::uint32_t o : offsets) Put32(&out, o);
  for (std::uint16_t w : pairs) Put16(&out, w);
  return out;
}

// Decodes an art tile, checking its structure on the way; failures are
// reported through gtest and leave the image partly filled.
Image DecodeArt(const Bytes& data) {
  EXPECT_GE(data.size(), 8u);
  if (data.size() < 8) return {};
  EXPECT_EQ(DecodeFixed32(&data[0]), 1u);
  const std::uint16_t width = DecodeFixed16(&data[4]);
  const std::uint16_t height = DecodeFixed16(&data[6]);
  const std::size_t runs_at = 8 + 2 * std::size_t{height};
  EXPECT_LE(runs_at, data.size());
  if (runs_at > data.size()) return {};
  const Words runs = WordsFrom(data, runs_at);
  Image image(height, Words(width, 0));
  std::size_t n = 0;
  for (std::size_t row = 0; row < height; ++row) {
    EXPECT_EQ(DecodeFixed16(&data[8 + 2 * row]), n) << "row offset " << row;
    std::size_t x = 0;
    for (;;) {
      if (n + 2 > runs.size()) {
        ADD_FAILURE() << "run data ends inside row " << row;
        return image;
      }
      const std::uint16_t gap = runs[n], count = runs[n + 1];
      n += 2;
      if (gap == 0 && count == 0) break;
      EXPECT_GT(count, 0) << "row " << row;
      x += gap;
      if (x + count > width || n + count > runs.size()) {
        ADD_FAILURE() << "run beyond the row end in row " << row;
        return image;
      }
      for (std::size_t k = 0; k < count; ++k) {
        EXPECT_NE(runs[n], 0) << "transparent colour inside a run, row " << row;
        image[row][x++] = runs[n++];
      }
    }
  }
  EXPECT_EQ(n, runs.size()) << "words after the last row";
  return image;
}

// Decodes a gump of `width` and `stored_height`, checking its structure.
Image DecodeGump(const Bytes& data, std::size_t width, std::size_t stored_height) {
  Image image;
  std::size_t unit = stored_height;  // the next pair, in 4-byte units
  for (std::size_t row = 0; row < stored_height; ++row) {
    EXPECT_EQ(DecodeFixed32(&data[4 * row]), unit) << "row offset " << row;
    Words line;
    std::uint16_t previous = 0xFFFF;
    while (line.size() < width) {
      if (4 * unit + 4 > data.size()) {
        ADD_FAILURE() << "pairs end inside row " << row;
        return image;
      }
      const std::uint16_t colour = DecodeFixed16(&data[4 * unit]);
      const std::uint16_t count = DecodeFixed16(&data[4 * unit + 2]);
      ++unit;
      EXPECT_GT(count, 0) << "row " << row;
      EXPECT_NE(colour, previous) << "neighbouring pairs of one colour, row " << row;
      previous = colour;
      line.insert(line.end(), count, colour);
    }
    EXPECT_EQ(line.size(), width) << "a pair crosses the end of row " << row;
    line.resize(width);
    image.push_back(line);
  }
  EXPECT_EQ(4 * unit, data.size()) << "bytes after the last row";
  return image;
}

TEST(ArtTile, RowExamples) {
  struct Case {
    Words row;
    Words runs;
  };
  const Case cases[] = {
      {{0, c1, c2, 0, c3}, {1, 2, c1, c2, 1, 1, c3, 0, 0}},
      {{c1, 0, 0}, {0, 1, c1, 0, 0}},                    // trailing gap dropped
      {{c1, c2, c3, c1}, {0, 4, c1, c2, c3, c1, 0, 0}},  // coloured throughout
      {{0, 0, 0}, {0, 0}},                               // empty row
      {{c1, 0, 0, 0, c2}, {0, 1, c1, 3, 1, c2, 0, 0}},   // the ending pixel starts the gap
      {{c1, 0, c2}, {0, 1, c1, 1, 1, c2, 0, 0}},
      {{0, 0, c3}, {2, 1, c3, 0, 0}},
      {{c2}, {0, 1, c2, 0, 0}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto data = EncodeArtTile(FromImage({c.row}));
    ASSERT_TRUE(data) << i;
    EXPECT_EQ(*data, ArtBytes(static_cast<std::uint16_t>(c.row.size()), {0}, c.runs)) << i;
  }
}

TEST(ArtTile, RowOffsetsFollowTheRunData) {
  const auto data = EncodeArtTile(FromImage({{c1, 0, 0}, {0, 0, 0}, {c1, c2, c3}, {0, 0, c2}}));
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, ArtBytes(3, {0, 5, 7, 14},
                            {0, 1, c1, 0, 0,  //
                             0, 0,            //
                             0, 3, c1, c2, c3, 0, 0, 2, 1, c2, 0, 0}));
}

TEST(ArtTile, OnePixelTiles) {
  Bitmap white;
  white.width = white.height = 1;
  white.pixels = {255, 255, 255, 0};
  EXPECT_EQ(EncodeArtTile(white),
            (Bytes{1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0x7F, 0, 0, 0, 0}));

  Bitmap black = white;
  black.pixels = {0, 0, 0, 0};
  EXPECT_EQ(EncodeArtTile(black), (Bytes{1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

  Bitmap almost_black = white;  // every channel below 8
  almost_black.pixels = {7, 7, 7, 0};
  EXPECT_EQ(EncodeArtTile(almost_black), EncodeArtTile(black));
}

TEST(Gump, RowExamples) {
  struct Case {
    Image rows;  // the stored rows, top first; the image has one more row above
    std::vector<std::uint32_t> offsets;
    Words pairs;
  };
  const Case cases[] = {
      {{{c1, c1, c2, 0, 0}}, {1}, {c1, 2, c2, 1, 0, 2}},
      {{{c3, c3, c3, c3}}, {1}, {c3, 4}},
      {{{0, 0, 0}}, {1}, {0, 3}},  // transparent is a colour like any other
      {{{c1, c1}, {c1, c1}}, {2, 3}, {c1, 2, c1, 2}},
      {{{c1}, {0}, {c2}, {c2}}, {4, 5, 6, 7}, {c1, 1, 0, 1, c2, 1, c2, 1}},
      {{{0, 0, 0}, {c1, 0, c1}, {c2, c2, c2}}, {3, 4, 7}, {0, 3, c1, 1, 0, 1, c1, 1, c2, 3}},
      {{{c1, c2, c1, c2, c1}}, {1}, {c1, 1, c2, 1, c1, 1, c2, 1, c1, 1}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::size_t width = c.rows[0].size();
    // The image's top row is never stored, so neither of these may show.
    for (std::uint16_t top : {std::uint16_t{0}, c2}) {
      Image image = {Words(width, top)};
      image.insert(image.end(), c.rows.begin(), c.rows.end());
      if (top != 0) image[0][0] = c3;
      EXPECT_EQ(EncodeGump(FromImage(image)), GumpBytes(c.offsets, c.pairs)) << i << " top " << top;
    }
  }
}

TEST(Bitmap, PixelAddressAndPadding) {
  // Width 5, height 3: rows of 16 bytes, pixel (row 2, column 1) at byte 35.
  Bitmap bitmap;
  bitmap.width = 5;
  bitmap.height = 3;
  bitmap.pixels.assign(48, 0);
  bitmap.pixels[35] = 8;   // blue
  bitmap.pixels[36] = 16;  // green
  bitmap.pixels[37] = 24;  // red
  for (std::uint32_t i = 0; i < 3; ++i) {
    for (std::uint32_t j = 0; j < 5; ++j) {
      EXPECT_EQ(bitmap.Pixel(i, j), i == 2 && j == 1 ? 3 << 10 | 2 << 5 | 1 : 0) << i << "," << j;
    }
  }

  // Through a file, for widths that need every amount of padding.
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (int width = 1; width <= 5; ++width) {
    const int height = 3;
    auto pixel = [](int x, int y, void* user) {
      const int w = *static_cast<int*>(user);
      const auto v = static_cast<std::uint8_t>(16 * (y * w + x) + 8);
      return synth::Rgb{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v ^ 0x55)};
    };
    int user = width;
    synth::WriteFile("p.bmp", synth::MakeBmp(width, height, pixel, &user));
    const Bitmap loaded = LoadBitmap("p.bmp", width, height, BitmapUse::kArtTile);
    EXPECT_EQ(loaded.pixels.size(), static_cast<std::size_t>((3 * width + width % 4) * height))
        << width;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        EXPECT_EQ(loaded.Pixel(height - 1 - y, x), Quantise(pixel(x, y, &user)))
            << width << ": " << x << "," << y;
      }
    }
  }
  std::filesystem::current_path(previous);
}

TEST(Bitmap, ChannelBytes) {
  struct Case {
    std::uint8_t b, g, r;
    std::uint16_t colour;
  };
  const Case cases[] = {
      {7, 7, 7, 0},        {0, 0, 8, 0x0400},   {255, 255, 255, 0x7FFF},
      {8, 0, 0, 0x0001},   {0, 8, 0, 0x0020},   {248, 0, 0, 0x001F},
      {0, 248, 0, 0x03E0}, {0, 0, 255, 0x7C00}, {15, 16, 247, 30 << 10 | 2 << 5 | 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Bitmap bitmap;
    bitmap.width = bitmap.height = 1;
    bitmap.pixels = {cases[i].b, cases[i].g, cases[i].r, 0xFF};
    EXPECT_EQ(bitmap.Pixel(0, 0), cases[i].colour) << i;
  }
}

// Runs the imports in a temporary directory with a patch writer of its own.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    out_ = OutputFile::Create("out1.ver", "write error");
    ASSERT_NE(out_, nullptr);
    writer_ = std::make_unique<PatchWriter>(out_.get());
    context_ = RunContext{nullptr, nullptr, writer_.get(), nullptr, false, nullptr};
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  const std::vector<PatchRecord>& records() const { return writer_->records(); }

  // The data of patch k. Closes the data stream: no import may follow.
  Bytes PatchData(std::size_t k) {
    if (out_) {
      out_->Close(false);
      out_.reset();
    }
    const Bytes all = ReadFile(dir_ / "out1.ver");
    const PatchRecord& r = records().at(k);
    if (r.offset + std::size_t{r.length} > all.size()) {
      ADD_FAILURE() << "patch " << k << " lies beyond the data stream";
      return {};
    }
    return Bytes(all.begin() + r.offset, all.begin() + r.offset + r.length);
  }

  // The message an import throws, or "(accepted)".
  template <typename F>
  std::string ErrorOf(F import) {
    try {
      import();
    } catch (const Error& e) {
      return e.what();
    }
    return "(accepted)";
  }

  TempDir dir_;
  std::filesystem::path previous_;
  std::unique_ptr<OutputFile> out_;
  std::unique_ptr<PatchWriter> writer_;
  RunContext context_{};
};

// A black bitmap of the given size, with a true header.
synth::Bytes BlankBmp(int width, int height) {
  return synth::MakeBmp(width, height, [](int, int, void*) { return synth::Rgb{0, 0, 0}; });
}

synth::Bytes BmpOf(const Image& image) {
  return synth::MakeBmp(
      static_cast<int>(image[0].size()), static_cast<int>(image.size()),
      [](int x, int y, void* user) { return Expand((*static_cast<const Image*>(user))[y][x]); },
      const_cast<Image*>(&image));
}

TEST_F(ImportTest, RecordsOfTilesAndGumps) {
  const Image image = {{c1, 0}, {c2, c2}, {0, c3}};
  synth::WriteFile("a.bmp", BmpOf(image));
  synth::WriteFile("wide.bmp", BlankBmp(100, 51));
  synth::WriteFile("wider.bmp", BlankBmp(65535, 2));

  ImportArtTile(context_, 0x1A3, "a.bmp", 2, 3);
  ImportArtTile(context_, 0x1A3, "a.bmp", 2, 3);  // the same id twice: two patches
  ImportArtTile(context_, 0xFFFF, "a.bmp", 2, 3);
  ImportGump(context_, 0x1A3, "a.bmp", 2, 3);
  ImportGump(context_, 0xFFFF, "wide.bmp", 100, 51);
  ImportGump(context_, 7, "wider.bmp", 65535, 2);

  struct Expected {
    std::uint32_t file, block, extra;
    Bytes data;
  };
  const Bytes art = *EncodeArtTile(FromImage(image));
  const Expected expected[] = {
      {kFileArt, 0x41A3, 1, art},
      {kFileArt, 0x41A3, 1, art},
      {kFileArt, 0x13FFF, 1, art},
      {kFileGump, 0x1A3, 2 * 65536 + 2, EncodeGump(FromImage(image))},
      {kFileGump, 0xFFFF, 100 * 65536 + 50, EncodeGump(FromImage(Image(51, Words(100, 0))))},
      {kFileGump, 7, 0xFFFF0001u, GumpBytes({1}, {0, 0xFFFF})},
  };
  ASSERT_EQ(records().size(), std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_EQ(records()[k].file, expected[k].file) << k;
    EXPECT_EQ(records()[k].block, expected[k].block) << k;
    EXPECT_EQ(records()[k].extra, expected[k].extra) << k;
    EXPECT_EQ(PatchData(k), expected[k].data) << k;
  }
  EXPECT_EQ(expected[4].data.size(), 4u * 50 + 4 * 50);
}

// A list's repeated lines reuse the first encoding of a bitmap at that size,
// even after the file changed; another size or kind reads the file again.
TEST_F(ImportTest, RecentEncodingsAreReused) {
  const Image first = {{c1, 0}, {c2, c2}, {0, c3}};
  const Image second = {{c3, c3}, {c3, c1}, {c2, 0}};
  synth::WriteFile("a.bmp", BmpOf(first));
  RecentEncodings tiles, gumps;
  ImportArtTile(context_, 1, "a.bmp", 2, 3, &tiles);
  ImportGump(context_, 1, "a.bmp", 2, 3, &gumps);
  synth::WriteFile("a.bmp", BmpOf(second));
  ImportArtTile(context_, 2, "a.bmp", 2, 3, &tiles);
  ImportGump(context_, 2, "a.bmp", 2, 3, &gumps);
  ImportGump(context_, 3, "a.bmp", 2, 4, &gumps);  // another size: a file of its stored rows
  ImportArtTile(context_, 3, "a.bmp", 2, 3);       // no list's encodings

  const Bytes expected[] = {
      *EncodeArtTile(FromImage(first)),
      EncodeGump(FromImage(first)),
      *EncodeArtTile(FromImage(first)),
      EncodeGump(FromImage(first)),
      EncodeGump(FromImage({Words(2, 0), second[0], second[1], second[2]})),
      *EncodeArtTile(FromImage(second)),
  };
  ASSERT_EQ(records().size(), std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) EXPECT_EQ(PatchData(k), expected[k]) << k;
}

// At most kMaxEntries encodings and kMaxBytes bytes stay; the one used
// longest ago goes first, and one alone above kMaxBytes is never kept.
TEST(RecentEncodings, Bounds) {
  RecentEncodings recent;
  const auto name = [](std::size_t i) { return "b" + std::to_string(i) + ".bmp"; };
  for (std::size_t i = 0; i <= RecentEncodings::kMaxEntries; ++i)
    recent.Keep(name(i), 1, 1, Bytes(1, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(recent.Find(name(0), 1, 1), nullptr);
  ASSERT_NE(recent.Find(name(1), 1, 1), nullptr);  // now the one used last
  EXPECT_EQ(recent.Find(name(1), 1, 1)->bytes, Bytes(1, 1));
  EXPECT_EQ(recent.Find(name(1), 1, 2), nullptr);

  const std::size_t half = RecentEncodings::kMaxBytes / 2;
  recent.Keep("big.bmp", 1, 1, Bytes(half));
  EXPECT_NE(recent.Find(name(1), 1, 1), nullptr);
  recent.Keep("bigger.bmp", 1, 1, Bytes(half + 1));  // pushes out what was used before name(1)
  EXPECT_EQ(recent.Find("big.bmp", 1, 1), nullptr);
  EXPECT_EQ(recent.Find(name(8), 1, 1), nullptr);
  EXPECT_NE(recent.Find(name(1), 1, 1), nullptr);
  recent.Keep("huge.bmp", 1, 1, Bytes(RecentEncodings::kMaxBytes + 1));
  EXPECT_EQ(recent.Find("huge.bmp", 1, 1), nullptr);
  EXPECT_NE(recent.Find("bigger.bmp", 1, 1), nullptr);
}

// A BMP file as image programs write them, made from `image` (top row
// first): `info` bytes of information header, then `gap` more bytes before
// the pixels, and the header's fields as the case sets them.
struct BmpShape {
  std::uint32_t info = 40;
  std::uint32_t gap = 0;
  std::int32_t width_delta = 0;  // the header's width minus the image's
  std::int32_t height = 0;       // the header's height; 0: the image's
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::int64_t offset = -1;       // the pixel offset written; -1: where the pixels are
  std::int64_t length_delta = 0;  // bytes cut off (negative) or added at the end
  int rows = 0;                   // the image rows written, from the bottom; 0: all
  const char* signature = "BM";
};

Bytes ShapedBmp(const Image& image, const BmpShape& shape) {
  const auto width = static_cast<std::int32_t>(image[0].size());
  const int rows = shape.rows > 0 ? shape.rows : static_cast<int>(image.size());
  const std::uint32_t pixels_at = 14 + shape.info + shape.gap;
  Bytes out(pixels_at, 0x5A);  // the bytes between the headers and the pixels are junk
  out[0] = static_cast<std::uint8_t>(shape.signature[0]);
  out[1] = static_cast<std::uint8_t>(shape.signature[1]);
  EncodeFixed32(&out[10], static_cast<std::uint32_t>(shape.offset >= 0 ? shape.offset : pixels_at));
  EncodeFixed32(&out[14], shape.info);
  if (shape.info >= 40) {
    EncodeFixed32(&out[18], static_cast<std::uint32_t>(width + shape.width_delta));
    EncodeFixed32(&out[22], static_cast<std::uint32_t>(shape.height != 0 ? shape.height : rows));
    EncodeFixed16(&out[26], 1);
    EncodeFixed16(&out[28], shape.bits);
    EncodeFixed32(&out[30], shape.compression);
  } else {  // the 12-byte core header: 16-bit fields
    EncodeFixed16(&out[18], static_cast<std::uint16_t>(width));
    EncodeFixed16(&out[20], static_cast<std::uint16_t>(rows));
    EncodeFixed16(&out[22], 1);
    EncodeFixed16(&out[24], shape.bits);
  }
  const Bitmap bitmap = FromImage(image);
  const std::size_t row = PaddedRowBytes(width);
  out.insert(out.end(), bitmap.pixels.begin(), bitmap.pixels.begin() + rows * row);
  out.resize(static_cast<std::size_t>(static_cast<std::int64_t>(out.size()) + shape.length_delta),
             0x77);
  return out;
}

// Every file the run cannot read right as the line's bitmap is refused
// before a pixel is read; every other one reads its pixels from where its
// header puts them.
TEST_F(ImportTest, HeaderRules) {
  const Image image = {{c1, 0, c2}, {c3, c3, 0}};  // 3 x 2: rows of 9 bytes and 3 of padding
  const Image tall = {{c2, c2, c2}, {c1, 0, c2}, {c3, c3, 0}};  // a gump's line of 3 x 3
  struct Case {
    const char* what;
    BmpShape shape;
    bool art, gump;  // accepted as the line 3 x 2 of an art tile, of a gump
  };
  const Case cases[] = {
      {"24 bits, a 40-byte header", {}, true, true},
      {"a 108-byte header, pixels at 122", {.info = 108}, true, true},
      {"a 124-byte header, pixels at 138", {.info = 124}, true, true},
      {"pixels further on than the headers end", {.gap = 30}, true, true},
      {"bytes after the pixels", {.length_delta = 5}, true, true},
      {"1 bit per pixel", {.bits = 1}, false, false},
      {"8 bits per pixel", {.bits = 8}, false, false},
      {"16 bits per pixel", {.bits = 16}, false, false},
      {"32 bits per pixel", {.bits = 32}, false, false},
      {"run-length compressed", {.compression = 1}, false, false},
      {"bit fields", {.compression = 3}, false, false},
      {"a 12-byte core header", {.info = 12, .gap = 28}, false, false},
      {"rows stored top-down", {.height = -2}, false, false},
      {"a wider header", {.width_delta = 1}, false, false},
      {"a narrower header", {.width_delta = -1}, false, false},
      {"a taller header", {.height = 3, .length_delta = 12}, false, false},
      // The gump's stored rows: file row 0, the bottom one.
      {"one row less in the header, both rows in the file", {.height = 1}, false, true},
      {"pixels inside the headers", {.offset = 53}, false, false},
      {"a pixel offset of 0", {.offset = 0}, false, false},
      {"pixels past the end", {.offset = 60}, false, false},
      {"cut by one byte", {.length_delta = -1}, false, false},
      {"cut by the last row's padding", {.length_delta = -3}, false, false},
      {"cut to the headers", {.length_delta = -24}, false, false},
      {"cut inside the header", {.length_delta = -40}, false, false},
      {"cut to nothing", {.length_delta = -78}, false, false},
      {"no BM", {.signature = "MB"}, false, false},
  };
  const std::string refused = NotReadableBitmap("v.bmp", 3, 2);
  EXPECT_EQ(refused, "ERROR: v.bmp is not an uncompressed 24-bit BMP of 3 x 2 pixels.\n");
  std::size_t expected_records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    synth::WriteFile("v.bmp", ShapedBmp(image, c.shape));
    const std::size_t before = records().size();
    EXPECT_EQ(ErrorOf([&] { ImportArtTile(context_, 1, "v.bmp", 3, 2); }),
              c.art ? "(accepted)" : refused);
    EXPECT_EQ(ErrorOf([&] { ImportGump(context_, 1, "v.bmp", 3, 2); }),
              c.gump ? "(accepted)" : refused);
    expected_records += (c.art ? 1 : 0) + (c.gump ? 1 : 0);
    ASSERT_EQ(records().size(), expected_records);
    if (c.art) {
      EXPECT_EQ(records()[before].length, EncodeArtTile(FromImage(image))->size());
    }
  }
  // What was accepted reads the image's pixels, wherever they start.
  for (std::size_t k = 0; k < records().size(); ++k) {
    const Bytes data = PatchData(k);
    if (records()[k].file == kFileArt) {
      EXPECT_EQ(data, *EncodeArtTile(FromImage(image))) << k;
    } else {
      EXPECT_EQ(data, EncodeGump(FromImage(image))) << k;
    }
  }
}

// A gump's file may hold just the rows the gump stores: all of the image but
// its top row, which is never stored. As an art tile's file, it is short.
TEST_F(ImportTest, GumpFilesOfTheStoredHeight) {
  const Image tall = {{c2, c2, c2, c2, c2}, {c1, c2, c3, c1, c2}, {c2, 0, c1, c1, c1}};
  const Image stored(tall.begin() + 1, tall.end());
  synth::WriteFile("stored.bmp", BmpOf(stored));
  EXPECT_EQ(ErrorOf([&] { ImportGump(context_, 1, "stored.bmp", 5, 3); }), "(accepted)");
  EXPECT_EQ(ErrorOf([&] { ImportGump(context_, 2, "stored.bmp", 5, 2); }), "(accepted)");
  EXPECT_EQ(ErrorOf([&] { ImportGump(context_, 3, "stored.bmp", 5, 4); }),
            NotReadableBitmap("stored.bmp", 5, 4));
  EXPECT_EQ(ErrorOf([&] { ImportArtTile(context_, 4, "stored.bmp", 5, 3); }),
            NotReadableBitmap("stored.bmp", 5, 3));
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[0].extra, 5u * 65536 + 2);
  EXPECT_EQ(PatchData(0), EncodeGump(FromImage(tall)));
  EXPECT_EQ(PatchData(1), EncodeGump(FromImage({Words(5, 0), stored[1]})));
}

TEST_F(ImportTest, Refusals) {
  auto long_name = [](const char* name) {
    return Format("ERROR: BMP file name %s is longer than 19 characters.\n", name);
  };
  auto missing = [](const char* name) { return Format("ERROR: %s not found.\n", name); };
  auto outside = [](const char* name) {
    return Format("ERROR: BMP file name %s points outside the current folder.\n", name);
  };
  std::filesystem::create_directory("pics");
  // Files whose sizes are refused need no pixels: the size comes first.
  for (const char* name : {"s.bmp", "nineteen_chars_.bmp", "twenty_character.bmp", "pics/s.bmp",
                           "..a.bmp", "junk.bmp"}) {
    synth::WriteFile(name, synth::Bytes(54, 0));
  }
  const std::string unsupported = UnsupportedBitmap("s.bmp");
  EXPECT_EQ(unsupported,
            "ERROR: BMP format of s.bmp is not supported right now, check the readme file.\n");

  struct Case {
    bool art;
    const char* name;
    std::int32_t width, height;
    // Empty: accepted. A file of a size the encoders take is a true BMP of
    // that size, written first.
    std::string message;
  };
  const Case cases[] = {
      {true, "twenty_character.bmp", 1, 1, long_name("twenty_character.bmp")},
      {false, "twenty_character.bmp", 1, 2, long_name("twenty_character.bmp")},
      {true, "twenty_missing__.bmp", 0, 0, long_name("twenty_missing__.bmp")},
      {false, "twenty_missing__.bmp", 1, 2, long_name("twenty_missing__.bmp")},
      {true, "nineteen_chars_.bmp", 1, 1, ""},
      {false, "nineteen_chars_.bmp", 1, 2, ""},
      // Names that leave the folder are refused before anything is opened,
      // even when the file they name exists; the length check comes first.
      {true, "../s.bmp", 1, 1, outside("../s.bmp")},
      {false, "pics/../s.bmp", 1, 2, outside("pics/../s.bmp")},
      {true, "pics\\..\\s.bmp", 1, 1, outside("pics\\..\\s.bmp")},
      {true, "..", 1, 1, outside("..")},
      {true, "pics/..", 1, 1, outside("pics/..")},
      {true, "/etc/hostname", 8, 2, outside("/etc/hostname")},
      {true, "\\s.bmp", 1, 1, outside("\\s.bmp")},
      {false, "C:s.bmp", 1, 2, outside("C:s.bmp")},
      {true, "z:/none.bmp", 0, 0, outside("z:/none.bmp")},
      {true, "../../../../a/b.bmp", 1, 1, outside("../../../../a/b.bmp")},
      {true, "../../../../../a.bmp", 1, 1, long_name("../../../../../a.bmp")},
      {true, "pics/s.bmp", 1, 1, ""},
      {false, "pics//s.bmp", 1, 2, ""},
      {true, "./s.bmp", 1, 1, ""},
      {true, "..a.bmp", 1, 1, ""},
      {true, "1:s.bmp", 1, 1, missing("1:s.bmp")},
      // A missing file is reported before its sizes are looked at.
      {true, "none.bmp", 0, 0, missing("none.bmp")},
      {false, "none.bmp", 100000, 100000, missing("none.bmp")},
      {true, "none.bmp", 1, 1, missing("none.bmp")},
      // Width.
      {true, "s.bmp", 0, 1, unsupported},
      {false, "s.bmp", 0, 2, unsupported},
      {true, "s.bmp", -1, 1, unsupported},
      {true, "s.bmp", 65536, 1, unsupported},
      {false, "s.bmp", 65536, 2, unsupported},
      {true, "s.bmp", 65535, 1, ""},
      {false, "s.bmp", 65535, 2, ""},
      // Height.
      {true, "s.bmp", 1, 0, unsupported},
      {true, "s.bmp", 1, -3, unsupported},
      {true, "s.bmp", 1, 1, ""},
      {false, "s.bmp", 1, 1, unsupported},
      {false, "s.bmp", 1, 0, unsupported},
      {false, "s.bmp", 1, 2, ""},
      {true, "s.bmp", 1, 65536, unsupported},
      {false, "s.bmp", 1, 65536, unsupported},
      {false, "s.bmp", 1, 65535, ""},
      {true, "s.bmp", 1, 2000, ""},  // taller than 1024 rows
      {false, "s.bmp", 1, 2000, ""},
      // Pixel bytes: 949998 fits, 950001 does not.
      {true, "s.bmp", 14, 22619, ""},
      {false, "s.bmp", 22619, 14, ""},
      {true, "s.bmp", 13, 24359, unsupported},
      {false, "s.bmp", 24359, 13, unsupported},
      {true, "s.bmp", 1000, 316, ""},
      {true, "s.bmp", 1000, 317, unsupported},
      // 65535 * 21846 * 3 is 65534 modulo 2^32: only a wrapped product fits.
      {true, "s.bmp", 65535, 21846, unsupported},
      {false, "s.bmp", 65535, 21846, unsupported},
      // Transparent rows take two words each: the row 32768 of a 1-wide tile
      // would start at word 65536.
      {true, "s.bmp", 1, 32768, ""},
      {true, "s.bmp", 1, 32769, unsupported},
      // A size the encoders take, in a file that is not a BMP of it.
      {true, "junk.bmp", 2, 2, NotReadableBitmap("junk.bmp", 2, 2)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const BitmapUse use = c.art ? BitmapUse::kArtTile : BitmapUse::kGump;
    if ((c.message.empty() || c.message == unsupported) &&
        BitmapSizeSupported(c.width, c.height, use)) {
      synth::WriteFile(c.name, BlankBmp(c.width, c.height));
    }
    const std::size_t before = records().size();
    const std::string message = ErrorOf([&] {
      const auto id = static_cast<std::uint16_t>(i);
      if (c.art) {
        ImportArtTile(context_, id, c.name, c.width, c.height);
      } else {
        ImportGump(context_, id, c.name, c.width, c.height);
      }
    });
    EXPECT_EQ(message, c.message.empty() ? "(accepted)" : c.message) << i;
    EXPECT_EQ(records().size(), before + (c.message.empty() ? 1 : 0)) << i;
  }
  // The tall ones keep every row.
  std::vector<Bytes> tall;
  for (std::size_t k = 0; k < records().size(); ++k) {
    const std::size_t i = records()[k].block & 0x3FFF;
    if (cases[i].height == 2000) tall.push_back(PatchData(k));
  }
  ASSERT_EQ(tall.size(), 2u);
  EXPECT_EQ(DecodeArt(tall[0]), Image(2000, Words(1, 0)));
  EXPECT_EQ(DecodeGump(tall[1], 1, 1999), Image(1999, Words(1, 0)));
}

// Every message that prints a name from the script prints its control bytes
// (below 0x20, and 0x7F) as \xNN, and every other byte as it is; the length
// limit counts the name's own bytes.
TEST_F(ImportTest, NamesInMessagesAreEscaped) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names cannot hold control bytes";
#endif
  const std::string clear = "\x1B[2J\x1B]0;pw\x07.bmp";  // 15 bytes: clears, retitles, rings
  const std::string shown = "\\x1B[2J\\x1B]0;pw\\x07.bmp";
  synth::WriteFile("\x01\x7F\xC3\xA9.bmp", synth::Bytes(54, 0));
  synth::WriteFile("big\x1F.bmp", synth::MakeBmp(256, 256, [](int, int, void*) {
                     return synth::Rgb{255, 255, 255};
                   }));
  struct Case {
    bool art;
    std::string name;
    std::int32_t width, height;
    std::string message;
  };
  const Case cases[] = {
      {true, clear, 1, 1, "ERROR: " + shown + " not found.\n"},
      {true, clear + "abcd", 1, 1, "ERROR: " + shown + "abcd not found.\n"},  // 19 bytes
      {true, clear + "abcde", 1, 1,
       "ERROR: BMP file name " + shown + "abcde is longer than 19 characters.\n"},
      {false,
       "/\x1B"
       "c",
       1, 2, "ERROR: BMP file name /\\x1Bc points outside the current folder.\n"},
      {true, "\x01\x7F\xC3\xA9.bmp", 0, 1,
       "ERROR: BMP format of \\x01\\x7F\xC3\xA9.bmp is not supported right now, check the readme "
       "file.\n"},
      {false, "\x01\x7F\xC3\xA9.bmp", 2, 2,
       "ERROR: \\x01\\x7F\xC3\xA9.bmp is not an uncompressed 24-bit BMP of 2 x 2 pixels.\n"},
      // The art tile row limit, found while encoding.
      {true, "big\x1F.bmp", 256, 256,
       "ERROR: BMP format of big\\x1F.bmp is not supported right now, check the readme "
       "file.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] {
                if (c.art) {
                  ImportArtTile(context_, 1, c.name, c.width, c.height);
                } else {
                  ImportGump(context_, 1, c.name, c.width, c.height);
                }
              }),
              c.message);
  }
  EXPECT_EQ(EscapeControlBytes(std::string("a\0\x1F\x20\x7E\x7F\x80\xFF\\", 9)),
            std::string("a\\x00\\x1F \x7E\\x7F\x80\xFF\\"));
}

// Full rows of width 1000 take 1004 words; `tail` coloured pixels in the next
// row make it 4 + tail words, so the last row starts at 65260 + 4 + tail.
struct TallTile {
  int tail;
};

synth::Rgb TallTilePixel(int x, int y, void* user) {
  const int tail = static_cast<TallTile*>(user)->tail;
  const bool coloured = y < 65 || (y == 65 && x < tail);
  return coloured ? synth::Rgb{200, static_cast<std::uint8_t>(x), 100} : synth::Rgb{0, 0, 0};
}

TEST_F(ImportTest, ArtRowOffsetLimit) {
  TallTile at_limit{271};    // the last row starts at word 65535
  TallTile past_limit{272};  // ... at word 65536
  synth::WriteFile("at.bmp", synth::MakeBmp(1000, 67, TallTilePixel, &at_limit));
  synth::WriteFile("past.bmp", synth::MakeBmp(1000, 67, TallTilePixel, &past_limit));
  synth::WriteFile("full.bmp", synth::MakeBmp(256, 256, [](int, int, void*) {
                     return synth::Rgb{255, 255, 255};
                   }));
  const std::string refused_past = UnsupportedBitmap("past.bmp");
  const std::string refused_full = UnsupportedBitmap("full.bmp");

  EXPECT_EQ(ErrorOf([&] { ImportArtTile(context_, 1, "at.bmp", 1000, 67); }), "(accepted)");
  EXPECT_EQ(ErrorOf([&] { ImportArtTile(context_, 2, "past.bmp", 1000, 67); }), refused_past);
  EXPECT_EQ(ErrorOf([&] { ImportArtTile(context_, 3, "full.bmp", 256, 256); }), refused_full);
  // Gump offsets are 32 bits wide: the same bitmaps are fine as gumps.
  EXPECT_EQ(ErrorOf([&] { ImportGump(context_, 4, "full.bmp", 256, 256); }), "(accepted)");
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[0].block, 0x4001u);
  EXPECT_EQ(records()[1].block, 4u);

  const Bytes at = PatchData(0);
  ASSERT_EQ(at.size(), 8 + 2 * 67 + 2 * (65535 + 2));
  EXPECT_EQ(DecodeFixed16(&at[8 + 2 * 66]), 65535);
  TallTile at_copy = at_limit;
  Image expected(67, Words(1000, 0));
  for (int y = 0; y < 67; ++y) {
    for (int x = 0; x < 1000; ++x) expected[y][x] = Quantise(TallTilePixel(x, y, &at_copy));
  }
  EXPECT_EQ(DecodeArt(at), expected);
}

// A pseudo-random image: runs of repeated colours (so gump pairs get longer
// than 1) and plenty of transparent pixels, including near-black ones.
struct Noise {
  int width, height;
  std::uint32_t seed;
  std::vector<synth::Rgb> pixels;  // top row first
};

Noise MakeNoise(int width, int height, std::uint32_t seed) {
  Noise noise{width, height, seed, {}};
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  synth::Rgb current{0, 0, 0};
  for (int k = 0; k < width * height; ++k) {
    if (next() % 3 == 0) {  // keep the colour for about three pixels
      const std::uint32_t v = next();
      if (v % 5 < 2) {
        current = {static_cast<std::uint8_t>(v % 8), static_cast<std::uint8_t>(v / 8 % 8),
                   static_cast<std::uint8_t>(v / 64 % 8)};
      } else {
        current = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                   static_cast<std::uint8_t>(v >> 16)};
      }
    } else if (next() % 4 == 0) {
      // The same colour in other low bits: the same pixel colour.
      current.r ^= static_cast<std::uint8_t>(next() % 8);
    }
    noise.pixels.push_back(current);
  }
  return noise;
}

TEST_F(ImportTest, RoundTrip) {
  const int sizes[][2] = {{1, 2}, {2, 3},  {3, 2},   {4, 4}, {5, 7},
                          {7, 5}, {13, 9}, {33, 17}, {64, 6}};
  std::vector<Noise> sources;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const int width = sizes[i][0], height = sizes[i][1];
    Noise& noise =
        sources.emplace_back(MakeNoise(width, height, static_cast<std::uint32_t>(i + 1)));
    const std::string name = "r" + std::to_string(i) + ".bmp";
    synth::WriteFile(name, synth::MakeBmp(
                               width, height,
                               [](int x, int y, void* user) {
                                 const Noise& n = *static_cast<Noise*>(user);
                                 return n.pixels[y * n.width + x];
                               },
                               &noise));

    ImportArtTile(context_, static_cast<std::uint16_t>(i), name, width, height);
    ImportGump(context_, static_cast<std::uint16_t>(i), name, width, height);
  }
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const int width = sizes[i][0], height = sizes[i][1];
    const Noise& noise = sources[i];
    Image expected(height, Words(width));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) expected[y][x] = Quantise(noise.pixels[y * width + x]);
    }
    const Bytes art = PatchData(2 * i);
    EXPECT_EQ(DecodeArt(art), expected) << i;
    const Bytes gump_data = PatchData(2 * i + 1);
    EXPECT_EQ(records()[2 * i + 1].extra,
              static_cast<std::uint32_t>(width) * 65536 + static_cast<std::uint32_t>(height - 1))
        << i;
    EXPECT_EQ(DecodeGump(gump_data, width, height - 1), Image(expected.begin() + 1, expected.end()))
        << i;
  }
}

// A list encodes lines ahead on other threads; its records still come in
// line order and hold what importing each line alone gives, whatever the mix
// of small, large and repeated bitmaps, and however many lines there are.
TEST_F(ImportTest, ListsImportInLineOrder) {
  const int sizes[][2] = {{3, 2}, {200, 200}, {16, 16}, {300, 240}, {44, 44}, {1, 2}};
  std::vector<Noise> sources;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    Noise& noise = sources.emplace_back(
        MakeNoise(sizes[i][0], sizes[i][1], static_cast<std::uint32_t>(i + 7)));
    synth::WriteFile("n" + std::to_string(i) + ".bmp", synth::MakeBmp(
                                                           noise.width, noise.height,
                                                           [](int x, int y, void* user) {
                                                             const Noise& n =
                                                                 *static_cast<Noise*>(user);
                                                             return n.pixels[y * n.width + x];
                                                           },
                                                           &noise));
  }
  for (const bool gumps : {false, true}) {
    SCOPED_TRACE(gumps ? "gumps" : "art tiles");
    TearDown();
    SetUp();
    RecentEncodings recent;
    std::vector<std::size_t> named;  // the source of each line, in line order
    {
      BitmapListImport list(context_, gumps, &recent);
      for (std::size_t k = 0; k < 40; ++k) {
        // Runs of one bitmap and returns to earlier ones, past the lines ahead.
        const std::size_t i = (k * k / 3 + k / 5) % std::size(sizes);
        named.push_back(i);
        list.Add({.id = static_cast<std::uint16_t>(k),
                  .file_name = "n" + std::to_string(i) + ".bmp",
                  .width = sizes[i][0],
                  .height = sizes[i][1],
                  .number = static_cast<LineNumber>(k + 1),
                  .sources = {},
                  .warning = {}});
      }
      list.Finish();
    }
    ASSERT_EQ(records().size(), named.size());
    for (std::size_t k = 0; k < named.size(); ++k) {
      const std::size_t i = named[k];
      const std::string name = "n" + std::to_string(i) + ".bmp";
      const BitmapUse use = gumps ? BitmapUse::kGump : BitmapUse::kArtTile;
      const Bitmap bitmap = LoadBitmap(name, sizes[i][0], sizes[i][1], use);
      EXPECT_EQ(records()[k].block, gumps ? k : kArtTileBase + k) << k;
      EXPECT_EQ(PatchData(k), gumps ? EncodeGump(bitmap) : *EncodeArtTile(bitmap)) << k;
    }
  }
}

// What a list shows stops where a line stops it: the lines before it are
// imported and warned of, its own warning comes before its error, and no
// line after it shows anything, although lines ahead were already read.
TEST_F(ImportTest, ListsStopAtTheFirstFailingLine) {
  synth::WriteFile("ok.bmp", BlankBmp(4, 4));
  synth::WriteFile("full.bmp", synth::MakeBmp(256, 256, [](int, int, void*) {
                     return synth::Rgb{255, 255, 255};
                   }));
  struct Case {
    bool gumps;
    const char* failing;  // the bitmap of line `at`
    std::size_t at;
    std::string error;
  };
  const Case cases[] = {
      {false, "full.bmp", 3, UnsupportedBitmap("full.bmp")},  // found by the encoder
      {false, "none.bmp", 3, BitmapNotFound("none.bmp")},
      {true, "none.bmp", 12, BitmapNotFound("none.bmp")},  // past the lines taken ahead
      {true, "ok.bmp", 20, "(accepted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + " at line " + std::to_string(c.at));
    TearDown();
    SetUp();
    std::FILE* shown = std::tmpfile();
    ASSERT_NE(shown, nullptr);
    Warnings warnings(shown);
    context_.warnings = &warnings;
    RecentEncodings recent;
    const std::string error = ErrorOf([&] {
      BitmapListImport list(context_, c.gumps, &recent);
      for (std::size_t line = 1; line <= 20; ++line) {
        // A missing bitmap after the failing line must not be the error.
        const char* name = line == c.at ? c.failing : line > c.at ? "after.bmp" : "ok.bmp";
        list.Add({.id = static_cast<std::uint16_t>(line),
                  .file_name = name,
                  .width = line == c.at && name == std::string("full.bmp") ? 256 : 4,
                  .height = line == c.at && name == std::string("full.bmp") ? 256 : 4,
                  .number = static_cast<LineNumber>(line),
                  .sources = {},
                  .warning = "line " + std::to_string(line)});
      }
      list.Finish();
    });
    EXPECT_EQ(error, c.error);
    const std::size_t imported = c.error == "(accepted)" ? 20 : c.at - 1;
    EXPECT_EQ(records().size(), imported);
    std::string expected;
    for (std::size_t line = 1; line <= std::min<std::size_t>(c.at, 20); ++line)
      expected += WarningLine(line, "line " + std::to_string(line));
    std::rewind(shown);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), shown));
    std::fclose(shown);
    EXPECT_EQ(text, expected);
  }
}

}  // namespace
}  // namespace zolk::test
