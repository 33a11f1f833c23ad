// The inspector's export: the PNG and BMP writers it is built on, and the
// round trip from bitmaps through zolk, the export and zolk again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace {

// stb's PNG writer with zlib's compressor at its default level: the bytes
// the inspector's PNGs have always had, which its own writer must keep.
unsigned char* CompressWithZlib(const unsigned char* data, int size, int* out_size) {
  uLongf bound = compressBound(static_cast<uLong>(size));
  auto* out = static_cast<unsigned char*>(std::malloc(bound));
  if (out == nullptr ||
      compress2(out, &bound, data, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *out_size = static_cast<int>(bound);
  return out;
}

}  // namespace
#define STBIW_ZLIB_COMPRESS(data, size, out_size, quality) CompressWithZlib(data, size, out_size)
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "adopt/export_directory.h"
#include "adopt/sha256.h"
#include "bitmap/bmp.h"
#include "bitmap/picture.h"
#include "common/block_layout.h"
#include "common/coding.h"
#include "common/colour.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "output/png.h"
#include "support/test_util.h"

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
    const Bitmap loaded =
        LoadBitmap("p.bmp", static_cast<std::int32_t>(width), 3, BitmapUse::kArtTile);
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

// The writer takes one row at a time; its bytes are those of stb's writer,
// which took the whole picture: the same filter for each row (smooth rows,
// noise and flat colour choose different ones), the same zlib stream.
TEST(Png, SameBytesAsTheWholePictureWriter) {
  std::mt19937 random(7);
  struct Case {
    std::uint32_t width, height;
    int pattern;  // 0 gradients, 1 noise, 2 flat, 3 noise and gradients by row
  };
  for (const Case& c : {Case{1, 1, 1}, Case{7, 5, 0}, Case{64, 3, 1}, Case{300, 40, 3},
                        Case{2, 200, 2}, Case{640, 480, 1}}) {
    Bytes rgba(std::size_t{c.width} * c.height * 4);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width * 4; ++x) {
        const bool noise = c.pattern == 1 || (c.pattern == 3 && y % 3 == 0);
        rgba[std::size_t{y} * c.width * 4 + x] =
            static_cast<std::uint8_t>(noise            ? random()
                                      : c.pattern == 2 ? 0x80
                                                       : x * 3 + y * 5);
      }
    }
    int size = 0;
    unsigned char* expected =
        stbi_write_png_to_mem(rgba.data(), static_cast<int>(c.width * 4), static_cast<int>(c.width),
                              static_cast<int>(c.height), 4, &size);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(inspect::EncodePngRgba(c.width, c.height, rgba), Bytes(expected, expected + size))
        << c.width << " x " << c.height << ", pattern " << c.pattern;
    STBIW_FREE(expected);
  }
}

