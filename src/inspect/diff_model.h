// The comparison of two patch files behind `diff`, for reuse by other verbs:
// records paired by (file id, block), and the changes within a pair by kind.
// Positions and data offsets are not compared: a record that only moved is
// unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/records.h"
#include "inspect/patch_file.h"

namespace zolk::inspect {

enum class PairState { kAdded, kRemoved, kChanged, kUnchanged };

// "added", "removed", "changed", "unchanged".
const char* PairStateName(PairState state);

// One record of OLD and/or NEW under one key. Where a key repeats, the n-th
// record of the key in OLD is paired with the n-th in NEW.
struct RecordPair {
  PairState state = PairState::kUnchanged;
  std::optional<std::uint32_t> old_index;  // record number in OLD, if there
  std::optional<std::uint32_t> new_index;  // record number in NEW, if there
  PatchRecord old_record;                  // valid when old_index is set
  PatchRecord new_record;                  // valid when new_index is set
  std::uint32_t occurrence = 0;            // 0 for the key's first record in each file
  std::uint32_t old_repeats = 0;           // records with this key in OLD
  std::uint32_t new_repeats = 0;           // records with this key in NEW

  // The record that names the pair: NEW's where there is one.
  const PatchRecord& record() const { return new_index ? new_record : old_record; }
};

// Files with more records are not compared: pairing holds both indexes.
inline constexpr std::uint32_t kMaxDiffRecords = 1u << 20;

// Pairs the records of `old_file` and `new_file`, in key order (file id,
// block, occurrence). A pair is changed when the lengths, extra values or
// data bytes differ; data reaching past the end of a file is compared as far
// as the file holds it.
// REQUIRES: both counts are at most kMaxDiffRecords.
std::vector<RecordPair> PairRecords(PatchFile* old_file, PatchFile* new_file);

// One detail of a changed pair: `what` changed from `old_value` to
// `new_value`; both values are empty when `what` says it all.
struct FieldChange {
  std::string what;       // e.g. "item 0x01A3 weight", "hue 0x0009 colours 0-5, 9 changed"
  std::string old_value;  // e.g. "5"
  std::string new_value;  // e.g. "6"
};

// The changes within a changed pair, by kind: the tiles and fields of a
// tiledata block, the names and colours of a hue block's entries, the size
// and opaque pixel count of an art tile or gump, an information text; the
// extra value and length for every kind.
std::vector<FieldChange> DescribeChanges(PatchFile* old_file, PatchFile* new_file,
                                         const RecordPair& pair);

}  // namespace zolk::inspect
