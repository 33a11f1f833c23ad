/*
 * Checked file access: InputFile reads are clamped to the size seen at opening, ReadWindow serves
 * small reads from one cached window of an input, and OutputFile buffers writes and turns any
 * failed write, flush, sync or close into an Error carrying its stored message.
 */
#include "common/files.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"

namespace zolk {

std::unique_ptr<InputFile> InputFile::Open(const std::string& name) {
  platform::Input input = platform::OpenInput(name);
  if (input.kind == platform::InputKind::kMissing) return nullptr;
  return std::unique_ptr<InputFile>(new InputFile(std::move(input.file), input.size));
}

std::size_t InputFile::ReadAt(std::uint64_t offset, void* dst, std::size_t n) {
  // Reads stop at the size seen at opening, so a growing file can never feed
  // a pass without end.
  if (offset >= size_) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  return file_.ReadAt(offset, dst, n);
}

std::size_t ReadWindow::ReadAt(std::uint64_t offset, void* dst, std::size_t n) {
  if (n == 0) return 0;
  if (n > kBytes) return file_->ReadAt(offset, dst, n);
  // offset >= start_ is tested before subtracting, and n is compared with the room left rather
  // than added to offset, so no unsigned value wraps; start_ 1000, size_ 4096, offset 5000, n 100
  // leaves 96 bytes of room and refills.
  const bool inside =
      offset >= start_ && offset - start_ <= size_ && n <= size_ - (offset - start_);
  if (!inside) {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBytes);
    start_ = offset;
    size_ = file_->ReadAt(offset, bytes_.get(), kBytes);
    // A refill that starts at offset can come back short at the end of the file, so n is cut to
    // what was read.
    n = std::min(n, size_);
  }
  std::memcpy(dst, bytes_.get() + (offset - start_), n);
  return n;
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& name, std::string write_error) {
  platform::File file = platform::CreateNewFile(name);
  if (!file.is_open()) return nullptr;
  return std::unique_ptr<OutputFile>(new OutputFile(std::move(file), std::move(write_error)));
}

OutputFile::~OutputFile() {
  // Writes what is still buffered and ignores the result; Fail empties the buffer and closes
  // first, so an error path has nothing left to flush.
  if (file_.is_open()) Flush();
}

bool OutputFile::Flush() {
  bool ok = file_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

void OutputFile::Fail() {
  buffer_.clear();
  file_.Close();
  throw Error(write_error_);
}

void OutputFile::Write(const void* data, std::size_t n) {
  if (!file_.is_open()) Fail();
  if (n == 0) return;
  // A write that no longer fits flushes the buffer first; one at least as large as the buffer then
  // goes straight to the file.
  if (buffer_.size() + n > kBufferBytes) {
    if (!Flush()) Fail();
    if (n >= kBufferBytes) {
      if (!file_.Write(data, n)) Fail();
      written_ += n;
      return;
    }
  }
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  const auto* bytes = static_cast<const char*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + n);
  written_ += n;
}

std::uint64_t OutputFile::CopyFrom(InputFile* source, std::uint64_t offset, std::uint64_t n) {
  if (!file_.is_open()) Fail();
  if (offset >= source->size_) return 0;
  n = std::min(n, source->size_ - offset);
  if (n == 0) return 0;
  // Buffered bytes must reach the file before the copied ones.
  if (!Flush()) Fail();
  std::uint64_t done = source->file_.CopyInKernel(offset, n, &file_);
  // The kernel copy can move only part of the range; the rest is read in pieces of at most 1 MiB
  // until a read returns nothing, so the count returned can be less than n.
  if (done < n) {
    // Not filled with zeros first: every byte is read before it is written.
    constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;
    const auto size = static_cast<std::size_t>(std::min(n - done, kPiece));
    const std::unique_ptr<char[]> piece = std::make_unique_for_overwrite<char[]>(size);
    while (done < n) {
      const std::size_t got =
          source->ReadAt(offset + done, piece.get(), std::min<std::uint64_t>(n - done, size));
      if (got == 0) break;
      if (!file_.Write(piece.get(), got)) Fail();
      done += got;
    }
  }
  written_ += done;
  return done;
}

void OutputFile::Close(bool sync) {
  if (!file_.is_open()) Fail();
  if (!Flush()) Fail();
  if (sync && !file_.Sync()) Fail();
  // Throws directly, since Fail would close the file a second time.
  if (!file_.Close()) throw Error(write_error_);
}

}  // namespace zolk
