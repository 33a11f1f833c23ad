// `list`: one row per record, totals per kind, the information texts.
#include <array>
#include <string>

#include "commands/commands.h"
#include "common/error.h"
#include "common/patch_index.h"
#include "inspect/patch_file.h"
#include "inspect/record_kind.h"
#include "output/json.h"
#include "output/text.h"

namespace zolk::inspect {
namespace {

constexpr std::array kKindOrder = {
    RecordKind::kArtTile,   RecordKind::kLandTile, RecordKind::kGump,        RecordKind::kLandBlock,
    RecordKind::kItemBlock, RecordKind::kHueBlock, RecordKind::kInformation, RecordKind::kOther};

struct KindTotal {
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
};
using Totals = std::array<KindTotal, kKindOrder.size()>;

std::string RightTrimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

void PrintTable(PatchFile* file, std::ostream& out, Totals* totals) {
  out << Format("%s: %u records, %llu bytes\n", file->path().c_str(), file->count(),
                static_cast<unsigned long long>(file->size()));
  out << "\n     #  file        block       offset      length      extra       record             "
         "       meaning\n";
  for (std::uint32_t i = 0; i < file->count(); ++i) {
    const PatchRecord r = file->Record(i);
    out << RightTrimmed(Format("%6u  0x%08X  0x%08X  %10u  %10u  0x%08X  %-24s  %s", i, r.file,
                               r.block, r.offset, r.length, r.extra, DescribeRecord(r).c_str(),
                               DescribeExtra(r).c_str()))
        << "\n";
    KindTotal& total = (*totals)[static_cast<std::size_t>(KindOf(r))];
    ++total.records;
    total.bytes += r.length;
  }
}

void PrintTotals(const Totals& totals, std::ostream& out) {
  out << "\nkind           records         bytes\n";
  KindTotal all;
  for (RecordKind kind : kKindOrder) {
    const KindTotal& total = totals[static_cast<std::size_t>(kind)];
    if (total.records == 0) continue;
    out << Format("%-12s %9llu %13llu\n", KindName(kind),
                  static_cast<unsigned long long>(total.records),
                  static_cast<unsigned long long>(total.bytes));
    all.records += total.records;
    all.bytes += total.bytes;
  }
  out << Format("%-12s %9llu %13llu\n", "total", static_cast<unsigned long long>(all.records),
                static_cast<unsigned long long>(all.bytes));
}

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

void PrintJson(PatchFile* file, std::ostream& out) {
  out << "{\n  \"file\": " << JsonString(file->path()) << ",\n"
      << "  \"size\": " << file->size() << ",\n"
      << "  \"stored_count\": " << file->stored_count() << ",\n"
      << "  \"count\": " << file->count() << ",\n"
      << "  \"records\": [";
  Totals totals;
  for (std::uint32_t i = 0; i < file->count(); ++i) {
    const PatchRecord r = file->Record(i);
    const RecordKind kind = KindOf(r);
    const IdRange ids = IdsOf(r);
    out << (i == 0 ? "\n" : ",\n")
        << Format(
               "    {\"index\": %u, \"file\": %u, \"block\": %u, \"offset\": %u, \"length\": %u, "
               "\"extra\": %u, \"kind\": ",
               i, r.file, r.block, r.offset, r.length, r.extra)
        << JsonString(KindName(kind)) << ", \"record\": " << JsonString(DescribeRecord(r))
        << Format(", \"first_id\": %llu, \"last_id\": %llu",
                  static_cast<unsigned long long>(ids.first),
                  static_cast<unsigned long long>(ids.last));
    if (kind == RecordKind::kGump) {
      out << Format(", \"width\": %u, \"stored_height\": %u", r.extra >> 16, r.extra & 0xFFFF);
    }
    if (kind == RecordKind::kInformation) {
      out << ", \"tag\": " << JsonString(TagText(r.block))
          << ", \"extra_tag\": " << JsonString(TagText(r.extra));
    }
    out << "}";
    KindTotal& total = totals[static_cast<std::size_t>(kind)];
    ++total.records;
    total.bytes += r.length;
  }
  out << (file->count() == 0 ? "],\n" : "\n  ],\n") << "  \"totals\": [";
  bool first = true;
  for (RecordKind kind : kKindOrder) {
    const KindTotal& total = totals[static_cast<std::size_t>(kind)];
    if (total.records == 0) continue;
    out << (first ? "\n" : ",\n") << "    {\"kind\": " << JsonString(KindName(kind))
        << ", \"records\": " << total.records << ", \"bytes\": " << total.bytes << "}";
    first = false;
  }
  out << (first ? "],\n" : "\n  ],\n");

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
  out << (info.texts.empty() ? "]\n" : "\n    ]\n") << "  }\n}\n";
}

}  // namespace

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
  if (options.json) {
    PrintJson(file.get(), out);
    return 0;
  }
  Totals totals;
  PrintTable(file.get(), out, &totals);
  PrintTotals(totals, out);
  PrintInformation(ReadInformation(file.get()), out);
  return 0;
}

}  // namespace zolk::inspect
