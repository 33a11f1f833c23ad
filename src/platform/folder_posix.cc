// Folder on POSIX systems: every name is looked up relative to the open
// directory, with O_NOFOLLOW or AT_SYMLINK_NOFOLLOW.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/folder.h"

namespace zolk::platform {
namespace {

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// A name inside the folder: one part, never "." or "..", which would leave it.
bool PlainName(const std::string& name) {
  // The string_view of length 2 keeps the NUL as a character to search for; a plain literal would
  // end before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

Folder Folder::Open(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last part is a link, and O_DIRECTORY fails on anything
  // but a directory.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd < 0 ? Folder() : Folder(fd, path);
}

Folder::~Folder() { Close(); }

void Folder::Close() {
  if (handle_ != kNoHandle) close(Descriptor(std::exchange(handle_, kNoHandle)));
}

Folder Folder::OpenFolder(const std::string& name) const {
  if (!is_open() || !PlainName(name)) return Folder();
  const int fd =
      openat(Descriptor(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The path is only text kept alongside; every lookup here goes through the descriptor.
  return fd < 0 ? Folder() : Folder(fd, path_ + "/" + name);
}

bool Folder::List(std::vector<std::string>* names) const {
  names->clear();
  if (!is_open()) return false;
  // The listing takes a descriptor of its own, closed with it.
  const int fd = dup(Descriptor(handle_));
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  // A duplicate shares the directory offset, so an earlier listing would leave it at the end;
  // rewinding makes each listing complete.
  rewinddir(dir);
  // readdir returns null both at the end and on error; errno, cleared here, tells the two apart.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const bool ok = errno == 0;
  closedir(dir);
  return ok;
}

EntryKind Folder::KindOf(const std::string& name) const {
  struct stat st;
  if (!is_open() || !PlainName(name) ||
      fstatat(Descriptor(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Any failure to look at the name, including an invalid name, counts as missing.
    return EntryKind::kMissing;
  }
  if (S_ISREG(st.st_mode)) return EntryKind::kRegular;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

FolderFile Folder::OpenFile(const std::string& name) const {
  FolderFile out;
  if (!is_open() || !PlainName(name)) return out;
  // O_NONBLOCK: a FIFO put under the name never makes the open wait.
  const int fd = openat(Descriptor(handle_), name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st;
  // Non-blocking is cleared only after the file is known to be regular, so later reads behave as
  // ordinary blocking reads.
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return out;
  }
  out.file = File(fd);
  out.size = static_cast<std::uint64_t>(st.st_size);
  // Device and inode let RemoveFile check later that the name still holds this same file.
  out.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return out;
}

bool Folder::RemoveFile(const std::string& name, const FileIdentity& identity) const {
  struct stat st;
  // The identity is read again just before unlinking, so a different file put under the name
  // meanwhile is kept.
  if (!is_open() || !PlainName(name) ||
      fstatat(Descriptor(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode) ||
      FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} !=
          identity) {
    return false;
  }
  return unlinkat(Descriptor(handle_), name.c_str(), 0) == 0;
}

bool Folder::RemoveFolder(const std::string& name) const {
  // With AT_REMOVEDIR, unlinkat removes only an empty directory.
  return is_open() && PlainName(name) &&
         unlinkat(Descriptor(handle_), name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace zolk::platform
