// Synthetic client files for the demo workspace and the tests. Nothing here
// comes from a real client: the contents are generated from a seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/patch_index.h"

namespace zolk::synth {

using Bytes = std::vector<std::uint8_t>;

// A small deterministic generator, independent of the tool's own.
struct Xorshift {
  std::uint32_t state;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// A tiledata file of exactly the minimum size. Flag bytes come from a simple
// generator seeded with `seed`; `godwalk_flags` sprinkles first flag bytes of
// 0x40, 0x41, 0xC0 and 0xC1 into some blocks.
Bytes MakeTiledata(std::uint32_t seed, bool godwalk_flags);

// A colour table of `blocks` whole blocks, plus `extra` trailing bytes: random
// colours and headers, readable names.
Bytes MakeHues(std::uint32_t seed, int blocks, int extra = 0);

// One patch for MakeVerdata.
struct Patch {
  std::uint32_t file;
  std::uint32_t block;
  std::uint32_t extra;
  Bytes data;
};

// A patch file: count, records, then the data in record order.
Bytes MakeVerdata(const std::vector<Patch>& patches);

// A patch file written as given: any count, records pointing anywhere, then
// `tail`, for damaged and unusual files.
Bytes MakeRawVerdata(std::uint32_t count, const std::vector<PatchRecord>& records,
                     const Bytes& tail = {});

// A 24-bit BMP file: a true header, then bottom-up padded rows. `pixel(x, y)`
// gives (r, g, b) for column x, image row y counted from the top.
struct Rgb {
  std::uint8_t r, g, b;
};
Bytes MakeBmp(int width, int height, Rgb (*pixel)(int x, int y, void* user), void* user = nullptr);

// Writes `bytes` to `path`; throws std::runtime_error on failure.
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteFile(const std::string& path, const std::string& text);

// A demo workspace in `dir` (which must exist): script, tiledata, hues, an
// existing patch file and two bitmaps.
void MakeDemoWorkspace(const std::string& dir);

// The benchmark workspaces, each part of them `scale` times as large: kept
// patches of every kind (kKeptPerScale), ITEMS lines (kItemLinesPerScale),
// hue sections with rising numbers (kHueSectionsPerScale), and the TILES and
// GUMPS lists with their bitmaps, each BMP's header matching its lines.
inline constexpr int kKeptPerScale = 500;
inline constexpr int kItemLinesPerScale = 5000;
inline constexpr int kHueSectionsPerScale = 415;
// The largest scale whose output stays within kMaxOutputRecords.
inline constexpr int kMaxScale = 16;

// The large workspace: 200 TILES lines of 44 x 44 and 50 GUMPS lines of 400 x
// 300 per scale, five lines naming each bitmap.
void MakeLargeWorkspace(const std::string& dir, int scale = 1);

// A workspace where every TILES and GUMPS line names its own bitmap:
// kDistinctTilesPerScale art tiles of 16 to 128 pixels a side and
// kDistinctGumpsPerScale gumps of up to 640 x 480, per scale.
inline constexpr int kDistinctTilesPerScale = 3000;
inline constexpr int kDistinctGumpsPerScale = 700;
void MakeDistinctWorkspace(const std::string& dir, int scale = 1);

}  // namespace zolk::synth
