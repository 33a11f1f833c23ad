// A patch file of any origin as the inspector reads it: the index one record
// at a time (in chunks, never by the claimed count), each record's data only
// when it lies inside the file, and the texts of the information records.
// Memory stays bounded whatever the file's size or claimed count.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/patch_index.h"
#include "inspect/exit_status.h"
#include "patchfile/patch_file_reader.h"

namespace zolk::inspect {

// The largest record data read into memory at once. Records that `zolk`
// writes stay far below it; a larger one is reported, not read.
inline constexpr std::uint32_t kMaxRecordData = 64u << 20;

class PatchFile {
 public:
  // Opens `path`. Null, with `error` set to a one-line message naming the
  // file (without the program name or a newline), when it is missing, not a
  // regular file or unreadable.
  static std::unique_ptr<PatchFile> Open(const std::string& path, std::string* error);

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return reader_.size(); }
  // Whether the file is long enough to hold the 4-byte record count.
  bool has_count() const { return reader_.size() >= 4; }
  // The count as stored, and the records of it that the file holds whole.
  std::uint32_t stored_count() const { return reader_.stored_count(); }
  std::uint32_t count() const { return reader_.count(); }
  // The byte after the index of the readable records.
  std::uint64_t index_end() const { return 4 + std::uint64_t{count()} * PatchRecord::kSize; }

  // REQUIRES: index < count().
  PatchRecord Record(std::uint32_t index) { return reader_.ReadRecord(index); }
  // Whether a record's data lies inside the file.
  bool DataInside(const PatchRecord& record) const;
  // Reads a record's data. False, with `problem` saying why, when it lies
  // outside the file or is longer than kMaxRecordData.
  bool ReadData(const PatchRecord& record, std::vector<std::uint8_t>* data, std::string* problem);
  // Reads up to `n` bytes at `position`; returns how many.
  std::size_t ReadAt(std::uint64_t position, std::uint8_t* dst, std::size_t n) {
    return reader_.ReadAt(position, dst, n);
  }

 private:
  PatchFile(std::string path, std::unique_ptr<InputFile> file)
      : path_(std::move(path)), reader_(std::move(file)) {}
  std::string path_;
  PatchFileReader reader_;
};

// Opens `path` for a verb. On failure writes "zolk-inspect: PATH: why" to
// `err` and returns null; the command then ends with kExitTrouble. A file too
// short for its record count is unreadable too, unless `short_ok` (check,
// which reports it as a problem of the file).
std::unique_ptr<PatchFile> OpenForVerb(const std::string& path, std::ostream& err,
                                       bool short_ok = false);
// "PATH: too short for a patch file (no 4-byte record count)".
std::string TooShortText(const std::string& path);

// "PATH: not a patch file: WHY" when `file` cannot be a patch file: its
// index, or the data of any record, runs past its end, or its count is 0
// while more bytes follow. The text says what the file looks like when its
// size is that of a tiledata.mul or a hues.mul. "" when the file may be a
// patch file. Reads the index once.
std::string NotAPatchFileText(PatchFile* file);

// Whether two records' data (each inside its file) hold the same bytes;
// compared in pieces, so any length is fine.
bool SameData(PatchFile* a, const PatchRecord& record_a, PatchFile* b, const PatchRecord& record_b);

// What the information records say. Files written by `zolk` hold a "ZOLk"
// record ("kLOZFile compiled by ZOLk VERSION / ... / Script used: NAME by
// CREATOR (EMAIL)") and an "INFO" record ("OFNIClient-side file." or
// "OFNIServer-side file.").
struct Information {
  bool written_by_zolk = false;  // a "ZOLk" record says "File compiled by ZOLk"
  std::string version;
  std::string script_name;
  std::string creator;
  std::string email;
  std::string mode;  // "client", "server", or "" when no INFO record says
  // The texts of the first kMaxInformationTexts information records, each up
  // to its first zero byte and at most kMaxInformationText bytes long.
  struct Text {
    std::uint32_t index = 0;  // record number
    std::uint32_t tag = 0;    // the record's block
    std::string text;
  };
  std::vector<Text> texts;
  std::uint32_t record_count = 0;  // information records in all
};
inline constexpr std::size_t kMaxInformationTexts = 16;
inline constexpr std::size_t kMaxInformationText = 4096;

// Reads the information records of `file` (those whose data lies inside it)
// and parses the texts of the first "ZOLk" and "INFO" ones.
Information ReadInformation(PatchFile* file);

// Parses one "ZOLk" text into `info`; exposed for tests.
void ParseCompiledText(const std::string& text, Information* info);

}  // namespace zolk::inspect
