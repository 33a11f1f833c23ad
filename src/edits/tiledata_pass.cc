#include "edits/tiledata_pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "common/coding.h"
#include "common/error.h"
#include "common/header_generator.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "script/script_reader.h"

namespace zolk {
namespace {

// The first existing patch of each tiledata block, found in one read of the
// index; the same record a lookup by file id and block would find first.
struct PatchTable {
  std::array<PatchRecord, kTiledataBlocks> first{};
  std::array<bool, kTiledataBlocks> found{};
};

PatchTable FindTiledataPatches(PatchFileReader* verdata) {
  PatchTable table;
  // Once every block has its first record, the rest of the index cannot
  // change the table.
  int found = 0;
  for (std::uint32_t i = 0; i < verdata->count() && found < kTiledataBlocks; ++i) {
    PatchRecord record = verdata->ReadRecord(i);
    if (record.file == kFileTiledata && record.block < kTiledataBlocks &&
        !table.found[record.block]) {
      table.found[record.block] = true;
      table.first[record.block] = record;
      ++found;
    }
  }
  return table;
}

// Reads block `number` of the tiledata file, or its patch when it has one
// (whatever length the patch's record gives); returns the block's state.
int ReadBlock(ReadWindow* tiledata, std::uint64_t offset, PatchFileReader* verdata,
              const PatchTable& table, int number, std::span<std::uint8_t> block) {
  tiledata->ReadAt(offset, block.data(), block.size());
  if (!table.found[number] || table.first[number].length == 0) return kUntouched;
  verdata->ReadPatchData(table.first[number].offset, block.data(), block.size());
  return kCarriedOver;
}

// Gives a changed block a new header and adds the block as a patch.
void FinishBlock(const RunContext& context, int state, std::uint32_t number,
                 std::span<std::uint8_t> block) {
  if (state == kChanged) EncodeFixed32(block.data(), context.headers->NextHeader());
  if (state != kUntouched) {
    context.writer->AddPatch(kFileTiledata, number, block, DecodeFixed32(block.data()));
  }
}

// The values one ITEMS line gives a tile.
struct ItemEdit {
  std::uint32_t id;
  std::uint8_t flags[4];
  std::uint8_t weight;
  std::uint8_t layer;
  std::uint8_t height;
  std::uint32_t animation;
  std::uint8_t name[kNameSize];  // the joined name; no zero byte when full
};

// A name word in a 20-byte buffer: cut to 19 characters, zero-filled.
void WordBuffer(const char* word, std::uint8_t* out) {
  std::memset(out, 0, kNameSize);
  std::memcpy(out, word, strnlen(word, kNameSize - 1));
}

// The ITEMS lines, read once instead of once per item tile. The line buffers
// keep the values of fields a line lacks from the previous line, so the tile
// with ID 0 (read first) can see other values than every later tile, which
// all see the values of a second reading; a third reading starts from the
// same buffers as the second and so gives the same values.
//
// The second reading differs from the first only up to the first line that
// converts every number: from there on each line's values come from its own
// text alone. So only the lines before it are read twice.
class ItemLines {
 public:
  void Load(ScriptReader* script) {
    first_by_id_.assign(kItemIds, kNone);
    last_by_id_.assign(kItemIds, kNone);
    // The first reading keeps the lines from the first that converts every
    // number on.
    bool settling = true;
    ReadSection(script, [&](const ScriptReader& reader) {
      const ItemEdit edit = Snapshot(reader);
      if (edit.id == 0) first_.push_back(edit);
      settling = settling && reader.item_line.fields_converted < ItemLine::kNumberFields;
      if (!settling && Reaches(edit)) Append(Add(edit));
    });
    // The second reading, up to there; its lines go ahead of the others.
    const std::uint32_t before = size_;
    if (settling) {
      ReadSection(script, [&](const ScriptReader& reader) {
        if (const ItemEdit edit = Snapshot(reader); Reaches(edit)) Add(edit);
      });
    } else {
      script->FindSection("ITEMS");
      while (script->ReadItemLine() == ListRead::kLine &&
             script->item_line.fields_converted < ItemLine::kNumberFields) {
        if (const ItemEdit edit = Snapshot(*script); Reaches(edit)) Add(edit);
      }
    }
    for (std::uint32_t i = size_; i-- > before;) Prepend(i);
  }

