// The art tile and gump decoders, tested with their encoders, and the
// decoding of tiledata and hue blocks and of record kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/art.h"
#include "bitmap/gump.h"
#include "bitmap/land_tile.h"
#include "common/coding.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "inspect/blocks.h"
#include "patchfile/record_kind.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

// Transparency patterns: which pixels are colour 0.
struct Pattern {
  // Label of the pattern, joined with the size in the trace of each round trip.
  const char* name;
  // Returns true where the pixel must be colour 0; every other pixel gets a colour that is never
  // 0.
  bool (*transparent)(int x, int y);
};
// Each of these six patterns is paired with each size in kSizes, so every pattern is tried on
// one-pixel rows and columns as well as on wide pictures.
const Pattern kPatterns[] = {
    {"opaque", [](int, int) { return false; }},
    {"transparent", [](int, int) { return true; }},
    {"checker", [](int x, int y) { return (x + y) % 2 == 0; }},
    {"left half", [](int x, int) { return x < 3; }},
    {"right edge", [](int x, int y) { return x > y; }},
    {"sparse", [](int x, int y) { return (x * 7 + y * 3) % 5 != 0; }},
};
// Width and height pairs: single pixels, one-wide and one-tall strips, a 44 x 44 square and rows
// wider than they are tall.
const int kSizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {3, 2}, {5, 7}, {44, 44}, {17, 3}, {64, 9}};

// An opaque pixel gets 1 + (x * 131 + y * 977) % 0x7FFE, which lies in 1..0x7FFE and so never
// reads back as transparent; for x = 2, y = 1 that is 1 + 1239 = 1240.
std::uint16_t ColourOf(const Pattern& pattern, int x, int y) {
  if (pattern.transparent(x, y)) return 0;
  return static_cast<std::uint16_t>(1 + (x * 131 + y * 977) % 0x7FFE);
}

TEST(Decoders, EncodeThenDecodeGivesTheColoursBack) {
  for (const Pattern& pattern : kPatterns) {
    for (const auto& size : kSizes) {
      const int width = size[0], height = size[1];
      auto colour = [&](int x, int y) { return ColourOf(pattern, x, y); };
      const Bitmap bitmap = MakeBitmap(width, height, colour);
      SCOPED_TRACE(std::string(pattern.name) + " " + std::to_string(width) + "x" +
                   std::to_string(height));

      // Starts as "unset" so the next check shows that a successful decode clears the message
      // rather than leaving it alone.
      std::string problem = "unset";
      std::optional<Picture> art = DecodeArtTile(*EncodeArtTile(bitmap), &problem);
      ASSERT_TRUE(art) << problem;
      EXPECT_EQ(problem, "");
      ASSERT_EQ(art->width, static_cast<std::uint32_t>(width));
      ASSERT_EQ(art->height, static_cast<std::uint32_t>(height));
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) ASSERT_EQ(art->at(x, y), colour(x, y)) << x << "," << y;
      }

      // The gump drops the top row, so a picture one row tall would leave no rows to decode.
      if (height < 2) continue;
      // The extra value holds the width in the high 16 bits and the row count in the low 16: a 5 x
      // 7 bitmap gives 5 * 65536 + 6 = 327686.
      const std::uint32_t extra = static_cast<std::uint32_t>(width) * 65536 + (height - 1);
      std::optional<Picture> gump = DecodeGump(EncodeGump(bitmap), extra, &problem);
      ASSERT_TRUE(gump) << problem;
      ASSERT_EQ(gump->width, static_cast<std::uint32_t>(width));
      ASSERT_EQ(gump->height, static_cast<std::uint32_t>(height - 1));
      // The gump holds the image without its top row.
      for (int y = 1; y < height; ++y) {
        for (int x = 0; x < width; ++x)
          ASSERT_EQ(gump->at(x, y - 1), colour(x, y)) << x << "," << y;
      }
    }
  }
}

// Raw art record: a 32-bit 1, 16-bit width and height, then the row offsets, then the run words.
// Offsets count words from the first run word, as row 1 at 6 in the tile below shows.
Bytes ArtBytes(std::uint16_t width, std::uint16_t height, const Words& offsets, const Words& runs) {
  Bytes out;
  Put32(&out, 1);
  Put16(&out, width);
  Put16(&out, height);
  for (std::uint16_t w : offsets) Put16(&out, w);
  for (std::uint16_t w : runs) Put16(&out, w);
  return out;
}

