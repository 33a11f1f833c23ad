// The platform interface on Windows, through the Win32 API. Every file is a
// HANDLE, so every file is binary; standard output stays with the C runtime
// in text mode, as a Windows console program's does (CRLF line ends).
//
// Names are bytes from the script or fixed names of the tool, taken in the
// system's ANSI code page as a narrow fopen would take them, and widened for
// the wide-character API.
#include <windows.h>

#include <io.h>

// windows.h names its own file replacement function ReplaceFile, as a macro
// for ReplaceFileW; this file defines the interface's function of that name.
#undef ReplaceFile

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/windows_names.h"

namespace zolk::platform {

namespace windows {

// `name` as a wide string; empty when it cannot be converted (no valid name
// is empty).
std::wstring Widen(const std::string& name) {
  if (name.empty() || name.size() > 32767) return {};
  const int size = static_cast<int>(name.size());
  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), length);
  return wide;
}

// Whether Windows takes `name` as a device rather than a file: NUL, CON,
// COM1, also with an extension ("NUL.bmp"), and names in the device
// namespace ("\\.\pipe\x"). Their full path is a device path. Such a name is
// never opened: a device may block or have no end.
bool NamesDevice(const std::wstring& name) {
  wchar_t full[MAX_PATH + 1];
  DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH + 1, full, nullptr);
  return length >= 4 && length <= MAX_PATH && std::wstring_view(full, 4) == L"\\\\.\\";
}

}  // namespace windows

namespace {

using windows::NamesDevice;
using windows::Widen;

// ReadFile and WriteFile take DWORD counts; larger requests go in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

File::~File() { Close(); }

std::size_t File::ReadAt(std::uint64_t offset, void* dst, std::size_t n) {
  auto* out = static_cast<char*>(dst);
  std::size_t done = 0;
  while (done < n) {
    const std::uint64_t at = offset + done;
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    const auto piece = static_cast<DWORD>(std::min(n - done, kMaxPiece));
    if (!ReadFile(Handle(handle_), out + done, piece, &got, &position) || got == 0) break;
    done += got;
  }
  return done;
}

bool File::Write(const void* data, std::size_t n) {
  const auto* in = static_cast<const char*>(data);
  while (n > 0) {
    DWORD put = 0;
    const auto piece = static_cast<DWORD>(std::min(n, kMaxPiece));
    if (!WriteFile(Handle(handle_), in, piece, &put, nullptr) || put == 0) return false;
    in += put;
    n -= put;
  }
  return true;
}

// No kernel copy between two handles: the caller copies through memory.

// Large pages on Windows need a privilege that users seldom hold.
LargeBuffer::LargeBuffer(std::size_t bytes) : data_(new char[bytes]) {}

LargeBuffer::~LargeBuffer() { delete[] data_; }

bool File::Sync() { return FlushFileBuffers(Handle(handle_)) != 0; }

// Windows has no call that starts the writing of a range without waiting for it.
void File::StartWriteback(std::uint64_t, std::uint64_t) {}

bool File::Close() {
  if (handle_ == kNoHandle) return true;
  return CloseHandle(Handle(std::exchange(handle_, kNoHandle))) != 0;
}

Input OpenInput(const std::string& name) {
  Input input;
  const std::wstring wide = Widen(name);
  if (wide.empty()) return input;
  if (NamesDevice(wide)) {
    input.kind = InputKind::kNoData;
    return input;
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open: missing.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return input;
  File file(reinterpret_cast<std::intptr_t>(handle));
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    input.kind = InputKind::kNoData;
    return input;
  }
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER size;
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(handle, &size)) {
    return input;
  }
  input.kind = InputKind::kRegular;
  input.file = std::move(file);
  input.size = static_cast<std::uint64_t>(size.QuadPart);
  return input;
}

