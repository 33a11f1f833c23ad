// The report's tables: hue blocks with their colour ramps, tiledata blocks
// tile by tile (only the tiles that differ when there is something to
// compare with), and every other record by its index fields.
#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/hue_layout.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "inspect/blocks.h"
#include "output/text.h"
#include "report/html.h"
#include "report/page.h"
#include "report/sections.h"

namespace zolk::inspect {
namespace {

// A hue ramp: the first 32 of an entry's 34 colours, each drawn this wide.
constexpr int kRampColours = 32;
constexpr int kRampSwatchWidth = 8;
constexpr int kRampHeight = 16;

// The ramps of a block's hues as one picture, a row per hue, in an inline
// style for the block's listing: `--p` for the shown block, `--q` for the older
// one of a comparison, `--n` for the rows. Each ramp draws its row of it.
std::string RampsStyle(const HueBlock& block, const HueBlock* older) {
  auto uri = [](const HueBlock& hues) {
    std::vector<std::vector<std::uint16_t>> ramps;
    for (const HueEntry& entry : hues.entries)
      ramps.emplace_back(entry.colours.begin(), entry.colours.begin() + kRampColours);
    return MakeRampPicture(ramps, "").uri;
  };
  std::string style = "--p:url(" + uri(block) + ");";
  if (older != nullptr) style += "--q:url(" + uri(*older) + ");";
  return style + "--n:" + std::to_string(kHuesPerBlock);
}

// The ramp of entry `e` of the block's picture, or with `older` of the
// older block's.
std::string RampCell(int e, const std::string& alt, bool older = false) {
  std::ostringstream img;
  img << "<span class=\"ramp\" role=\"img\" aria-label=\"" << HtmlEscape(alt) << "\" style=\""
      << (older ? "--p:var(--q);" : "") << "--r:" << e
      << ";width:" << kRampColours * kRampSwatchWidth
      << "px;aspect-ratio:" << kRampColours * kRampSwatchWidth << "/" << kRampHeight
      << "\"></span>";
  return img.str();
}

// A line of the listing of records that do not decode; `rule` says the
// length a block of the kind must have.
std::vector<std::string> BlockProblemRow(const Entry& entry, const PatchRecord& record,
                                         const Side& side, const char* rule) {
  std::string problem = side.problem.empty()
                            ? "its length is " + std::to_string(record.length) + " bytes; " + rule
                            : side.problem;
  return {HtmlEscape(DescribeRecord(record)) + ChangeBadge(entry.change), entry.Position(),
          std::to_string(record.length), HtmlEscape(problem)};
}

// The caption of a block whose rows are shown elsewhere on the page.
void WriteBlockCaption(std::ostream& out, std::string_view caption_html) {
  out << "<div class=\"scroll block\"><p class=\"cap\">" << caption_html << "</p></div>\n";
}

// The block tables of one section, by the data they show. Entries that
// share a block's data (both sides, when the page compares) get one table of
// rows; the others get only a caption, which names the first. A table per entry
// would let index entries that all point at one block make a page hundreds
// of times the size of the file.
class BlockTables {
 public:
  // The position of the entry whose table showed `entry`'s data; none when
  // no table did yet, and `entry` is then the one that shows them.
  std::optional<std::string> ShownBy(const Entry& entry) {
    const Key key{Extent(entry.now, entry.now_record), Extent(entry.then, entry.then_record),
                  entry.change};
    const auto [it, added] = first_.try_emplace(key, entry.Position());
    if (added) return std::nullopt;
    return it->second;
  }

  // The caption's note on an entry whose data `shown_by` showed.
  static std::string Note(const std::string& shown_by) {
    return " · holds the data of record " + shown_by + ", shown above";
  }

 private:
  using DataExtent = std::tuple<bool, std::uint32_t, std::uint32_t, std::uint32_t>;
  using Key = std::tuple<DataExtent, DataExtent, Change>;

  static DataExtent Extent(const std::optional<std::uint32_t>& index, const PatchRecord& record) {
    if (!index) return {false, 0, 0, 0};
    return {true, record.offset, record.length, record.extra};
  }