TEST(Decoders, DamagedArtTiles) {
  // A sound 4 x 2 tile: row 0 = gap 1, 2 colours; row 1 = empty.
  const Bytes sound = ArtBytes(4, 2, {0, 6}, {1, 2, 0x10, 0x20, 0, 0, 0, 0});
  ASSERT_TRUE(DecodeArtTile(sound, nullptr));
  ASSERT_TRUE(CheckArtTile(sound, nullptr));
  // Keeps only the first n bytes of the sound tile, which is 28 bytes long: an 8-byte header, 4
  // bytes of offsets and 16 bytes of runs.
  auto truncated = [&](std::size_t n) { return Bytes(sound.begin(), sound.begin() + n); };
  Bytes longer = sound;
  longer.insert(longer.end(), {0, 0, 0, 0, 0, 0});
  Bytes odd = sound;
  odd.push_back(0);

  // Each damaged record comes with the exact message both decoders must give. Row 1 starts at byte
  // 24, so 26 bytes cut it short. Row 0's colours sit at bytes 16 to 19, so 18 bytes cut into
  // them. In the last case, the run (0, 1) ends at column 1, and the gap of 2 brings the next run
  // to column 3, where 2 pixels pass the width 4.
  const struct {
    Bytes data;
    std::string problem;
  } cases[] = {
      {truncated(7), "data holds 7 bytes, fewer than the 8 of the header"},
      {truncated(10), "the row offsets of 2 rows end past the data (10 bytes)"},
      {truncated(26), "row 1 ends past the record"},
      {truncated(18), "row 0 ends past the record"},  // inside row 0's colours
      {longer, "data holds 6 bytes after the last row"},
      {odd, "data holds 1 byte after the last row"},
      {ArtBytes(4, 2, {0, 5}, {1, 2, 0x10, 0x20, 0, 0, 0, 0}),
       "row offset of row 1 is 5, not 6 where row 0 ends"},
      {ArtBytes(4, 2, {2, 6}, {1, 2, 0x10, 0x20, 0, 0, 0, 0}), "row offset of row 0 is 2, not 0"},
      {ArtBytes(4, 2, {0, 6}, {3, 2, 0x10, 0x20, 0, 0, 0, 0}),
       "run at column 3 of row 0 passes the width 4"},
      {ArtBytes(4, 2, {0, 6}, {1, 0, 0x10, 0x20, 0, 0, 0, 0}),
       "run at column 1 of row 0 holds no pixels"},
      {ArtBytes(4, 1, {0}, {0, 1, 5, 2, 2, 6, 7, 0, 0}),
       "run at column 3 of row 0 passes the width 4"},
  };
  // The index i is streamed with each failure to say which case went wrong.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string problem;
    EXPECT_FALSE(DecodeArtTile(cases[i].data, &problem)) << i;
    EXPECT_EQ(problem, cases[i].problem) << i;
    // check's walk without pixels says the same.
    std::string checked;
    EXPECT_FALSE(CheckArtTile(cases[i].data, &checked)) << i;
    EXPECT_EQ(checked, cases[i].problem) << i;
  }
}