  // Applies the lines for item `id`, in script order, to the tile's 37 bytes;
  // true when any line matched.
  bool Apply(std::uint32_t id, std::uint8_t* tile) const {
    bool matched = false;
    if (id == 0) {
      for (const ItemEdit& edit : first_) {
        ApplyEdit(edit, tile);
        matched = true;
      }
      return matched;
    }
    for (std::uint32_t i = first_by_id_[id]; i != kNone; i = At(i).next) {
      ApplyEdit(At(i).edit, tile);
      matched = true;
    }
    return matched;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  // Edits are kept in blocks of this many: the section's length is not known
  // ahead, and one growing array would be copied again at every growth.
  static constexpr std::uint32_t kBlockEntries = 1024;

  // An edit of the second reading and the next one of its ID in script order.
  struct Entry {
    ItemEdit edit;
    std::uint32_t next;
  };

  // Whether the second reading's edit can reach a tile (tile 0 takes the
  // first reading's).
  static bool Reaches(const ItemEdit& edit) { return edit.id != 0 && edit.id < kItemIds; }

  Entry& At(std::uint32_t i) const { return blocks_[i / kBlockEntries][i % kBlockEntries]; }

  std::uint32_t Add(const ItemEdit& edit) {
    if (size_ % kBlockEntries == 0)
      blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlockEntries));
    At(size_) = {edit, kNone};
    return size_++;
  }
  // Puts entry i last, or first, in its ID's list.
  void Append(std::uint32_t i) {
    const std::uint32_t id = At(i).edit.id;
    if (last_by_id_[id] == kNone)
      first_by_id_[id] = i;
    else
      At(last_by_id_[id]).next = i;
    last_by_id_[id] = i;
  }
  void Prepend(std::uint32_t i) {
    const std::uint32_t id = At(i).edit.id;
    At(i).next = first_by_id_[id];
    if (first_by_id_[id] == kNone) last_by_id_[id] = i;
    first_by_id_[id] = i;
  }

  template <typename F>
  static void ReadSection(ScriptReader* script, F on_line) {
    const ItemSectionRead read = ReadItemSection(script, on_line);
    if (read != ItemSectionRead::kComplete) throw Error(ItemSectionFailure(read));
  }

  static ItemEdit Snapshot(const ScriptReader& script) {
    ItemEdit edit{};
    edit.id = script.item_line.id;
    std::memcpy(edit.flags, script.item_line.flags, 4);
    edit.weight = static_cast<std::uint8_t>(script.item_line.weight);
    edit.layer = static_cast<std::uint8_t>(script.item_line.layer);
    edit.height = static_cast<std::uint8_t>(script.item_line.height);
    edit.animation = script.item_line.animation;
    JoinItemName(script.item_line, edit.name);
    return edit;
  }

  static void ApplyEdit(const ItemEdit& edit, std::uint8_t* tile) {
    std::memcpy(tile + kItemFlags, edit.flags, 4);
    tile[kItemWeight] = edit.weight;
    tile[kItemLayer] = edit.layer;
    EncodeFixed32(tile + kItemAnimation, edit.animation);
    tile[kItemHeight] = edit.height;
    // The name's bytes, then one zero byte when it is shorter than the field;
    // the bytes after that zero keep their values.
    std::size_t length = strnlen(reinterpret_cast<const char*>(edit.name), kNameSize);
    std::memcpy(tile + kItemName, edit.name, length);
    if (length < kNameSize) tile[kItemName + length] = 0;
  }

  std::vector<ItemEdit> first_;  // the first reading's lines for ID 0
  // The second reading's lines for IDs 1 to kItemIds - 1, and per ID the
  // first and the last of them in script order (or kNone).
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::uint32_t size_ = 0;
  std::vector<std::uint32_t> first_by_id_;
  std::vector<std::uint32_t> last_by_id_;
};

}  // namespace

