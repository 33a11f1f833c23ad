/*
 * Writes each output through a temporary file that is created beside its final name, buffered in
 * memory, and renamed over the final name only at Commit. The constructor makes the temporary file
 * and registers it for removal on interrupt; Write collects bytes and remembers any failure;
 * Commit flushes, closes, refuses an input or an existing name, then renames. The destructor and
 * Fail remove the temporary file on every other path. Inputs keeps the run's input files by
 * identity for that check, and NewScratchFile makes unnamed files in the temporary folder.
 */
#include "platform/atomic_file.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/error.h"

namespace zolk::inspect {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
constexpr int kNameAttempts = 64;

// A fresh name beside `final_name`: ".NAME.XXXXXXXX.tmp" in its directory.
std::string TemporaryName(const std::string& final_name, std::mt19937_64* random) {
  const std::filesystem::path path(final_name);
  const std::string leaf =
      "." + path.filename().string() +
      Format(".%08llX.tmp", static_cast<unsigned long long>((*random)() >> 32));
  return (path.parent_path() / leaf).string();
}

// Creates a file with `create` under the first of up to kNameAttempts
// fresh names from `name_for` that nothing stands under; another name is
// tried only when one was taken. Not open when none could be made; `name`
// receives the last name tried.
template <typename NameFor>
platform::File CreateUnderFreshName(NameFor name_for, platform::File (*create)(const std::string&),
                                    std::string* name) {
  std::random_device seed;
  // Two 32-bit draws from the device fill the 64-bit seed.
  std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *name = name_for(&random);
    platform::File file = create(*name);
    // Only a taken name is worth another try; any other failure, such as a folder that cannot be
    // written, ends the attempts at once.
    if (file.is_open() || !platform::NameTaken(*name)) return file;
  }
  return platform::File();
}

}  // namespace

platform::File NewScratchFile() {
  std::error_code error;
  // The error_code overload reports failure instead of throwing.
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return platform::File();
  std::string name;
  return CreateUnderFreshName(
      [&folder](std::mt19937_64* random) {
        return (folder /
                Format(".zolk-inspect-%016llX.tmp", static_cast<unsigned long long>((*random)())))
            .string();
      },
      platform::CreateScratchFile, &name);
}

void Inputs::Add(const std::string& path) {
  platform::FileIdentity identity;
  // A path whose identity cannot be read is not added, so it never counts as an input.
  if (platform::IdentityOf(path, &identity)) files_.push_back(identity);
}

bool Inputs::Contains(const std::string& path) const {
  platform::FileIdentity identity;
  return platform::IdentityOf(path, &identity) && Contains(identity);
}

bool Inputs::Contains(const platform::FileIdentity& identity) const {
  return std::find(files_.begin(), files_.end(), identity) != files_.end();
}

NewFile::NewFile(std::string final_name, const Inputs& inputs, Replace replace)
    : final_name_(std::move(final_name)), inputs_(inputs), replace_(replace) {
  file_ = CreateUnderFreshName(
      [this](std::mt19937_64* random) { return TemporaryName(final_name_, random); },
      platform::CreateExclusiveFile, &temporary_);
  if (!file_.is_open()) throw Error(final_name_ + ": cannot be written");
  // Registered before any byte is written, so an interrupt at any later point leaves no temporary
  // file behind.
  platform::RemoveOnInterrupt(temporary_);
  buffer_.reserve(kBufferBytes);
}

NewFile::~NewFile() {
  if (committed_) return;
  file_.Close();
  platform::RemoveFile(temporary_);
  platform::KeepOnInterrupt(temporary_);
}

void NewFile::Write(const void* data, std::size_t n) {
  if (failed_) return;
  written_ += n;
  const auto* bytes = static_cast<const char*>(data);
  // E.g. 60,000 bytes buffered plus 10,000 overflow: the buffer is written out and the 10,000 go
  // into the empty buffer; 65,536 or more are written straight after the flush, keeping the order.
  if (buffer_.size() + n > kBufferBytes) {
    if (!Flush() || (n >= kBufferBytes && !file_.Write(bytes, n))) {
      failed_ = true;
      return;
    }
    if (n >= kBufferBytes) return;
  }
  buffer_.insert(buffer_.end(), bytes, bytes + n);
}

bool NewFile::Flush() {
  if (buffer_.empty()) return true;
  const bool ok = file_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

void NewFile::Fail(const std::string& why) {
  file_.Close();
  platform::RemoveFile(temporary_);
  platform::KeepOnInterrupt(temporary_);
  // Marked committed so the destructor does not try the removal again.
  committed_ = true;  // nothing left to remove
  throw Error(final_name_ + ": " + why);
}

void NewFile::Commit() {
  if (failed_ || !Flush() || !file_.Close()) Fail("cannot be written");
  // Checked after closing and just before the rename, by identity, so another name or link that
  // leads to an input is caught too.
  if (inputs_.Contains(final_name_)) Fail("is an input; it is not overwritten");
  if (replace_ == Replace::kNever && platform::NameTaken(final_name_)) {
    Fail("exists already; it is not overwritten");
  }
  if (!platform::ReplaceFile(temporary_, final_name_)) Fail("cannot be written");
  // After the rename the temporary name no longer exists, so the interrupt handler must not remove
  // it.
  platform::KeepOnInterrupt(temporary_);
  committed_ = true;
}

}  // namespace zolk::inspect
