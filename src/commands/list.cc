// `list`: one row per record, totals per kind, the information texts.
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "common/error.h"
#include "common/patch_index.h"
#include "driver/dry_run.h"
#include "inspect/patch_file.h"
#include "output/json.h"
#include "output/text.h"
#include "patchfile/record_kind.h"

namespace zolk::inspect {
namespace {

// Removes the padding that an empty last column leaves at the end of the line.
std::string RightTrimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The origins of a file's records from the workspace `--script` names; null
// without one, or when the workspace no longer matches the file (`why` says
// how).
using Origins = std::optional<std::vector<RecordOrigin>>;

// Copies every record in index order, so the origin at position i belongs to record i. An empty
// result comes back with `why` explaining the mismatch.
Origins WorkspaceOrigins(PatchFile* file, const std::string& dir, std::string* why) {
  // A run writes at most kMaxOutputRecords records: a larger index cannot
  // match, and is not read.
  if (file->count() > kMaxOutputRecords) {
    *why = Format("the file holds %u records, more than a run writes", file->count());
    return std::nullopt;
  }
  std::vector<PatchRecord> records;
  records.reserve(file->count());
  for (std::uint32_t i = 0; i < file->count(); ++i) records.push_back(file->Record(i));
  return OriginsFromWorkspace(dir, file->path(), records, why);
}

// Each of the three parts goes through AsciiText before being joined into one line.
std::string NoLongerMatches(const std::string& dir, const std::string& file,
                            const std::string& why) {
  return AsciiText(dir) + ": the workspace no longer matches " + AsciiText(file) + ": " +
         AsciiText(why);
}

// Prints a line with the path, record count and byte size, then the column header, then one row
// per record. The source column appears only when the workspace matched. Totals are gathered while
// the rows are printed.
void PrintTable(PatchFile* file, const Origins& origins, std::ostream& out, KindTotals* totals) {
  out << Format("%s: %u records, %llu bytes\n", file->path().c_str(), file->count(),
                static_cast<unsigned long long>(file->size()));
  out << "\n     #  file        block       offset      length      extra       record             "
         "       meaning";
  out << (origins ? "      source\n" : "\n");
  for (std::uint32_t i = 0; i < file->count(); ++i) {
    const PatchRecord r = file->Record(i);
    std::string line =
        Format("%6u  0x%08X  0x%08X  %10u  %10u  0x%08X  %-24s  %-11s", i, r.file, r.block,
               r.offset, r.length, r.extra, DescribeRecord(r).c_str(), DescribeExtra(r).c_str());
    // Origins are indexed by record number, which lines up with the order WorkspaceOrigins passed
    // the records in.
    if (origins) line += "  " + DescribeOrigin(r, (*origins)[i]);
    out << RightTrimmed(line) << "\n";
    totals->Add(r);
  }
}

// A file with no information records prints "none". The version, script, creator and e-mail lines
// appear only for files written by zolk. Information records without a shown text are counted at
// the end: 5 records with 3 texts give "(2 more information records)".
void PrintInformation(const Information& info, std::ostream& out) {
  out << "\ninformation\n";
  if (info.record_count == 0) {
    out << "  none\n";
    return;
  }
  if (info.written_by_zolk) {
    out << "  version   " << EscapedText(info.version) << "\n";
    out << "  script    " << EscapedText(info.script_name) << "\n";
    out << "  creator   " << EscapedText(info.creator) << "\n";
    out << "  e-mail    " << EscapedText(info.email) << "\n";
  }
  if (!info.mode.empty()) out << "  mode      " << info.mode << "\n";
  for (const Information::Text& text : info.texts) {
    out << Format("  record %u %s: ", text.index, TagText(text.tag).c_str())
        << QuotedText(text.text) << "\n";
  }
  if (info.record_count > info.texts.size()) {
    out << Format("  (%llu more information records)\n",
                  static_cast<unsigned long long>(info.record_count - info.texts.size()));
  }
}

// The script object appears only when --script was given, and "why" is added only when the
// workspace did not match. Both the stored count and the count are written.
void PrintJson(PatchFile* file, const ListOptions& options, const Origins& origins,
               const std::string& why, std::ostream& out) {
  out << "{\n  \"file\": " << JsonString(file->path()) << ",\n";
  if (!options.script.empty()) {
    out << "  \"script\": {\"workspace\": " << JsonString(options.script)
        << ", \"matches\": " << (origins ? "true" : "false");
    if (!origins) out << ", \"why\": " << JsonString(why);
    out << "},\n";
  }
  out << "  \"size\": " << file->size() << ",\n"
      << "  \"stored_count\": " << file->stored_count() << ",\n"
      << "  \"count\": " << file->count() << ",\n"
      << "  \"records\": [";
  KindTotals totals;
  for (std::uint32_t i = 0; i < file->count(); ++i) {
    const PatchRecord r = file->Record(i);
    out << (i == 0 ? "\n" : ",\n") << "    {" << RecordJsonFields(i, r);
    if (origins) out << ", " << OriginJsonFields((*origins)[i]);
    out << "}";
    totals.Add(r);
  }
  out << (file->count() == 0 ? "],\n" : "\n  ],\n") << "  \"totals\": " << totals.JsonArray()
      << ",\n";

  const Information info = ReadInformation(file);
  out << "  \"information\": {\n"
      << "    \"written_by_zolk\": " << (info.written_by_zolk ? "true" : "false") << ",\n"
      << "    \"version\": " << JsonString(info.version) << ",\n"
      << "    \"script\": " << JsonString(info.script_name) << ",\n"
      << "    \"creator\": " << JsonString(info.creator) << ",\n"
      << "    \"email\": " << JsonString(info.email) << ",\n"
      << "    \"mode\": " << JsonString(info.mode) << ",\n"
      << "    \"records\": " << info.record_count << ",\n"
      << "    \"texts\": [";
  for (std::size_t t = 0; t < info.texts.size(); ++t) {
    const Information::Text& text = info.texts[t];
    out << (t == 0 ? "\n" : ",\n") << "      {\"index\": " << text.index
        << ", \"tag\": " << JsonString(TagText(text.tag)) << ", \"text\": " << JsonString(text.text)
        << "}";
  }
  // The texts array uses the same opening and closing scheme as the records array: "[]" when
  // empty, otherwise a closing bracket on its own line.
  out << (info.texts.empty() ? "]\n" : "\n    ]\n") << "  }\n}\n";
}

}  // namespace

// A file that fails to open gives kExitTrouble. A file that is not a patch file gives one line, as
// JSON or text, and kExitFindings, without listing its records.
int RunList(const ListOptions& options, std::ostream& out, std::ostream& err) {
  std::unique_ptr<PatchFile> file = OpenForVerb(options.file, err);
  if (!file) return kExitTrouble;
  // The records of a file that is none would be garbage: one line instead.
  const std::string not_a_patch_file = NotAPatchFileText(file.get());
  if (!not_a_patch_file.empty()) {
    if (options.json) {
      out << "{\n  \"file\": " << JsonString(file->path()) << ",\n"
          << "  \"size\": " << file->size() << ",\n"
          << "  \"not_a_patch_file\": " << JsonString(not_a_patch_file) << "\n}\n";
    } else {
      out << not_a_patch_file << "\n";
    }
    return kExitFindings;
  }
  std::string why;
  const Origins origins =
      options.script.empty() ? std::nullopt : WorkspaceOrigins(file.get(), options.script, &why);
  // A workspace that no longer matches is a finding; the records are listed
  // without their origins.
  const int code = options.script.empty() || origins ? 0 : kExitFindings;
  if (options.json) {
    PrintJson(file.get(), options, origins, why, out);
    return code;
  }
  // In text form, the mismatch line comes first, then the table, the totals per kind and the
  // information.
  if (code != 0) out << NoLongerMatches(options.script, file->path(), why) << "\n";
  KindTotals totals;
  PrintTable(file.get(), origins, out, &totals);
  out << totals.Table();
  PrintInformation(ReadInformation(file.get()), out);
  return code;
}

}  // namespace zolk::inspect
