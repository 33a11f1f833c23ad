// Checked file access for the passes, over the platform module. Inputs are
// read only when they are regular files and never past the size they had
// when opened; outputs are always new files and check every write, flush and
// close, so a full disk is never reported as success.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace zolk {

class InputFile {
 public:
  // Opens `name` for binary reading; null when it is missing, unreadable or a
  // directory. A FIFO, socket or device opens as a file that holds no data,
  // and opening it never waits.
  static std::unique_ptr<InputFile> Open(const std::string& name);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The file's size when it was opened; 0 for anything but a regular file.
  std::uint64_t size() const { return size_; }
  // Whether the file is a regular disk file.
  bool regular() const { return file_.is_open(); }

  // Reads up to `n` bytes at `offset` into `dst`, never past size(); returns
  // how many were read.
  std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n);

 private:
  friend class OutputFile;
  InputFile(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  platform::File file_;
  std::uint64_t size_;
};

// Small reads of one input that mostly go forward, served from a window of
// the file's bytes read ahead: one system call per window instead of one per
// read. Bytes already in the window are not read again, so the reads see the
// file as it was when its window was filled. Reads larger than the window go
// straight to the file.
class ReadWindow {
 public:
  explicit ReadWindow(InputFile* file) : file_(file) {}

  // What InputFile::ReadAt returns for the same arguments.
  std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n);

 private:
  static constexpr std::size_t kBytes = 1 << 16;

  InputFile* file_;
  std::unique_ptr<std::uint8_t[]> bytes_;  // allocated by the first read through it
  std::uint64_t start_ = 0;                // the file offset of bytes_[0]
  std::size_t size_ = 0;                   // the bytes in the window
};

class OutputFile {
 public:
  // Creates `name` as a new regular file for binary writing; whatever file or
  // link stood under the name is removed first, never written through. Null
  // on failure. `write_error` is the message thrown when a later write, flush
  // or close fails.
  static std::unique_ptr<OutputFile> Create(const std::string& name, std::string write_error);
  // Writes out what is buffered and closes without checking, keeping what
  // was written: used on the error path.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t n);
  // Appends up to `n` bytes at `offset` of `source`, never past its size(),
  // read straight into the write buffer. Returns how many were copied; fewer
  // only when the source ends first.
  std::uint64_t CopyFrom(InputFile* source, std::uint64_t offset, std::uint64_t n);
  // Flushes, optionally forces the data to disk, and closes; throws on failure.
  void Close(bool sync);
  // For a file that will be closed with sync: from now on each buffer starts
  // on its way to disk as soon as it is written, so the disk works while the
  // rest is still being written and the final sync waits for less.
  void WriteBackEarly() { write_back_early_ = true; }
  // The number of bytes written so far.
  std::uint64_t written() const { return written_; }

  // Takes over the write buffer of `closed`, a file closed with Close, with
  // what this file holds buffered moved into it: the buffer's pages are
  // already in memory, and first touching a fresh megabyte costs more than
  // the writes it serves on some machines. Keeps its own when `closed` has none.
  void AdoptBuffer(OutputFile* closed);

 private:
  // Patches arrive in small pieces (a tiledata block, one row of a bitmap):
  // collected here so that the system sees large writes. Only full buffers
  // are written before the end, so every write but the last starts and ends
  // on a page boundary of the file: the page cache then takes whole pages,
  // which costs less to write and to force to disk than pages filled by
  // pieces (measured on Linux, also against copy_file_range).
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  OutputFile(platform::File file, std::string write_error)
      : file_(std::move(file)), write_error_(std::move(write_error)) {}
  bool Flush();
  // The free part of the buffer (flushing it first when full) and its size.
  char* Room(std::size_t* room);
  [[noreturn]] void Fail();

  platform::File file_;
  std::string write_error_;
  platform::LargeBuffer buffer_;  // kBufferBytes, allocated by the first write
  std::size_t buffered_ = 0;      // the bytes in buffer_
  std::uint64_t written_ = 0;
  bool write_back_early_ = false;
};

}  // namespace zolk
