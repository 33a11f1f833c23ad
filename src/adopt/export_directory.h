// The folder an export writes to, and the manifest that lets a later export
// with --force replace what an earlier one wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"

namespace zolk::inspect::adopt {

namespace fs = std::filesystem;

// The list of the files an export wrote, kept in the directory so that a
// later export with --force knows what it may replace.
constexpr const char* kManifest = "zolk-inspect-export.txt";
constexpr const char* kManifestHeading = "# files written by zolk-inspect export";

// The folder inside an export for the pictures of art tiles and gumps that
// the script cannot bring back: their records stay verbatim in verdata.mul,
// so editing these files changes nothing. Beside the script they would look
// editable.
constexpr const char* kCannotComeBack = "cannot-come-back";

// The directory the export writes to. Every name is made by the export, none
// is taken from the patch file, so nothing lands outside it; every file is
// new (see NewFile) and none replaces a file the export did not write.
class ExportDirectory {
 public:
  ExportDirectory(fs::path path, const Inputs& inputs) : path_(std::move(path)), inputs_(inputs) {}

  // `stem` the first time, then stem-2, stem-3, ...: a key that repeats in
  // the patch file still gets files of its own.
  std::string UniqueStem(const std::string& stem) {
    const int seen = ++stems_[stem];
    return seen == 1 ? stem : stem + "-" + std::to_string(seen);
  }

  // A new file `name`, renamed into place by its Commit. Throws Error naming
  // the file when it cannot be written.
  std::unique_ptr<NewFile> Create(const std::string& name);

  void Write(const std::string& name, std::span<const std::uint8_t> bytes);
  void Write(const std::string& name, std::string_view text);

  // Writes `name` through `write` as a new file.
  void Replace(const std::string& name, const std::function<void(NewFile*)>& write);

  // The name of `name` inside kCannotComeBack, which is made at its first
  // use. Throws Error when it cannot be made.
  std::string Aside(const std::string& name);

  // Moves `name`, written earlier, into kCannotComeBack; the list of files
  // written follows it. Throws Error when it cannot be moved.
  void MoveAside(const std::string& name);

  // Writes the list of the files written, last.
  void WriteManifest();

 private:
  fs::path path_;
  const Inputs& inputs_;
  std::map<std::string, int> stems_;
  std::vector<std::string> written_;
  bool aside_made_ = false;
  std::map<std::string, std::string> moved_;  // written name -> its name now
};

// Makes `directory` ready for an export: created when missing; when it holds
// anything, refused unless `force` and everything in it is the work of an
// earlier export (named in its manifest), which is then removed. Returns
// the message of a refusal, "" when ready.
std::string PrepareDirectory(const fs::path& directory, bool force, const Inputs& inputs);

}  // namespace zolk::inspect::adopt
