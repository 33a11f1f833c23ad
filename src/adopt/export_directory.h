// The folder an export writes to, and the manifest that lets a later export
// with --force replace what an earlier one wrote, and nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adopt/sha256.h"
#include "adopt/text_store.h"
#include "inspect/record_model.h"
#include "platform/atomic_file.h"

namespace zolk::inspect::adopt {

namespace fs = std::filesystem;

// The list of the files an export wrote, each with its size and SHA-256,
// kept in the directory so that a later export with --force knows what it
// may remove: files it wrote that still hold what it wrote.
constexpr const char* kManifest = "zolk-inspect-export.txt";
constexpr const char* kManifestHeading =
    "# files written by zolk-inspect export: name, size in bytes, SHA-256";
// The one folder an export makes inside its directory, for the pictures of
// art tiles, land tiles and gumps that the script cannot bring back: their records stay
// verbatim in verdata.mul, so editing these files changes nothing. Beside
// the script they would look editable.
constexpr const char* kCannotComeBack = "cannot-come-back";

// Whether an export makes a file of this name: zolk.scp, verdata.mul,
// info.txt, the manifest, and the files of records by their stems and
// endings (art-0x01A3.png, hues-0x0011-0x0018.tsv,
// file-0x0000002A-block-0x00000009-2.bin, rec-12.bmp, land-tile-0x0123.bmp, ...), pictures also
// under cannot-come-back/. --force never removes a file of any other name.
bool IsExportName(std::string_view name);

class ExportDirectory;

// One file an export writes: a NewFile whose bytes are counted, hashed and
// charged to the budget of written files as they go. Its Commit lists it in
// the manifest.
class ExportFile {
 public:
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  void Write(const void* data, std::size_t n);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Renames the file into place (see NewFile::Commit) and lists it.
  void Commit();

 private:
  friend class ExportDirectory;
  ExportFile(ExportDirectory* directory, std::string name);

  ExportDirectory* directory_;
  std::string name_;
  NewFile file_;
  Sha256 hash_;
  std::uint64_t charged_ = 0;  // the disk bytes charged so far
};

// The directory the export writes to. Every name is made by the export, none
// is taken from the patch file, so nothing lands outside it; every file is
// new (see NewFile) and none replaces a file the export did not write. Every
// file is charged to the budget's `write_bytes_left`.
class ExportDirectory {
 public:
  ExportDirectory(fs::path path, const Inputs& inputs, DecodeBudget* budget)
      : path_(std::move(path)), inputs_(inputs), budget_(budget), listed_(kListMemoryBytes) {}

  // Whether files of `size` and `more` bytes still fit the budget of written
  // files.
  bool Fits(std::uint64_t size, std::uint64_t more = 0) const;

  // A new file `name`, renamed into place by its Commit. Throws Error naming
  // the file when it cannot be written, or when `name` is not one
  // IsExportName allows (which the export itself would have got wrong).
  std::unique_ptr<ExportFile> Create(const std::string& name);

  // Writes a file of a record when it fits the budget of written files;
  // false, writing nothing, when it does not.
  bool Write(const std::string& name, std::span<const std::uint8_t> bytes);
  bool Write(const std::string& name, std::string_view text);

  // Writes the workspace's own file `name` through `write`, whatever the
  // budget (it is charged all the same).
  void Replace(const std::string& name, const std::function<void(ExportFile*)>& write);

  // The name of `name` inside kCannotComeBack, which is made at its first
  // use. Throws Error when it cannot be made.
  std::string Aside(const std::string& name);

  // How many files the list of files written holds: the number of the next
  // file committed.
  std::uint32_t listed() const { return listed_count_; }

  // Moves the files written earlier whose numbers in the list `files` marks
  // into kCannotComeBack; the list follows them. Throws Error when one
  // cannot be moved.
  void MoveAside(const std::vector<bool>& files);

  // Writes the list of the files written, last.
  void WriteManifest();

 private:
  friend class ExportFile;
  // The list of files written waits in a TextStore, one record a file in
  // the order they were committed: the name's length, the size and the
  // SHA-256 (its 32 bytes), then the name. It is read back whole, in order,
  // to move files aside and to write the manifest; in memory there is
  // nothing a file. Ten thousand files make about 700 KB of it.
  static constexpr std::size_t kListMemoryBytes = std::size_t{64} << 10;
  static constexpr std::size_t kListedHead = 4 + 8 + 32;
  void List(const std::string& name, std::uint64_t size, const Sha256::Digest& digest);
  // Calls `use` with each listed file's number, name, size and SHA-256.
  void ReadList(const std::function<void(std::uint32_t, const std::string&, std::uint64_t,
                                         const Sha256::Digest&)>& use);

  fs::path path_;
  const Inputs& inputs_;
  DecodeBudget* budget_;
  TextStore listed_;
  std::uint32_t listed_count_ = 0;
  std::vector<bool> moved_;  // by number: the files moved into kCannotComeBack
  bool aside_made_ = false;
};

// Makes `directory` ready for an export: created when missing; when it holds
// anything, refused unless `force`, and then only replaced when every entry
// is a file an earlier export wrote (IsExportName, listed in its manifest
// with its size and SHA-256, still holding those bytes, no input of this
// run), its cannot-come-back folder included. Everything is checked before
// anything is removed; nothing is followed through a link. Returns the
// message of a refusal, "" when ready.
std::string PrepareDirectory(const fs::path& directory, bool force, const Inputs& inputs);

}  // namespace zolk::inspect::adopt
