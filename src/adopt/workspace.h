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
enum class Fate : std::uint8_t {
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

  // The records of the original, each once, in file order (rising
  // positions). `data` holds the record's bytes.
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

  // A record that shares its data with the record at `earlier`, added
  // before it, and stays verbatim for the same reason: the plan takes the
  // reason from there, and nobody has to keep its text meanwhile.
  void AddVerbatimAsEarlier(std::uint32_t position, const PatchRecord& record,
                            std::uint32_t earlier);

  // Settles repeated keys; `verdata` receives the positions of the records
  // for verdata.mul in file order, `note` one line for each record that
  // needs a word ("record N: ..."), in file order.
  void Finish(std::vector<std::uint32_t>* verdata,
              const std::function<void(const std::string&)>& note);
  // Writes the script, once Finish has settled it, through `write` in pieces.
  // The plan's records are let go of after it; only the tally stays.
  void WriteScript(const std::function<void(std::string_view)>& write);

  const WorkspaceTally& tally() const { return tally_; }

 private:
  // Why a record is kept or lost: the text it was added with, or one that
  // Finish decides, which needs no text of its own.
  enum class Why : std::uint8_t {
    kAdded,
    kRepeatedKey,
    kAheadOfEarlierPasses,
    kOtherHeader,
    kInformationDropped,
    kPastLastBlock,
    kNotFirst,
    kEmpty,
    kWrongLength,
  };
  // Each record's texts (its script lines, the lines that set back the
  // godwalk changes, why it is kept, what the godwalk changes spoil) wait in
  // `texts_` behind a small binary header (see Push), with the parts of its
  // index entry that only a note shows; in memory there is only this, 24
  // bytes a record, what Finish decides by, so that a plan of a million
  // records takes tens of megabytes, not a gigabyte.
  struct Entry {
    std::uint32_t position = 0;
    std::uint32_t file = 0;
    std::uint32_t block = 0;
    std::uint32_t text_low = 0;  // where its texts begin in texts_, in two parts
    std::uint16_t text_high = 0;
    Fate fate = Fate::kVerdata;
    Why why = Why::kAdded;
    std::uint8_t flags = 0;    // k... below
    std::uint8_t lines = 0;    // its script lines (at most a block's 32 tiles)
    std::uint8_t carried = 0;  // its lines that set back the godwalk changes

    static constexpr std::uint8_t kUnreadable = 1;      // lost: its data cannot be read
    static constexpr std::uint8_t kHeader = 2;          // a tiledata block's header was read
    static constexpr std::uint8_t kHeaderNotExtra = 4;  // ... and is not its extra value
    static constexpr std::uint8_t kCarriedProblem = 8;  // godwalk changes no line sets back
    // The rebuild writes it, but not as it is: its extra value is not its header.
    static constexpr std::uint8_t kInexact = 16;
    // Its length, as far as Finish asks: none, a land block's, an item
    // block's, or another.
    static constexpr std::uint8_t kLengthMask = 32 | 64;
    static constexpr std::uint8_t kNoBytes = 32;
    static constexpr std::uint8_t kLandBlockBytes = 64;
    static constexpr std::uint8_t kItemBlockBytes = 32 | 64;

    std::uint64_t text() const { return text_low | std::uint64_t{text_high} << 32; }
    std::uint8_t length() const { return flags & kLengthMask; }
  };
  static_assert(sizeof(Entry) == 24);
  static constexpr std::uint32_t kOwnWhy = 0xFFFFFFFF;
  // What Add* collects for a record before it is pushed.
  struct Texts {
    std::string lines;
    std::string carried;
    std::string why;
    std::string problem;
    std::uint32_t header = 0;
    std::uint32_t why_entry = kOwnWhy;  // another entry whose why it has
  };
  // The header behind which an entry's texts wait: their sizes, the entry
  // whose why text it takes, the tiledata header, and the record's length
  // and extra value.
  struct Stored {
    std::uint32_t lines = 0;
    std::uint32_t carried = 0;
    std::uint32_t why = 0;
    std::uint32_t problem = 0;
    std::uint32_t why_entry = 0;
    std::uint32_t header = 0;
    std::uint32_t length = 0;
    std::uint32_t extra = 0;
  };
  static constexpr std::size_t kStoredSize = 32;

  static Entry MakeEntry(std::uint32_t position, const PatchRecord& record, Fate fate);
  // Puts `texts` and the rest of `record` into texts_, and `entry` into the
  // plan.
  void Push(Entry entry, const PatchRecord& record, const Texts& texts);
  Stored ReadStored(const Entry& entry);
  // The entry's script lines or carried lines, valid until the next read.
  std::string_view Lines(const Entry& entry, bool carried);
  // Why the entry is kept or lost, and what the rebuild changes in it.
  std::string WhyText(const Entry& entry);
  std::string Changes(const Entry& entry);

  void PlanItemBlock(Entry* entry, Texts* texts, std::uint32_t k,
                     std::span<const std::uint8_t> data);
  // Marks the tiledata and information records that a run never writes
  // again, whatever is done with them, and those it writes otherwise.
  void MarkDropped();
  void PlanLandBlock(Entry* entry, Texts* texts, std::uint32_t k,
                     std::span<const std::uint8_t> data);
  void KeepOrder();
  void MatchHeaders();
  void SettleRepeatedKeys();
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
  TextStore texts_;
  // The script's sections as Finish settles them. Within a section the
  // passes need the lines by key (item ID, hue number, position), and the
  // lines of one record come in that order: one record at most has lines
  // for each tiledata block and each hue block, so the entry of each block
  // gives the order of the items and hues; pictures come in file order.
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::vector<std::uint32_t> item_blocks_;  // the entry of each tiledata block, or kNone
  std::vector<std::uint32_t> hue_blocks_;   // the entry of each hue block, or kNone
  bool has_verdata_ = false;
};

}  // namespace zolk::inspect
