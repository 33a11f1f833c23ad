#include "common/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/error.h"

namespace zolk {

std::unique_ptr<InputFile> InputFile::Open(const std::string& name) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return std::unique_ptr<InputFile>(new InputFile(file, size));
}

InputFile::~InputFile() { std::fclose(file_); }

std::size_t InputFile::ReadAt(std::uint64_t offset, void* dst, std::size_t n) {
  // Reads stop at the size seen at opening, so a device or a growing file can
  // never feed a pass without end.
  if (offset >= size_) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return std::fread(dst, 1, n, file_);
}

std::string InputFile::ReadAll() {
  std::string text(size_, '\0');
  text.resize(ReadAt(0, text.data(), text.size()));
  return text;
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& name, std::string write_error) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return nullptr;
  return std::unique_ptr<OutputFile>(new OutputFile(file, std::move(write_error)));
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::Fail() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  throw Error(write_error_);
}

void OutputFile::Write(const void* data, std::size_t n) {
  if (file_ == nullptr) Fail();
  if (n > 0 && std::fwrite(data, 1, n, file_) != n) Fail();
}

void OutputFile::Close(bool sync) {
  if (file_ == nullptr) Fail();
  if (std::fflush(file_) != 0) Fail();
  if (sync && fsync(fileno(file_)) != 0) Fail();
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) throw Error(write_error_);
}

}  // namespace zolk
