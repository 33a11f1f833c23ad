// Reading an existing patch file ("verdata.mul").
//
// Layout, all fields little-endian:
//   0           u32 record count N
//   4           N patch records of 20 bytes
//   4 + 20 * N  patch data, found only through each record's offset and length
//
// The file is untrusted: a count larger than the file can hold yields only the
// records that can be read whole, and patch data that reaches past the end of
// the file is reported as damage, never read as garbage.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/patch_index.h"
#include "platform/files.h"

namespace zolk {

class PatchFileReader {
 public:
  // `file` may be null: no existing patch file, which holds no records.
  explicit PatchFileReader(std::unique_ptr<InputFile> file);

  bool exists() const { return file_ != nullptr; }
  // The number of records that can be read whole.
  std::uint32_t count() const { return count_; }
  // The record count as the file stores it; 0 when it is too short to hold one.
  std::uint32_t stored_count() const { return stored_count_; }
  // The file itself; null without one.
  InputFile* file() { return file_.get(); }
  // The file's size when it was opened; 0 without a file.
  std::uint64_t size() const { return file_ ? file_->size() : 0; }
  // Reads up to `n` bytes at `position`, never past size(); returns how many.
  std::size_t ReadAt(std::uint64_t position, std::uint8_t* dst, std::size_t n) {
    return file_ ? file_->ReadAt(position, dst, n) : 0;
  }
  // REQUIRES: index < count().
  PatchRecord ReadRecord(std::uint32_t index);

  // Reads the `n` bytes at `position`; throws kVerdataDamaged when the file
  // ends first. Reads through a window: patches are usually read in the
  // order they lie in the file.
  void ReadPatchData(std::uint64_t position, std::uint8_t* dst, std::size_t n);
  // Whether `n` bytes from `position` lie within the file.
  bool InRange(std::uint64_t position, std::uint64_t n) const;
  // Throws unless they do.
  void CheckRange(std::uint64_t position, std::uint64_t n) const;

  // Closes the file; the object then holds no records.
  void Close();

 private:
  // Records are read in chunks: passes walk the index in order, and one read
  // per record would make a large index slow.
  static constexpr std::uint32_t kChunkRecords = 4096;

  std::unique_ptr<InputFile> file_;
  std::unique_ptr<ReadWindow> data_;  // for ReadPatchData
  std::uint32_t count_ = 0;
  std::uint32_t stored_count_ = 0;
  std::vector<std::uint8_t> chunk_;  // records chunk_first_ onwards
  std::uint32_t chunk_first_ = 0;
};

// The message for patch data that reaches past the end of the file.
inline constexpr const char* kVerdataDamaged =
    "ERROR: verdata.mul is damaged: a patch reaches past the end of the file.\n";

}  // namespace zolk
