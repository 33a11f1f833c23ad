/*
 * Opens an existing patch file, reads its index and reads its patch data. The constructor reads
 * the stored count and cuts it down to the records the file holds whole. ReadRecord reads the
 * index through a chunk cache. ReadPatchData checks bounds, then reads through a window made on
 * first use.
 */
#include "patchfile/patch_file_reader.h"

#include "common/coding.h"
#include "common/error.h"
#include "common/patch_index.h"

namespace zolk {

PatchFileReader::PatchFileReader(std::unique_ptr<InputFile> file) : file_(std::move(file)) {
  if (!file_ || file_->size() < 4) return;
  std::uint8_t buf[4];
  if (file_->ReadAt(0, buf, 4) != 4) return;
  // A count larger than the file is cut to whole records: a 104-byte file storing 10 gives (104 -
  // 4) / 20 = 5.
  std::uint64_t readable = (file_->size() - 4) / PatchRecord::kSize;
  stored_count_ = DecodeFixed32(buf);
  count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(stored_count_, readable));
}

PatchRecord PatchFileReader::ReadRecord(std::uint32_t index) {
  const std::size_t loaded = chunk_.size() / PatchRecord::kSize;
  // Reloads only when index falls outside the cached chunk. The new chunk starts at index and
  // stops at count_: index 9000 of 10000 loads 1000 records.
  if (index < chunk_first_ || index - chunk_first_ >= loaded) {
    const std::uint32_t n = std::min(kChunkRecords, count_ - index);
    chunk_.assign(static_cast<std::size_t>(n) * PatchRecord::kSize, 0);
    file_->ReadAt(4 + static_cast<std::uint64_t>(index) * PatchRecord::kSize, chunk_.data(),
                  chunk_.size());
    chunk_first_ = index;
  }
  return PatchRecord::DecodeFrom(&chunk_[(index - chunk_first_) * PatchRecord::kSize]);
}

bool PatchFileReader::InRange(std::uint64_t position, std::uint64_t n) const {
  std::uint64_t size = file_ ? file_->size() : 0;
  // The test subtracts rather than adds, so position + n cannot wrap.
  return position <= size && n <= size - position;
}

void PatchFileReader::CheckRange(std::uint64_t position, std::uint64_t n) const {
  if (!InRange(position, n)) throw Error(kVerdataDamaged);
}

void PatchFileReader::ReadPatchData(std::uint64_t position, std::uint8_t* dst, std::size_t n) {
  if (n == 0) return;
  CheckRange(position, n);
  if (!data_) data_ = std::make_unique<ReadWindow>(file_.get());
  if (data_->ReadAt(position, dst, n) != n) throw Error(kVerdataDamaged);
}

void PatchFileReader::Close() {
  data_.reset();
  file_.reset();
  count_ = 0;
  stored_count_ = 0;
  chunk_.clear();
}

}  // namespace zolk
