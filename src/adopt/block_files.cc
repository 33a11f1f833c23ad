#include "adopt/block_files.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "adopt/export.h"
#include "adopt/workspace.h"
#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "bitmap/picture.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "common/version.h"
#include "inspect/blocks.h"
#include "inspect/patch_file.h"
#include "inspect/record_model.h"
#include "output/png.h"
#include "output/text.h"
#include "patchfile/record_kind.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "script/script_reader.h"

namespace zolk::inspect::adopt {

namespace {

// The rows of a BMP file's bytes, as zolk's loader reads them from the file.
class BmpBytesRows : public BitmapRows {
 public:
  BmpBytesRows(const std::vector<std::uint8_t>& bmp, std::int32_t width, std::int32_t height)
      : BitmapRows(width, height),
        pixels_(bmp.data() + kPixelArrayOffset),
        row_bytes_(PaddedRowBytes(width)) {}
  const std::uint8_t* Row(std::uint32_t i) override { return pixels_ + row_bytes_ * i; }

 private:
  const std::uint8_t* pixels_;
  std::uint64_t row_bytes_;
};

}  // namespace

// Builds the BMP that imports `picture` as `use` and encodes it exactly as a
// run of zolk would; empty, with `reason`, when zolk would refuse it. A gump
// gets a black top row, the one row its record never stores. Each of a
// large gump's copies is most of a megabyte: the picture is copied only for
// that row, and the encoder reads the BMP's own bytes.
std::optional<Reimport> PrepareReimport(const Picture& picture, BitmapUse use,
                                        std::string* reason) {
  const bool gump = use == BitmapUse::kGump;
  const std::uint64_t height = std::uint64_t{picture.height} + (gump ? 1 : 0);
  if (picture.width > static_cast<std::uint32_t>(kMaxDimension) ||
      height > static_cast<std::uint64_t>(kMaxDimension) ||
      !BitmapSizeSupported(static_cast<std::int32_t>(picture.width),
                           static_cast<std::int32_t>(height), use)) {
    *reason = Format("zolk does not import a bitmap of %u x %llu", picture.width,
                     static_cast<unsigned long long>(height));
    return std::nullopt;
  }
  Reimport result;
  result.width = static_cast<std::int32_t>(picture.width);
  result.height = static_cast<std::int32_t>(height);
  if (gump) {
    Picture image{picture.width, static_cast<std::uint32_t>(height), {}};
    image.pixels.reserve(std::size_t{picture.width} * height);
    image.pixels.assign(picture.width, 0);
    image.pixels.insert(image.pixels.end(), picture.pixels.begin(), picture.pixels.end());
    result.bmp = EncodeBmp(image);
  } else {
    result.bmp = EncodeBmp(picture);
  }
  if (result.bmp.size() != kPixelArrayOffset + PaddedRowBytes(result.width) * height) {
    *reason = Format("its %zu pixels do not fill %u x %u", picture.pixels.size(), picture.width,
                     picture.height);
    return std::nullopt;
  }

  BmpBytesRows rows(result.bmp, result.width, result.height);
  if (gump) {
    result.data = EncodeGump(&rows);
  } else {
    std::optional<std::vector<std::uint8_t>> data = EncodeArtTile(&rows);
    if (!data) {
      *reason = "zolk refuses it: its run data passes 65535 words before the last row";
      return std::nullopt;
    }
    result.data = std::move(*data);
  }
  return result;
}

// A swatch of a hue block: hue k's 34 colours as the k-th row of cells.
std::vector<std::uint8_t> HueSwatch(const HueBlock& block) {
  const std::uint32_t width = kHueColours * kSwatchCellWidth;
  const std::uint32_t height = kHuesPerBlock * kSwatchCellHeight;
  const std::size_t row_bytes = std::size_t{width} * 4;
  std::vector<std::uint8_t> rgba(row_bytes * height);
  // Each hue's row of pixels is made once and copied down its cells.
  std::uint8_t* at = rgba.data();
  for (const HueEntry& hue : block.entries) {
    std::uint8_t* row = at;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgb8 rgb = ColourToRgb8(hue.colours[x / kSwatchCellWidth]);
      at[0] = rgb.red;
      at[1] = rgb.green;
      at[2] = rgb.blue;
      at[3] = 255;
      at += 4;
    }
    for (std::uint32_t y = 1; y < kSwatchCellHeight; ++y) at = std::copy_n(row, row_bytes, at);
  }
  return EncodePngRgba(width, height, rgba);
}

std::string HueTable(const HueBlock& block, std::uint64_t first_hue) {
  std::string table = "hue\tname";
  for (int c = 0; c < kHueColours; ++c) table += Format("\tcolour%d", c);
  table += "\n";
  for (int k = 0; k < kHuesPerBlock; ++k) {
    const HueEntry& hue = block.entries[k];
    table += IdText(first_hue + k) + "\t" + EscapedText(NameText(hue.name));
    for (std::uint16_t colour : hue.colours) table += Format("\t0x%04X", colour);
    table += "\n";
  }
  return table;
}

std::string LandTable(const LandBlock& block, std::uint64_t first_id) {
  std::string table = "id\tflags\tunknown\tname\n";
  for (int k = 0; k < kTilesPerBlock; ++k) {
    const LandTile& tile = block.tiles[k];
    table += IdText(first_id + k) + "\t" + HexBytes(tile.flags) +
             Format("\t%02X %02X\t", tile.unknown[0], tile.unknown[1]) +
             EscapedText(NameText(tile.name)) + "\n";
  }
  return table;
}

std::string ItemTable(const ItemBlock& block, std::uint64_t first_id) {
  std::string table =
      "id\tflags\tweight\tlayer\tanimation\theight\tname\tunknown1\tunknown2\tunknown3\n";
  for (int k = 0; k < kTilesPerBlock; ++k) {
    const ItemTile& tile = block.tiles[k];
    table +=
        IdText(first_id + k) + "\t" + HexBytes(tile.flags) +
        Format("\t%u\t%u\t0x%04X\t%u\t", tile.weight, tile.layer, tile.animation, tile.height) +
        EscapedText(NameText(tile.name)) + "\t" + HexBytes(tile.unknown1) +
        Format("\t%02X\t%02X\n", tile.unknown2, tile.unknown3);
  }
  return table;
}

// Counts for the summary line.

}  // namespace zolk::inspect::adopt
