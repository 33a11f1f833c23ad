#include "edits/tiledata_pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "common/block_layout.h"
#include "common/coding.h"
#include "common/error.h"
#include "common/header_generator.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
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
  std::array<std::uint32_t, kTiledataBlocks> index{};  // the record's number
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
      table.index[record.block] = i;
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

// Notes, for a dry run, where a block that becomes a patch comes from: the
// existing patch it kept or started from, and whether the godwalk changes
// touched it. The caller notes the ITEMS lines.
void NoteBlockOrigin(const RunContext& context, const PatchTable& table, int number, int read_state,
                     int state, bool godwalk) {
  if (context.provenance == nullptr || state == kUntouched) return;
  if (read_state == kCarriedOver) {
    if (state == kCarriedOver) {
      context.provenance->NoteKept(table.index[number]);
    } else {
      context.provenance->NoteBase(table.index[number]);
    }
  }
  if (godwalk) context.provenance->NoteGodwalk();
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

// What a run of ITEMS lines does to one tile, in the space of one line: each
// line sets every field and writes its name with one zero byte after it
// (none when full), so the run leaves the last line's fields and, byte by
// byte, the name bytes the last line reaching that byte wrote.
struct NetEdit {
  bool any = false;
  std::uint8_t flags[4] = {};
  std::uint8_t weight = 0;
  std::uint8_t layer = 0;
  std::uint8_t height = 0;
  std::uint32_t animation = 0;
  std::uint8_t name[kNameSize] = {};
  std::uint8_t name_written = 0;  // name[0, name_written) is set

  void Add(const ItemEdit& edit) {
    any = true;
    std::memcpy(flags, edit.flags, 4);
    weight = edit.weight;
    layer = edit.layer;
    height = edit.height;
    animation = edit.animation;
    const std::size_t length = strnlen(reinterpret_cast<const char*>(edit.name), kNameSize);
    std::memcpy(name, edit.name, length);
    if (length < kNameSize) name[length] = 0;
    name_written = static_cast<std::uint8_t>(
        std::max<std::size_t>(name_written, std::min(length + 1, kNameSize)));
  }

  // Gives the tile's 37 bytes what the lines gave them; true when any line
  // did.
  bool ApplyTo(std::uint8_t* tile) const {
    if (!any) return false;
    std::memcpy(tile + kItemFlags, flags, 4);
    tile[kItemWeight] = weight;
    tile[kItemLayer] = layer;
    EncodeFixed32(tile + kItemAnimation, animation);
    tile[kItemHeight] = height;
    std::memcpy(tile + kItemName, name, name_written);
    return true;
  }
};

// The net edits of the item IDs that lines reach, in the order first reached,
// found through a table of 2-byte slots: memory follows the IDs the script
// names rather than all of them, and the first touch of each 4 KiB page of
// fresh memory costs a page fault. Nothing is made before the first line.
class NetEditsById {
 public:
  // The net edit of `id`, made empty on first use. REQUIRES: 0 < id < kItemIds.
  NetEdit& Of(std::uint32_t id) {
    if (slots_.empty()) slots_.assign(kItemIds, 0);
    std::uint16_t& slot = slots_[id];
    if (slot == 0) {
      // At most kItemIds - 1 edits (ID 0 has its own): the slot numbers fit.
      edits_.emplace_back();
      slot = static_cast<std::uint16_t>(edits_.size());
    }
    return edits_[slot - 1];
  }
  // The net edit of `id`, or null when no line reaches it.
  const NetEdit* Find(std::uint32_t id) const {
    if (slots_.empty() || slots_[id] == 0) return nullptr;
    return &edits_[slots_[id] - 1];
  }

 private:
  std::vector<std::uint16_t> slots_;  // per ID: 0, or 1 + the index of its edit
  std::deque<NetEdit> edits_;         // a deque never moves what it holds as it grows
};

// The ITEMS lines, read once instead of once per item tile. The line buffers
// keep the values of fields a line lacks from the previous line, so the tile
// with ID 0 (read first) can see other values than every later tile, which
// all see the values of a second reading; a third reading starts from the
// same buffers as the second and so gives the same values.
//
// The second reading differs from the first only up to the first line that
// converts every number: from there on each line's values come from its own
// text alone. So only the lines before it are read twice.
//
// The lines are kept as one NetEdit per ID, so memory does not grow with the
// script.
//
// A line that lacks fields is warned of once, in the reading whose values
// its tile takes: the first for tile 0 and for the lines from the first
// complete one on, the second for the other lines before it.
class ItemLines {
 public:
  void Load(const RunContext& context) {
    ScriptReader* script = context.script;
    noting_ = context.provenance != nullptr;
    // The first reading keeps the lines from the first that converts every
    // number on.
    bool settling = true;
    ReadSection(script, [&](const ScriptReader& reader) {
      if (reader.item_line.fields_converted == 0)
        throw Error(ScriptReader::NoId(reader.line_number(), "ITEMS"));
      const ItemEdit edit = Snapshot(reader);
      if (edit.id == 0) {
        first_tile_.Add(edit);
        Note(reader, edit.id);
      }
      settling = settling && reader.item_line.fields_converted < ItemLine::kNumberFields;
      if (!settling || edit.id == 0) Warn(context, reader.line_number(), ItemLineWarning(reader));
      if (!settling && Reaches(edit)) {
        Later(edit.id).Add(edit);
        Note(reader, edit.id);
      }
    });
    // The second reading, up to there; its lines go ahead of the others.
    const auto second = [&](const ScriptReader& reader) {
      const ItemEdit edit = Snapshot(reader);
      if (edit.id != 0) Warn(context, reader.line_number(), ItemLineWarning(reader));
      if (Reaches(edit)) {
        Earlier(edit.id).Add(edit);
        Note(reader, edit.id);
      }
    };
    if (settling) {
      ReadSection(script, second);
    } else {
      script->FindSection("ITEMS");
      while (script->ReadItemLine() == ListRead::kLine &&
             script->item_line.fields_converted < ItemLine::kNumberFields) {
        second(*script);
      }
    }
    std::sort(notes_.begin(), notes_.end());
  }

  // For a dry run: notes the lines behind item block `k` (0 to 511).
  void NoteLines(Provenance* provenance, int k) const {
    auto it = std::lower_bound(notes_.begin(), notes_.end(), std::pair<int, LineNumber>{k, 0});
    for (; it != notes_.end() && it->first == k; ++it) provenance->NoteLine(it->second);
  }

  // Applies the lines for item `id`, in script order, to the tile's 37 bytes;
  // true when any line matched.
  bool Apply(std::uint32_t id, std::uint8_t* tile) const {
    if (id == 0) return first_tile_.ApplyTo(tile);
    bool matched = false;
    if (const NetEdit* edit = earlier_.Find(id)) matched = edit->ApplyTo(tile);
    if (const NetEdit* edit = later_.Find(id)) matched = edit->ApplyTo(tile) || matched;
    return matched;
  }

 private:
  // Whether the second reading's edit can reach a tile (tile 0 takes the
  // first reading's).
  static bool Reaches(const ItemEdit& edit) { return edit.id != 0 && edit.id < kItemIds; }

  NetEdit& Earlier(std::uint32_t id) { return earlier_.Of(id); }
  NetEdit& Later(std::uint32_t id) { return later_.Of(id); }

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

  // For a dry run: the line applied to a tile, and the lines whose values it
  // keeps for the fields it lacks, by item block.
  void Note(const ScriptReader& reader, std::uint32_t id) {
    if (!noting_) return;
    const int block = static_cast<int>(id / kTilesPerBlock);
    notes_.push_back({block, reader.line_number()});
    for (const LineNumber source : reader.item_line.sources) {
      if (source != 0 && source != reader.line_number()) notes_.push_back({block, source});
    }
  }

  bool noting_ = false;
  std::vector<std::pair<int, LineNumber>> notes_;  // (item block, line), sorted after Load
  NetEdit first_tile_;                             // the first reading's lines for ID 0
  NetEditsById earlier_;  // the second reading's lines before the first complete one
  NetEditsById later_;    // the lines from the first complete one on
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
  Progress(context.console, "Landscape-tiledata\n");
  const PatchTable table = FindTiledataPatches(context.verdata);
  ReadWindow blocks(tiledata);
  std::array<std::uint8_t, kLandBlockSize> land;
  for (int k = 0; k < kLandBlocks; ++k) {
    const int read_state = ReadBlock(&blocks, k * kLandBlockSize, context.verdata, table, k, land);
    int state = read_state;
    if (!context.server) {
      for (int t = 0; t < kTilesPerBlock; ++t) {
        if (ApplyGodwalk(&land[kBlockHeaderSize + t * kLandTileSize + kLandFlags]))
          state = kChanged;
      }
    }
    // Only the godwalk changes change a land block.
    NoteBlockOrigin(context, table, k, read_state, state, state == kChanged);
    FinishBlock(context, state, static_cast<std::uint32_t>(k), land);
  }
}

void RunItemPass(const RunContext& context, InputFile* tiledata) {
  Progress(context.console, "Item-tiledata\n");
  const PatchTable table = FindTiledataPatches(context.verdata);
  ReadWindow blocks(tiledata);
  std::array<std::uint8_t, kItemBlockSize> item;
  ItemLines lines;
  for (int k = 0; k < kItemBlocks; ++k) {
    int number = kLandBlocks + k;
    const int read_state = ReadBlock(&blocks, kItemBlocksOffset + k * kItemBlockSize,
                                     context.verdata, table, number, item);
    int state = read_state;
    bool godwalk = false;
    for (int j = 0; j < kTilesPerBlock; ++j) {
      std::uint8_t* tile = &item[kBlockHeaderSize + j * kItemTileSize];
      if (!context.server && ApplyGodwalk(tile + kItemFlags)) {
        state = kChanged;
        godwalk = true;
      }
      // The section is first searched at the first tile, after its block was read.
      if (k == 0 && j == 0) lines.Load(context);
      if (lines.Apply(static_cast<std::uint32_t>(k * kTilesPerBlock + j), tile)) state = kChanged;
    }
    NoteBlockOrigin(context, table, number, read_state, state, godwalk);
    if (context.provenance != nullptr && state != kUntouched)
      lines.NoteLines(context.provenance, k);
    FinishBlock(context, state, static_cast<std::uint32_t>(number), item);
  }
}

}  // namespace zolk
