// A directory whose entries are looked at, read and removed relative to the
// open directory itself, never through a link: how `export --force` removes
// the files an earlier export wrote and nothing else, wherever a link in the
// directory points. The build compiles folder_posix.cc (openat, unlinkat
// with O_NOFOLLOW and O_DIRECTORY) or folder_windows.cc (handles that open a
// link itself, never its target, and a directory held open so it cannot be
// renamed or replaced meanwhile).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace zolk::platform {

// What stands under a name, links not followed.
enum class EntryKind {
  kMissing,
  kRegular,    // a regular file
  kDirectory,  // a directory, not a link to one
  kOther,      // a link of any kind, a device, a FIFO, a socket
};

// A regular file opened inside a Folder.
struct FolderFile {
  File file;  // not open when the name is not a regular file
  std::uint64_t size = 0;
  FileIdentity identity;
};

class Folder {
 public:
  // Opens the directory `path`; not open when it is missing, no directory,
  // or a link (to a directory or not).
  static Folder Open(const std::string& path);

  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept
      : handle_(std::exchange(other.handle_, kNoHandle)), path_(std::move(other.path_)) {}
  Folder& operator=(Folder&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kNoHandle);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool is_open() const { return handle_ != kNoHandle; }

  // The directory `name` inside this one, opened as Open does.
  Folder OpenFolder(const std::string& name) const;
  // The names in the directory, without "." and ".."; false when it cannot
  // be read.
  bool List(std::vector<std::string>* names) const;
  EntryKind KindOf(const std::string& name) const;
  // Opens the regular file `name` for reading; a link is never followed.
  FolderFile OpenFile(const std::string& name) const;
  // Removes `name` when it is still the regular file `identity`; false when
  // it is not, or cannot be removed.
  bool RemoveFile(const std::string& name, const FileIdentity& identity) const;
  // Removes the empty directory `name`; false when it cannot.
  bool RemoveFolder(const std::string& name) const;

 private:
  static constexpr std::intptr_t kNoHandle = -1;  // also INVALID_HANDLE_VALUE
  Folder(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void Close();

  std::intptr_t handle_ = kNoHandle;
  std::string path_;  // where Windows finds the entries by name
};

}  // namespace zolk::platform
