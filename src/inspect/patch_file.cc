/*
 * Opens patch files for the inspect commands and reads their records, data and information texts.
 * PatchFile::Open turns filesystem status and InputFile::Open failures into messages, and
 * OpenForVerb prints them and can also refuse a file without a record count. ReadData, DataInside
 * and SameData read record data by offset within the file's bounds. NotAPatchFileText explains why
 * a file does not hold together as a patch file, adding a size-based hint of tiledata.mul or
 * hues.mul. ReadInformation scans the kFileInfo records, keeping a bounded number of texts and
 * parsing the first "ZOLk" and "INFO" records.
 */
#include "inspect/patch_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/error.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "platform/files.h"

namespace zolk::inspect {
namespace {

constexpr const char* kCompiledBy = "File compiled by ZOLk ";
constexpr const char* kScriptUsed = " / Script used: ";
constexpr const char* kPieceSeparator = " / ";

}  // namespace

std::unique_ptr<PatchFile> PatchFile::Open(const std::string& path, std::string* error) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // Not-found is tested before ec is looked at, so a missing path gets its own message.
  if (status.type() == std::filesystem::file_type::not_found) {
    *error = path + ": no such file";
    return nullptr;
  }
  // A wrong type is trusted only when status succeeded; a status error falls through to "cannot be
  // read".
  if (!ec && status.type() != std::filesystem::file_type::regular) {
    *error = path + ": not a regular file";
    return nullptr;
  }
  std::unique_ptr<InputFile> file = InputFile::Open(path);
  // A status error and a failed open give the same message.
  if (ec || !file) {
    *error = path + ": cannot be read";
    return nullptr;
  }
  return std::unique_ptr<PatchFile>(new PatchFile(path, std::move(file)));
}

std::string TooShortText(const std::string& path) {
  return path + ": too short for a patch file (no 4-byte record count)";
}

// Prints any open error with the program prefix. Unless short_ok is set, a file too short to hold
// the 4-byte count is also refused, after its message is printed.
std::unique_ptr<PatchFile> OpenForVerb(const std::string& path, std::ostream& err, bool short_ok) {
  std::string error;
  std::unique_ptr<PatchFile> file = PatchFile::Open(path, &error);
  if (!file) {
    err << "zolk-inspect: " << error << "\n";
  } else if (!short_ok && !file->has_count()) {
    err << "zolk-inspect: " << TooShortText(path) << "\n";
    file.reset();
  }
  return file;
}

bool PatchFile::DataInside(const PatchRecord& record) const {
  // Tests length against size - offset only after offset <= size holds, so no sum is formed that
  // could overflow.
  return record.offset <= size() && record.length <= size() - record.offset;
}

bool PatchFile::ReadData(const PatchRecord& record, std::vector<std::uint8_t>* data,
                         std::string* problem) {
  if (!DataInside(record)) {
    *problem = Format("data at %u, %u bytes long, ends past the end of the file (%llu bytes)",
                      record.offset, record.length, static_cast<unsigned long long>(size()));
    return false;
  }
  // The cap bounds the buffer allocated below; it is checked after the bounds test, so data
  // outside the file reports that problem first.
  if (record.length > kMaxRecordData) {
    *problem = Format("data of %u bytes is longer than the %u bytes read at once", record.length,
                      kMaxRecordData);
    return false;
  }
  data->resize(record.length);
  // A short read counts as failure, even when some bytes arrived.
  if (ReadAt(record.offset, data->data(), data->size()) != data->size()) {
    *problem = "data cannot be read";
    return false;
  }
  return true;
}

// Tests the reasons in order and reports the first that holds. It returns an empty string when the
// count, the index and all record data fit inside the file.
std::string NotAPatchFileText(PatchFile* file) {
  const auto size = static_cast<unsigned long long>(file->size());
  std::string why;
  if (!file->has_count()) {
    why = Format("it holds %llu bytes, too few for the record count", size);
  } else if (file->stored_count() != file->count()) {
    why = Format("its index of %u records runs past its end (%llu bytes)", file->stored_count(),
                 size);
  } else if (file->count() == 0 && file->size() > 4) {
    why = "its record count is 0, yet " + Counted(file->size() - 4, "byte") + " follow it";
  } else {
    // Counts the records whose data reaches past the end and remembers the first, so the message
    // names one record or the total with the first.
    std::uint32_t outside = 0, first = 0;
    for (std::uint32_t i = 0; i < file->count(); ++i) {
      if (file->DataInside(file->Record(i))) continue;
      if (outside++ == 0) first = i;
    }
    if (outside == 1) {
      why = Format("the data of record %u runs past its end (%llu bytes)", first, size);
    } else if (outside > 1) {
      why = Format("the data of %u records, the first record %u, run past its end (%llu bytes)",
                   outside, first, size);
    }
  }
  if (why.empty()) return "";
  // Both hints can apply to the same size, e.g. a large file that is also a multiple of
  // kHueBlockSize, which the first branch reports.
  const bool tiledata = file->size() >= kTiledataMinSize;
  const bool hues = file->size() > 0 && file->size() % kHueBlockSize == 0;
  if (tiledata && hues) {
    why += Format("; at %llu bytes it looks like tiledata.mul (or, a multiple of %zu, hues.mul)",
                  size, kHueBlockSize);
  } else if (tiledata) {
    why += Format("; at %llu bytes it looks like tiledata.mul", size);
  } else if (hues) {
    why +=
        Format("; at %llu bytes, a multiple of %zu, it looks like hues.mul", size, kHueBlockSize);
  }
  return file->path() + ": not a patch file: " + why;
}

