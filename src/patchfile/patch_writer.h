// The output side of a run: the data stream ("out1.ver") that every pass
// appends patches to, and the list of output records in output order.
//
// Each record's offset counts from the start of the data stream until the
// index is written; WriteIndex moves it past the index.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/files.h"
#include "common/records.h"

namespace zolk {

class PatchWriter {
 public:
  static constexpr std::size_t kMaxRecords = 16384;

  explicit PatchWriter(OutputFile* data) : data_(data) {}

  // Appends one patch: its bytes to the data stream, its record to records.
  void AddPatch(std::uint32_t file, std::uint32_t block, std::span<const std::uint8_t> bytes,
                std::uint32_t extra);

  // The same in pieces, for patches too large to hold at once: BeginPatch,
  // any number of Append calls, EndPatch.
  void BeginPatch(std::uint32_t file, std::uint32_t block, std::uint32_t extra);
  void Append(std::span<const std::uint8_t> bytes);
  void EndPatch();

  const std::vector<PatchRecord>& records() const { return records_; }
  std::uint32_t data_size() const { return data_size_; }

 private:
  OutputFile* data_;
  std::vector<PatchRecord> records_;
  std::uint32_t data_size_ = 0;
};

// Writes the record count and the records to `out`, each offset moved past
// the index so that it counts from the start of the final file.
void WriteIndex(const std::vector<PatchRecord>& records, OutputFile* out);

}  // namespace zolk
