// The three-way merge of two patch files, OURS and THEIRS, against an
// optional BASE they both grew from: what becomes of every record, which
// tiledata and hue blocks are merged entry by entry, and every conflict.
//
// Records are matched by (file id, block); where a key repeats in a file, its
// n-th record is matched with the n-th of the same key in the other files.
// Two records are the same when their bytes are, or when they are tiledata or
// hue blocks that differ only in their header (zolk draws a new header for
// every block it rebuilds). Information records take no part: the merged
// file gets two of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/patch_index.h"
#include "inspect/patch_file.h"
#include "inspect/record_model.h"
#include "platform/files.h"

namespace zolk::inspect {

enum class MergeSide { kOurs, kTheirs };

// "ours" or "theirs".
const char* SideName(MergeSide side);

// How the user settles conflicts: one side for all, or a side per record
// (FILE BLOCK) or per entry of a tiledata or hue block (FILE BLOCK ENTRY),
// and a side for the mode. The most specific choice wins.
struct Resolutions {
  std::optional<MergeSide> prefer;
  std::optional<MergeSide> mode;
  std::map<std::pair<std::uint32_t, std::uint32_t>, MergeSide> records;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, MergeSide> entries;
};

// Parses a resolutions file: lines of `FILE BLOCK [ENTRY] ours|theirs` in
// hexadecimal, or `mode ours|theirs`; `#` starts a comment. Empty, with
// `problem` naming the line, when a line says anything else.
std::optional<Resolutions> ParseResolutions(const std::string& text, std::string* problem);

// The files of a merge. `base` may be null; `tiledata` and `hues` (the
// client's files) may be null, and then give no base entries.
struct MergeInputs {
  PatchFile* ours = nullptr;
  PatchFile* theirs = nullptr;
  PatchFile* base = nullptr;
  InputFile* tiledata = nullptr;
  InputFile* hues = nullptr;
};

// One record of the merged file, in output order.
struct MergedRecord {
  PatchRecord record;  // file, block, length and extra value of the output
  // Where the data comes from: a record of OURS or THEIRS (its index and
  // record there), or `merged` bytes.
  std::optional<MergeSide> side;
  std::uint32_t index = 0;
  PatchRecord source;
  std::shared_ptr<const Bytes> merged;
};

// What the merge did with one key, for the listing of --dry-run.
struct MergeStep {
  std::string action;  // "ours", "theirs", "merged", "deleted", "conflict"
  std::string what;    // e.g. "item tiles 0x01A0-0x01BF: changed in THEIRS only"
};

// A conflict that no choice settled.
struct MergeConflict {
  std::string title;               // "item 0x01A3 in item tiles 0x01A0-0x01BF: ..."
  std::vector<std::string> lines;  // what BASE, OURS and THEIRS hold, in diff's words
  std::string settle;              // the resolutions line that settles it, without the side
};

struct MergePlan {
  std::vector<MergedRecord> records;
  std::vector<MergeStep> steps;
  std::vector<MergeConflict> conflicts;
  bool server = true;     // the mode of the merged file
  std::string mode_note;  // where the mode comes from
  std::uint64_t from_ours = 0, from_theirs = 0, merged_blocks = 0, deleted = 0;
};

// Merges. Throws nothing; a record whose data cannot be read counts as
// differing from every other.
// REQUIRES: each file has at most kMaxDiffRecords records.
MergePlan PlanMerge(const MergeInputs& inputs, const Resolutions& resolutions,
                    DecodeBudget* budget);

}  // namespace zolk::inspect
