// The workspace an export leaves behind: a zolk.scp whose lines make a run of
// zolk write a patch file's records again, and the records no line can bring
// back, kept verbatim for a verdata.mul.
//
// Every line is checked against the run it will meet: an ITEMS line against
// the tile the item pass holds when it applies the line (tiledata.mul's, or
// the carried patch's, after the godwalk changes in client mode), a hue
// section against the entry of hues.mul. A line is only written when the run
// gives the record's bytes exactly; the header of a rebuilt block is the one
// thing that may differ, since it comes from the run's own sequence.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adopt/script_lines.h"
#include "adopt/text_store.h"
#include "common/patch_index.h"

namespace zolk::inspect {

// The client files lines are measured against; empty when not given. Only
// whole blocks count: a tiledata.mul shorter than a block rebuilds none of
// the blocks it lacks, and a hue block past the end of hues.mul is never read.
struct BaseFiles {
  std::optional<std::vector<std::uint8_t>> tiledata;
  std::optional<std::vector<std::uint8_t>> hues;
};

// What becomes of one record of the original.
enum class Fate {
  kScript,   // script lines bring it back
  kMode,     // client mode rebuilds it from tiledata.mul: no line needed
  kVerdata,  // kept verbatim in verdata.mul
  kLost,     // not written anywhere: nothing can bring it back
};

struct WorkspaceTally {
  std::uint64_t scripted = 0;  // records a script line (or the mode) brings back
  std::uint64_t verbatim = 0;  // records kept in verdata.mul
  std::uint64_t lost = 0;      // records the rebuild cannot write again
  std::uint64_t item_lines = 0;
  std::uint64_t hue_sections = 0;
  std::uint64_t pictures = 0;      // TILES and GUMPS lines
  std::uint64_t extra_blocks = 0;  // blocks client mode adds that the original lacks
};

class WorkspacePlan {
 public:
  // `server`: the mode of the original; `mode_note` the comment that says
  // where it comes from. `keep_order`: art tiles, gumps and hue blocks that
  // stand ahead of records a run writes before them stay verbatim, where a
  // run places verdata.mul's records, so that a file zolk wrote rebuilds in
  // its own order; otherwise the script brings them back wherever they
  // stand, and the rebuild holds the same records, maybe in another order.
  WorkspacePlan(const BaseFiles* base, bool server, std::string mode_note, bool keep_order = false);

  // The records of the original, each once, in file order. `data` holds
  // the record's bytes.
  void AddTiledata(std::uint32_t position, const PatchRecord& record,
                   std::span<const std::uint8_t> data);
  void AddHues(std::uint32_t position, const PatchRecord& record,
               std::span<const std::uint8_t> data);
  void AddInformation(std::uint32_t position, const PatchRecord& record,
                      std::span<const std::uint8_t> data);
  // An art tile or gump: `line` is its TILES or GUMPS line when zolk imports
  // the line's BMP to exactly the record; otherwise `why` says why not.
  void AddPicture(std::uint32_t position, const PatchRecord& record,
                  std::optional<std::string> line, const std::string& why);
  // Any other record, or one that does not decode: kept verbatim.
  void AddVerbatim(std::uint32_t position, const PatchRecord& record, const std::string& why);
  // A record whose data cannot be read: nothing can keep it.
  void AddLost(std::uint32_t position, const PatchRecord& record, const std::string& why);

  // Settles repeated keys; `verdata` receives the positions of the records
  // for verdata.mul in file order, `notes` one line for each record that
  // needs a word ("record N: ...").
  void Finish(std::vector<std::uint32_t>* verdata, std::vector<std::string>* notes);
  // Writes the script, once Finish has settled it, through `write` in pieces.
  void WriteScript(const std::function<void(std::string_view)>& write);

  const WorkspaceTally& tally() const { return tally_; }

 private:
  // A script line, or several behind one comment, and the key that orders
  // it within its section: item ID, hue number, or position for pictures.
  // Its text waits in `lines_` until the script is written.
  struct Line {
    std::uint32_t key = 0;
    TextStore::Piece text;
  };
  struct Entry {
    std::uint32_t position = 0;
    PatchRecord record;
    Fate fate = Fate::kVerdata;
    std::string why;                      // for a record that goes to verdata.mul or is lost
    bool unreadable = false;              // lost because its data cannot be read
    std::optional<std::uint32_t> header;  // a tiledata block's first four bytes, when read
    // Script lines of a record that a script can bring back.
    std::vector<Line> lines;
    // An item block kept verbatim: the lines that undo what the godwalk
    // changes do to it in client mode, and whether some cannot be undone.
    std::vector<Line> carried_lines;
    std::string carried_problem;
    // Why the record the rebuild writes for it is not the same, where it
    // writes one: it counts among the records that cannot come back.
    std::string inexact;
  };
  static Entry MakeEntry(std::uint32_t position, const PatchRecord& record, Fate fate) {
    Entry entry;
    entry.position = position;
    entry.record = record;
    entry.fate = fate;
    return entry;
  }
  void PlanItemBlock(Entry* entry, std::uint32_t k, std::span<const std::uint8_t> data);
  // Marks the tiledata and information records that a run never writes
  // again, whatever is done with them, and those it writes otherwise.
  void MarkDropped();
  void PlanLandBlock(Entry* entry, std::uint32_t k, std::span<const std::uint8_t> data);
  void KeepOrder();
  void MatchHeaders();
  bool ModeChangesBaseBlock(std::uint32_t block) const;
  void CountExtraBlocks();

  const BaseFiles* base_;
  bool server_;
  std::string mode_note_;
  bool keep_order_;
  // A deque: no copy of every entry each time it grows.
  std::deque<Entry> entries_;
  std::optional<ScriptInfo> script_info_;
  bool zolk_seen_ = false;
  bool info_seen_ = false;
  std::vector<bool> tiledata_present_;  // which tiledata blocks the original holds
  WorkspaceTally tally_;
  TextStore lines_;
  // The script's sections as Finish settles them, each in the order the
  // passes need its lines.
  std::vector<Line> items_, hues_, tiles_, gumps_;
  bool has_verdata_ = false;
};

}  // namespace zolk::inspect