  std::map<Key, std::string> first_;
};

// --- Tiledata blocks ---------------------------------------------------------

// A tile's fields as HTML cells, in column order, and the tile's raw bytes
// for telling whether two tiles differ at all.
struct TileView {
  std::vector<std::string> cells;
  Bytes raw;
};

TileView ViewOf(const LandTile& tile) {
  TileView view;
  view.cells = {HexBytes(tile.flags), HexBytes(tile.unknown),
                HtmlEscape(DataText(NameText(tile.name)))};
  view.raw.insert(view.raw.end(), tile.flags.begin(), tile.flags.end());
  view.raw.insert(view.raw.end(), tile.unknown.begin(), tile.unknown.end());
  view.raw.insert(view.raw.end(), tile.name.begin(), tile.name.end());
  return view;
}

TileView ViewOf(const ItemTile& tile) {
  TileView view;
  const std::uint8_t unknown[] = {tile.unknown1[0], tile.unknown1[1], tile.unknown1[2],
                                  tile.unknown1[3], tile.unknown2,    tile.unknown3};
  view.cells = {HexBytes(tile.flags),
                std::to_string(tile.weight),
                std::to_string(tile.layer),
                Hex(tile.animation),
                std::to_string(tile.height),
                HexBytes(unknown),
                HtmlEscape(DataText(NameText(tile.name)))};
  view.raw.insert(view.raw.end(), tile.flags.begin(), tile.flags.end());
  view.raw.insert(view.raw.end(),
                  {tile.weight, tile.layer, tile.unknown2, tile.unknown3, tile.height});
  view.raw.insert(view.raw.end(), std::begin(unknown), std::end(unknown));
  for (int i = 0; i < 4; ++i)
    view.raw.push_back(static_cast<std::uint8_t>(tile.animation >> (8 * i)));
  view.raw.insert(view.raw.end(), tile.name.begin(), tile.name.end());
  return view;
}

bool IsEmptyTile(const TileView& tile) {
  return std::all_of(tile.raw.begin(), tile.raw.end(), [](std::uint8_t b) { return b == 0; });
}

// A block's 32 tiles as a listing, a run of tiles whose every byte is 0 as
// one line.
void WriteTileListing(std::ostream& out, std::string_view caption_html,
                      const std::vector<std::string>& columns, const std::vector<TileView>& tiles,
                      std::uint32_t first_id) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t t = 0; t < tiles.size(); ++t) {
    std::string id = Hex(first_id + static_cast<std::uint32_t>(t));
    if (IsEmptyTile(tiles[t])) {
      std::size_t last = t;
      while (last + 1 < tiles.size() && IsEmptyTile(tiles[last + 1])) ++last;
      if (last > t) id += "–" + Hex(first_id + static_cast<std::uint32_t>(last));
      rows.push_back({id, "empty: every byte 0"});
      t = last;
      continue;
    }
    rows.push_back({id});
    rows.back().insert(rows.back().end(), tiles[t].cells.begin(), tiles[t].cells.end());
  }
  WriteListing(out, caption_html, columns, rows);
}

// The 32 tiles of a tiledata block, each as a TileView; empty when the
// data is not a block of this kind.
std::optional<std::vector<TileView>> TilesOf(RecordKind kind, const Bytes& data,
                                             std::uint32_t* header) {
  std::vector<TileView> tiles;
  if (kind == RecordKind::kLandBlock) {
    auto block = DecodeLandBlock(data);
    if (!block) return std::nullopt;
    *header = block->header;
    for (const LandTile& tile : block->tiles) tiles.push_back(ViewOf(tile));
  } else {
    auto block = DecodeItemBlock(data);
    if (!block) return std::nullopt;
    *header = block->header;
    for (const ItemTile& tile : block->tiles) tiles.push_back(ViewOf(tile));
  }
  return tiles;
}

