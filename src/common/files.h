// Checked file access. Inputs are opened only when they are regular files (a
// directory counts as a file that cannot be opened); outputs check every
// write, flush and close, so a full disk is never reported as success.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zolk {

class InputFile {
 public:
  // Opens `name` for binary reading; null when it is missing, unreadable or
  // not a regular file.
  static std::unique_ptr<InputFile> Open(const std::string& name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The file's size when it was opened; 0 for anything but a regular file.
  std::uint64_t size() const { return size_; }

  // Reads up to `n` bytes at `offset` into `dst`, never past size(); returns
  // how many were read.
  std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n);

  // Reads the whole file, up to size().
  std::string ReadAll();

 private:
  InputFile(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
  std::FILE* file_;
  std::uint64_t size_;
};

class OutputFile {
 public:
  // Creates (or truncates) `name` for binary writing; null on failure.
  // `write_error` is the message thrown when a later write, flush or close fails.
  static std::unique_ptr<OutputFile> Create(const std::string& name, std::string write_error);
  // Closes without checking, keeping what was written: used on the error path.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t n);
  // Flushes, optionally forces the data to disk, and closes; throws on failure.
  void Close(bool sync);

 private:
  OutputFile(std::FILE* file, std::string write_error)
      : file_(file), write_error_(std::move(write_error)) {}
  [[noreturn]] void Fail();
  std::FILE* file_;
  std::string write_error_;
};

}  // namespace zolk
