#include "tools/synth.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "common/block_layout.h"
#include "common/coding.h"
#include "common/hue_layout.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"

namespace zolk::synth {

Bytes MakeTiledata(std::uint32_t seed, bool godwalk_flags) {
  Xorshift rng{seed * 2654435761u + 1};
  Bytes data(kTiledataMinSize);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(rng.Next() >> 24);
  // Clear bit 0x40 of every first flag byte, then put godwalk flags back into
  // a few blocks, so that the untouched blocks stay untouched in client mode.
  const std::uint8_t kGodwalk[] = {0x40, 0x41, 0xC0, 0xC1};
  for (int k = 0; k < kLandBlocks; ++k) {
    std::uint8_t* block = &data[k * kLandBlockSize];
    for (int t = 0; t < kTilesPerBlock; ++t) block[kBlockHeaderSize + t * kLandTileSize] &= 0xBF;
    if (godwalk_flags && k % 61 == 7) {
      block[kBlockHeaderSize + (k % kTilesPerBlock) * kLandTileSize] = kGodwalk[k % 4];
    }
  }
  for (int k = 0; k < kItemBlocks; ++k) {
    std::uint8_t* block = &data[kItemBlocksOffset + k * kItemBlockSize];
    for (int t = 0; t < kTilesPerBlock; ++t) block[kBlockHeaderSize + t * kItemTileSize] &= 0xBF;
    if (godwalk_flags && k % 53 == 11) {
      block[kBlockHeaderSize + (k % kTilesPerBlock) * kItemTileSize] = kGodwalk[(k / 3) % 4];
    }
  }
  return data;
}

Bytes MakeHues(std::uint32_t seed, int blocks, int extra) {
  Xorshift rng{seed * 40503u + 7};
  Bytes data(static_cast<std::size_t>(blocks) * kHueBlockSize + static_cast<std::size_t>(extra));
  for (auto& byte : data) byte = static_cast<std::uint8_t>(rng.Next() >> 24);
  // Names as a real table has them, readable and zero-filled, so that what
  // shows a hue's name shows words; the colours and headers stay random.
  static constexpr const char* kShades[] = {"Pale",  "Deep", "Dark",  "Bright",
                                            "Dusty", "Soft", "Burnt", "Royal"};
  static constexpr const char* kColours[] = {"Red",  "Blue", "Green", "Amber", "Violet",
                                             "Grey", "Teal", "Rose",  "Ochre", "Slate"};
  for (std::size_t hue = 0; hue < static_cast<std::size_t>(blocks) * kHuesPerBlock; ++hue) {
    std::string name = kShades[rng.Next() % std::size(kShades)];
    name.append(" ").append(kColours[rng.Next() % std::size(kColours)]);
    name.append(" ").append(std::to_string(hue + 1));
    name.resize(kNameSize, '\0');
    std::uint8_t* field = &data[(hue / kHuesPerBlock) * kHueBlockSize + kBlockHeaderSize +
                                (hue % kHuesPerBlock) * kHueEntrySize + kHueName];
    std::memcpy(field, name.data(), kNameSize);
  }
  return data;
}

namespace {

// The count and the records of a patch file's index, each encoded in place:
// the index is sized whole before anything is put into it.
Bytes IndexOf(std::uint32_t count, const std::vector<PatchRecord>& records) {
  Bytes index(4 + records.size() * PatchRecord::kSize);
  EncodeFixed32(index.data(), count);
  for (std::size_t i = 0; i < records.size(); ++i)
    records[i].EncodeTo(&index[4 + i * PatchRecord::kSize]);
  return index;
}

}  // namespace

Bytes MakeVerdata(const std::vector<Patch>& patches) {
  std::vector<PatchRecord> records;
  auto pos = static_cast<std::uint32_t>(4 + patches.size() * PatchRecord::kSize);
  for (const Patch& patch : patches) {
    const auto length = static_cast<std::uint32_t>(patch.data.size());
    records.push_back({patch.file, patch.block, pos, length, patch.extra});
    pos += length;
  }
  Bytes out = IndexOf(static_cast<std::uint32_t>(patches.size()), records);
  for (const Patch& patch : patches) out.insert(out.end(), patch.data.begin(), patch.data.end());
  return out;
}

Bytes MakeRawVerdata(std::uint32_t count, const std::vector<PatchRecord>& records,
                     const Bytes& tail) {
  Bytes out = IndexOf(count, records);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

Bytes MakeBmp(int width, int height, Rgb (*pixel)(int x, int y, void* user), void* user) {
  const auto image = static_cast<std::uint32_t>(PaddedRowBytes(width) * height);
  // The header in place, then the whole file's room at once: the file is
  // never grown from nothing a few bytes at a time.
  std::uint8_t header[kPixelArrayOffset] = {};
  EncodeFixed16(&header[0], 0x4D42);  // "BM"
  EncodeFixed32(&header[2], static_cast<std::uint32_t>(kPixelArrayOffset) + image);
  EncodeFixed32(&header[10], static_cast<std::uint32_t>(kPixelArrayOffset));
  EncodeFixed32(&header[14], 40);  // the info header's size
  EncodeFixed32(&header[18], static_cast<std::uint32_t>(width));
  EncodeFixed32(&header[22], static_cast<std::uint32_t>(height));
  EncodeFixed16(&header[26], 1);   // planes
  EncodeFixed16(&header[28], 24);  // bits per pixel; no compression
  EncodeFixed32(&header[34], image);
  Bytes out;
  out.reserve(sizeof header + image);
  out.assign(header, header + sizeof header);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      Rgb c = pixel(x, y, user);
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
    }
    out.insert(out.end(), RowPadding(width), 0);
  }
  return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path);
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