// The block of tiledata.mul that a tiledata record replaces, if given.
std::optional<Bytes> BaseBlock(const PageContext& page, RecordKind kind, std::uint32_t block) {
  if (page.tiledata == nullptr) return std::nullopt;
  const bool land = kind == RecordKind::kLandBlock;
  const std::size_t size = land ? kLandBlockSize : kItemBlockSize;
  const std::uint64_t offset =
      land ? std::uint64_t{block} * kLandBlockSize
           : kItemBlocksOffset + std::uint64_t{block - kLandBlocks} * kItemBlockSize;
  Bytes data(size);
  if (page.tiledata->ReadAt(offset, data.data(), size) != size) return std::nullopt;
  return data;
}

}  // namespace

void WriteHues(PageContext& page, const std::vector<Entry>& entries) {
  std::ostream& out = page.out;
  std::vector<std::vector<std::string>> undecodable;
  BlockTables tables;
  for (const Entry& entry : entries) {
    const Side now = ReadNow(page, entry);
    const Side then = ReadThen(page, entry);
    std::optional<HueBlock> new_block = now.decoded ? now.decoded->hues : std::nullopt;
    std::optional<HueBlock> old_block =
        then.decoded && entry.change != PairState::kUnchanged ? then.decoded->hues : std::nullopt;
    const PatchRecord& record = entry.record();
    if (!new_block && !old_block) {
      const Side& side = entry.now ? now : then;
      undecodable.push_back(BlockProblemRow(entry, record, side, "a hue patch is 1220 bytes"));
      continue;
    }
    const HueBlock& block = new_block ? *new_block : *old_block;
    const IdRange hues = IdsOf(record);
    const bool compare = entry.change == PairState::kChanged && new_block && old_block;
    std::string caption = "Hue block " + std::to_string(record.block) + " · hues " +
                          Hex(static_cast<std::uint32_t>(hues.first)) + "–" +
                          Hex(static_cast<std::uint32_t>(hues.last)) + " · header " +
                          Hex(block.header) + ChangeBadge(entry.change);
    if (const std::optional<std::string> shown_by = tables.ShownBy(entry)) {
      WriteBlockCaption(out, caption + BlockTables::Note(*shown_by));
      continue;
    }
    std::vector<std::vector<std::string>> rows;
    for (int e = 0; e < kHuesPerBlock; ++e) {
      const std::string hue = Hex(static_cast<std::uint32_t>(hues.first) + e);
      const HueEntry& shown = block.entries[e];
      const std::string name = HtmlEscape(DataText(NameText(shown.name)));
      if (compare && (old_block->entries[e].colours != shown.colours ||
                      old_block->entries[e].name != shown.name)) {
        const HueEntry& old = old_block->entries[e];
        const std::string old_name = HtmlEscape(DataText(NameText(old.name)));
        rows.push_back({hue, old_name == name ? name : OldToNew(old_name, name),
                        "<small>old</small> " + RampCell(e, "Hue " + hue + " old colours", true) +
                            " <small>new</small> " + RampCell(e, "Hue " + hue + " new colours")});
      } else {
        rows.push_back(
            {hue, name,
             RampCell(e, "Hue " + hue + " " + DataText(NameText(shown.name)) + " colours")});
      }
    }
    WriteListing(out, caption, {"Hue", "Name", "Colours 0–31"}, rows,
                 RampsStyle(block, compare ? &*old_block : nullptr));
  }
  WriteProblemListing(out, "Record", undecodable);
}