File CreateNewFile(const std::string& name) {
  const std::wstring wide = Widen(name);
  if (wide.empty() || NamesDevice(wide)) return File();
  // Remove what stands under the name: a file, or a link of any kind itself
  // (FILE_FLAG_OPEN_REPARSE_POINT opens the link, never its target). A real
  // directory stays, and the creation below then fails.
  HANDLE old =
      CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (old != INVALID_HANDLE_VALUE) {
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(old, FileBasicInfo, &basic, sizeof basic)) {
      const DWORD attributes = basic.FileAttributes;
      const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                             (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
      if (!directory) {
        // A read-only file is removed too, as unlink removes it on POSIX.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
          basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
          if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
          SetFileInformationByHandle(old, FileBasicInfo, &basic, sizeof basic);
        }
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(old, FileDispositionInfo, &disposition, sizeof disposition);
      }
    }
    CloseHandle(old);
  }
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle == INVALID_HANDLE_VALUE ? File() : File(reinterpret_cast<std::intptr_t>(handle));
}

File CreateExclusiveFile(const std::string& name) {
  const std::wstring wide = Widen(name);
  if (wide.empty() || NamesDevice(wide)) return File();
  // CREATE_NEW fails on any existing name, a link included, and never
  // follows one.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle == INVALID_HANDLE_VALUE ? File() : File(reinterpret_cast<std::intptr_t>(handle));
}

File CreateScratchFile(const std::string& name) {
  const std::wstring wide = Widen(name);
  if (wide.empty() || NamesDevice(wide)) return File();
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  return handle == INVALID_HANDLE_VALUE ? File() : File(reinterpret_cast<std::intptr_t>(handle));
}

bool IdentityOf(const std::string& name, FileIdentity* identity) {
  const std::wstring wide = Widen(name);
  if (wide.empty() || NamesDevice(wide)) return false;
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!ok) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

bool NameTaken(const std::string& name) {
  const std::wstring wide = Widen(name);
  return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The names to remove when the console is interrupted or closed.
constexpr std::size_t kMaxCleanupName = 32768;
struct CleanupSlot {
  volatile LONG used = 0;
  wchar_t name[kMaxCleanupName];
};
CleanupSlot cleanup_slots[kMaxCleanupFiles];

BOOL WINAPI RemoveOnControl(DWORD) {
  for (CleanupSlot& slot : cleanup_slots) {
    if (slot.used != 0) DeleteFileW(slot.name);
  }
  return FALSE;  // the default handler then ends the process
}

}  // namespace

void InstallInterruptCleanup() { SetConsoleCtrlHandler(RemoveOnControl, TRUE); }

// Windows has no file-size signal: a write past a quota fails by itself.
void IgnoreFileSizeSignal() {}

void RemoveOnInterrupt(const std::string& name) {
  const std::wstring wide = Widen(name);
  if (wide.empty() || wide.size() >= kMaxCleanupName) return;
  for (CleanupSlot& slot : cleanup_slots) {
    if (slot.used != 0) continue;
    std::copy(wide.begin(), wide.end(), slot.name);
    slot.name[wide.size()] = L'\0';
    InterlockedExchange(&slot.used, 1);
    return;
  }
}

void KeepOnInterrupt(const std::string& name) {
  const std::wstring wide = Widen(name);
  for (CleanupSlot& slot : cleanup_slots) {
    if (slot.used != 0 && wide == slot.name) InterlockedExchange(&slot.used, 0);
  }
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  const std::wstring wide_from = Widen(from);
  const std::wstring wide_to = Widen(to);
  if (wide_from.empty() || wide_to.empty()) return false;
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::string& name) {
  const std::wstring wide = Widen(name);
  if (!wide.empty()) DeleteFileW(wide.c_str());
}

// A console, not just a character device: _isatty is also true for NUL.
bool IsConsole(std::FILE* stream) {
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  DWORD mode;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

bool ReadConsoleKey(int* error_code) {
  HANDLE console =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    *error_code = static_cast<int>(GetLastError());
    return false;
  }
  // In the console's line mode the read returns once Enter is pressed; the
  // rest of the line is dropped so it does not reach the next program.
  char byte;
  DWORD got = 0;
  const bool ok = ReadFile(console, &byte, 1, &got, nullptr) && got == 1;
  *error_code = ok ? 0 : static_cast<int>(GetLastError());
  FlushConsoleInputBuffer(console);
  CloseHandle(console);
  return ok;
}

}  // namespace zolk::platform