// The art tile and gump records of a patch file, in file order, each with
// its block, extra value and data.
struct PictureRecord {
  std::uint32_t file, block, extra;
  Bytes data;
  bool operator==(const PictureRecord&) const = default;
};
std::vector<PictureRecord> PictureRecords(const Bytes& file) {
  std::vector<PictureRecord> records;
  if (file.size() < 4) return records;
  const std::uint32_t count = DecodeFixed32(file.data());
  for (std::uint32_t k = 0; k < count && 4 + (k + 1) * PatchRecord::kSize <= file.size(); ++k) {
    const PatchRecord r = PatchRecord::DecodeFrom(&file[4 + k * PatchRecord::kSize]);
    if (r.file != kFileArt && r.file != kFileGump) continue;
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
enum class Pattern {
  kOpaque,
  kTransparent,
  kSparse,
  kDense,
  kStripes,
  kDiamond,
  kFlat,
  kEmptyRows
};
constexpr Pattern kPatterns[] = {Pattern::kOpaque, Pattern::kTransparent, Pattern::kSparse,
                                 Pattern::kDense,  Pattern::kStripes,     Pattern::kDiamond,
                                 Pattern::kFlat,   Pattern::kEmptyRows};

struct Generated {
  int width, height;
  Pattern pattern;
  std::mt19937 rng;
};

// Arbitrary channel bytes, not only those a 15-bit colour widens to: a
// transparent pixel is any with all three channels below 8.
synth::Rgb GeneratedPixel(int x, int y, void* user) {
  Generated& g = *static_cast<Generated*>(user);
  bool transparent = false;
  switch (g.pattern) {
    case Pattern::kOpaque:
      break;
    case Pattern::kTransparent:
      transparent = true;
      break;
    case Pattern::kSparse:
      transparent = g.rng() % 10 < 3;
      break;
    case Pattern::kDense:
      transparent = g.rng() % 10 < 8;
      break;
    case Pattern::kStripes:
      transparent = (x / (1 + y % 3)) % 2 == 0;
      break;
    case Pattern::kDiamond:
      transparent =
          std::abs(2 * x - g.width + 1) * g.height + std::abs(2 * y - g.height + 1) * g.width >
          g.width * g.height;
      break;
    case Pattern::kFlat:
      return {200, 100, 50};
    case Pattern::kEmptyRows:
      transparent = y % 2 == 1 || g.rng() % 4 == 0;
      break;
  }
  const std::uint32_t bits = g.rng();
  if (transparent) {
    return {static_cast<std::uint8_t>(bits & 7), static_cast<std::uint8_t>(bits >> 3 & 7),
            static_cast<std::uint8_t>(bits >> 6 & 7)};
  }
  synth::Rgb c{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
               static_cast<std::uint8_t>(bits >> 16)};
  if (c.r < 8 && c.g < 8 && c.b < 8) c.g = static_cast<std::uint8_t>(8 + (bits >> 24) % 248);
  return c;
}

// Imports generated bitmaps with zolk, exports the result, runs zolk on the
// export and compares every art tile and gump record byte for byte.
TEST(ExportRoundTrip, GeneratedBitmaps) {
  const int sizes[][2] = {{1, 2},   {2, 2},   {3, 5},  {4, 3},   {5, 2},   {6, 9},
                          {7, 4},   {8, 8},   {13, 7}, {22, 22}, {44, 44}, {64, 17},
                          {100, 3}, {257, 2}, {3, 90}, {31, 33}};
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
  ASSERT_GT(imported.size(), std::size(sizes) * std::size(kPatterns));

  const std::string exported = work / "export";
  const InspectResult result = RunInspect({"export", work / "verdata.srv", exported});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::filesystem::copy_file(work / "tiledata.mul", exported + "/tiledata.mul");
  std::filesystem::copy_file(work / "hues.mul", exported + "/hues.mul");
  const RunResult rerun = RunZolk(exported);
  ASSERT_EQ(rerun.exit_code, 0) << rerun.output;
  const std::vector<PictureRecord> reimported = PictureRecords(ReadFile(exported + "/verdata.srv"));
  ASSERT_EQ(reimported.size(), imported.size());
  for (std::size_t k = 0; k < imported.size(); ++k) {
    EXPECT_EQ(reimported[k], imported[k])
        << "record " << k << " of file " << imported[k].file << ", block " << imported[k].block;
  }
}

// Reads a whole text file.
std::string Text(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The lines of a script section's body.
std::string SectionBody(const std::string& script, const std::string& section) {
  const std::size_t start = script.find(section + "\n{\n");
  if (start == std::string::npos) return "(no section)";
  const std::size_t body = start + section.size() + 3;
  return script.substr(body, script.find("}\n", body) - body);
}

// A file of record kinds and keys zolk never writes: what can be shown is,
// what the script cannot make again is kept in verdata.mul with a reason, and
// a record whose data cannot be read makes the export incomplete.
TEST(Export, UnusualRecords) {
  const Bytes white_pixel = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0x7F, 0, 0, 0, 0};
  const Bytes one_pair_gump = {1, 0, 0, 0, 0xFF, 0x7F, 1, 0};               // 1 x 1
  const Bytes split_run_gump = {1, 0, 0, 0, 0x21, 0, 1, 0, 0x21, 0, 1, 0};  // 2 x 1, one colour
  std::vector<synth::Patch> patches = {
      {kFileArt, 0x4012, 1, white_pixel},                // 0: art tile 0x12
      {kFileArt, 0x0123, 1, white_pixel},                // 1: below the art tiles
      {kFileArt, 0x14000, 1, white_pixel},               // 2: ID 0x10000
      {kFileArt, 0x4005, 1, {1, 2, 3}},                  // 3: undecodable
      {kFileGump, 0x10000, 1 << 16 | 1, one_pair_gump},  // 4: ID above 0xFFFF
      {kFileGump, 7, 2 << 16 | 1, split_run_gump},       // 5: not as zolk encodes it
      {kFileTiledata, 3, 0, Bytes(kLandBlockSize, 0)},   // 6: a land block in server mode
      {42, 9, 0, {'a', 'b', 'c'}},                       // 7: a kind of its own
      {kFileArt, 0x4012, 1, white_pixel},                // 8: art tile 0x12 again
      {kFileGump, 8, 1 << 16 | 1, one_pair_gump},        // 9: its data moved out of the file
      {kFileTiledata, 5, 0, Bytes(10, 0)},               // 10: shorter than a land block
  };
  Bytes file = synth::MakeVerdata(patches);
  EncodeFixed32(&file[4 + 9 * PatchRecord::kSize + 8], 0xFFFFFFF0);

  TempDir dir;
  synth::WriteFile(dir / "in.mul", file);
  // By default both records of art tile 0x12 come back from the script;
  // with --keep-order record 0, which stands ahead of a tiledata record,
  // stays verbatim, and its pictures are moved aside.
  for (const bool keep_order : {false, true}) {
    const std::string out = dir / (keep_order ? "kept" : "out");
    std::vector<std::string> args = {"export", dir / "in.mul", out};
    if (keep_order) args.push_back("--keep-order");
    const InspectResult result = RunInspect(args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out,
              "Exported 10 of 11 records to " + out +
                  ": 4 art tiles, 0 land tiles, 2 gumps, 1 tiledata block, 0 hue blocks, "
                  "0 information texts, 1 other record\n"
                  "zolk.scp brings back " +
                  (keep_order ? "1 of them (0 ITEMS lines, 0 hue sections, 1 picture"
                              : "2 of them (0 ITEMS lines, 0 hue sections, 2 pictures") +
                  "; server mode, as no record says), verdata.mul keeps " +
                  (keep_order ? "8" : "7") + ", 2 cannot come back\n" + out +
                  "/cannot-come-back holds " + (keep_order ? "5" : "4") +
                  " pictures of records kept verbatim in verdata.mul; editing them changes "
                  "nothing\n"
                  "To rebuild: copy tiledata.mul and hues.mul into " +
                  out + " and run zolk there; it writes " + out + "/verdata.srv\n");
    std::vector<std::string> expected_lines = {
        "record 0 (art tile 0x0012): kept in verdata.mul: it stands ahead of records zolk writes "
        "before its own",
        "record 1 (file 0x00000004 block 0x00000123): kept in verdata.mul: zolk imports art tiles "
        "from block 0x4000 on only",
        "record 2 (art tile 0x10000): kept in verdata.mul: its ID 0x10000 is above 0xFFFF",
        "record 3 (art tile 0x0005): kept in verdata.mul: data holds 3 bytes",
        "record 4 (gump 0x10000): kept in verdata.mul: its ID 0x10000 is above 0xFFFF",
        "record 5 (gump 0x0007): kept in verdata.mul: zolk encodes its picture in other bytes than "
        "the record holds",
        "record 6 (land tiles 0x0060-0x007F): kept in verdata.mul: in server mode zolk writes "
        "land blocks only from verdata.mul",
        "record 7 (file 0x0000002A block 0x00000009): kept in verdata.mul: no script line makes a "
        "record of its file id",
        "record 9 (gump 0x0008): not exported: its data lies outside the file",
        "record 10 (land tiles 0x00A0-0x00BF): zolk will not write it back: zolk reads a land "
        "block whole, 836 bytes, where the record holds 10",
    };
    if (!keep_order) expected_lines.erase(expected_lines.begin());
    std::size_t from = 0;
    for (const std::string& line : expected_lines) {
      const std::size_t at = result.err.find(line, from);
      EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\nin:\n"
                                       << result.err;
      if (at != std::string::npos) from = at;
    }
    EXPECT_EQ(result.err.find("record 0 "), keep_order ? 0 : std::string::npos) << result.err;

    const std::string script = Text(out + "/zolk.scp");
    EXPECT_EQ(SectionBody(script, "SECTION TILES"),
              keep_order ? "12 art-0x0012-2.bmp 1 1\n"
                         : "12 art-0x0012.bmp 1 1\n12 art-0x0012-2.bmp 1 1\n");
    EXPECT_EQ(SectionBody(script, "SECTION GUMPS"), "");
    // verdata.mul holds records 0 (with --keep-order) to 7 in their order;
    // record 9 cannot be read, and zolk would read 836 bytes for record 10.
    const std::string verdata = Text(out + "/verdata.mul");
    const std::size_t first = keep_order ? 0 : 1;
    ASSERT_GE(verdata.size(), 4 + (8 - first) * PatchRecord::kSize);
    const auto* index = reinterpret_cast<const std::uint8_t*>(verdata.data());
    EXPECT_EQ(DecodeFixed32(index), 8 - first);
    for (std::size_t i = first; i < 8; ++i) {
      const PatchRecord kept =
          PatchRecord::DecodeFrom(index + 4 + (i - first) * PatchRecord::kSize);
      EXPECT_EQ(kept.file, patches[i].file) << i;
      EXPECT_EQ(kept.block, patches[i].block) << i;
    }
    // Only the pictures the script brings back stand beside it; those of
    // records kept verbatim are aside, and the manifest lists every file.
    std::vector<std::string> beside = {"art-0x0012-2.png", "art-0x0012-2.bmp"};
    std::vector<std::string> aside = {"art-block-0x0123.png", "art-0x10000.png", "gump-0x10000.png",
                                      "gump-0x0007.png"};
    (keep_order ? aside : beside)
        .insert((keep_order ? aside : beside).end(), {"art-0x0012.png", "art-0x0012.bmp"});
    const std::string manifest = Text(out + "/zolk-inspect-export.txt");
    for (const std::string& name : beside) {
      EXPECT_TRUE(Exists(out + "/" + name)) << name;
      EXPECT_FALSE(Exists(out + "/cannot-come-back/" + name)) << name;
      EXPECT_NE(manifest.find("\n" + name + "\t"), std::string::npos) << name;
    }
    for (const std::string& name : aside) {
      EXPECT_TRUE(Exists(out + "/cannot-come-back/" + name)) << name;
      EXPECT_FALSE(Exists(out + "/" + name)) << name;
      EXPECT_NE(manifest.find("\ncannot-come-back/" + name + "\t"), std::string::npos) << name;
    }
    EXPECT_FALSE(Exists(out + "/art-0x0005.png"));
    EXPECT_EQ(Text(out + "/file-0x0000002A-block-0x00000009.bin"), "abc");

    // --force replaces the export, the folder aside included.
    args.push_back("--force");
    const InspectResult again = RunInspect(args);
    EXPECT_EQ(again.exit_code, 1) << again.err;
    EXPECT_EQ(again.out, result.out);
    for (const std::string& name : aside) {
      EXPECT_TRUE(Exists(out + "/cannot-come-back/" + name)) << name;
    }
  }
}

// The pictures of records kept verbatim only when the whole file is seen
// (a later record of their key cannot come back, or --keep-order) are moved
// aside, unless a line that stays names their BMP.
TEST(Export, PicturesKeptAtTheEndGoAside) {
  const Bytes white_pixel = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0x7F, 0, 0, 0, 0};
  const Bytes one_pair_gump = {1, 0, 0, 0, 0xFF, 0x7F, 1, 0};               // 1 x 1
  const Bytes split_run_gump = {1, 0, 0, 0, 0x21, 0, 1, 0, 0x21, 0, 1, 0};  // 2 x 1, one colour
  // Records 0 and 2 share their data: record 2's line names record 0's BMP.
  Bytes shared = synth::MakeRawVerdata(3, {{kFileArt, 0x4012, 64, 20, 1},
                                           {kFileTiledata, 3, 84, kLandBlockSize, 0},
                                           {kFileArt, 0x4013, 64, 20, 1}});
  shared.insert(shared.end(), white_pixel.begin(), white_pixel.end());
  shared.resize(shared.size() + kLandBlockSize, 0);
  const struct {
    const char* what;
    Bytes file;
    bool keep_order;
    const char* tiles;
    const char* gumps;
    std::vector<std::string> beside, aside;
  } cases[] = {
      {"a later record of the key cannot come back",
       synth::MakeVerdata({{kFileGump, 7, 1 << 16 | 1, one_pair_gump},
                           {kFileGump, 7, 2 << 16 | 1, split_run_gump}}),
       false,
       "",
       "",
       {},
       {"gump-0x0007.png", "gump-0x0007.bmp", "gump-0x0007-2.png"}},
      {"kept for its place, its BMP named by a line that stays",
       shared,
       true,
       "13 art-0x0012.bmp 1 1\n",
       "",
       {"art-0x0012.png", "art-0x0012.bmp"},
       {}},
      {"by default both come back",
       shared,
       false,
       "12 art-0x0012.bmp 1 1\n13 art-0x0012.bmp 1 1\n",
       "",
       {"art-0x0012.png", "art-0x0012.bmp"},
       {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    synth::WriteFile(dir / "in.mul", c.file);
    const std::string out = dir / "out";
    std::vector<std::string> args = {"export", dir / "in.mul", out};
    if (c.keep_order) args.push_back("--keep-order");
    const InspectResult result = RunInspect(args);
    EXPECT_EQ(result.exit_code, 0) << c.what << "\n" << result.err;
    const std::string script = Text(out + "/zolk.scp");
    EXPECT_EQ(SectionBody(script, "SECTION TILES"), c.tiles) << c.what;
    EXPECT_EQ(SectionBody(script, "SECTION GUMPS"), c.gumps) << c.what;
    std::vector<std::string> found_beside, found_aside;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".png") || name.ends_with(".bmp")) found_beside.push_back(name);
    }
    if (Exists(out + "/cannot-come-back")) {
      for (const auto& entry : std::filesystem::directory_iterator(out + "/cannot-come-back")) {
        found_aside.push_back(entry.path().filename().string());
      }
    }
    std::sort(found_beside.begin(), found_beside.end());
    std::sort(found_aside.begin(), found_aside.end());
    std::vector<std::string> beside = c.beside, aside = c.aside;
    std::sort(beside.begin(), beside.end());
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(found_beside, beside) << c.what;
    EXPECT_EQ(found_aside, aside) << c.what;
    const std::string manifest = Text(out + "/zolk-inspect-export.txt");
    for (const std::string& name : aside) {
      EXPECT_NE(manifest.find("\ncannot-come-back/" + name + "\t"), std::string::npos)
          << c.what << ": " << name;
    }
  }
}

