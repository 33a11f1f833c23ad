// Folder on Windows. The directory is held open without FILE_SHARE_DELETE,
// so it cannot be renamed, removed or replaced while it is in use, and every
// entry is opened with FILE_FLAG_OPEN_REPARSE_POINT: a link (symbolic link
// or junction) opens as itself and is refused, never followed. Entries are
// found by their path under the directory; Win32 has no call that opens a
// name relative to a handle.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder.h"
#include "platform/windows_names.h"

namespace zolk::platform {
namespace {

using windows::NamesDevice;
using windows::Widen;

// Handles are kept as integers in Folder and cast back here.
HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A name inside the folder: one part, never "." or "..", which would leave it.
bool PlainName(const std::string& name) {
  // Backslash and colon are refused as well as slash, since Windows reads them as separators,
  // drive or stream markers.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Opens `path` itself, a link as a link; `access` as CreateFileW takes it.
HANDLE OpenItself(const std::string& path, DWORD access, DWORD share) {
  const std::wstring wide = Widen(path);
  // An empty wide string means the name was empty or could not be converted; a device name is
  // refused before CreateFileW can open it.
  if (wide.empty() || NamesDevice(wide)) return INVALID_HANDLE_VALUE;
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory; FILE_FLAG_OPEN_REPARSE_POINT
  // opens a link itself rather than its target.
  return CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The open directory `path`, not a link; INVALID_HANDLE_VALUE otherwise.
HANDLE OpenDirectory(const std::string& path) {
  HANDLE handle = OpenItself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION info;
  // A link to a directory carries the directory attribute too, so the reparse point bit must be
  // tested separately.
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsLink(info.dwFileAttributes)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  // Volume serial plus the 64-bit file index, e.g. index high 1 and low 2 give 0x100000002.
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool IsRegular(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !IsLink(info.dwFileAttributes);
}

// Marks the open `handle` for removal when it is closed.
bool RemoveWhenClosed(HANDLE handle) {
  // The file goes when the last handle to it closes, not at this call.
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

}  // namespace

Folder Folder::Open(const std::string& path) {
  HANDLE handle = OpenDirectory(path);
  if (handle == INVALID_HANDLE_VALUE) return Folder();
  return Folder(reinterpret_cast<std::intptr_t>(handle), path);
}

Folder::~Folder() { Close(); }

void Folder::Close() {
  if (handle_ != kNoHandle) CloseHandle(Handle(std::exchange(handle_, kNoHandle)));
}

Folder Folder::OpenFolder(const std::string& name) const {
  if (!is_open() || !PlainName(name)) return Folder();
  // The subfolder is reopened by path, so it gets its own handle held without delete sharing.
  return Open(path_ + "\\" + name);
}

bool Folder::List(std::vector<std::string>* names) const {
  names->clear();
  if (!is_open()) return false;
  // The pattern "\*" matches every entry of the directory.
  const std::wstring pattern = Widen(path_ + "\\*");
  if (pattern.empty()) return false;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  // No match at all means an empty directory: true with an empty list.
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring wide = found.cFileName;
    if (wide == L"." || wide == L"..") continue;
    // The first call measures the converted length, the second converts; a length of 0 leaves the
    // name empty.
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
      WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), name.data(),
                          length, nullptr, nullptr);
    }
    names->push_back(name);
  } while (FindNextFileW(search, &found));
  // The loop ends when FindNextFileW fails; only ERROR_NO_MORE_FILES means the whole directory was
  // read.
  const bool ok = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return ok;
}

EntryKind Folder::KindOf(const std::string& name) const {
  if (!is_open() || !PlainName(name)) return EntryKind::kMissing;
  const std::wstring wide = Widen(path_ + "\\" + name);
  if (wide.empty()) return EntryKind::kMissing;
  // A device name is reported as other, never opened.
  if (NamesDevice(wide)) return EntryKind::kOther;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::kMissing;
  // A link shows the reparse point attribute and counts as other, whether it leads to a file or a
  // directory.
  if (IsLink(attributes)) return EntryKind::kOther;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kDirectory : EntryKind::kRegular;
}

FolderFile Folder::OpenFile(const std::string& name) const {
  FolderFile out;
  if (!is_open() || !PlainName(name)) return out;
  // Sharing only reading keeps others from writing to or deleting the file while it is open.
  HANDLE handle = OpenItself(path_ + "\\" + name, GENERIC_READ, FILE_SHARE_READ);
  if (handle == INVALID_HANDLE_VALUE) return out;
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER size;
  // FILE_TYPE_DISK refuses pipes and character devices; IsRegular refuses directories and links.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      !IsRegular(info) || !GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    return out;
  }
  out.file = File(reinterpret_cast<std::intptr_t>(handle));
  out.size = static_cast<std::uint64_t>(size.QuadPart);
  out.identity = IdentityOf(info);
  return out;
}

bool Folder::RemoveFile(const std::string& name, const FileIdentity& identity) const {
  if (!is_open() || !PlainName(name)) return false;
  // DELETE access is needed to mark the file; full sharing lets the open succeed while others hold
  // the file.
  HANDLE handle = OpenItself(path_ + "\\" + name, DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) && IsRegular(info) &&
                  IdentityOf(info) == identity && RemoveWhenClosed(handle);
  CloseHandle(handle);
  return ok;
}

bool Folder::RemoveFolder(const std::string& name) const {
  if (!is_open() || !PlainName(name)) return false;
  HANDLE handle = OpenItself(path_ + "\\" + name, DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // Only a real directory is marked, never a link to one; marking a directory that is not empty
  // fails.
  const bool ok = GetFileInformationByHandle(handle, &info) &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                  !IsLink(info.dwFileAttributes) && RemoveWhenClosed(handle);
  CloseHandle(handle);
  return ok;
}

}  // namespace zolk::platform
