// The platform interface on POSIX systems (Linux and the like).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

static_assert(sizeof(off_t) == 8, "inputs of 2 GiB and more need 64-bit file offsets");

namespace zolk::platform {
namespace {

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// Inputs are opened without blocking and keep the flag: reads of a regular
// file do not look at it on Linux and the BSDs, and clearing it would cost
// two system calls for every bitmap a run reads. Should a system answer a
// read with EAGAIN all the same, the flag goes and the read is made again.
bool ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

File::~File() { Close(); }

std::size_t File::ReadAt(std::uint64_t offset, void* dst, std::size_t n) {
  auto* out = static_cast<char*>(dst);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got =
        pread(Descriptor(handle_), out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN && ClearNonBlocking(Descriptor(handle_))) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool File::Write(const void* data, std::size_t n) {
  const auto* in = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = write(Descriptor(handle_), in, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    in += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

LargeBuffer::LargeBuffer(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes <= kHugePage) {
    // Twice the size, so that an aligned huge page lies within; the rest is
    // given back at once.
    void* mapped =
        mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      const auto start = reinterpret_cast<std::uintptr_t>(mapped);
      const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
      if (aligned > start) munmap(mapped, aligned - start);
      const std::uintptr_t end = start + 2 * kHugePage;
      if (end > aligned + kHugePage)
        munmap(reinterpret_cast<void*>(aligned + kHugePage), end - aligned - kHugePage);
      data_ = reinterpret_cast<char*>(aligned);
      mapped_ = kHugePage;
      // A hint: without a huge page the buffer is ordinary memory.
      madvise(data_, kHugePage, MADV_HUGEPAGE);
      return;
    }
  }
#endif
  data_ = new char[bytes];
}

LargeBuffer::~LargeBuffer() {
  if (mapped_ != 0) {
    munmap(data_, mapped_);
  } else {
    delete[] data_;
  }
}

bool File::Sync() { return fsync(Descriptor(handle_)) == 0; }

void File::StartWriteback(std::uint64_t offset, std::uint64_t n) {
#if defined(__linux__)
  // Queues the pages for writing and returns; the final fsync still waits
  // for all of them and reports any error.
  sync_file_range(Descriptor(handle_), static_cast<off_t>(offset), static_cast<off_t>(n),
                  SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)n;
#endif
}

bool File::Close() {
  if (handle_ == kNoHandle) return true;
  // The descriptor is gone after close even when it reports an error, so
  // it is never retried.
  int result = close(Descriptor(std::exchange(handle_, kNoHandle)));
  return result == 0;
}

Input OpenInput(const std::string& name) {
  Input input;
  // O_NONBLOCK: opening a FIFO without a writer, or a device, returns at
  // once. O_NOCTTY: a terminal named as an input never becomes ours.
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    // A socket cannot be opened at all, but it is present like a FIFO.
    if (stat(name.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) input.kind = InputKind::kNoData;
    return input;
  }
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return input;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    input.kind = InputKind::kNoData;
    return input;
  }
  // A regular file, read with the flag still set (see ClearNonBlocking).
  input.kind = InputKind::kRegular;
  input.file = File(fd);
  input.size = static_cast<std::uint64_t>(st.st_size);
  return input;
}

File CreateNewFile(const std::string& name) {
  // unlink removes a file or a link of any kind without following it, and
  // fails on a directory, which the exclusive create then refuses too.
  unlink(name.c_str());
  int fd =
      open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  return fd < 0 ? File() : File(fd);
}

File CreateExclusiveFile(const std::string& name) {
  int fd =
      open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  return fd < 0 ? File() : File(fd);
}

File CreateScratchFile(const std::string& name) {
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return File();
  unlink(name.c_str());
  return File(fd);
}

bool IdentityOf(const std::string& name, FileIdentity* identity) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return false;
  identity->device = static_cast<std::uint64_t>(st.st_dev);
  identity->file = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool NameTaken(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

namespace {

// The names to remove on a signal, each a fixed buffer so that the handler
// needs no allocation; a slot is in use while its flag is set.
constexpr std::size_t kMaxCleanupName = 4096;
struct CleanupSlot {
  std::atomic<bool> used{false};
  char name[kMaxCleanupName];
};
CleanupSlot cleanup_slots[kMaxCleanupFiles];

extern "C" void RemoveAndDie(int signal_number) {
  for (CleanupSlot& slot : cleanup_slots) {
    if (slot.used.load()) unlink(slot.name);
  }
  // Die of the same signal, as an uninterrupted program would have.
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

void InstallInterruptCleanup() {
  struct sigaction action = {};
  action.sa_handler = RemoveAndDie;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  // A write past a file-size limit then fails like any other write, with
  // the temporary files removed, instead of killing the process.
  IgnoreFileSizeSignal();
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void RemoveOnInterrupt(const std::string& name) {
  if (name.size() >= kMaxCleanupName) return;
  for (CleanupSlot& slot : cleanup_slots) {
    if (slot.used.load()) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.used.store(true);
    return;
  }
}

void KeepOnInterrupt(const std::string& name) {
  for (CleanupSlot& slot : cleanup_slots) {
    if (slot.used.load() && name == slot.name) slot.used.store(false);
  }
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void RemoveFile(const std::string& name) { unlink(name.c_str()); }

bool IsConsole(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

bool ReadConsoleKey(int* error_code) {
  errno = 0;
  int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
  char byte;
  bool ok = tty >= 0 && read(tty, &byte, 1) == 1;
  *error_code = errno;
  if (tty >= 0) close(tty);
  return ok;
}

}  // namespace zolk::platform
