#include "lint/linter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>

#include "common/block_layout.h"
#include "common/coding.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/tiledata_layout.h"
#include "edits/hue_pass.h"
#include "edits/tiledata_pass.h"
#include "inspect/patch_file.h"
#include "lint/lint_text.h"
#include "output/json.h"
#include "output/text.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/warnings.h"

namespace zolk::inspect::lint {

void Linter::LintItems() {
  // The item pass reads the section twice: tile 0 takes the values of the
  // first reading, every other tile those of the second, whose first lines
  // keep fields from the end of the first.
  std::vector<ItemRead> readings[2];
  LineNumber runaway = 0;
  bool runaway_has_id = true;
  LineNumber first_no_id = 0;  // where the run stops
  for (int r = 0; r < 2; ++r) {
    const ItemSectionRead read = ReadItemSection(script_, [&](const ScriptReader& script) {
      const LineNumber n = script.line_number();
      const ItemLine& item = script.item_line;
      const bool no_id = item.fields_converted == 0;
      if (runaway == 0 && IsSectionLike(script.line)) {
        runaway = n;
        runaway_has_id = !no_id;
      }
      // Past a runaway line, the lines are the next sections' (its warning
      // tells); the run stops at the first without an ID.
      if (no_id && r == 0 && (runaway == 0 || n <= runaway)) {
        if (first_no_id == 0) first_no_id = n;
        AddError(n, RunMessage(ScriptReader::NoId(n, "ITEMS")) +
                        (n == runaway ? " (the ITEMS list has no \"}\" before this line)" : ""));
      }
      std::array<LineNumber, kItemNumbers> sources;
      std::copy(std::begin(item.sources), std::end(item.sources), sources.begin());
      std::string carried;
      if (!no_id && (r == 0) == (item.id == 0)) carried = ItemLineWarning(script);
      readings[r].push_back({n, item.id, item.fields_converted, item.name_words[0][0] == '\0',
                             sources, std::move(carried)});
      if (r == 1 && !no_id && (runaway == 0 || n < runaway)) CheckItemText(item, n);
    });
    if (read == ItemSectionRead::kSectionMissing) {
      MissingSection("SECTION ITEMS", ItemSectionFailure(read));
      return;
    }
    if (read == ItemSectionRead::kScriptEnded) {
      // A line without an ID stops the run before the end of the file.
      if (first_no_id != 0) return;
      RunawayList("the ITEMS list", runaway, 0);
      UnexpectedEnd("ITEMS");
      return;
    }
  }
  // What the lines read past the missing "}" change: tile 0 takes the first
  // reading, every other tile the second. A tile's last line wins, and one
  // without name words empties its name: a section line read as an item
  // line usually does that to the tile of the list's last real line.
  std::map<std::uint32_t, bool> swallowed;  // tile -> its name ends empty
  for (std::size_t i = 0; i < readings[1].size(); ++i) {
    if (runaway == 0 || readings[1][i].line < runaway) continue;
    if (readings[0][i].id == 0) swallowed[0] = readings[0][i].nameless;
    if (readings[1][i].id != 0 && readings[1][i].id < kItemIds)
      swallowed[readings[1][i].id] = readings[1][i].nameless;
  }
  std::set<std::uint32_t> changed, blanked;
  for (const auto& [id, nameless] : swallowed) {
    changed.insert(id);
    if (nameless) blanked.insert(id);
  }
  // A runaway line without an ID stops the run: its error says so.
  if (runaway_has_id)
    RunawayList(
        "the ITEMS list", runaway, script_->line_number(),
        changed.empty()
            ? ", though they change no item tile"
            : ": they change item tile" + IdList(changed) +
                  (blanked.empty() ? "" : ", and empty the name of item tile" + IdList(blanked)));

  std::map<std::uint32_t, std::vector<LineNumber>> lines_of_id;
  for (std::size_t i = 0; i < readings[1].size(); ++i) {
    const ItemRead& first = readings[0][i];
    const ItemRead& later = readings[1][i];
    if (runaway != 0 && later.line >= runaway) break;
    if (later.converted == 0) continue;  // no ID: an error above
    // Every line gives its ID: both readings see the same one.
    const bool sets_tile_zero = later.id == 0;
    const bool sets_other = later.id != 0 && later.id < kItemIds;
    const ItemRead& taken = sets_tile_zero ? first : later;
    CarriedFields(taken.line, taken.carried, taken.converted, taken.sources);
    if (!sets_tile_zero && !sets_other) {
      Warning(later.line,
              Format("ID 0x%X is beyond the last item tile, 0x3FFF: the run ignores this line",
                     later.id));
    }
    if (sets_tile_zero) lines_of_id[0].push_back(later.line);
    if (sets_other) lines_of_id[later.id].push_back(later.line);
  }
  for (const auto& [id, lines] : lines_of_id) {
    if (lines.size() < 2) continue;
    std::size_t finding =
        Warning(lines.back(),
                Format("ID 0x%X is set again: this line, the last for it, decides its values", id));
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
      Note(finding, lines[k],
           Format("an earlier line for ID 0x%X, overridden by line %lld", id, lines.back()));
    }
  }
}

void Linter::CheckItemText(const ItemLine& item, LineNumber n) {
  struct ByteField {
    int index;  // the field's position in the line
    const char* name;
    std::int32_t value;
  };
  for (const ByteField& field :
       {ByteField{5, "weight", item.weight}, ByteField{6, "layer", item.layer},
        ByteField{8, "height", item.height}}) {
    if (item.fields_converted > field.index && (field.value < 0 || field.value > 255)) {
      Warning(n, Format("%s %d is stored as its low 8 bits, %d", field.name, field.value,
                        field.value & 0xFF));
    }
  }
  for (int f = 0; f < 4; ++f) {
    if (item.fields_converted > f + 1 && item.flag_values[f] > 0xFF) {
      Warning(n, Format("flag byte %d is 0x%llX, above FF: the run keeps its low 8 bits, 0x%X; the "
                        "flags are four bytes, each written as its own number",
                        f + 1, item.flag_values[f], item.flags[f]));
    }
  }
  const int words = std::max(0, item.fields_converted - kItemNumbers);
  if (words > 0) {
    std::string wanted;
    for (int w = 0; w < words; ++w) wanted += (w > 0 ? " " : "") + std::string(item.name_words[w]);
    NonAscii(n, "item name", wanted);
    std::uint8_t name[kNameSize];
    JoinItemName(item, name);
    const std::string stored(reinterpret_cast<const char*>(name),
                             strnlen(reinterpret_cast<const char*>(name), kNameSize));
    if (stored != wanted) {
      Warning(n, Format("the name is cut to \"%s\": a name holds 20 characters and a word 19",
                        EscapedText(stored).c_str()));
    }
  }
  if (item.rest_position >= 0) {
    const std::string& line = script_->line;
    const std::size_t from =
        line.find_first_not_of(" \t", static_cast<std::size_t>(item.rest_position));
    if (from != std::string::npos) {
      const std::size_t to = line.find_last_not_of(" \t");
      Warning(n, Format("only four name words are read: \"%s\" is ignored",
                        EscapedText(line.substr(from, to - from + 1)).c_str()));
    }
  }
}

}  // namespace zolk::inspect::lint
