/*
 * Runs the workspace as a dry run to get the planned patch file, renders that plan as a text table
 * or as JSON, and matches an existing patch file against it to recover each record's origin.
 * PlanRun feeds the renderers and OriginsFromWorkspace. When the plan was compared with a previous
 * output, both renderers add a change column, the removed records and the change counts.
 */
#include "driver/dry_run.h"

#include <utility>

#include "common/error.h"
#include "common/json_text.h"
#include "patchfile/record_kind.h"

namespace zolk {
namespace {

KindTotals TotalsOf(const PlannedOutput& plan) {
  KindTotals totals;
  for (const PlannedRecord& planned : plan.records) totals.Add(planned.record);
  return totals;
}

struct ChangeCounts {
  std::uint64_t added = 0, changed = 0, unchanged = 0, removed = 0;
};

ChangeCounts CountChanges(const PlannedOutput& plan) {
  ChangeCounts counts;
  for (const PlannedRecord& planned : plan.records) {
    switch (planned.change) {
      case RecordChange::kAdded:
        ++counts.added;
        break;
      case RecordChange::kChanged:
        ++counts.changed;
        break;
      case RecordChange::kUnchanged:
        ++counts.unchanged;
        break;
    }
  }
  // Removed records are not in plan.records, so their count comes from plan.removed rather than
  // from the switch above.
  counts.removed = plan.removed.size();
  return counts;
}

// Strips the spaces that padded columns leave when the last column is empty, so no line of the
// listing ends in blanks.
std::string RightTrimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// One row of the table, from the kind on.
std::string RecordColumns(const PatchRecord& r) {
  // These widths line up with the header lines written in PlanListing; changing one needs the same
  // change there.
  return Format("%-11s  0x%08X  0x%08X  %8u  %-24s", KindName(KindOf(r)), r.file, r.block, r.length,
                DescribeRecord(r).c_str());
}

}  // namespace

PlannedOutput PlanRun(const std::string& folder, const std::string& against, std::FILE* console,
                      std::FILE* warnings) {
  RunOptions options;
  options.folder = folder;
  options.dry = true;
  options.against = against;
  Run run(console, warnings, std::move(options));
  // Files are closed on both paths: on failure the error goes on to the caller, and on success the
  // plan is taken before closing.
  try {
    run.Execute();
  } catch (...) {
    run.CloseAll();
    throw;
  }
  PlannedOutput plan = run.TakePlan();
  run.CloseAll();
  return plan;
}

// Gives origins only when the dry run reproduces the file exactly: the same record count, the same
// five fields at each position, each record matched to the file's record of the same index, and
// unchanged data. Otherwise it returns nullopt with the reason in *why.
std::optional<std::vector<RecordOrigin>> OriginsFromWorkspace(
    const std::string& folder, const std::string& file, const std::vector<PatchRecord>& records,
    std::string* why) {
  PlannedOutput plan;
  try {
    // Compared with the file itself, so that data that differ are found too.
    plan = PlanRun(folder, file);
  } catch (const Error& error) {
    // Trailing newlines are dropped because the message is placed inside a one-line reason.
    std::string message = error.what();
    while (!message.empty() && message.back() == '\n') message.pop_back();
    *why = "a dry run of it stops: " + message;
    return std::nullopt;
  }
  if (plan.records.size() != records.size()) {
    *why = Format("a dry run of it gives %zu records, the file holds %zu", plan.records.size(),
                  records.size());
    return std::nullopt;
  }
  std::vector<RecordOrigin> origins;
  origins.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& a = plan.records[i].record;
    const PatchRecord& b = records[i];
    // against_index must equal i, so a record equal to one at another position in the file still
    // counts as a difference.
    if (a.file != b.file || a.block != b.block || a.offset != b.offset || a.length != b.length ||
        a.extra != b.extra || plan.records[i].against_index != i) {
      *why = Format("record %zu differs: a dry run of it gives %s (%u bytes at %u, extra 0x%08X)",
                    i, DescribeRecord(a).c_str(), a.length, a.offset, a.extra) +
             Format(", the file holds %s (%u bytes at %u, extra 0x%08X)", DescribeRecord(b).c_str(),
                    b.length, b.offset, b.extra);
      return std::nullopt;
    }
    if (plan.records[i].change != RecordChange::kUnchanged) {
      *why = Format("the data of record %zu (%s) differ", i, DescribeRecord(b).c_str());
      return std::nullopt;
    }
    // The plan is local, so its origins can be moved out.
    origins.push_back(std::move(plan.records[i].origin));
  }
  return origins;
}