void MakeDemoWorkspace(const std::string& dir) {
  WriteFile(dir + "/tiledata.mul", MakeTiledata(1, /*godwalk_flags=*/true));
  WriteFile(dir + "/hues.mul", MakeHues(1, 375));
  Bytes art_patch = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0x7F, 0, 0, 0, 0};
  Bytes tiledata_patch(kLandBlockSize, 0x11);
  WriteFile(dir + "/verdata.mul", MakeVerdata({{kFileArt, 0x4100, 1, art_patch},
                                               {kFileTiledata, 3, 0x11111111, tiledata_patch}}));
  WriteFile(dir + "/stone.bmp", MakeBmp(44, 44, [](int x, int y, void*) {
              // A diamond, the usual shape of a floor tile, on a transparent ground.
              int dx = x < 22 ? 21 - x : x - 22, dy = y < 22 ? 21 - y : y - 22;
              if (dx + dy > 21) return Rgb{0, 0, 0};
              return Rgb{static_cast<std::uint8_t>(120 + 3 * dx), 110,
                         static_cast<std::uint8_t>(90 + 3 * dy)};
            }));
  // A gump never stores its top row: the banner's is black.
  WriteFile(dir + "/banner.bmp", MakeBmp(64, 17, [](int x, int y, void*) {
              if (y == 0) return Rgb{0, 0, 0};
              if (y == 16 || x == 0 || x == 63) return Rgb{200, 160, 40};
              return Rgb{static_cast<std::uint8_t>(4 * x), 30, static_cast<std::uint8_t>(15 * y)};
            }));
  WriteFile(dir + "/zolk.scp",
            std::string("// ZOLk demo script: every section, a few edits of each kind.\n"
                        "SECTION GODWALK\n{\n0\n}\n\n"
                        "SECTION ITEMS\n{\n"
                        "// ID  flags        weight layer anim height name\n"
                        "1A3   40 0 0 0     5      0     0    3      Small Sign\n"
                        "0E75  0 0 0 0      255    21    0    8      backpack\n"
                        "}\n\n"
                        "HUESTART\n"
                        "SECTION HUE 5\n{\nNAME Deep Blue\n10 0 0 31\n33 20 20 31\n}\n"
                        "SECTION HUE 1F\n{\nNAME Ember\n0 31 31 0\n16 31 8 0\n33 4 0 0\n}\n\n"
                        "SECTION TILES\n{\n3A stone.bmp 44 44\n}\n\n"
                        "SECTION GUMPS\n{\n7D0 banner.bmp 64 17\n}\n\n"
                        "SECTION SCRIPTINFO\n{\nNAME Demo script\nCREATOR The ZOLk "
                        "developers\nEMAIL demo@example.invalid\n}\n"
                        "EOF\n"));
}

