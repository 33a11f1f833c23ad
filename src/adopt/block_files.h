// The files export writes for pictures and blocks: a picture's BMP exactly
// as zolk re-imports it, a hue block's swatch, and a block's rows as a TSV
// table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bmp.h"
#include "bitmap/picture.h"
#include "inspect/blocks.h"

namespace zolk::inspect::adopt {

// What a picture's re-import needs, and what it gives.
struct Reimport {
  std::int32_t width = 0;
  std::int32_t height = 0;  // the script line's height: a gump's stored rows + 1
  std::vector<std::uint8_t> bmp;
  std::vector<std::uint8_t> data;  // the patch data zolk makes of the BMP
};

// Builds the BMP that imports `picture` as `use` and encodes it exactly as a
// run of zolk would; empty, with `reason`, when zolk would refuse it. A gump
// gets a black top row, the one row its record never stores.
std::optional<Reimport> PrepareReimport(const Picture& picture, BitmapUse use, std::string* reason);

// A swatch of a hue block: hue k's 34 colours as the k-th row of cells.
std::vector<std::uint8_t> HueSwatch(const HueBlock& block);

std::string HueTable(const HueBlock& block, std::uint64_t first_hue);

std::string LandTable(const LandBlock& block, std::uint64_t first_id);

std::string ItemTable(const ItemBlock& block, std::uint64_t first_id);

}  // namespace zolk::inspect::adopt
