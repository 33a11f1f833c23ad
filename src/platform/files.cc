/*
 * Checked reading and writing for the passes. InputFile clamps every read to the size seen at
 * opening; ReadWindow serves small reads of one input from a 64 KiB window it refills at the
 * requested offset when a read falls outside it. OutputFile collects writes and CopyFrom data in a
 * 1 MiB buffer handed out by Room, writes only full buffers until Flush at Close, and throws its
 * write_error message when a write, flush, sync or close fails; after a failure the file is closed
 * and later writes throw too.
 */
#include "platform/files.h"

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
  // E.g. size 100, offset 90, n 20 reads 10 bytes.
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  return file_.ReadAt(offset, dst, n);
}

std::size_t ReadWindow::ReadAt(std::uint64_t offset, void* dst, std::size_t n) {
  if (n == 0) return 0;
  // A read larger than the window bypasses it and leaves the window as it is.
  if (n > kBytes) return file_->ReadAt(offset, dst, n);
  // Written without adding offsets, so nothing overflows; e.g. start 0, size 65,536, offset
  // 65,530, n 8 is outside and refills the window from 65,530.
  const bool inside =
      offset >= start_ && offset - start_ <= size_ && n <= size_ - (offset - start_);
  if (!inside) {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBytes);
    start_ = offset;
    size_ = file_->ReadAt(offset, bytes_.get(), kBytes);
    // Near the end of the file the window holds fewer bytes, so the read returns fewer than asked,
    // as InputFile::ReadAt would.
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
  if (file_.is_open()) Flush();
}

bool OutputFile::Flush() {
  const bool ok = buffered_ == 0 || file_.Write(buffer_.get(), buffered_);
  // The bytes just written end at written_, so their start is written_ minus buffered_.
  if (ok && write_back_early_ && buffered_ > 0) {
    // written_ already counts the buffered bytes: they end the file.
    file_.StartWriteback(written_ - buffered_, buffered_);
  }
  buffered_ = 0;
  return ok;
}

void OutputFile::Fail() {
  buffered_ = 0;
  file_.Close();
  throw Error(write_error_);
}

char* OutputFile::Room(std::size_t* room) {
  if (!file_.is_open()) Fail();
  if (!buffer_) buffer_ = platform::LargeBuffer(kBufferBytes);
  // Flushing only a full buffer keeps every write but the last a whole 1 MiB.
  if (buffered_ == kBufferBytes && !Flush()) Fail();
  *room = kBufferBytes - buffered_;
  return buffer_.get() + buffered_;
}

void OutputFile::Write(const void* data, std::size_t n) {
  const auto* bytes = static_cast<const char*>(data);
  while (n > 0) {
    std::size_t room = 0;
    char* to = Room(&room);
    const std::size_t take = std::min(room, n);
    std::memcpy(to, bytes, take);
    buffered_ += take;
    written_ += take;
    bytes += take;
    n -= take;
  }
}

std::uint64_t OutputFile::CopyFrom(InputFile* source, std::uint64_t offset, std::uint64_t n) {
  std::uint64_t done = 0;
  while (done < n) {
    std::size_t room = 0;
    char* to = Room(&room);
    const std::size_t got = source->ReadAt(
        offset + done, to, static_cast<std::size_t>(std::min<std::uint64_t>(room, n - done)));
    // A read of 0 means the source ended, and the loop stops with fewer bytes than n.
    if (got == 0) break;
    buffered_ += got;
    written_ += got;
    done += got;
  }
  return done;
}

void OutputFile::AdoptBuffer(OutputFile* closed) {
  // Only the empty buffer of a closed file is taken; this file's buffered bytes are copied into it
  // first so none are lost in the swap.
  if (!closed->buffer_ || closed->buffered_ != 0 || closed->file_.is_open()) return;
  if (buffered_ > 0) std::memcpy(closed->buffer_.get(), buffer_.get(), buffered_);
  buffer_ = std::move(closed->buffer_);
}

void OutputFile::Close(bool sync) {
  if (!file_.is_open()) Fail();
  if (!Flush()) Fail();
  if (sync && !file_.Sync()) Fail();
  // Thrown directly, since Fail would close the file again.
  if (!file_.Close()) throw Error(write_error_);
}

}  // namespace zolk
