// Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.
// The seeds are kept in the repository; this program says how they were made
// and makes them again: fuzz_make_seeds <fuzz/corpus directory>.
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "bitmap/land_tile.h"
#include "common/coding.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "patchfile/passes.h"
#include "tools/synth.h"

namespace {

using zolk::synth::Bytes;
namespace synth = zolk::synth;

const std::string kSeparator =
    "\xff"
    "ZP"
    "\xff";

std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

std::string Script(int mode, const std::string& items, const std::string& hues,
                   const std::string& tiles, const std::string& gumps, const std::string& info) {
  return "SECTION GODWALK\n{\n" + std::to_string(mode) + "\n}\nSECTION ITEMS\n{\n" + items +
         "}\nHUESTART\n" + hues + "SECTION TILES\n{\n" + tiles + "}\nSECTION GUMPS\n{\n" + gumps +
         "}\nSECTION SCRIPTINFO\n{\n" + info + "}\nEOF\n";
}

// Scripts over the fixed inputs of the targets (a.bmp is 12 x 9, b.bmp 5 x 3).
std::vector<std::string> Scripts() {
  return {
      Script(0, "", "", "", "", ""),
      Script(0, "1A3 40 0 0 0 5 0 0 3 Small Sign\n0E75 0 0 0 0 255 21 0 8 backpack\n",
             "SECTION HUE 5\n{\nNAME Deep Blue\n10 0 0 31\n33 20 20 31\n}\n"
             "SECTION HUE 1F\n{\nNAME Ember\n0 31 31 0\n16 31 8 0\n33 4 0 0\n}\n",
             "3A a.bmp 12 9\n", "7D0 b.bmp 5 3\n",
             "NAME My shard's edits\nCREATOR Jane\nEMAIL jane@example.org\n"),
      // Missing fields carry over; a name of long words; an ID past the last tile.
      Script(
          1,
          "0 C1 2 3 4 0x10 011 1A2B 7 abcdefghijklmnopqrstuvw xyz\n1 40\n4000 1 1 1 1 1 1 1 1 x\n"
          "2 1C0 0 0 0 5 0 0 3 one two three four\n",
          "SECTION HUE 1\n{\nNAME  Two  Blanks\n33 31 31 31\n}\nSECTION HUEX 3\n{\nNAME x\n0 1 2 "
          "3\n255\n}\n",
          "0 b.bmp 5 3\n1 a.bmp 12 9\n2 a.bmp\n", "1 a.bmp 12 9\n2 b.bmp 5 4\n",
          "NAME\nEMAIL e\nOTHER x\n"),
      // Windows line endings and comments.
      "// comment\r\nSECTION GODWALK\r\n{\r\n256\r\n}\r\nSECTION ITEMS\r\n{\r\n1A3 40 0 0 0 5 0 0 "
      "3 Sign\r\n}\r\n"
      "HUESTART\r\nSECTION HUE 2\r\n{\r\nNAME Red\r\n0 31 0 0\r\n}\r\nSECTION TILES\r\n{\r\n}\r\n"
      "SECTION GUMPS\r\n{\r\n}\r\nSECTION SCRIPTINFO\r\n{\r\nNAME n\r\n}\r\nEOF\r\n",
      // Bad input: a hue section without NAME, a colour index out of range.
      Script(0, "", "SECTION HUE 8\n{\n0 1 2 3\n}\n", "", "", ""),
      Script(0, "", "SECTION HUE 9\n{\nNAME n\n40 1 2 3\n}\n", "", "", ""),
      // Slips the run stops at: a colour component of 8 bits after a hue
      // number with a blank behind it, a line without an ID, a bitmap of the
      // wrong size.
      Script(0, "1 0 0 0 0 0 0 0 0 a\n", "SECTION HUE 2 \n{\nNAME x\n3 200 0 0\n}\n",
             "3A a.bmp 9 12\n", "  \n", ""),
  };
}

Bytes ArtTile(int width, int height) {
  zolk::Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.resize(zolk::PaddedRowBytes(width) * height);
  for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
    bitmap.pixels[i] = (i * 37 % 11 < 4) ? 0 : 0x80 + i % 64;
  return *zolk::EncodeArtTile(bitmap);
}

Bytes Gump(int width, int height, std::uint32_t* extra) {
  zolk::Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.resize(zolk::PaddedRowBytes(width) * height);
  for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = (i / 9 % 3) * 100;
  *extra = static_cast<std::uint32_t>(width) * 65536u + static_cast<std::uint32_t>(height - 1);
  return zolk::EncodeGump(bitmap);
}

// Patch files: a small one of every kind, one written by the tool, and
// damaged ones.
std::vector<Bytes> PatchFiles() {
  using zolk::PatchRecord;
  std::uint32_t gump_extra = 0;
  const Bytes gump = Gump(6, 4, &gump_extra);
  const Bytes hue(zolk::kHuePatchSize, 0x21);
  const Bytes land(zolk::kLandBlockSize, 0x41), item(zolk::kItemBlockSize, 0xC0);
  return {
      synth::MakeVerdata({}),
      synth::MakeVerdata({{zolk::kFileArt, 0x4100, 1, ArtTile(4, 3)},
                          {zolk::kFileTiledata, 3, 0x11111111, land},
                          {zolk::kFileHues, 2, 0x1234, hue},
                          {zolk::kFileGump, 0x7D0, gump_extra, gump}}),
      synth::MakeVerdata(
          {{zolk::kFileTiledata, 600, 7, item},
           {zolk::kFileTiledata, 600, 8, Bytes(zolk::kItemBlockSize, 1)},
           {zolk::kFileTiledata, 2000, 9, Bytes(10, 2)},
           {zolk::kFileInfo, zolk::Tag("ZOLk"), zolk::Tag("kLOZ"), Bytes{'k', 'L', 0}},
           {77, 5, 6, Bytes{1, 2, 3}}}),
      synth::MakeRawVerdata(1000,
                            {{zolk::kFileArt, 1, 24, 4, 1}, {zolk::kFileTiledata, 0, 4, 836, 0}},
                            Bytes(8, 0x55)),
      synth::MakeRawVerdata(
          2, {{zolk::kFileGump, 1, 0xFFFFFFF0, 0x20, 0}, {zolk::kFileArt, 1, 44, 0, 0}}),
  };
}

// Patch files near the inspect target's largest input, where a cost that
// grows faster than the input shows: a "ZOLk" text of a thousand splits into
// NAME, CREATOR and EMAIL, thousands of records of a kind export does not
// know, and hue blocks that overlap each other's data.
std::vector<Bytes> LargePatchFiles() {
  using zolk::PatchRecord;
  std::string text = zolk::InformationText("", "", "");
  text.resize(text.size() - 7);  // " by  ()"
  while (text.size() < 60000) text += " by (";
  text += ")";
  Bytes info(text.begin(), text.end());
  info.push_back(0);

  std::vector<PatchRecord> others;
  constexpr std::uint32_t kOthers = 3000;
  constexpr std::uint32_t kOthersData = 4 + kOthers * PatchRecord::kSize;
  for (std::uint32_t i = 0; i < kOthers; ++i) {
    others.push_back({77, i, kOthersData + i, i % 3 == 0 ? 0u : 1u, i});
  }
  Bytes other_data(kOthers);
  for (std::uint32_t i = 0; i < kOthers; ++i) other_data[i] = static_cast<std::uint8_t>(i * 7);

  std::vector<PatchRecord> hues;
  constexpr std::uint32_t kHues = 600;
  constexpr std::uint32_t kHuesData = 4 + kHues * PatchRecord::kSize;
  constexpr auto kHueLength = static_cast<std::uint32_t>(zolk::kHuePatchSize);
  for (std::uint32_t i = 0; i < kHues; ++i) {
    hues.push_back({zolk::kFileHues, i % 4, kHuesData + 4 * i, kHueLength, i});
  }
  Bytes hue_data(zolk::kHuePatchSize + 4 * kHues);
  for (std::size_t i = 0; i < hue_data.size(); ++i) hue_data[i] = static_cast<std::uint8_t>(i % 31);

  return {
      synth::MakeVerdata({{zolk::kFileInfo, zolk::Tag("ZOLk"), zolk::Tag("kLOZ"), info}}),
      synth::MakeRawVerdata(kOthers, others, other_data),
      synth::MakeRawVerdata(kHues, hues, hue_data),
  };
}

// A land tile of every colour's bits, in rows that show where each starts.
Bytes LandTile() {
  Bytes tile;
  for (std::size_t i = 0; i < zolk::kLandTilePixels; ++i) {
    zolk::Put16(&tile, static_cast<std::uint16_t>(i * 0x2A5B % 0x8000));
  }
  return tile;
}

// Land tiles beside art below block 0x4000 of other lengths, which are none,
// and one land tile's data shared by many entries.
Bytes LandTileFile() {
  using zolk::PatchRecord;
  const Bytes tile = LandTile();
  const auto length = static_cast<std::uint32_t>(tile.size());
  constexpr std::uint32_t kCount = 40;
  constexpr std::uint32_t kData = 4 + kCount * PatchRecord::kSize;
  std::vector<PatchRecord> records = {
      {zolk::kFileArt, 0x3FFF, kData, length, 0},
      {zolk::kFileArt, 0x0001, kData, length - 1, 0},
      {zolk::kFileArt, 0x4001, kData, length, 1},
  };
  for (std::uint32_t i = static_cast<std::uint32_t>(records.size()); i < kCount; ++i) {
    records.push_back({zolk::kFileArt, 0x100 + i % 4, kData, length, i});
  }
  Bytes data = tile;
  data.push_back(0);
  return synth::MakeRawVerdata(kCount, records, data);
}

void Write(const std::filesystem::path& dir, const std::string& target, int n,
           const std::string& bytes) {
  std::filesystem::create_directories(dir / target);
  synth::WriteFile((dir / target / ("seed" + std::to_string(n))).string(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <fuzz/corpus directory>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::vector<std::string> scripts = Scripts();
  const std::vector<Bytes> patch_files = PatchFiles();
  int n = 0;
  for (const std::string& script : scripts) Write(dir, "script", n++, script);

  n = 0;
  for (std::size_t i = 0; i < patch_files.size(); ++i) {
    Write(dir, "verdata", n++, std::string(1, static_cast<char>(i % 2)) + Text(patch_files[i]));
  }

  const std::string hues = Text(synth::MakeHues(3, 2, 30));
  const std::string a_bmp = Text(synth::MakeBmp(12, 9, [](int x, int y, void*) {
    return synth::Rgb{static_cast<std::uint8_t>(x * 20),
                      static_cast<std::uint8_t>((x + y) % 3 ? 90 : 0), 4};
  }));
  const std::string b_bmp = Text(synth::MakeBmp(5, 3, [](int x, int, void*) {
    return synth::Rgb{static_cast<std::uint8_t>(x < 2 ? 255 : 0), 0, 7};
  }));
  n = 0;
  Write(dir, "run", n++,
        scripts[1] + kSeparator + Text(patch_files[1]) + kSeparator + hues + kSeparator + a_bmp +
            kSeparator + b_bmp);
  Write(dir, "run", n++,
        scripts[2] + kSeparator + Text(patch_files[2]) + kSeparator + hues + kSeparator + a_bmp +
            kSeparator + b_bmp);
  Write(dir, "run", n++, scripts[0] + kSeparator + kSeparator + hues);
  Write(dir, "run", n++,
        scripts[3] + kSeparator + Text(patch_files[3]) + kSeparator + hues + kSeparator + a_bmp);
  Write(dir, "run", n++,
        scripts[1] + kSeparator + Text(patch_files[0]) + kSeparator + kSeparator + b_bmp);

  // Decoders: the u32 extra value of a gump, then the patch data.
  n = 0;
  std::uint32_t extra = 0;
  auto with_extra = [](std::uint32_t value, const Bytes& data) {
    Bytes bytes;
    zolk::Put32(&bytes, value);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return Text(bytes);
  };
  Write(dir, "decoders", n++, with_extra(0, ArtTile(4, 3)));
  Write(dir, "decoders", n++, with_extra(0, ArtTile(1, 1)));
  const Bytes gump = Gump(6, 4, &extra);
  Write(dir, "decoders", n++, with_extra(extra, gump));
  Write(dir, "decoders", n++, with_extra(extra, Gump(1, 2, &extra)));
  Write(dir, "decoders", n++, with_extra(0x00060002, Bytes(gump.begin(), gump.begin() + 12)));
  Write(dir, "decoders", n++, with_extra(zolk::kFileArt, LandTile()));

  n = 0;
  for (const Bytes& file : patch_files) Write(dir, "inspect", n++, Text(file));
  for (const Bytes& file : LargePatchFiles()) Write(dir, "inspect", n++, Text(file));
  Write(dir, "inspect", n++, Text(LandTileFile()));
  return 0;
}
