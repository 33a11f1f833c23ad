/*
 * Reads a verdata file: a 4-byte record count followed by fixed-size version records, each naming
 * a file, a block, a position and a length. verseek scans the records for a file and block and
 * leaves the found record's position in position_; Read then takes bytes from there onward, so
 * Read belongs after a successful verseek. Records are read in chunks of kChunkRecords that
 * ReadRecord refills on demand, and Close drops the file, the count and the chunk together.
 */
#include "patchfile/verdata.h"

#include "common/coding.h"
#include "common/error.h"

namespace zolk {

Verdata::Verdata(std::unique_ptr<InputFile> file) : file_(std::move(file)) {
  if (!file_ || file_->size() < 4) return;
  std::uint8_t buf[4];
  if (file_->ReadAt(0, buf, 4) != 4) return;
  // The stored count is cut to the records that fit after it, e.g. a file of 4 + 3.5 records whose
  // count says 10 gives count_ 3.
  std::uint64_t readable = (file_->size() - 4) / versionrecord::kSize;
  std::uint32_t stored = DecodeFixed32(buf);
  count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(stored, readable));
}

versionrecord Verdata::ReadRecord(std::uint32_t index) {
  const std::size_t loaded = chunk_.size() / versionrecord::kSize;
  // The subtraction runs only once index >= chunk_first_ is known, so it cannot wrap; an empty
  // chunk (loaded 0) always reloads.
  if (index < chunk_first_ || index - chunk_first_ >= loaded) {
    // Callers pass index < count_, so n is at least 1 and the chunk never runs past the last
    // counted record; bytes not read stay zero from assign.
    const std::uint32_t n = std::min(kChunkRecords, count_ - index);
    chunk_.assign(static_cast<std::size_t>(n) * versionrecord::kSize, 0);
    file_->ReadAt(4 + static_cast<std::uint64_t>(index) * versionrecord::kSize, chunk_.data(),
                  chunk_.size());
    chunk_first_ = index;
  }
  return versionrecord::DecodeFrom(&chunk_[(index - chunk_first_) * versionrecord::kSize]);
}

// A linear scan in file order where the first matching record wins; 0 means no record, and
// position_ is then left as it was.
std::int32_t Verdata::verseek(std::uint32_t file, std::uint32_t block) {
  for (std::uint32_t i = 0; i < count_; ++i) {
    versionrecord record = ReadRecord(i);
    if (record.file == file && record.block == block) {
      position_ = record.filepos;
      return static_cast<std::int32_t>(record.length);
    }
  }
  return 0;
}

void Verdata::CheckRange(std::uint64_t position, std::uint64_t n) const {
  std::uint64_t size = file_ ? file_->size() : 0;
  // Written as two comparisons so position + n cannot overflow, e.g. size 100, position 90 and n
  // 20 throw.
  if (position > size || n > size - position) throw Error(kVerdataDamaged);
}

void Verdata::Read(std::uint8_t* dst, std::size_t n) {
  if (n == 0) return;
  CheckRange(position_, n);
  if (file_->ReadAt(position_, dst, n) != n) throw Error(kVerdataDamaged);
  position_ += n;
}

void Verdata::Close() {
  file_.reset();
  count_ = 0;
  chunk_.clear();
}

}  // namespace zolk
