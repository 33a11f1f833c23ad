#include "tools/synth.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "bitmap/bmp.h"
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

void MakeLargeWorkspace(const std::string& dir, int scale) {
  Xorshift rng{12345};
  WriteFile(dir + "/tiledata.mul", MakeTiledata(2, /*godwalk_flags=*/true));
  WriteFile(dir + "/hues.mul", MakeHues(2, 375));

  std::vector<Patch> patches;
  for (std::uint32_t k = 0; k < kLandBlocks + kItemBlocks; k += 2) {
    std::size_t size = k < kLandBlocks ? kLandBlockSize : kItemBlockSize;
    patches.push_back({kFileTiledata, k, 0, Bytes(size, static_cast<std::uint8_t>(k))});
  }
  for (std::uint32_t i = 0; i < 6000; ++i) {
    Bytes data(64 + rng.Next() % 2048);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(rng.Next());
    const std::uint32_t ids[] = {kFileArt, kFileGump, kFileHues, 7};
    patches.push_back({ids[i % 4], i, rng.Next(), data});
  }
  WriteFile(dir + "/verdata.mul", MakeVerdata(patches));

  WriteFile(dir + "/tile.bmp", MakeBmp(44, 44, [](int x, int y, void*) {
              return Rgb{static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 5),
                         static_cast<std::uint8_t>((x * y) % 7 == 0 ? 0 : 200)};
            }));
  WriteFile(
      dir + "/gump.bmp", MakeBmp(400, 300, [](int x, int y, void*) {
        if (y == 0) return Rgb{0, 0, 0};  // the top row, which a gump never stores
        return Rgb{static_cast<std::uint8_t>(x / 8 * 8), static_cast<std::uint8_t>(y / 4 * 4), 90};
      }));

  std::string script = "SECTION GODWALK\n{\n0\n}\nSECTION ITEMS\n{\n";
  char line[128];
  for (int i = 0; i < 5000 * scale; ++i) {
    std::snprintf(line, sizeof line, "%X %X 0 0 0 %u %u %X %u Item%d Large Name\n",
                  rng.Next() % 0x4000, rng.Next() % 256, rng.Next() % 256, rng.Next() % 64,
                  rng.Next() % 0x10000, rng.Next() % 100, i);
    script += line;
  }
  script += "}\nHUESTART\n";
  // Every 7th hue at scale 1; the hue numbers stay below 2900 at every scale.
  for (int n = 0; n <= 414 * scale; ++n) {
    const int hue = 1 + 7 * n / scale;
    std::snprintf(line, sizeof line,
                  "SECTION HUE %X\n{\nNAME Hue %d\n5 3 4 5\n20 31 0 9\n33 1 2 3\n}\n", hue, hue);
    script += line;
  }
  script += "SECTION TILES\n{\n";
  for (int i = 0; i < 200 * scale; ++i) {
    std::snprintf(line, sizeof line, "%X tile.bmp 44 44\n", 0x100 + i);
    script += line;
  }
  script += "}\nSECTION GUMPS\n{\n";
  for (int i = 0; i < 50 * scale; ++i) {
    std::snprintf(line, sizeof line, "%X gump.bmp 400 300\n", 0x800 + i);
    script += line;
  }
  script +=
      "}\nSECTION SCRIPTINFO\n{\nNAME Large\nCREATOR Bench\nEMAIL bench@example.invalid\n}\nEOF\n";
  WriteFile(dir + "/zolk.scp", script);
}

}  // namespace zolk::synth