std::string PlanListing(const PlannedOutput& plan) {
  std::string out = Format(
      "\nDry run: %s would hold %zu records, %llu bytes; nothing was written.\n",
      plan.output_name.c_str(), plan.records.size(), static_cast<unsigned long long>(plan.size));
  if (plan.compared) {
    out += "Compared with " + AsciiText(plan.against) + ", the previous output.\n";
  }
  // The change column appears only when compared; its header is 11 characters wide, matching %-9s
  // plus the two spaces after it.
  out += plan.compared ? "\n     #  change     " : "\n     #  ";
  out += "kind         file        block         length  record                    source\n";
  for (std::size_t i = 0; i < plan.records.size(); ++i) {
    const PlannedRecord& planned = plan.records[i];
    std::string line = Format("%6zu  ", i);
    if (plan.compared) line += Format("%-9s  ", RecordChangeName(planned.change));
    line += RecordColumns(planned.record) + "  " + DescribeOrigin(planned.record, planned.origin);
    out += RightTrimmed(line) + "\n";
  }
  if (plan.compared) {
    out += "\nremoved: records of " + AsciiText(plan.against) + " the output would not hold\n";
    if (plan.removed.empty()) {
      out += "  none\n";
    } else {
      out += "     #  kind         file        block         length  record\n";
      for (const RemovedRecord& removed : plan.removed) {
        // removed.index is the record's position in the previous output.
        out += RightTrimmed(Format("%6u  ", removed.index) + RecordColumns(removed.record)) + "\n";
      }
    }
  }

  out += TotalsOf(plan).Table();
  if (plan.compared) {
    const ChangeCounts counts = CountChanges(plan);
    out += Format("\n%llu added, %llu removed, %llu changed, %llu unchanged\n",
                  static_cast<unsigned long long>(counts.added),
                  static_cast<unsigned long long>(counts.removed),
                  static_cast<unsigned long long>(counts.changed),
                  static_cast<unsigned long long>(counts.unchanged));
  }
  return out;
}

// Each separator is written before the next item: the first record opens with a newline, later
// ones with a comma first, and an empty array closes at once as []. Totals comes last, so it alone
// ends without a comma.
std::string PlanJson(const PlannedOutput& plan) {
  std::string out = "{\n  \"output\": " + JsonString(plan.output_name) + ",\n" +
                    "  \"mode\": " + JsonString(plan.server ? "server" : "client") + ",\n" +
                    Format("  \"size\": %llu,\n  \"count\": %zu,\n",
                           static_cast<unsigned long long>(plan.size), plan.records.size());
  if (plan.compared) out += "  \"against\": " + JsonString(plan.against) + ",\n";
  out += "  \"records\": [";
  for (std::size_t i = 0; i < plan.records.size(); ++i) {
    const PlannedRecord& planned = plan.records[i];
    out += (i == 0 ? "\n    {" : ",\n    {") +
           RecordJsonFields(static_cast<std::uint32_t>(i), planned.record) + ", " +
           OriginJsonFields(planned.origin);
    if (plan.compared) {
      out += ", \"change\": " + JsonString(RecordChangeName(planned.change)) +
             ", \"against_index\": " +
             (planned.against_index ? std::to_string(*planned.against_index) : "null");
    }
    out += "}";
  }
  out += plan.records.empty() ? "],\n" : "\n  ],\n";
  if (plan.compared) {
    out += "  \"removed\": [";
    for (std::size_t i = 0; i < plan.removed.size(); ++i) {
      out += (i == 0 ? "\n    {" : ",\n    {") +
             RecordJsonFields(plan.removed[i].index, plan.removed[i].record) + "}";
    }
    out += plan.removed.empty() ? "],\n" : "\n  ],\n";
    const ChangeCounts counts = CountChanges(plan);
    out += Format(
        "  \"summary\": {\"added\": %llu, \"removed\": %llu, \"changed\": %llu, \"unchanged\": "
        "%llu},\n",
        static_cast<unsigned long long>(counts.added),
        static_cast<unsigned long long>(counts.removed),
        static_cast<unsigned long long>(counts.changed),
        static_cast<unsigned long long>(counts.unchanged));
  }
  out += "  \"totals\": " + TotalsOf(plan).JsonArray() + "\n}\n";
  return out;
}

}  // namespace zolk