// A land tile, which zolk does not import, is kept verbatim: its PNG and BMP
// go with the pictures that cannot come back, and a rebuild holds it as it
// was. Art below block 0x4000 of another length stays a record of no kind.
TEST(Export, LandTilesAreKeptAndDrawnAside) {
  const Bytes tile =
      MakeLandTile([](std::size_t k) { return static_cast<std::uint16_t>(k * 0x2A5B % 0x8000); });
  TempDir dir;
  const std::string in = dir / "in.mul", out = dir / "out";
  synth::WriteFile(
      in, synth::MakeVerdata({{kFileArt, 0x0123, 5, tile}, {kFileArt, 0x0124, 0, Bytes(2023, 1)}}));
  const InspectResult result = RunInspect({"export", in, out});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            "Exported 2 of 2 records to " + out +
                ": 0 art tiles, 1 land tile, 0 gumps, 0 tiledata blocks, 0 hue blocks, 0 "
                "information texts, 1 other record");
  EXPECT_NE(result.out.find("verdata.mul keeps 2, 0 cannot come back\n" + out +
                            "/cannot-come-back holds 1 picture"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find(
                "record 0 (land tile 0x0123): kept in verdata.mul: zolk imports no land tiles"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(Exists(out + "/land-tile-0x0123.png"));
  const std::string manifest = Text(out + "/zolk-inspect-export.txt");
  for (const char* name : {"land-tile-0x0123.png", "land-tile-0x0123.bmp"}) {
    EXPECT_NE(manifest.find("\ncannot-come-back/" + std::string(name) + "\t"), std::string::npos)
        << name;
  }

  // Both pictures hold the diamond's colours, centred, and nothing around it.
  const Bytes png = ReadFile(out + "/cannot-come-back/land-tile-0x0123.png");
  const Bytes bmp = ReadFile(out + "/cannot-come-back/land-tile-0x0123.bmp");
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height,
                                        &channels, 4);
  ASSERT_NE(rgba, nullptr);
  ASSERT_EQ(width, 44);
  ASSERT_EQ(height, 44);
  ASSERT_EQ(bmp.size(), 54u + 44 * 132);
  std::size_t k = 0;  // the next pixel of the diamond
  for (int y = 0; y < 44; ++y) {
    const int half = y < 22 ? y + 1 : 44 - y;
    for (int x = 0; x < 44; ++x) {
      const bool inside = x >= 22 - half && x < 22 + half;
      const std::uint16_t colour = inside ? DecodeFixed16(&tile[2 * k++]) : 0;
      const Rgb8 rgb = ColourToRgb8(colour);
      const stbi_uc* p = rgba + 4 * (y * 44 + x);
      EXPECT_EQ(p[3], colour == 0 ? 0 : 255) << x << "," << y;
      if (colour != 0) {
        EXPECT_EQ((Bytes{p[0], p[1], p[2]}), (Bytes{rgb.red, rgb.green, rgb.blue}))
            << x << "," << y;
      }
      const std::uint8_t* b = &bmp[54 + (43 - y) * 132 + 3 * x];  // bottom-up, blue first
      EXPECT_EQ((Bytes{b[2], b[1], b[0]}), (Bytes{rgb.red, rgb.green, rgb.blue})) << x << "," << y;
    }
  }
  EXPECT_EQ(k, 1012u);
  stbi_image_free(rgba);

  // verdata.mul keeps both records as they were, and zolk copies them back.
  const Bytes kept = ReadFile(out + "/verdata.mul");
  ASSERT_GE(kept.size(), 44u);
  ASSERT_EQ(DecodeFixed32(kept.data()), 2u);
  const PatchRecord first = PatchRecord::DecodeFrom(&kept[4]);
  EXPECT_EQ(first.block, 0x0123u);
  EXPECT_EQ(first.extra, 5u);
  ASSERT_LE(first.offset + first.length, kept.size());
  EXPECT_EQ(Bytes(kept.begin() + first.offset, kept.begin() + first.offset + first.length), tile);
  synth::WriteFile(out + "/tiledata.mul", synth::MakeTiledata(1, false));
  synth::WriteFile(out + "/hues.mul", synth::MakeHues(1, 2));
  const RunResult rebuilt = RunZolk(out);
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.output;
  const InspectResult diff =
      RunInspect({"diff", "--by-key", "--skip-info", in, out + "/verdata.srv"});
  EXPECT_EQ(diff.exit_code, 0) << diff.out;
}

TEST(Export, HueSwatchAndTable) {
  // Hue block 2 holds hues 0x11 to 0x18; hue 0x11 + k has colour (k, c, 31 - k) at index c.
  Bytes hues(kHuePatchSize, 0);
  EncodeFixed32(&hues[0], 0xABCD);
  for (int k = 0; k < kHuesPerBlock; ++k) {
    std::uint8_t* entry = &hues[kBlockHeaderSize + k * (kHueEntrySize + kHuePatchPadding)];
    for (int c = 0; c < kHueColours; ++c) EncodeFixed16(entry + 2 * c, PackColour(k, c, 31 - k));
    const std::string name = k == 1 ? "Tab\there" : "Hue " + std::to_string(k);
    std::copy(name.begin(), name.end(), entry + kHueName);
  }
  TempDir dir;
  synth::WriteFile(dir / "in.mul", synth::MakeVerdata({{kFileHues, 2, 0xABCD, hues}}));
  const InspectResult result = RunInspect({"export", dir / "in.mul", dir / "out"});
  ASSERT_EQ(result.exit_code, 0) << result.err;

  const Bytes png = ReadFile(dir / "out/hues-0x0011-0x0018.png");
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height,
                                        &channels, 4);
  ASSERT_NE(rgba, nullptr);
  // One row of cells per hue, one column per colour; every cell opaque.
  ASSERT_EQ(height % kHuesPerBlock, 0);
  ASSERT_EQ(width % kHueColours, 0);
  const int cell_width = width / kHueColours, cell_height = height / kHuesPerBlock;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const stbi_uc* p = rgba + 4 * (y * width + x);
      const int k = y / cell_height, c = x / cell_width;
      ASSERT_EQ(PackColour(p[0] >> 3, p[1] >> 3, p[2] >> 3), PackColour(k, c, 31 - k))
          << x << "," << y;
      ASSERT_EQ(p[3], 255);
    }
  }
  stbi_image_free(rgba);

  const std::string table = Text(dir / "out/hues-0x0011-0x0018.tsv");
  const std::string first = table.substr(0, table.find('\n'));
  EXPECT_EQ(first.substr(0, 24), "hue\tname\tcolour0\tcolour1");
  EXPECT_NE(table.find("\n0x0011\tHue 0\t0x001F\t0x003F\t"), std::string::npos) << table;
  EXPECT_NE(table.find("\n0x0012\tTab\\there\t0x041E\t"), std::string::npos) << table;
  EXPECT_NE(table.find("\n0x0018\tHue 7\t0x1C18\t"), std::string::npos) << table;
}