ItemSectionRead ReadItemSection(ScriptReader* script,
                                const std::function<void(const ScriptReader&)>& on_line) {
  if (!script->SeekSection("ITEMS")) return ItemSectionRead::kSectionMissing;
  for (;;) {
    const ListRead read = script->ReadItemLine();
    if (read == ListRead::kEndOfFile) return ItemSectionRead::kScriptEnded;
    if (read == ListRead::kEndOfList) return ItemSectionRead::kComplete;
    on_line(*script);
  }
}

std::string ItemSectionFailure(ItemSectionRead read) {
  return read == ItemSectionRead::kSectionMissing ? ScriptReader::SectionMissing("ITEMS")
                                                  : ScriptReader::ScriptEnded("ITEMS");
}

void JoinItemName(const ItemLine& line, std::uint8_t* name) {
  WordBuffer(line.name_words[0], name);
  for (int w = 1; w < 4; ++w) {
    if (line.name_words[w][0] == '\0') continue;
    std::uint8_t word[kNameSize];
    WordBuffer(line.name_words[w], word);
    AppendNameWord(name, word);
  }
}

bool ApplyGodwalk(std::uint8_t* flags) {
  if (flags[0] == 0xC0 || flags[0] == 0xC1) {
    flags[0] = 0x81;
    flags[1] = 0x02;
    flags[2] = 0x00;
    flags[3] = 0x00;
    return true;
  }
  if (flags[0] & 0x40) {
    flags[0] &= 0xBF;
    return true;
  }
  return false;
}

void AppendNameWord(std::uint8_t* name, const std::uint8_t* word) {
  auto* end = static_cast<std::uint8_t*>(std::memchr(name, 0, kNameSize));
  if (end == nullptr) return;
  *end++ = ' ';
  std::memcpy(end, word, static_cast<std::size_t>(name + kNameSize - end));
}

void RunLandPass(const RunContext& context, InputFile* tiledata) {
  std::fputs("Landscape-tiledata\n", context.console);
  const PatchTable table = FindTiledataPatches(context.verdata);
  ReadWindow blocks(tiledata);
  std::array<std::uint8_t, kLandBlockSize> land;
  for (int k = 0; k < kLandBlocks; ++k) {
    int state = ReadBlock(&blocks, k * kLandBlockSize, context.verdata, table, k, land);
    if (!context.server) {
      for (int t = 0; t < kTilesPerBlock; ++t) {
        if (ApplyGodwalk(&land[kBlockHeaderSize + t * kLandTileSize + kLandFlags]))
          state = kChanged;
      }
    }
    FinishBlock(context, state, static_cast<std::uint32_t>(k), land);
  }
}

void RunItemPass(const RunContext& context, InputFile* tiledata) {
  std::fputs("Item-tiledata\n", context.console);
  const PatchTable table = FindTiledataPatches(context.verdata);
  ReadWindow blocks(tiledata);
  std::array<std::uint8_t, kItemBlockSize> item;
  ItemLines lines;
  for (int k = 0; k < kItemBlocks; ++k) {
    int number = kLandBlocks + k;
    int state = ReadBlock(&blocks, kItemBlocksOffset + k * kItemBlockSize, context.verdata, table,
                          number, item);
    for (int j = 0; j < kTilesPerBlock; ++j) {
      std::uint8_t* tile = &item[kBlockHeaderSize + j * kItemTileSize];
      if (!context.server && ApplyGodwalk(tile + kItemFlags)) state = kChanged;
      // The section is first searched at the first tile, after its block was read.
      if (k == 0 && j == 0) lines.Load(context.script);
      if (lines.Apply(static_cast<std::uint32_t>(k * kTilesPerBlock + j), tile)) state = kChanged;
    }
    FinishBlock(context, state, static_cast<std::uint32_t>(number), item);
  }
}

}  // namespace zolk