namespace {

// The pixels of the generated bitmaps: each picture its own colours and
// pattern, from its seed.
struct Pattern {
  std::uint32_t seed;
  int width, height;
};

// An art tile as a world's items are drawn: a shape of shaded colour with
// grain on a transparent ground.
Rgb ItemPixel(int x, int y, void* user) {
  const auto& p = *static_cast<const Pattern*>(user);
  const int dx = 2 * x - p.width + 1, dy = 2 * y - p.height + 1;
  // Inside the ellipse that touches the picture's edges.
  if (static_cast<long long>(dx) * dx * p.height * p.height +
          static_cast<long long>(dy) * dy * p.width * p.width >
      static_cast<long long>(p.width) * p.width * p.height * p.height) {
    return Rgb{0, 0, 0};
  }
  Xorshift grain{(p.seed ^ static_cast<std::uint32_t>(x) * 73856093u ^
                  static_cast<std::uint32_t>(y) * 19349663u) |
                 1u};
  const int noise = static_cast<int>(grain.Next() % 24);
  return Rgb{static_cast<std::uint8_t>(40 + (p.seed * 37 + x * 3 + noise) % 200),
             static_cast<std::uint8_t>(40 + (p.seed * 11 + y * 2 + noise) % 200),
             static_cast<std::uint8_t>(60 + (p.seed % 5) * 30 + noise)};
}

// A gump as a world's are drawn: bands of shaded colour, a frame, and a
// black top row, which a gump never stores.
Rgb GumpPixel(int x, int y, void* user) {
  const auto& p = *static_cast<const Pattern*>(user);
  if (y == 0) return Rgb{0, 0, 0};
  if (x < 3 || y < 4 || x >= p.width - 3 || y >= p.height - 3) {
    return Rgb{static_cast<std::uint8_t>(160 + p.seed % 64), 140, 40};
  }
  const int step = 4 + static_cast<int>(p.seed % 13);
  return Rgb{static_cast<std::uint8_t>((x / step * step + p.seed) % 256),
             static_cast<std::uint8_t>((y / 3 * 5 + p.seed * 7) % 256),
             static_cast<std::uint8_t>(90 + (p.seed % 3) * 40)};
}

Bytes PictureBmp(Rgb (*pixel)(int, int, void*), std::uint32_t seed, int width, int height) {
  Pattern pattern{seed, width, height};
  return MakeBmp(width, height, pixel, &pattern);
}

// A picture's pixels held whole, for the encoders of the kept patches.
Bitmap PictureBitmap(Rgb (*pixel)(int, int, void*), std::uint32_t seed, int width, int height) {
  const Bytes file = PictureBmp(pixel, seed, width, height);
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.assign(file.begin() + static_cast<std::ptrdiff_t>(kPixelArrayOffset), file.end());
  return bitmap;
}

// What every benchmark workspace holds besides its TILES and GUMPS lists,
// each part `scale` times as large: kept patches of every kind (valid art
// tiles and gumps, hue blocks, an unknown file), ITEMS lines, and hue
// sections with strictly increasing numbers in a hues.mul large enough for
// them. The kept pictures' IDs lie above those of the script's lists.
std::string WriteCommonInputs(const std::string& dir, int scale, Xorshift& rng) {
  WriteFile(dir + "/tiledata.mul", MakeTiledata(2, /*godwalk_flags=*/true));
  const int hue_sections = kHueSectionsPerScale * scale;
  const int last_hue = 1 + 2 * (hue_sections - 1);
  WriteFile(dir + "/hues.mul", MakeHues(2, std::max(375, last_hue / kHuesPerBlock + 1)));

  std::vector<Patch> patches;
  for (std::uint32_t k = 0; k < kLandBlocks + kItemBlocks; k += 2) {
    std::size_t size = k < kLandBlocks ? kLandBlockSize : kItemBlockSize;
    patches.push_back({kFileTiledata, k, 0, Bytes(size, static_cast<std::uint8_t>(k))});
  }
  for (std::uint32_t i = 0; i < kKeptPerScale * static_cast<std::uint32_t>(scale); ++i) {
    const std::uint32_t n = i / 4;
    switch (i % 4) {
      case 0: {
        const int width = 20 + static_cast<int>(rng.Next() % 81);
        const int height = 20 + static_cast<int>(rng.Next() % 81);
        std::optional<Bytes> art =
            EncodeArtTile(PictureBitmap(ItemPixel, rng.Next(), width, height));
        patches.push_back({kFileArt, kArtTileBase + 0x8000 + n, kArtFlag, *art});
        break;
      }
      case 1: {
        const int width = 50 + static_cast<int>(rng.Next() % 251);
        const int height = 50 + static_cast<int>(rng.Next() % 151);
        const auto extra =
            static_cast<std::uint32_t>(width) << 16 | static_cast<std::uint32_t>(height - 1);
        patches.push_back({kFileGump, 0x8000 + n, extra,
                           EncodeGump(PictureBitmap(GumpPixel, rng.Next(), width, height))});
        break;
      }
      case 2: {
        // A hue block as a patch holds it: the header, which the record's
        // extra value repeats, and each entry followed by 64 zero bytes.
        const Bytes table = MakeHues(rng.Next(), 1);
        Bytes hue_block(kHuePatchSize);
        std::memcpy(hue_block.data(), table.data(), kBlockHeaderSize);
        for (std::size_t e = 0; e < kHuesPerBlock; ++e) {
          std::memcpy(&hue_block[kBlockHeaderSize + e * (kHueEntrySize + kHuePatchPadding)],
                      &table[kBlockHeaderSize + e * kHueEntrySize], kHueEntrySize);
        }
        patches.push_back({kFileHues, 0x4000 + n, DecodeFixed32(table.data()), hue_block});
        break;
      }
      default: {
        Bytes data(64 + rng.Next() % 4096);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(rng.Next());
        patches.push_back({7, n, rng.Next(), data});
        break;
      }
    }
  }
  WriteFile(dir + "/verdata.mul", MakeVerdata(patches));

  std::string script = "SECTION GODWALK\n{\n0\n}\nSECTION ITEMS\n{\n";
  char line[128];
  for (int i = 0; i < kItemLinesPerScale * scale; ++i) {
    std::snprintf(line, sizeof line, "%X %X 0 0 0 %u %u %X %u Item%d Large Name\n",
                  rng.Next() % 0x4000, rng.Next() % 256, rng.Next() % 256, rng.Next() % 64,
                  rng.Next() % 0x10000, rng.Next() % 100, i);
    script += line;
  }
  script += "}\nHUESTART\n";
  // Every other hue: the numbers rise at every scale, as the hue pass needs.
  for (int n = 0; n < hue_sections; ++n) {
    const int hue = 1 + 2 * n;
    std::snprintf(line, sizeof line,
                  "SECTION HUE %X\n{\nNAME Hue %d\n5 3 4 5\n20 31 0 9\n33 1 2 3\n}\n", hue, hue);
    script += line;
  }
  return script;
}

void FinishScript(const std::string& dir, std::string script) {
  script +=
      "}\nSECTION SCRIPTINFO\n{\nNAME Large\nCREATOR Bench\nEMAIL bench@example.invalid\n}\nEOF\n";
  WriteFile(dir + "/zolk.scp", script);
}

}  // namespace