// The digests of the files export lists, against the published test
// vectors; data given in pieces of every size digests as one.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    inspect::adopt::Sha256 whole;
    whole.Add(c.data.data(), c.data.size());
    EXPECT_EQ(whole.HexDigest(), c.digest) << c.data.size();
    inspect::adopt::Sha256 pieces;
    for (std::size_t at = 0, piece = 1; at < c.data.size(); at += piece, piece = piece * 3 % 1031) {
      pieces.Add(c.data.data() + at, std::min(piece, c.data.size() - at));
    }
    EXPECT_EQ(pieces.HexDigest(), c.digest) << c.data.size();
  }
}

// The names --force may remove: exactly those an export makes.
TEST(Export, NamesAnExportMakes) {
  for (const char* name : {"zolk.scp",
                           "verdata.mul",
                           "info.txt",
                           "zolk-inspect-export.txt",
                           "art-0x01A3.png",
                           "art-0x01A3-2.bmp",
                           "art-0x10000.png",
                           "art-block-0x0123.png",
                           "gump-0x07D0.bmp",
                           "hues-0x0011-0x0018.png",
                           "hues-0x0011-0x0018-3.tsv",
                           "land-0x0000-0x001F.tsv",
                           "items-0x0020-0x003F.tsv",
                           "file-0x0000002A-block-0x00000009.bin",
                           "file-0x0000002A-block-0x00000009-64.bin",
                           "rec-0.bmp",
                           "rec-4711.bmp",
                           "cannot-come-back/art-0x0012.png",
                           "cannot-come-back/gump-0x0007-2.bmp",
                           "cannot-come-back/land-tile-0x0123.png",
                           "cannot-come-back/land-tile-0x3FFF-2.bmp"}) {
    EXPECT_TRUE(inspect::adopt::IsExportName(name)) << name;
  }
  for (const char* name : {"thesis.docx",
                           "",
                           ".",
                           "..",
                           "../zolk.scp",
                           "/etc/passwd",
                           "sub/zolk.scp",
                           "art-0x1A3.png",
                           "art-0x01a3.png",
                           "art-0x01A3.tsv",
                           "art-0x01A3-.png",
                           "art-0x01A3-02.png",
                           "art-block-0x0123.bmp",
                           "hues-0x0011.png",
                           "land-0x0000-0x001F.png",
                           "cannot-come-back/land-tile-0x0123.tsv",
                           "cannot-come-back/land-tile-0x0000-0x001F.png",
                           "file-0x2A-block-0x9.bin",
                           "rec-x.bmp",
                           "cannot-come-back/hues-0x0011-0x0018.png",
                           "cannot-come-back/zolk.scp",
                           "cannot-come-back/../zolk.scp",
                           "cannot-come-back",
                           "cannot-come-backart-0x0012.png"}) {
    EXPECT_FALSE(inspect::adopt::IsExportName(name)) << name;
  }
}

