/*
 * Pairs a dry run's records with a previous patch file and compares their data as it streams in.
 * The constructor reads the old index once into lists per file and block key. Begin pairs each run
 * record with the next unused old record of its key. Bytes compares each arriving piece with the
 * old data, and End compares the lengths. ChangeOf, PairedWith and Removed report the results
 * afterwards.
 */
#include "patchfile/planned_data.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"

namespace zolk {

const char* RecordChangeName(RecordChange change) {
  switch (change) {
    case RecordChange::kAdded:
      return "added";
    case RecordChange::kChanged:
      return "changed";
    case RecordChange::kUnchanged:
      return "unchanged";
  }
  // Reached only for a value outside the enum.
  return "added";
}

PlannedData::PlannedData(std::unique_ptr<PatchFileReader> against, const std::string& name)
    : against_(std::move(against)) {
  if (against_->count() > kMaxComparedRecords) {
    throw Error(Format("ERROR: %s holds %u records, more than the %u a dry run compares.\n",
                       EscapeControlBytes(name).c_str(), against_->count(), kMaxComparedRecords));
  }
  window_ = std::make_unique<ReadWindow>(against_->file());
  // Indices rise, so each key's list is in file order.
  for (std::uint32_t i = 0; i < against_->count(); ++i) {
    const PatchRecord record = against_->ReadRecord(i);
    old_keys_[{record.file, record.block}].push_back({i, record});
  }
}

void PlannedData::Begin(std::size_t index, const PatchRecord& record) {
  // pairs_ grows even when not comparing, so later lookups by index stay in range.
  if (pairs_.size() <= index) pairs_.resize(index + 1);
  if (!against_) return;
  const Key key{record.file, record.block};
  // The post-increment gives earlier records of the key: when the old file holds two records of a
  // key, the run's third finds occurrence 2, which is not below 2, and stays unpaired.
  const std::uint32_t occurrence = seen_[key]++;
  const auto it = old_keys_.find(key);
  if (it == old_keys_.end() || occurrence >= it->second.size()) return;
  Pair& pair = pairs_[index];
  pair.old_index = it->second[occurrence].index;
  pair.old_record = it->second[occurrence].record;
  // Data that runs past the end of the previous file is compared only as far
  // as the file holds it, which is shorter: the pair differs.
  pair.same = pair.old_record.extra == record.extra &&
              against_->InRange(pair.old_record.offset, pair.old_record.length);
}

void PlannedData::Bytes(std::size_t index, std::uint64_t at, std::span<const std::uint8_t> bytes) {
  Pair& pair = pairs_[index];
  // Once a pair differs, its old data is no longer read.
  if (!pair.old_index || !pair.same || bytes.empty()) return;
  if (at + bytes.size() > pair.old_record.length) {
    pair.same = false;
    return;
  }
  scratch_.resize(bytes.size());
  const std::size_t got =
      window_->ReadAt(pair.old_record.offset + at, scratch_.data(), bytes.size());
  pair.same = got == bytes.size() && std::memcmp(scratch_.data(), bytes.data(), got) == 0;
}

void PlannedData::End(std::size_t index, const PatchRecord& record) {
  Pair& pair = pairs_[index];
  // This catches an old record longer than the run's, which no piece could reveal.
  if (pair.old_index && pair.old_record.length != record.length) pair.same = false;
}

RecordChange PlannedData::ChangeOf(std::size_t index) const {
  if (index >= pairs_.size() || !pairs_[index].old_index) return RecordChange::kAdded;
  return pairs_[index].same ? RecordChange::kUnchanged : RecordChange::kChanged;
}

std::optional<std::uint32_t> PlannedData::PairedWith(std::size_t index) const {
  if (index >= pairs_.size()) return std::nullopt;
  return pairs_[index].old_index;
}

std::vector<RemovedRecord> PlannedData::Removed() const {
  std::vector<RemovedRecord> removed;
  if (!against_) return removed;
  for (const auto& [key, records] : old_keys_) {
    const auto seen = seen_.find(key);
    const std::size_t paired = seen == seen_.end() ? 0 : seen->second;
    for (std::size_t n = paired; n < records.size(); ++n) removed.push_back(records[n]);
  }
  // old_keys_ iterates in key order; sorting by index restores the old file's order.
  std::sort(removed.begin(), removed.end(),
            [](const RemovedRecord& a, const RemovedRecord& b) { return a.index < b.index; });
  return removed;
}

}  // namespace zolk