// Gump rows start at 32-bit offsets counted in 4-byte units, followed by pairs of colour and pixel
// count. In the sound gump, byte 10 is row 0's count and byte 14 is row 1's first count.
TEST(Decoders, DamagedGumps) {
  // A sound 3 x 2 gump: row 0 = (7, 3); row 1 = (0, 1), (9, 2).
  Bytes sound;
  for (std::uint32_t w : {2u, 3u}) Put32(&sound, w);
  for (std::uint16_t w : {7, 3, 0, 1, 9, 2}) Put16(&sound, w);
  // Three pixels wide, two rows.
  const std::uint32_t extra = 3 * 65536 + 2;
  ASSERT_TRUE(DecodeGump(sound, extra, nullptr));
  ASSERT_TRUE(CheckGump(sound, extra, nullptr));
  // Copies the sound gump and overwrites the 16-bit word at byte `at`.
  auto with = [&](std::size_t at, std::uint16_t word) {
    Bytes out = sound;
    EncodeFixed16(&out[at], word);
    return out;
  };
  Bytes longer = sound;
  longer.insert(longer.end(), 4, 0);

  // With extra 4 * 65536 + 2, row 0 takes (7, 3) and (0, 1) to fill 4 pixels and ends at unit 4,
  // against row 1's offset of 3. With one row, the offsets end at unit 1, but row 0's offset says
  // 2.
  const struct {
    Bytes data;
    std::uint32_t extra;
    std::string problem;
  } cases[] = {
      {Bytes(sound.begin(), sound.begin() + 6), extra,
       "the row offsets of 2 rows end past the data (6 bytes)"},
      {Bytes(sound.begin(), sound.end() - 4), extra, "row 1 ends past the record"},
      {Bytes(sound.begin(), sound.end() - 1), extra, "row 1 ends past the record"},
      {longer, extra, "data holds 4 bytes after the last row"},
      {sound, 2 * 65536 + 2, "pair at column 0 of row 0 passes the width 2"},
      // Too wide: row 0 takes row 1's first pair.
      {sound, 4 * 65536 + 2, "row offset of row 1 is 3, not 4 where row 0 ends"},
      {sound, 3 * 65536 + 1, "row offset of row 0 is 2, not 1 where the row offsets end"},
      {with(4, 4), extra, "row offset of row 1 is 4, not 3 where row 0 ends"},
      {with(10, 0), extra, "pair at column 0 of row 0 holds no pixels"},
      {with(14, 2), extra, "pair at column 2 of row 1 passes the width 3"},
  };
  // As with art tiles, the check that walks without pixels must fail with the same message as the
  // decoder.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string problem;
    EXPECT_FALSE(DecodeGump(cases[i].data, cases[i].extra, &problem)) << i;
    EXPECT_EQ(problem, cases[i].problem) << i;
    std::string checked;
    EXPECT_FALSE(CheckGump(cases[i].data, cases[i].extra, &checked)) << i;
    EXPECT_EQ(checked, cases[i].problem) << i;
  }
}

// Each picture here is tiny on disk but enormous once drawn, so the decoder must refuse it from
// its header and offsets alone.
TEST(Decoders, PicturesAboveTheLimitAreRefusedBeforeAllocating) {
  // 65535 x 65535 empty rows: 6 bytes a row, but 4G pixels.
  Bytes art = ArtBytes(0xFFFF, 0xFFFF, {}, {});
  // Keeps only the 8-byte header so that offsets and rows can be appended by hand.
  art.resize(8);
  for (std::uint32_t row = 0; row < 0xFFFF; ++row) Put16(&art, 0);  // offsets patched below
  for (std::uint32_t row = 0; row < 0xFFFF; ++row) Put16(&art, 0), Put16(&art, 0);
  // Row r starts at word 2r. The 16-bit cast wraps row 32768's offset to 0, which the decoder
  // notices against where row 32767 ends.
  for (std::uint32_t row = 0; row < 0xFFFF; ++row)
    EncodeFixed16(&art[8 + 2 * row], static_cast<std::uint16_t>(2 * row));
  std::string problem;
  // Row 32768 starts at word 65536, which no row offset reaches.
  EXPECT_FALSE(DecodeArtTile(art, &problem));
  EXPECT_EQ(problem, "row 32768 starts at word 65536, beyond the reach of a row offset");

  // 65535 x 300 = 19,660,500 pixels, above the 16,777,216 limit, while every offset 2 * row still
  // fits in 16 bits.
  Bytes wide = ArtBytes(0xFFFF, 300, {}, {});
  for (std::uint32_t row = 0; row < 300; ++row) Put16(&wide, static_cast<std::uint16_t>(2 * row));
  for (std::uint32_t row = 0; row < 300; ++row) Put16(&wide, 0), Put16(&wide, 0);
  EXPECT_FALSE(DecodeArtTile(wide, &problem));
  EXPECT_EQ(problem, "a picture of 65535 x 300 pixels is larger than the 16777216 pixels decoded");
  EXPECT_FALSE(CheckArtTile(wide, &problem));
  EXPECT_EQ(problem, "a picture of 65535 x 300 pixels is larger than the 16777216 pixels decoded");

  // The 300 offsets take units 0 to 299, so row r's single pair (colour 5, 0xFFFF pixels) starts
  // at unit 300 + r. That is 2400 bytes for a 65535-wide, 300-row picture.
  Bytes gump;
  for (std::uint32_t row = 0; row < 300; ++row) Put32(&gump, 300 + row);
  for (std::uint32_t row = 0; row < 300; ++row) Put16(&gump, 5), Put16(&gump, 0xFFFF);
  EXPECT_FALSE(DecodeGump(gump, 0xFFFF0000u + 300, &problem));
  EXPECT_EQ(problem, "a picture of 65535 x 300 pixels is larger than the 16777216 pixels decoded");
  EXPECT_FALSE(CheckGump(gump, 0xFFFF0000u + 300, &problem));
  EXPECT_EQ(problem, "a picture of 65535 x 300 pixels is larger than the 16777216 pixels decoded");
}

