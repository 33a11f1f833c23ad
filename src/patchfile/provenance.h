// Where each record of a run's output comes from, as the passes that make the
// records note it: kept from the existing patch file, or made by script
// lines. A dry run keeps it; a real run has none, and its passes skip every
// note.
//
// Memory: one origin per output record (bounded by kMaxOutputRecords), each
// holding the script lines behind it, so the whole is in proportion to the
// script's lines at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/patch_index.h"
#include "script/script_reader.h"

namespace zolk {

struct RecordOrigin {
  // The record of the existing patch file whose bytes the record keeps
  // unchanged: a copied patch, or a tiledata block carried over as it was.
  std::optional<std::uint32_t> kept;
  // A tiledata block the run changed after reading it from a patch of the
  // existing file: that patch's record.
  std::optional<std::uint32_t> base;
  // The godwalk changes (client mode) touched a tile of the block.
  bool godwalk = false;
  // The script lines that made the record, ascending, each once: the ITEMS
  // lines of a tiledata block's tiles, a hue section's lines (its section
  // line, NAME line and colour points), a TILES or GUMPS line, the
  // SCRIPTINFO lines behind the first information record and the GODWALK
  // value behind the second; with each, the earlier lines whose values a
  // line that lacks fields keeps.
  std::vector<LineNumber> lines;
  // The BMP file behind an art tile or gump, as the script names it.
  std::string bitmap;
};

// `text` with every byte outside printable ASCII as \xNN: names from the
// script or the command line as any console prints them right.
std::string AsciiText(const std::string& text);

// The lines as ranges: "12, 14, 30-36".
std::string LineRanges(const std::vector<LineNumber>& lines);

// What the origin of `record` says, in ASCII: "verdata.mul record 3",
// "ITEMS lines 12, 14; godwalk changes; on verdata.mul record 5", "TILES line 40,
// stone.bmp"; the lines named by what they are for the record's kind.
std::string DescribeOrigin(const PatchRecord& record, const RecordOrigin& origin);

// The origin's fields in the JSON of a dry run, without braces: "lines",
// "godwalk", "kept", "base" and, for a picture, "bitmap".
std::string OriginJsonFields(const RecordOrigin& origin);

class Provenance {
 public:
  // Notes for the next record the writer starts; StartRecord hands them to
  // it.
  void NoteLine(LineNumber line) {
    if (line > 0) pending_.lines.push_back(line);
  }
  void NoteKept(std::uint32_t index) { pending_.kept = index; }
  void NoteBase(std::uint32_t index) { pending_.base = index; }
  void NoteGodwalk() { pending_.godwalk = true; }
  void NoteBitmap(const std::string& name) { pending_.bitmap = name; }

  // Called by the writer as it starts each record: the notes so far become
  // its origin, lines sorted, and the next record starts without any.
  void StartRecord();

  // One per record, in output order.
  const std::vector<RecordOrigin>& origins() const { return origins_; }
  std::vector<RecordOrigin> TakeOrigins() { return std::move(origins_); }

 private:
  RecordOrigin pending_;
  std::vector<RecordOrigin> origins_;
};

}  // namespace zolk
