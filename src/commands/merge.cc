// zolk-inspect merge: joins two patch files into one, record by record and,
// for tiledata and hue blocks both sides changed, entry by entry; lists
// every conflict and writes nothing while one is unsettled.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/three_way.h"
#include "common/coding.h"
#include "common/error.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "inspect/exit_status.h"
#include "inspect/patch_file.h"
#include "output/text.h"
#include "patchfile/passes.h"
#include "patchfile/record_kind.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace zolk::inspect {
namespace {

// A resolutions file longer than this is refused: its lines name records,
// and no merge has this many conflicts.
constexpr std::uint64_t kMaxResolutionsBytes = 16u << 20;
// Records are copied in pieces of at most this many bytes, so a large record is never held whole
// in memory.
constexpr std::size_t kCopyChunk = 64u << 10;

// Only the file name goes into the information text, not its directories.
std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The two information records a merged file carries, like a run's: the text
// says it is a merge and of which files, the second names the mode.
std::vector<std::pair<PatchRecord, std::string>> InformationRecords(const MergeOptions& options,
                                                                    bool server) {
  std::string what = "merge of " + BaseName(options.ours) + " and " + BaseName(options.theirs);
  if (!options.base.empty()) what += " over " + BaseName(options.base);
  // The description is cut to kMaxInfoText, so long file names shorten it rather than fail the
  // merge.
  const std::string text = InformationText(what.substr(0, kMaxInfoText), "zolk-inspect merge", "");
  const std::string mode = server ? "OFNIServer-side file." : "OFNIClient-side file.";
  // Each length counts the NUL written after its text at the end of WriteMerged. The offset is
  // left at 0 here and filled in when the index is laid out.
  return {
      {{kFileInfo, Tag("ZOLk"), 0, static_cast<std::uint32_t>(text.size() + 1), Tag("kLOZ")}, text},
      {{kFileInfo, Tag("INFO"), 0, static_cast<std::uint32_t>(mode.size() + 1), Tag("OFNI")},
       mode}};
}

// Writes the merged file: the index, then every record's data in index
// order, copied from its file in pieces or from the merged bytes.
void WriteMerged(const MergeOptions& options, const MergePlan& plan, const MergeInputs& in,
                 const Inputs& inputs) {
  const auto information = InformationRecords(options, plan.server);
  std::vector<PatchRecord> index;
  // Merged records come first and the two information records last, matching the order in which
  // their data is written below.
  index.reserve(plan.records.size() + information.size());
  for (const MergedRecord& record : plan.records) index.push_back(record.record);
  for (const auto& [record, text] : information) index.push_back(record);
  // Data starts after the 4-byte record count and one index entry per record. With 3 records, for
  // example, it starts at 4 + 3 * PatchRecord::kSize.
  std::uint64_t offset = 4 + std::uint64_t{PatchRecord::kSize} * index.size();
  for (PatchRecord& record : index) {
    // Each record's start must fit the 32-bit offset field, so the check comes before the
    // assignment.
    if (offset > UINT32_MAX) throw Error("past 4 GiB");
    record.offset = static_cast<std::uint32_t>(offset);
    offset += record.length;
  }
  // The last record may end exactly at 2^32 but not past it.
  if (offset > std::uint64_t{UINT32_MAX} + 1) throw Error("past 4 GiB");

  NewFile file(options.output, inputs, NewFile::Replace::kAllowed);
  // The buffer is sized for one index entry and also holds the 4-byte count.
  std::uint8_t field[PatchRecord::kSize];
  EncodeFixed32(field, static_cast<std::uint32_t>(index.size()));
  file.Write(field, 4);
  for (const PatchRecord& record : index) {
    record.EncodeTo(field);
    file.Write(field, sizeof field);
  }
  std::vector<std::uint8_t> chunk;
  for (const MergedRecord& record : plan.records) {
    if (record.merged) {
      file.Write(record.merged->data(), record.merged->size());
      continue;
    }
    // Records with merged bytes took the branch above, so only copied records reach here, and
    // those always carry a side.
    PatchFile* from = *record.side == MergeSide::kOurs ? in.ours : in.theirs;
    // A zero-length record gives an empty chunk and no reads.
    chunk.resize(std::min<std::size_t>(record.source.length, kCopyChunk));
    for (std::uint32_t done = 0; done < record.source.length;) {
      const std::size_t n = std::min<std::size_t>(record.source.length - done, chunk.size());
      // A short read throws, and RunMerge reports the output as unwritable.
      if (from->ReadAt(std::uint64_t{record.source.offset} + done, chunk.data(), n) != n) {
        throw Error(from->path() + ": cannot be read");
      }
      file.Write(chunk.data(), n);
      done += static_cast<std::uint32_t>(n);
    }
  }
  for (const auto& [record, text] : information) file.Write(text.c_str(), text.size() + 1);
  file.Commit();
}

// Every record the merge would copy must lie inside its file: a merged file
// never holds bytes its inputs do not.
bool RecordsReadable(const MergePlan& plan, const MergeInputs& in, std::ostream& err) {
  // Records with merged bytes are skipped, since their data is in memory rather than in an input
  // file.
  for (const MergedRecord& record : plan.records) {
    if (record.merged) continue;
    PatchFile* from = *record.side == MergeSide::kOurs ? in.ours : in.theirs;
    if (!from->DataInside(record.source)) {
      err << Format("zolk-inspect: %s: record %u (%s): its data lies outside the file\n",
                    from->path().c_str(), record.index, DescribeRecord(record.source).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int RunMerge(const MergeOptions& options, std::ostream& out, std::ostream& err) {
  // Both flags set a side for every record, so only one may be given.
  if (options.prefer && !options.resolutions.empty()) {
    err << "zolk-inspect merge: --prefer and --resolutions exclude each other\n";
    return kExitTrouble;
  }
  std::unique_ptr<PatchFile> ours = OpenForVerb(options.ours, err);
  if (!ours) return kExitTrouble;
  std::unique_ptr<PatchFile> theirs = OpenForVerb(options.theirs, err);
  if (!theirs) return kExitTrouble;
  std::unique_ptr<PatchFile> base;
  if (!options.base.empty()) {
    base = OpenForVerb(options.base, err);
    if (!base) return kExitTrouble;
  }
  // Enforces PlanMerge's cap on records for each file. An absent BASE is a null pointer and is
  // skipped.
  for (PatchFile* file : {ours.get(), theirs.get(), base.get()}) {
    if (file != nullptr && file->count() > kMaxDiffRecords) {
      err << TooManyRecordsText(*file, "merge compares");
      return kExitTrouble;
    }
  }
  std::unique_ptr<InputFile> tiledata, hues;
  // The client files are optional, but any path given must open as a regular file.
  for (auto [path, file] :
       {std::pair{&options.tiledata, &tiledata}, std::pair{&options.hues, &hues}}) {
    if (path->empty()) continue;
    *file = InputFile::Open(*path);
    if (*file == nullptr || !(*file)->regular()) {
      err << "zolk-inspect: " << *path << ": cannot be read\n";
      return kExitTrouble;
    }
  }
  Resolutions resolutions;
  // Any --prefer value other than "ours" settles for THEIRS.
  if (options.prefer)
    resolutions.prefer = *options.prefer == "ours" ? MergeSide::kOurs : MergeSide::kTheirs;
  if (!options.resolutions.empty()) {
    std::unique_ptr<InputFile> file = InputFile::Open(options.resolutions);
    if (file == nullptr || !file->regular()) {
      err << "zolk-inspect: " << options.resolutions << ": cannot be read\n";
      return kExitTrouble;
    }
    // The size is checked before the whole file is read into memory.
    if (file->size() > kMaxResolutionsBytes) {
      err << "zolk-inspect: " << options.resolutions << ": longer than a resolutions file can be\n";
      return kExitTrouble;
    }
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    // The text is trimmed to the bytes actually read, so a short read parses less text rather than
    // trailing NULs.
    text.resize(file->ReadAt(0, text.data(), text.size()));
    std::string problem;
    std::optional<Resolutions> parsed = ParseResolutions(text, &problem);
    if (!parsed) {
      err << "zolk-inspect: " << options.resolutions << ": " << problem << "\n";
      return kExitTrouble;
    }
    resolutions = std::move(*parsed);
  }
  // Every input is listed so the output cannot overwrite one, and the list also goes to NewFile.
  Inputs inputs;
  for (const std::string* input : {&options.ours, &options.theirs, &options.base, &options.tiledata,
                                   &options.hues, &options.resolutions}) {
    if (!input->empty()) inputs.Add(*input);
  }
  // A dry run writes nothing, so its output path may name an input.
  if (!options.dry_run && inputs.Contains(options.output)) {
    err << "zolk-inspect: " << options.output << ": is an input; the merge would overwrite it\n";
    return kExitTrouble;
  }

  std::uint64_t input_bytes = ours->size() + theirs->size() + (base ? base->size() : 0);
  // The decoding budget is sized from the total bytes of the three patch files.
  DecodeBudget budget = DecodeBudget::ForReading(input_bytes);
  const MergeInputs in{ours.get(), theirs.get(), base.get(), tiledata.get(), hues.get()};
  const MergePlan plan = PlanMerge(in, resolutions, &budget);

  if (options.dry_run) {
    for (const MergeStep& step : plan.steps) {
      out << Format("%-9s%s\n", step.action.c_str(), step.what.c_str());
    }
  }
  // Conflicts are printed in every run. Each one ends with the resolutions line that would settle
  // it, and the user appends a side to that line.
  for (const MergeConflict& conflict : plan.conflicts) {
    out << "conflict " << conflict.title << "\n";
    for (const std::string& line : conflict.lines) out << "         " << line << "\n";
    out << "         settle with the line: " << conflict.settle << " ours|theirs\n";
  }
  // The count adds the two information records that every merged file gets. The summary is printed
  // only when no conflict remains.
  const std::string summary = Format(
      "%zu records: %llu from OURS, %llu from THEIRS, %llu merged entry by entry, %llu deleted; "
      "%s",
      plan.records.size() + 2, static_cast<unsigned long long>(plan.from_ours),
      static_cast<unsigned long long>(plan.from_theirs),
      static_cast<unsigned long long>(plan.merged_blocks),
      static_cast<unsigned long long>(plan.deleted), plan.mode_note.c_str());
  // Any conflict stops the run before writing, dry run or not, and exits with findings rather than
  // trouble.
  if (!plan.conflicts.empty()) {
    err << "zolk-inspect merge: " << plan.conflicts.size()
        << (plan.conflicts.size() == 1 ? " conflict" : " conflicts")
        << "; nothing written (settle them with --prefer or --resolutions)\n";
    return kExitFindings;
  }
  out << summary << "\n";
  if (options.dry_run) return kExitOk;
  // Reports which file and record lie outside their file before the output is created.
  if (!RecordsReadable(plan, in, err)) return kExitTrouble;
  try {
    WriteMerged(options, plan, in, inputs);
  } catch (const Error&) {
    err << "zolk-inspect: " << options.output << ": cannot be written\n";
    return kExitTrouble;
  }
  return kExitOk;
}

}  // namespace zolk::inspect