// Pixel k of the diamond (counted row by row from the top) holds colour
// k + 1, so each pixel's colour says where the decoder took it from.
TEST(Decoders, LandTileDiamond) {
  // 1012 words of colours 1 to 1012, which fill the 2024 bytes a land tile needs.
  Bytes data;
  for (std::size_t k = 0; k < kLandTilePixels; ++k) Put16(&data, static_cast<std::uint16_t>(k + 1));
  // Pre-filled so the check after decoding shows the message is cleared.
  std::string problem = "stale";
  const std::optional<Picture> picture = DecodeLandTile(data, &problem);
  ASSERT_TRUE(picture);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(picture->width, 44u);
  ASSERT_EQ(picture->height, 44u);
  // Rows 0-20 hold 2 + 4 + ... + 42 = 462 pixels, row 21 and 22 44 each.
  const struct {
    std::uint32_t x, y;
    std::uint16_t colour;
  } cases[] = {
      {20, 0, 0},   {21, 0, 1},     {22, 0, 2},     {23, 0, 0},     // the top row's two
      {19, 1, 0},   {20, 1, 3},     {23, 1, 6},     {24, 1, 0},     // centred below them
      {0, 21, 463}, {43, 21, 506},  {0, 22, 507},   {43, 22, 550},  // the two widest
      {0, 23, 0},   {1, 23, 551},   {42, 23, 592},  {43, 23, 0},    // narrower again
      {20, 43, 0},  {21, 43, 1011}, {22, 43, 1012}, {23, 43, 0},    // the bottom row's two
      {0, 0, 0},    {43, 43, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picture->at(c.x, c.y), c.colour) << c.x << "," << c.y;
  }
  // Every drawn pixel is nonzero, so the zeros counted are exactly the 1936 - 1012 = 924 pixels
  // outside the diamond.
  EXPECT_EQ(std::count(picture->pixels.begin(), picture->pixels.end(), 0),
            44 * 44 - static_cast<std::ptrdiff_t>(kLandTilePixels));

  // Only exactly 2024 bytes decode; one byte short, one byte over and no data at all are each
  // refused with their size in the message.
  for (const std::size_t size : {std::size_t{0}, std::size_t{2023}, std::size_t{2025}}) {
    Bytes other = data;
    other.resize(size);
    EXPECT_FALSE(DecodeLandTile(other, &problem)) << size;
    EXPECT_EQ(problem,
              "data holds " + std::to_string(size) + " bytes, not the 2024 of a land tile");
  }
}

