/*
 * Builds the warning texts a run reports and the Warnings class that prints and counts them. Add
 * writes one "script:LINE: warning: TEXT" line per call and counts it even with no stream; Finish
 * adds the summary once, after at least one warning. For a list line, KeptItemFields,
 * KeptBitmapFields and KeptColourFields turn the reader's line record into the fields after
 * fields_converted, each with its kept value and source line. ListLineWarning passes them to
 * MissingFieldsText, which groups them by source line. The other functions return set texts with
 * an ID, size or file name filled in.
 */
#include "script/warnings.h"

#include <algorithm>

#include "common/error.h"

namespace zolk {

void Warnings::Add(LineNumber line, const std::string& text) {
  // Counting comes before the null check, so count() and the summary stay right when out_ is null.
  ++count_;
  if (out_ == nullptr) return;
  // One write per warning: standard error is unbuffered.
  const std::string whole = WarningLine(line, text);
  std::fwrite(whole.data(), 1, whole.size(), out_);
}

void Warnings::Finish() {
  // With no warnings yet, finished_ stays false, so a later Finish after new warnings still prints
  // the summary.
  if (finished_ || count_ == 0) return;
  finished_ = true;
  if (out_ == nullptr) return;
  std::fputs(WarningSummary(count_).c_str(), out_);
  std::fflush(out_);
}

std::string WarningLine(LineNumber line, const std::string& text) {
  return Format("%s:%lld: warning: ", kScriptName, line) + text + "\n";
}

std::string WarningSummary(std::uint64_t count) {
  // Count 1 gives "it ... at its line"; count 3 gives "them ... at their lines".
  return "zolk: " + Counted(count, "warning") + "; zolk-inspect lint explains " +
         (count == 1 ? "it" : "them") + " at " + (count == 1 ? "its line" : "their lines") + ".\n";
}

namespace {

// "a", "a and b", "a, b and c"; a run of flag bytes k to 4 is named as one.
std::string JoinNames(std::vector<std::string> names) {
  // The flag names must stand together and run up to flag byte 4, as KeptItemFields lists them.
  // flags points at the first of them.
  const auto is_flag = [](const std::string& name) { return name.starts_with("flag byte "); };
  const auto flags = std::find_if(names.begin(), names.end(), is_flag);
  const auto flag_count = std::count_if(names.begin(), names.end(), is_flag);
  if (flag_count > 1) {
    // "flag byte " is 10 characters, so substr(10) is the first flag's number. For {"flag byte 3",
    // "flag byte 4", "weight"} the result is "flag bytes 3 to 4 and weight".
    std::string joined =
        flag_count == 4 ? "the flag bytes" : "flag bytes " + flags->substr(10) + " to 4";
    // Removes the other flag names and puts the joined phrase where the first one stood.
    names.erase(flags + 1, flags + flag_count);
    *flags = joined;
  }
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Every gap gets ", " except the last, which gets " and ".
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

bool IsBlankLine(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

std::string MissingFieldsText(const char* stopped_at, bool blank_line,
                              const std::vector<KeptField>& kept, LineNumber line,
                              const char* later_hint) {
  std::string text;
  if (stopped_at != nullptr) {
    text = Format("conversion stops at %s", stopped_at);
  } else if (blank_line) {
    text = "a line of blanks is not skipped, and nothing on it converts";
  } else {
    text = "nothing on this line converts";
  }
  // The fields that keep values, grouped by the line they come from.
  std::vector<LineNumber> sources;
  // Source lines are kept in the order they first appear, so the groups follow field order.
  for (const KeptField& field : kept) {
    if (std::find(sources.begin(), sources.end(), field.source) == sources.end())
      sources.push_back(field.source);
  }
  bool from_later = false;
  for (std::size_t g = 0; g < sources.size(); ++g) {
    std::vector<std::string> names, values;
    for (const KeptField& field : kept) {
      if (field.source != sources[g]) continue;
      names.push_back(field.name);
      values.push_back(field.value);
    }
    const bool one = names.size() == 1;
    text += g == 0 ? ": " : "; ";
    text += JoinNames(names);
    // Source 0 is the reader's starting zero. It shows no values and never sets from_later.
    if (sources[g] == 0) {
      text += one ? " keeps its starting zero" : " keep their starting zeros";
      continue;
    }
    text +=
        Format(one ? " keeps the value of line %lld" : " keep the values of line %lld", sources[g]);
    std::string shown;
    for (std::size_t v = 0; v < values.size(); ++v) {
      if (v > 0) shown += v + 1 == values.size() ? " and " : ", ";
      shown += values[v];
    }
    text += " (" + shown + ")";
    // Set when any group's values come from a line after this one, which is what adds the hint.
    from_later = from_later || sources[g] > line;
  }
  if (from_later && later_hint != nullptr) text += later_hint;
  return text;
}

std::vector<KeptField> KeptItemFields(const ItemLine& item) {
  static constexpr const char* kNames[ItemLine::kNumberFields] = {
      "ID",     "flag byte 1", "flag byte 2", "flag byte 3", "flag byte 4",
      "weight", "layer",       "animation",   "height"};
  std::vector<KeptField> kept;
  // Negative counts are clamped to 0. fields_converted 5 yields weight, layer, animation and
  // height, four fields.
  for (int f = std::max(item.fields_converted, 0); f < ItemLine::kNumberFields; ++f) {
    std::string value;
    switch (f) {
      case 0:
        value = Format("0x%X", item.id);
        break;
      case 1:
      case 2:
      case 3:
      case 4:
        // Fields 1 to 4 map to flags[0] to flags[3].
        value = Format("0x%X", item.flags[f - 1]);
        break;
      case 5:
        value = Format("%d", item.weight);
        break;
      case 6:
        value = Format("%d", item.layer);
        break;
      case 7:
        value = Format("0x%X", item.animation);
        break;
      default:
        value = Format("%d", item.height);
        break;
    }
    kept.push_back({kNames[f], std::move(value), item.sources[f]});
  }
  return kept;
}

std::vector<KeptField> KeptBitmapFields(const BitmapLine& bitmap) {
  static constexpr const char* kNames[BitmapLine::kFields] = {"ID", "file name", "width", "height"};
  std::vector<KeptField> kept;
  // Same scheme as the item fields; the file name is escaped the way the run's messages escape
  // names.
  for (int f = std::max(bitmap.fields_converted, 0); f < BitmapLine::kFields; ++f) {
    std::string value = f == 0   ? Format("0x%X", bitmap.id)
                        : f == 1 ? EscapeControlBytes(bitmap.file_name)
                        : f == 2 ? Format("%d", bitmap.width)
                                 : Format("%d", bitmap.height);
    kept.push_back({kNames[f], std::move(value), bitmap.sources[f]});
  }
  return kept;
}

std::vector<KeptField> KeptColourFields(const ColourLine& colour) {
  static constexpr const char* kNames[ColourLine::kFields] = {"index", "red", "green", "blue"};
  const std::int32_t values[ColourLine::kFields] = {colour.index, colour.red, colour.green,
                                                    colour.blue};
  std::vector<KeptField> kept;
  for (int f = std::max(colour.fields_converted, 0); f < ColourLine::kFields; ++f)
    kept.push_back({kNames[f], Format("%d", values[f]), colour.sources[f]});
  return kept;
}

namespace {

std::string ListLineWarning(const ScriptReader& script, int converted,
                            const std::vector<KeptField>& kept, const char* later_hint) {
  // No kept fields means the line gave every field, so there is no warning.
  if (kept.empty()) return "";
  // When something converted, conversion stopped at the first kept field. With 0 converted, the
  // null value makes MissingFieldsText pick the blank-line or nothing-converts text.
  const char* stopped_at = converted > 0 ? kept.front().name : nullptr;
  return MissingFieldsText(stopped_at, IsBlankLine(script.line), kept, script.line_number(),
                           later_hint);
}

}  // namespace

std::string ItemLineWarning(const ScriptReader& script) {
  return ListLineWarning(script, script.item_line.fields_converted,
                         KeptItemFields(script.item_line), kItemsReadAgainHint);
}

std::string BitmapLineWarning(const ScriptReader& script) {
  return ListLineWarning(script, script.bitmap_line.fields_converted,
                         KeptBitmapFields(script.bitmap_line), nullptr);
}

std::string ColourLineWarning(const ScriptReader& script) {
  // A line that gives the end index 255 uses none of the values it lacks.
  const ColourLine& colour = script.colour_line;
  // The index must itself have converted; otherwise colour.index is a kept value, not one this
  // line gave.
  if (colour.fields_converted >= 1 && colour.index == kEndOfPoints) return "";
  return ListLineWarning(script, script.colour_line.fields_converted,
                         KeptColourFields(script.colour_line), nullptr);
}

std::string VerdataByZolkText() {
  return "verdata.mul here was written by zolk (its information record says so): a run keeps "
         "its records in the new output, so this rebuild stacks on the earlier one, and what "
         "the script no longer holds stays; keep the client's original verdata.mul here and "
         "never use an output as input";
}

// The gump flag picks the word "gump" or "art tile" for the same text.
std::string KeptPictureText(bool gump, std::uint16_t id) {
  return Format(
      "verdata.mul holds %s 0x%X too, and the run keeps its patch: the output holds two patches "
      "for it, the old one first",
      gump ? "gump" : "art tile", id);
}

std::string GumpTopRowText(std::uint16_t id, const std::string& file_name, std::int32_t width,
                           std::int32_t height) {
  // height - 1 is the height as stored, since the top row is dropped: a height of 10 reads "W x
  // 9".
  return Format(
      "gump 0x%X is stored as %d x %d: the top row of %s is not stored, and it holds pixels "
      "that are not black; write the height one larger than the image, or draw one more row on "
      "top",
      id, width, height - 1, EscapeControlBytes(file_name).c_str());
}

std::string NoEofText() {
  return "the script has no line \"EOF\": the run reads on to the end of the file, where a "
         "script must end with EOF";
}

}  // namespace zolk
