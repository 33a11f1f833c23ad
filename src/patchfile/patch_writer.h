// The output side of a run: the data stream ("out1.ver") that every pass
// appends patches to, and the list of output records in output order.
//
// Each record's offset counts from the start of the data stream until the
// index is written; WriteIndex moves it past the index.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/patch_index.h"
#include "patchfile/planned_data.h"
#include "patchfile/provenance.h"
#include "platform/files.h"

namespace zolk {

class PatchWriter {
 public:
  // The record list is reserved whole: growing it would copy it again at
  // each step, and only the part in use is ever touched.
  explicit PatchWriter(OutputFile* data) : data_(data) { records_.reserve(kMaxOutputRecords); }
  // A dry run's writer: the bytes go to `planned`, which writes nothing, and
  // each record takes its origin from `provenance` as it starts.
  PatchWriter(PlannedData* planned, Provenance* provenance)
      : data_(nullptr), planned_(planned), provenance_(provenance) {
    records_.reserve(kMaxOutputRecords);
  }

  // Appends one patch: its bytes to the data stream, its record to records.
  void AddPatch(std::uint32_t file, std::uint32_t block, std::span<const std::uint8_t> bytes,
                std::uint32_t extra);

  // The same in pieces, for patches too large to hold at once: BeginPatch,
  // any number of Append calls, EndPatch.
  void BeginPatch(std::uint32_t file, std::uint32_t block, std::uint32_t extra);
  void Append(std::span<const std::uint8_t> bytes);
  void EndPatch();

  // A patch of `length` bytes whose data the caller copies afterwards with
  // CopyReserved, for patches copied whole from another file. The data of
  // reserved patches must be copied in their order, before anything else is
  // added, so that each lies where its record says.
  void ReservePatch(std::uint32_t file, std::uint32_t block, std::uint32_t extra,
                    std::uint32_t length);
  // Copies `n` bytes at `offset` of `source` into the data stream; returns how
  // many were copied, fewer only when `source` ends first.
  std::uint64_t CopyReserved(InputFile* source, std::uint64_t offset, std::uint64_t n) {
    return data_ != nullptr ? data_->CopyFrom(source, offset, n) : PlanCopy(source, offset, n);
  }

  // Throws kOutputTooLarge unless the output still keeps its offsets in 32
  // bits after `more_records` further records, the last of which holds
  // `length` bytes and starts `data_before` bytes after the data written so
  // far. Lets a pass that knows its patches ahead stop before writing them.
  void CheckRoom(std::uint64_t more_records, std::uint64_t data_before, std::uint64_t length) const;

  const std::vector<PatchRecord>& records() const { return records_; }
  std::uint64_t data_size() const { return data_size_; }
  // Where the passes note the origins of their records; null in a real run.
  Provenance* provenance() const { return provenance_; }

 private:
  // CopyReserved in a dry run: the bytes a copy would take, handed to the
  // records they belong to when they are compared.
  std::uint64_t PlanCopy(InputFile* source, std::uint64_t offset, std::uint64_t n);

  OutputFile* data_;                  // null in a dry run
  PlannedData* planned_ = nullptr;    // a dry run's data stream
  Provenance* provenance_ = nullptr;  // a dry run's origins of the records
  std::uint64_t planned_bytes_ = 0;   // the bytes handed to planned_ so far
  std::size_t planned_record_ = 0;    // the record that holds the next of them
  std::vector<PatchRecord> records_;
  std::uint64_t data_size_ = 0;
};

// The index ahead of the data of a patch file of `records` records.
inline std::uint64_t IndexSize(std::uint64_t records) { return 4 + records * PatchRecord::kSize; }

// Offsets and lengths are 32-bit: a record's data may start at byte
// 0xFFFFFFFF at the latest and end at 4 GiB at the latest. Throws
// kOutputTooLarge for a record of `length` bytes at `offset` of the final
// file that does not fit.
void CheckFitsPatchFile(std::uint64_t offset, std::uint64_t length);

inline constexpr const char* kOutputTooLarge = "ERROR: The output would exceed 4 GiB.\n";

// Writes the record count and the records to `out`, each offset moved past
// the index so that it counts from the start of the final file. Throws
// kOutputTooLarge, before writing anything, when an offset would not fit.
void WriteIndex(const std::vector<PatchRecord>& records, OutputFile* out);

// The check WriteIndex makes before it writes: throws kOutputTooLarge when
// an offset of the final file would not fit.
void CheckIndexFits(const std::vector<PatchRecord>& records);

}  // namespace zolk