TEST(Blocks, FieldsComeFromTheirOffsets) {
  // Byte i holds i * 7 + 3, so neighbouring bytes differ and a field read from the wrong offset
  // shows up.
  Bytes item(kItemBlockSize);
  for (std::size_t i = 0; i < item.size(); ++i) item[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // Tile 1 of the block: flags 40 01 02 03, weight 5, layer 6, unknown1 9 8 7 6,
  // animation 0x1A2B, unknown2 0xEE, unknown3 0xEF, height 3, name "Sign".
  const Bytes tile = {0x40, 1, 2,    3,    5, 6,   9,   8,   7,   6, 0x2B, 0x1A,
                      0,    0, 0xEE, 0xEF, 3, 'S', 'i', 'g', 'n', 0, 'x'};
  // Tiles follow a 4-byte block header; tile 1 starts one tile size after it.
  std::copy(tile.begin(), tile.end(), item.begin() + 4 + kItemTileSize);
  // Written after the copy so the header value is checked apart from the filler pattern.
  EncodeFixed32(item.data(), 0xCAFEF00D);
  const std::optional<ItemBlock> items = DecodeItemBlock(item);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->header, 0xCAFEF00Du);
  const ItemTile& t = items->tiles[1];
  EXPECT_EQ(t.flags, (std::array<std::uint8_t, 4>{0x40, 1, 2, 3}));
  EXPECT_EQ(t.weight, 5);
  EXPECT_EQ(t.layer, 6);
  EXPECT_EQ(t.unknown1, (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
  // The animation field is little-endian: bytes 0x2B, 0x1A read as 0x1A2B.
  EXPECT_EQ(t.animation, 0x1A2Bu);
  EXPECT_EQ(t.unknown2, 0xEE);
  EXPECT_EQ(t.unknown3, 0xEF);
  EXPECT_EQ(t.height, 3);
  EXPECT_EQ(NameText(t.name), "Sign");
  EXPECT_EQ(t.name[5], 'x');  // leftovers after the zero stay in the field
  // The last tile's last name byte is the block's last byte, so tile 31 ends the 32 tiles exactly
  // at the end of the block.
  EXPECT_EQ(items->tiles[31].name[19], item[kItemBlockSize - 1]);

  Bytes land(kLandBlockSize, 0);
  const Bytes land_tile = {0xC1, 2, 3, 4, 0xAB, 0xCD, 'G', 'r', 'a', 's', 's'};
  // Land tile 31 is the last one: 4 flag bytes, 2 unknown bytes, then the name.
  std::copy(land_tile.begin(), land_tile.end(), land.begin() + 4 + 31 * kLandTileSize);
  const std::optional<LandBlock> lands = DecodeLandBlock(land);
  ASSERT_TRUE(lands);
  EXPECT_EQ(lands->tiles[31].flags, (std::array<std::uint8_t, 4>{0xC1, 2, 3, 4}));
  EXPECT_EQ(lands->tiles[31].unknown, (std::array<std::uint8_t, 2>{0xAB, 0xCD}));
  EXPECT_EQ(NameText(lands->tiles[31].name), "Grass");

  // A full 20-byte name has no zero byte.
  NameField full;
  full.fill('n');
  EXPECT_EQ(NameText(full), std::string(20, 'n'));

  // Sizes must match exactly: one extra byte, or a land block's size given to the item decoder, is
  // refused.
  EXPECT_FALSE(DecodeLandBlock(Bytes(kLandBlockSize + 1)));
  EXPECT_FALSE(DecodeItemBlock(Bytes(kLandBlockSize)));
}

TEST(Blocks, HuePatchAndHuesMulLayouts) {
  // Entry e of the patch sits at 4 + 152 e; of hues.mul at 4 + 88 e.
  Bytes patch(kHuePatchSize, 0), table(kHueBlockSize, 0);
  // A patch entry is a hues.mul entry followed by 64 filler bytes, starting at 92 + 152 e; the
  // name sits 68 bytes into each entry.
  for (int e = 0; e < kHuesPerBlock; ++e) {
    for (int c = 0; c < kHueColours; ++c) {
      // Colour e * 100 + c marks where each word came from: entry 7, colour 33 gives 733.
      const auto colour = static_cast<std::uint16_t>(e * 100 + c);
      EncodeFixed16(&patch[4 + 152 * e + 2 * c], colour);
      EncodeFixed16(&table[4 + 88 * e + 2 * c], colour);
    }
    patch[4 + 152 * e + 68] = table[4 + 88 * e + 68] = static_cast<std::uint8_t>('A' + e);
  }
  const std::optional<HueBlock> from_patch = DecodeHuePatch(patch);
  const std::optional<HueBlock> from_table = DecodeHueBlock(table);
  ASSERT_TRUE(from_patch && from_table);
  EXPECT_EQ(from_patch->entries[7].colours[33], 733);
  EXPECT_EQ(NameText(from_patch->entries[7].name), "H");
  for (int e = 0; e < kHuesPerBlock; ++e) {
    EXPECT_EQ(from_patch->entries[e].colours, from_table->entries[e].colours) << e;
    EXPECT_EQ(from_patch->entries[e].name, from_table->entries[e].name) << e;
  }
  EXPECT_FALSE(FirstNonZeroHueFiller(patch));
  // 92 + 456 + 63 = 611, the last byte of entry 3's filler.
  patch[92 + 152 * 3 + 63] = 1;  // the last filler byte of entry 3
  EXPECT_EQ(FirstNonZeroHueFiller(patch), std::optional<std::size_t>(92 + 152 * 3 + 63));
  // The two layouts have different sizes, so each decoder refuses the other's data.
  EXPECT_FALSE(DecodeHuePatch(table));
  EXPECT_FALSE(DecodeHueBlock(patch));
}

TEST(RecordKinds, NamesAndIdRanges) {
  // Records give file, block, offset, length and extra. Art blocks from 0x4000 up name art tile
  // block - 0x4000. In file 30, blocks 0 to 511 cover 32 land tiles each, and block 525 covers
  // item tiles (525 - 512) * 32 = 0x1A0 onward. Hue block b covers hues 8b + 1 to 8b + 8.
  // Information bytes that are not printable, and the backslash, are shown as \x escapes.
  const struct {
    PatchRecord record;
    const char* kind;
    const char* description;
    const char* extra;
  } cases[] = {
      {{4, 0x41A3, 0, 0, 1}, "art tile", "art tile 0x01A3", ""},
      {{4, 0x3FFF, 0, 0, 1}, "other", "file 0x00000004 block 0x00003FFF", ""},
      // Art below block 0x4000 is a land tile by its length alone.
      {{4, 0x0123, 0, 2024, 7}, "land tile", "land tile 0x0123", ""},
      {{4, 0x3FFF, 0, 2024, 0}, "land tile", "land tile 0x3FFF", ""},
      {{4, 0x0123, 0, 2023, 0}, "other", "file 0x00000004 block 0x00000123", ""},
      {{4, 0x0123, 0, 2025, 0}, "other", "file 0x00000004 block 0x00000123", ""},
      {{4, 0x4000, 0, 2024, 1}, "art tile", "art tile 0x0000", ""},
      {{12, 0x0123, 0, 2024, 0}, "gump", "gump 0x0123", "0 x 0"},
      {{12, 0x1A3, 0, 0, 100 * 65536 + 50}, "gump", "gump 0x01A3", "100 x 50"},
      {{30, 0, 0, 0, 0}, "land block", "land tiles 0x0000-0x001F", ""},
      {{30, 511, 0, 0, 0}, "land block", "land tiles 0x3FE0-0x3FFF", ""},
      {{30, 525, 0, 0, 0}, "item block", "item tiles 0x01A0-0x01BF", ""},
      {{30, 1024, 0, 0, 0}, "other", "file 0x0000001E block 0x00000400", ""},
      {{32, 1, 0, 0, 0}, "hue block", "hues 0x0009-0x0010", ""},
      {{kFileInfo, Tag("ZOLk"), 0, 0, Tag("kLOZ")}, "information", "information ZOLk", "kLOZ"},
      {{kFileInfo, 0x0A005C41, 0, 0, 0},
       "information",
       "information A\\x5C\\x00\\x0A",
       "\\x00\\x00\\x00\\x00"},
      {{7, 3, 0, 0, 0}, "other", "file 0x00000007 block 0x00000003", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_STREQ(KindName(KindOf(cases[i].record)), cases[i].kind) << i;
    EXPECT_EQ(DescribeRecord(cases[i].record), cases[i].description) << i;
    EXPECT_EQ(DescribeExtra(cases[i].record), cases[i].extra) << i;
  }
  const IdRange hues = IdsOf({32, 0xFFFFFFFF, 0, 0, 0});
  // 0xFFFFFFFF * 8 + 8 is computed in 64 bits, so the last id does not wrap to a small 32-bit
  // number.
  EXPECT_EQ(hues.last, 0xFFFFFFFFull * 8 + 8);  // no 32-bit wrap
}

}  // namespace
}  // namespace zolk::test
