// Everything the tool asks of the operating system, behind one small
// interface. The build compiles exactly one implementation:
// platform_posix.cc or platform_windows.cc. Nothing else in src/ includes a
// system header for files or the console.
//
// The rules the passes rely on:
//   - An input never makes the run wait: it is opened without blocking, and
//     only a regular disk file is read. A FIFO, socket or device in its place
//     holds no data; a directory counts as missing.
//   - Sizes and offsets are 64-bit on every platform.
//   - A temporary output is always a new regular file. Whatever stood under
//     its name (a file, or a link of any kind) is removed first, never
//     followed and never written through.
//   - The final rename replaces an existing file of the target name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace zolk::platform {

// One open file: a descriptor on POSIX, a HANDLE on Windows. Closed when the
// object goes away (unchecked); Close reports failure.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return handle_ != kNoHandle; }

  // Reads up to `n` bytes at `offset`; fewer only at the end of the file or
  // on an error. Returns how many were read.
  std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n);
  // Writes all `n` bytes at the current end; false on any failure (a full
  // disk, a file-size limit).
  bool Write(const void* data, std::size_t n);
  // Forces the written data to disk.
  bool Sync();
  // Starts writing `n` bytes at `offset` to disk without waiting for them,
  // so that a later Sync has less left to wait for. A hint: it reports
  // nothing, and does nothing where the system offers no such call.
  void StartWriteback(std::uint64_t offset, std::uint64_t n);
  // Closes; false when the system reports an error. Closing a closed file
  // is a no-op that succeeds.
  bool Close();

 private:
  friend struct Input OpenInput(const std::string& name);
  friend File CreateNewFile(const std::string& name);
  friend File CreateExclusiveFile(const std::string& name);
  friend File CreateScratchFile(const std::string& name);
  friend class Folder;
  static constexpr std::intptr_t kNoHandle = -1;  // also INVALID_HANDLE_VALUE
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kNoHandle;
};

// Memory for a buffer of about a megabyte that the process fills over and
// over. On Linux it lies in one huge page where the system grants one: the
// first touch of each 4 KiB page costs a fault, and on some machines the 256
// faults of a fresh megabyte cost more than the writes the buffer serves.
// Elsewhere, and when no huge page is to be had, it is ordinary memory.
class LargeBuffer {
 public:
  // At least `bytes` bytes, uninitialised; throws std::bad_alloc as new does.
  explicit LargeBuffer(std::size_t bytes);
  LargeBuffer() = default;
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), mapped_(std::exchange(other.mapped_, 0)) {}
  LargeBuffer& operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
      LargeBuffer gone(std::move(*this));
      data_ = std::exchange(other.data_, nullptr);
      mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
  }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  char* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  char* data_ = nullptr;
  std::size_t mapped_ = 0;  // the bytes mapped for it; 0: from new[]
};

// What stood under an input's name.
enum class InputKind {
  kMissing,  // absent, unreadable, or a directory
  kNoData,   // a FIFO, socket or device: present, but holds no data
  kRegular,  // a regular disk file
};

struct Input {
  InputKind kind = InputKind::kMissing;
  File file;               // open only for kRegular
  std::uint64_t size = 0;  // the size when opened; 0 unless kRegular
};

// Opens `name` for binary reading without ever waiting for a writer or a
// device. Links are followed.
Input OpenInput(const std::string& name);

// Creates `name` as a new, empty regular file for binary writing, after
// removing whatever file or link stood under the name. Not open when that
// fails (a directory of that name, for instance).
File CreateNewFile(const std::string& name);

// Creates `name` as a new, empty regular file for binary writing only when
// nothing at all stands under the name: an existing file, link or directory
// makes it fail (O_CREAT|O_EXCL|O_NOFOLLOW), and nothing is removed.
File CreateExclusiveFile(const std::string& name);

// Creates `name` as CreateExclusiveFile does, but open for reading and
// writing, and with no name leading to it once it is open: removed at once
// on POSIX, removed by the system when it is closed on Windows (even when the
// process is killed). For bytes the process writes and reads back itself.
// ReadAt on Windows moves the position Write appends at: write everything
// before the first read.
File CreateScratchFile(const std::string& name);

// Which file a name leads to (links followed): equal identities are one file
// whatever the names.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};
// False when nothing (or nothing readable) stands under `name`.
bool IdentityOf(const std::string& name, FileIdentity* identity);

// Whether anything (a file, a directory, a link even if dangling) stands
// under `name`.
bool NameTaken(const std::string& name);

// Files the process removes when it is interrupted (SIGINT, SIGTERM, SIGHUP;
// a console's Ctrl+C or close on Windows) before it ends. The list is the
// one piece of process-wide state here, because a signal handler can reach
// nothing else. At most kMaxCleanupFiles names at once; more are not
// watched. InstallInterruptCleanup is called once, early in main; it also
// makes a write past a file-size limit fail instead of ending the process.
inline constexpr int kMaxCleanupFiles = 8;
void InstallInterruptCleanup();
void RemoveOnInterrupt(const std::string& name);
void KeepOnInterrupt(const std::string& name);

// Makes a write past the file-size limit (RLIMIT_FSIZE) fail like any other
// write, instead of ending the process with SIGXFSZ; a no-op where no such
// signal exists.
void IgnoreFileSizeSignal();

// Renames `from` to `to`, replacing a file named `to`; false on failure.
bool ReplaceFile(const std::string& from, const std::string& to);

// Removes the file `name`; a missing file is no error.
void RemoveFile(const std::string& name);

// Whether `stream` goes to an interactive console.
bool IsConsole(std::FILE* stream);

// Waits for one key (one byte) from the console the user sees. On failure,
// returns false and sets `error_code` to the system's error number.
bool ReadConsoleKey(int* error_code);

}  // namespace zolk::platform