// Lengths must match, and the data is compared in 64 KiB pieces so long records need no full
// buffers. A short read on either side counts as different.
bool SameData(PatchFile* a, const PatchRecord& record_a, PatchFile* b,
              const PatchRecord& record_b) {
  if (record_a.length != record_b.length) return false;
  constexpr std::size_t kPiece = 1 << 16;
  std::vector<std::uint8_t> piece_a(kPiece), piece_b(kPiece);
  for (std::uint64_t done = 0; done < record_a.length;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, record_a.length - done));
    if (a->ReadAt(record_a.offset + done, piece_a.data(), n) != n ||
        b->ReadAt(record_b.offset + done, piece_b.data(), n) != n ||
        !std::equal(piece_a.begin(), piece_a.begin() + n, piece_b.begin())) {
      return false;
    }
    done += n;
  }
  return true;
}

// Parses text of the shape "File compiled by ZOLk VERSION / … / Script used: NAME by CREATOR
// (EMAIL)". Without the "compiled by" prefix it changes nothing; each later part is optional.
void ParseCompiledText(const std::string& text, Information* info) {
  const std::size_t compiled = text.find(kCompiledBy);
  if (compiled == std::string::npos) return;
  info->written_by_zolk = true;
  const std::size_t version_at = compiled + std::char_traits<char>::length(kCompiledBy);
  // With no " / " after the version, the length npos - version_at exceeds the rest, and substr
  // takes the text to its end.
  info->version = text.substr(version_at, text.find(kPieceSeparator, version_at) - version_at);

  // The last occurrence is used, so earlier text that happens to contain the marker does not shift
  // the split.
  const std::size_t used = text.rfind(kScriptUsed);
  if (used == std::string::npos) return;
  std::string rest = text.substr(used + std::char_traits<char>::length(kScriptUsed));
  // NAME by CREATOR (EMAIL): the e-mail is in the last parentheses, and the
  // name and creator split at the last " by ".
  const std::size_t open = rest.rfind(" (");
  // Example: "Walls by Me (x)" gives open = 11, email = substr(13, 15 - 11 - 3) = "x", and rest
  // "Walls by Me". Without a trailing ")", the e-mail is left unset.
  if (open != std::string::npos && !rest.empty() && rest.back() == ')') {
    info->email = rest.substr(open + 2, rest.size() - open - 3);
    rest.resize(open);
  }
  // Continuing the example, " by " at 5 gives creator "Me" and script name "Walls". Without " by
  // ", all of rest becomes the script name.
  const std::size_t by = rest.rfind(" by ");
  if (by != std::string::npos) {
    info->creator = rest.substr(by + 4);
    rest.resize(by);
  }
  info->script_name = rest;
}

// Every kFileInfo record is counted, but texts are kept only up to kMaxInformationTexts. The first
// "ZOLk" and "INFO" records are still read past that limit, so their parsed fields are filled even
// in crowded files.
Information ReadInformation(PatchFile* file) {
  Information info;
  bool seen_compiled = false, seen_mode = false;
  // Longer records are read only up to this buffer's size, so a kept text may be cut short.
  std::vector<std::uint8_t> buffer(kMaxInformationText);
  for (std::uint32_t i = 0; i < file->count(); ++i) {
    const PatchRecord record = file->Record(i);
    if (record.file != kFileInfo) continue;
    ++info.record_count;
    // Records whose data lies outside the file are counted but neither read nor kept.
    const bool wanted = info.texts.size() < kMaxInformationTexts ||
                        (!seen_compiled && record.block == Tag("ZOLk")) ||
                        (!seen_mode && record.block == Tag("INFO"));
    if (!wanted || !file->DataInside(record)) continue;
    const std::size_t n = file->ReadAt(record.offset, buffer.data(),
                                       std::min<std::size_t>(record.length, buffer.size()));
    // The text ends at the first zero byte within what was read.
    const auto end = std::find(buffer.begin(), buffer.begin() + n, 0);
    std::string text(buffer.begin(), end);
    if (record.block == Tag("ZOLk") && !seen_compiled) {
      seen_compiled = true;
      ParseCompiledText(text, &info);
    } else if (record.block == Tag("INFO") && !seen_mode) {
      seen_mode = true;
      // Only these two exact texts set mode; any other INFO text leaves it unchanged, yet still
      // marks INFO as seen.
      if (text == "OFNIServer-side file.") info.mode = "server";
      if (text == "OFNIClient-side file.") info.mode = "client";
    }
    if (info.texts.size() < kMaxInformationTexts)
      info.texts.push_back({i, record.block, std::move(text)});
  }
  return info;
}

}  // namespace zolk::inspect
