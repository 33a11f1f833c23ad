// The data stream of a dry run: it takes every byte a run would write and
// writes none. It only counts them, and, given a previous output to compare
// with, tells for each record whether that file holds it the same, changed or
// not at all, and which of its records the run would no longer write.
//
// Records are paired as `zolk-inspect diff` pairs them: by file id and block,
// the n-th record of a key in the run with the n-th of the key in the
// previous file; a pair is changed when the lengths, the extra values or the
// data differ, and the previous file's data is read piece by piece as the
// run's bytes arrive, never held whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/patch_index.h"
#include "patchfile/patch_file_reader.h"
#include "platform/files.h"

namespace zolk {

enum class RecordChange { kAdded, kChanged, kUnchanged };

// "added", "changed", "unchanged".
const char* RecordChangeName(RecordChange change);

// A record of the previous file that the run would not write again.
struct RemovedRecord {
  std::uint32_t index;  // its number in the previous file
  PatchRecord record;
};

// The most records a previous file may hold to be compared, as diff.
inline constexpr std::uint32_t kMaxComparedRecords = 1u << 20;

class PlannedData {
 public:
  // Without a file to compare with.
  PlannedData() = default;
  // Compares with the patch file `against` (opened and checked by the
  // caller); throws Error naming `name` when it holds more than
  // kMaxComparedRecords records.
  PlannedData(std::unique_ptr<PatchFileReader> against, const std::string& name);

  bool comparing() const { return against_ != nullptr; }

  // Record `index` of the run starts; it is paired now.
  void Begin(std::size_t index, const PatchRecord& record);
  // `bytes` of record `index`, `at` bytes into its data.
  void Bytes(std::size_t index, std::uint64_t at, std::span<const std::uint8_t> bytes);
  // Record `index` of the run is complete.
  void End(std::size_t index, const PatchRecord& record);

  // How record `index` compares; kAdded when not comparing.
  RecordChange ChangeOf(std::size_t index) const;
  // The number in the previous file of the record paired with `index`.
  std::optional<std::uint32_t> PairedWith(std::size_t index) const;
  // The previous file's records that no record of the run pairs with, in
  // that file's order.
  std::vector<RemovedRecord> Removed() const;

 private:
  struct Pair {
    std::optional<std::uint32_t> old_index;
    PatchRecord old_record;
    bool same = true;  // the data so far agree
  };
  using Key = std::pair<std::uint32_t, std::uint32_t>;

  std::unique_ptr<PatchFileReader> against_;
  std::unique_ptr<ReadWindow> window_;
  // The previous file's records of each key, with their numbers, in file
  // order: its index, read once.
  std::map<Key, std::vector<RemovedRecord>> old_keys_;
  std::map<Key, std::uint32_t> seen_;  // the run's records of each key so far
  std::vector<Pair> pairs_;            // one per record of the run
  std::vector<std::uint8_t> scratch_;
};

}  // namespace zolk