void WriteTiledata(PageContext& page, RecordKind kind, const std::vector<Entry>& entries) {
  std::ostream& out = page.out;
  const bool land = kind == RecordKind::kLandBlock;
  std::vector<std::string> columns =
      land ? std::vector<std::string>{"Tile", "Flags", "Unknown", "Name"}
           : std::vector<std::string>{"Tile",      "Flags",  "Weight",  "Layer",
                                      "Animation", "Height", "Unknown", "Name"};
  std::vector<std::vector<std::string>> undecodable;
  const char* rule = land ? "a land block is 836 bytes" : "an item block is 1188 bytes";
  BlockTables tables;
  for (const Entry& entry : entries) {
    const Side now = ReadNow(page, entry);
    const Side then = ReadThen(page, entry);
    const Side& side = entry.now ? now : then;
    const PatchRecord& record = entry.record();
    std::uint32_t header = 0;
    auto tiles = side.data ? TilesOf(kind, *side.data, &header) : std::nullopt;
    if (!tiles) {
      undecodable.push_back(BlockProblemRow(entry, record, side, rule));
      continue;
    }
    // What the block is compared with: the older patch of a changed block,
    // else the block of tiledata.mul when it is given.
    std::optional<std::vector<TileView>> base;
    std::string base_name;
    std::uint32_t base_header = 0;
    if (entry.change == PairState::kChanged && then.data) {
      base = TilesOf(kind, *then.data, &base_header);
      base_name = "the old patch";
    } else if (auto base_data = BaseBlock(page, kind, record.block)) {
      base = TilesOf(kind, *base_data, &base_header);
      base_name = "tiledata.mul";
    }
    const IdRange ids = IdsOf(record);
    std::size_t differing = 0;
    if (base) {
      for (int t = 0; t < kTilesPerBlock; ++t) differing += (*base)[t].raw != (*tiles)[t].raw;
    }
    std::string caption = std::string(land ? "Land" : "Item") + " block " +
                          std::to_string(land ? record.block : record.block - kLandBlocks) +
                          " · tiles " + Hex(static_cast<std::uint32_t>(ids.first)) + "–" +
                          Hex(static_cast<std::uint32_t>(ids.last)) + " · header " + Hex(header) +
                          ChangeBadge(entry.change);
    if (base)
      caption +=
          " · " + CountText(differing, "tile differs", "tiles differ") + " from " + base_name;
    if (const std::optional<std::string> shown_by = tables.ShownBy(entry)) {
      WriteBlockCaption(out, caption + BlockTables::Note(*shown_by));
      continue;
    }
    if (!base) {
      WriteTileListing(out, caption, columns, *tiles, static_cast<std::uint32_t>(ids.first));
      continue;
    }
    std::vector<std::vector<std::string>> rows;
    for (int t = 0; t < kTilesPerBlock; ++t) {
      const TileView& tile = (*tiles)[t];
      const TileView& was = (*base)[t];
      if (was.raw == tile.raw) continue;
      rows.push_back({Hex(static_cast<std::uint32_t>(ids.first) + t)});
      for (std::size_t c = 0; c < tile.cells.size(); ++c) {
        rows.back().push_back(
            was.cells[c] == tile.cells[c] ? tile.cells[c] : OldToNew(was.cells[c], tile.cells[c]));
      }
    }
    WriteListing(out, caption, columns, rows);
  }
  WriteProblemListing(out, "Record", undecodable);
}

void WriteRecordTable(PageContext& page, const std::vector<Entry>& entries) {
  LongListing listing(
      page.out, "",
      {"Record", "Position", "File id", "Block", "Offset", "Length", "Extra", "Problem"});
  for (const Entry& entry : entries) {
    const PatchRecord& record = entry.record();
    const bool inside = (entry.now ? page.shown : page.older)->DataInside(record);
    std::string extra = Hex(record.extra);
    const std::string meaning = DescribeExtra(record);
    if (!meaning.empty()) extra += " (" + HtmlEscape(meaning) + ")";
    std::vector<std::string> cells = {
        HtmlEscape(DescribeRecord(record)) + ChangeBadge(entry.change),
        entry.Position(),
        Hex(record.file),
        Hex(record.block),
        std::to_string(record.offset),
        std::to_string(record.length),
        extra,
        inside ? "" : "<span class=\"problem\">data reaches past the end of the file</span>"};
    listing.Add(std::move(cells));
  }
  listing.End();
}

void WriteProblemListing(std::ostream& out, std::string_view first_column,
                         const std::vector<std::vector<std::string>>& rows) {
  LongListing listing(out, "Records that do not decode",
                      {std::string(first_column), "Position", "Length", "Problem"});
  for (const auto& row : rows) listing.Add(row);
  listing.End();
}

}  // namespace zolk::inspect