void MakeLargeWorkspace(const std::string& dir, int scale) {
  Xorshift rng{12345};
  std::string script = WriteCommonInputs(dir, scale, rng);
  // Five lines name each bitmap, one after another, as frames shared by
  // several IDs are named.
  char line[128];
  script += "SECTION TILES\n{\n";
  for (int i = 0; i < 200 * scale; ++i) {
    if (i % 5 == 0) {
      std::snprintf(line, sizeof line, "/tile%d.bmp", i / 5);
      WriteFile(dir + line, PictureBmp(ItemPixel, static_cast<std::uint32_t>(i), 44, 44));
    }
    std::snprintf(line, sizeof line, "%X tile%d.bmp 44 44\n", 0x100 + i, i / 5);
    script += line;
  }
  script += "}\nSECTION GUMPS\n{\n";
  for (int i = 0; i < 50 * scale; ++i) {
    if (i % 5 == 0) {
      std::snprintf(line, sizeof line, "/gump%d.bmp", i / 5);
      WriteFile(dir + line, PictureBmp(GumpPixel, static_cast<std::uint32_t>(i), 400, 300));
    }
    std::snprintf(line, sizeof line, "%X gump%d.bmp 400 300\n", 0x800 + i, i / 5);
    script += line;
  }
  FinishScript(dir, script);
}

void MakeDistinctWorkspace(const std::string& dir, int scale) {
  Xorshift rng{54321};
  std::string script = WriteCommonInputs(dir, scale, rng);
  // Sizes skewed towards the small, as a world's pictures are, up to the
  // largest at every 50th.
  const auto size = [&rng](int least, int most, int i) {
    if (i % 50 == 49) return most;
    const double u = (rng.Next() % 1000) / 1000.0;
    return least + static_cast<int>((most - least) * u * u);
  };
  char line[128];
  script += "SECTION TILES\n{\n";
  for (int i = 0; i < kDistinctTilesPerScale * scale; ++i) {
    const int width = size(16, 128, i), height = size(16, 128, i);
    std::snprintf(line, sizeof line, "/t%d.bmp", i);
    WriteFile(dir + line, PictureBmp(ItemPixel, static_cast<std::uint32_t>(i), width, height));
    std::snprintf(line, sizeof line, "%X t%d.bmp %d %d\n", 0x100 + i, i, width, height);
    script += line;
  }
  script += "}\nSECTION GUMPS\n{\n";
  for (int i = 0; i < kDistinctGumpsPerScale * scale; ++i) {
    const int width = size(16, 640, i), height = size(16, 480, i);
    std::snprintf(line, sizeof line, "/g%d.bmp", i);
    WriteFile(dir + line, PictureBmp(GumpPixel, static_cast<std::uint32_t>(i), width, height));
    std::snprintf(line, sizeof line, "%X g%d.bmp %d %d\n", 0x800 + i, i, width, height);
    script += line;
  }
  FinishScript(dir, script);
}

}  // namespace zolk::synth
