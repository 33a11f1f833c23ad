#include "platform/files.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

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
  const bool inside =
      offset >= start_ && offset - start_ <= size_ && n <= size_ - (offset - start_);
  if (!inside) {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBytes);
    start_ = offset;
    size_ = file_->ReadAt(offset, bytes_.get(), kBytes);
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

// What the file's writing thread shares with the thread that fills the
// buffers: at most one full buffer waits or is being written at a time.
struct OutputFile::Background {
  std::mutex mutex;
  std::condition_variable changed;
  const char* pending = nullptr;  // a full buffer to write, until it is written
  std::size_t pending_bytes = 0;
  std::uint64_t pending_offset = 0;  // where it goes in the file
  bool failed = false;               // a write failed; nothing more is written
  bool stopping = false;
  std::thread thread;
};

OutputFile::OutputFile(platform::File file, std::string write_error)
    : file_(std::move(file)), write_error_(std::move(write_error)) {}

OutputFile::~OutputFile() {
  if (background_) {
    {
      std::lock_guard<std::mutex> lock(background_->mutex);
      background_->stopping = true;
    }
    background_->changed.notify_all();
    background_->thread.join();
  }
  if (file_.is_open()) Flush();
}

void OutputFile::WriteInBackground() {
  if (background_) return;
  background_ = std::make_unique<Background>();
  Background* shared = background_.get();
  try {
    shared->thread = std::thread([this, shared] {
      std::unique_lock<std::mutex> lock(shared->mutex);
      for (;;) {
        shared->changed.wait(lock, [shared] { return shared->stopping || shared->pending; });
        if (shared->pending == nullptr) return;
        const char* bytes = shared->pending;
        const std::size_t n = shared->pending_bytes;
        const std::uint64_t offset = shared->pending_offset;
        const bool go_on = !shared->failed;
        lock.unlock();
        // The other thread touches neither the file nor this half until the
        // write is done.
        const bool ok = go_on && file_.Write(bytes, n);
        if (ok && write_back_early_) file_.StartWriteback(offset, n);
        lock.lock();
        shared->failed = shared->failed || !ok;
        shared->pending = nullptr;
        shared->changed.notify_all();
      }
    });
  } catch (const std::system_error&) {
    background_.reset();  // no thread to be had: the file is written here
  }
}

bool OutputFile::WaitForWrites() {
  if (!background_) return true;
  std::unique_lock<std::mutex> lock(background_->mutex);
  background_->changed.wait(lock, [this] { return background_->pending == nullptr; });
  return !background_->failed;
}

void OutputFile::ReportFailedWrite() {
  if (!WaitForWrites()) Fail();
}

bool OutputFile::HandOff() {
  if (!WaitForWrites()) return false;
  {
    std::lock_guard<std::mutex> lock(background_->mutex);
    background_->pending = current_;
    background_->pending_bytes = buffered_;
    background_->pending_offset = written_ - buffered_;
  }
  background_->changed.notify_all();
  current_ = current_ == buffer_.get() ? buffer_.get() + kBufferBytes : buffer_.get();
  buffered_ = 0;
  return true;
}

bool OutputFile::Flush() {
  if (!WaitForWrites()) {
    buffered_ = 0;
    return false;
  }
  const bool ok = buffered_ == 0 || file_.Write(current_, buffered_);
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
  if (!buffer_) {
    buffer_ = platform::LargeBuffer(2 * kBufferBytes);
    current_ = buffer_.get();
  }
  if (buffered_ == kBufferBytes && !(background_ ? HandOff() : Flush())) Fail();
  *room = kBufferBytes - buffered_;
  return current_ + buffered_;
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
    if (got == 0) break;
    buffered_ += got;
    written_ += got;
    done += got;
  }
  return done;
}

void OutputFile::AdoptBuffer(OutputFile* closed) {
  if (!closed->buffer_ || closed->buffered_ != 0 || closed->file_.is_open()) return;
  if (background_) WaitForWrites();  // nothing may be left in either half
  if (buffered_ > 0) std::memcpy(closed->buffer_.get(), current_, buffered_);
  buffer_ = std::move(closed->buffer_);
  current_ = buffer_.get();
}

void OutputFile::Close(bool sync) {
  if (!file_.is_open()) Fail();
  if (!Flush()) Fail();
  if (sync && !file_.Sync()) Fail();
  if (!file_.Close()) throw Error(write_error_);
}

}  // namespace zolk
