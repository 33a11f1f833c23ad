/*
 * Builds a run's output: records whose offsets count from the start of the data stream, and the
 * stream itself. In a real run the stream goes to an OutputFile; in a dry run it goes to
 * PlannedData, which pairs and compares it. Each patch runs BeginPatch, then Append calls, then
 * EndPatch, or is reserved whole and copied later with CopyReserved. Every step checks that the
 * final file, index included, keeps its offsets in 32 bits. WriteIndex then shifts every offset
 * past the index.
 */
#include "patchfile/patch_writer.h"

#include <algorithm>

#include "common/coding.h"
#include "common/error.h"
#include "common/patch_index.h"

namespace zolk {

void PatchWriter::AddPatch(std::uint32_t file, std::uint32_t block,
                           std::span<const std::uint8_t> bytes, std::uint32_t extra) {
  BeginPatch(file, block, extra);
  Append(bytes);
  EndPatch();
}

void CheckFitsPatchFile(std::uint64_t offset, std::uint64_t length) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  // The end is tested as length against 2^32 - offset, so nothing overflows: offset 0xFFFFFFFF
  // takes length 1 but throws at length 2.
  if (offset >= kLimit || length > kLimit - offset) throw Error(kOutputTooLarge);
}

// The index grows with every record, so each check takes the index as large
// as it is known to become at least; WriteIndex checks the final one.
void PatchWriter::CheckRoom(std::uint64_t more_records, std::uint64_t data_before,
                            std::uint64_t length) const {
  // With 3 records so far and more_records 1, the index counts as IndexSize(4) = 84 bytes ahead of
  // the data.
  CheckFitsPatchFile(IndexSize(records_.size() + more_records) + data_size_ + data_before, length);
}

void PatchWriter::BeginPatch(std::uint32_t file, std::uint32_t block, std::uint32_t extra) {
  if (records_.size() >= kMaxOutputRecords) {
    throw Error(Format("ERROR: Too many patches; the output holds at most %u.\n",
                       static_cast<unsigned>(kMaxOutputRecords)));
  }
  // Checks that the new record's start, with the index grown by it, still fits before the record
  // is added.
  CheckRoom(1, 0, 0);
  records_.push_back({file, block, static_cast<std::uint32_t>(data_size_), 0, extra});
  // Provenance runs first, so the notes made before this call become this record's origin.
  if (provenance_ != nullptr) provenance_->StartRecord();
  if (planned_ != nullptr) planned_->Begin(records_.size() - 1, records_.back());
}

void PatchWriter::Append(std::span<const std::uint8_t> bytes) {
  // data_size_ grows only in EndPatch, so the record's length so far is passed as the bytes
  // between its start and this piece.
  CheckRoom(0, records_.back().length, bytes.size());
  if (data_ != nullptr) {
    data_->Write(bytes.data(), bytes.size());
  } else {
    planned_->Bytes(records_.size() - 1, records_.back().length, bytes);
    planned_bytes_ += bytes.size();
  }
  // CheckRoom has just kept the total below 4 GiB, so the 32-bit sum cannot wrap.
  records_.back().length += static_cast<std::uint32_t>(bytes.size());
}

void PatchWriter::EndPatch() {
  // Until this line data_size_ is the open record's start offset, which Append and CheckRoom rely
  // on.
  data_size_ += records_.back().length;
  if (planned_ != nullptr) planned_->End(records_.size() - 1, records_.back());
}

std::uint64_t PatchWriter::PlanCopy(InputFile* source, std::uint64_t offset, std::uint64_t n) {
  // Only the bytes the source holds are planned: with a 100-byte source, offset 90 and n 20 give
  // 10, and offset 120 gives 0.
  const std::uint64_t held = offset < source->size() ? std::min(n, source->size() - offset) : 0;
  if (!planned_->comparing()) {
    planned_bytes_ += held;
    return held;
  }
  // Reserved data arrives in record order, as the data stream would hold it:
  // each piece goes to the record that holds its place in the stream.
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(held, 1 << 16)));
  std::uint64_t done = 0;
  while (done < held) {
    // Skips records whose data ends at or before planned_bytes_. Records at offset 0 length 10 and
    // offset 10 length 5, copied from 0, take 10 bytes for the first and 5 for the second.
    while (planned_record_ < records_.size() &&
           std::uint64_t{records_[planned_record_].offset} + records_[planned_record_].length <=
               planned_bytes_) {
      ++planned_record_;
    }
    if (planned_record_ == records_.size()) break;
    const PatchRecord& record = records_[planned_record_];
    const std::uint64_t at = planned_bytes_ - record.offset;
    const std::size_t take = static_cast<std::size_t>(
        std::min<std::uint64_t>({record.length - at, held - done, piece.size()}));
    const std::size_t got = source->ReadAt(offset + done, piece.data(), take);
    planned_->Bytes(planned_record_, at, {piece.data(), got});
    done += got;
    planned_bytes_ += got;
    // A short read means the source ended, so the copy stops with what it got.
    if (got < take) break;
  }
  return done;
}

void PatchWriter::ReservePatch(std::uint32_t file, std::uint32_t block, std::uint32_t extra,
                               std::uint32_t length) {
  BeginPatch(file, block, extra);
  CheckRoom(0, 0, length);
  // data_size_ moves past the whole length at once, so later records lie after the space the copy
  // fills.
  records_.back().length = length;
  EndPatch();
}

void CheckIndexFits(const std::vector<PatchRecord>& records) {
  const std::uint64_t shift = IndexSize(records.size());
  for (const PatchRecord& record : records)
    CheckFitsPatchFile(shift + record.offset, record.length);
}

void WriteIndex(const std::vector<PatchRecord>& records, OutputFile* out) {
  const auto count = static_cast<std::uint32_t>(records.size());
  const std::uint64_t shift = IndexSize(records.size());
  CheckIndexFits(records);
  // Encoded a few hundred records at a time: no room the index's size is
  // made for it, only the output's own buffer.
  constexpr std::size_t kRecordsAtOnce = 200;
  std::uint8_t bytes[kRecordsAtOnce * PatchRecord::kSize];
  // The count goes out from the same buffer before the loop reuses it for records.
  EncodeFixed32(bytes, count);
  out->Write(bytes, 4);
  for (std::size_t first = 0; first < records.size(); first += kRecordsAtOnce) {
    const std::size_t n = std::min(kRecordsAtOnce, records.size() - first);
    for (std::size_t i = 0; i < n; ++i) {
      PatchRecord record = records[first + i];
      // CheckIndexFits has already ensured the shifted offset fits in 32 bits: 3 records shift
      // each offset by 64.
      record.offset += static_cast<std::uint32_t>(shift);
      record.EncodeTo(bytes + i * PatchRecord::kSize);
    }
    out->Write(bytes, n * PatchRecord::kSize);
  }
}

}  // namespace zolk