TEST(Export, TroubleExitsWithTwo) {
  TempDir dir;
  synth::WriteFile(dir / "in.mul", synth::MakeVerdata({}));
  synth::WriteFile(dir / "file", std::string("x"));
  struct Case {
    std::string file, directory, message;
  };
  const Case cases[] = {
      {dir / "missing.mul", dir / "out", "cannot read " + dir / "missing.mul"},  // no input
      {dir.path(), dir / "out", "cannot read " + dir.path()},  // a directory as input
      // a file where the directory should be, and one on the way
      {dir / "in.mul", dir / "file", "cannot create the directory " + dir / "file"},
      {dir / "in.mul", dir / "file/out", "cannot create the directory " + dir / "file/out"},
  };
  for (const Case& c : cases) {
    const InspectResult result = RunInspect({"export", c.file, c.directory});
    EXPECT_EQ(result.exit_code, 2) << c.file << " " << c.directory;
    EXPECT_EQ(result.out, "") << c.file << " " << c.directory;
    EXPECT_EQ(result.err, "zolk-inspect: " + c.message + "\n");
  }
  EXPECT_FALSE(Exists(dir / "out"));
  // An empty patch file exports to an empty script, and a missing DIR is made.
  const InspectResult empty = RunInspect({"export", dir / "in.mul", dir / "new/out"});
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_TRUE(Exists(dir / "new/out/zolk.scp"));
}

}  // namespace
}  // namespace zolk::test
