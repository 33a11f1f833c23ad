/*
 * Prepares and keeps the export directory. ExportFile writes each file, charges its disk size to
 * the decode budget, and appends its name, size and SHA-256 to a compact list. MoveAside and
 * WriteManifest read that list back later. PrepareDirectory must run before any write: it creates
 * the directory and accepts it when it is empty. Under --force, EarlierExport first checks that
 * every entry is one the old manifest lists, with the same size and hash and not an input, and
 * removes the entries only after all of them pass. IsExportName limits both what is written and
 * what a manifest may name.
 */
#include "adopt/export_directory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "adopt/sha256.h"
#include "adopt/text_store.h"
#include "common/coding.h"
#include "common/error.h"
#include "output/text.h"
#include "platform/atomic_file.h"
#include "platform/folder.h"
#include "script/script_reader.h"

namespace zolk::inspect::adopt {
namespace {

// The largest list an export writes is far smaller: one short line a file,
// and every file takes a disk block of the budget.
constexpr std::uint64_t kMaxManifestBytes = 16u << 20;
// HashOf reads at most this many bytes at a time, so a large file is hashed without holding it
// whole.
constexpr std::size_t kHashChunk = 64u << 10;
// The length of a SHA-256 as lower-case hex; ReadManifest requires exactly this many digits.
constexpr std::size_t kSha256Digits = 64;

// On false `*text` is left untouched, so chained alternatives such as Take(&name, "art-") ||
// Take(&name, "gump-") can try each prefix in turn.
bool Take(std::string_view* text, std::string_view prefix) {
  if (!text->starts_with(prefix)) return false;
  text->remove_prefix(prefix.size());
  return true;
}

// Removes the longest leading run of `characters`, capped at `most`, and returns its length; e.g.
// "00A1.png" with hex digits and 16 takes 4 and leaves ".png".
std::size_t TakeWhile(std::string_view* text, std::string_view characters, std::size_t most) {
  std::size_t n = 0;
  while (n < text->size() && n < most && characters.find((*text)[n]) != std::string_view::npos) {
    ++n;
  }
  text->remove_prefix(n);
  return n;
}

// An ID as IdText writes it: "0x" and 4 to 16 upper-case hexadecimal digits
// (exactly `digits` when given).
bool TakeId(std::string_view* text, std::size_t digits = 0) {
  // A 17th digit stays in the text, so the ending check that follows fails; "0x0001A" passes (5
  // digits), while "0x0001" with `digits` 8 does not.
  if (!Take(text, "0x")) return false;
  const std::size_t n = TakeWhile(text, "0123456789ABCDEF", 16);
  return digits != 0 ? n == digits : n >= 4;
}

// A decimal number without leading zeros: a record's position, or the count
// that UniqueStem adds.
bool TakeNumber(std::string_view* text) {
  // A lone "0" is a number; "01" leaves "1" in the text, which no ending matches, so leading zeros
  // are refused.
  if (Take(text, "0")) return true;
  if (text->empty() || (*text)[0] < '1' || (*text)[0] > '9') return false;
  // At most 10 digits are taken; any more stay behind and fail the ending check.
  return TakeWhile(text, "0123456789", 10) > 0;
}

// The files export writes for records: a stem that names the record, the
// count UniqueStem adds to a stem that repeats, and an ending the stem's kind
// takes. Only pictures when `pictures_only`.
bool IsRecordFileName(std::string_view name, bool pictures_only) {
  // Traced: "gump-0x0012-2.bmp" takes "gump-", the ID "0012", then "-2" as the count, and ".bmp"
  // is among the endings, so it is accepted. "rec-" names take no count.
  std::vector<std::string_view> endings;
  if (Take(&name, "rec-")) {
    if (!TakeNumber(&name)) return false;
    return name == ".bmp" || name == ".png";
  }
  // "art-block-" and "land-tile-" are tried before "art-" and "land-", which would otherwise take
  // their front and then fail on the letters after it.
  if (Take(&name, "art-block-")) {
    if (!TakeId(&name)) return false;
    endings = {".png"};
  } else if (Take(&name, "land-tile-")) {
    if (!TakeId(&name)) return false;
    endings = {".png", ".bmp"};
  } else if (Take(&name, "art-") || Take(&name, "gump-")) {
    if (!TakeId(&name)) return false;
    endings = {".png", ".bmp"};
  } else if (pictures_only) {
    return false;
  } else if (Take(&name, "hues-")) {
    if (!TakeId(&name) || !Take(&name, "-") || !TakeId(&name)) return false;
    endings = {".png", ".tsv"};
  } else if (Take(&name, "land-") || Take(&name, "items-")) {
    if (!TakeId(&name) || !Take(&name, "-") || !TakeId(&name)) return false;
    endings = {".tsv"};
  } else if (Take(&name, "file-")) {
    if (!TakeId(&name, 8) || !Take(&name, "-block-") || !TakeId(&name, 8)) return false;
    endings = {".bin"};
  } else {
    return false;
  }
  // The count is optional, but a "-" without a number after it refuses the name.
  if (Take(&name, "-") && !TakeNumber(&name)) return false;
  return std::find(endings.begin(), endings.end(), name) != endings.end();
}

// One line of a manifest: a name, and its size and SHA-256 unless the list
// was written before exports kept them.
struct ManifestEntry {
  std::optional<std::uint64_t> size;
  std::string sha256;
};

// At most 19 digits keeps the value below 10^19, which is under 2^64, so the loop cannot overflow.
// Empty text or a non-digit gives nullopt.
std::optional<std::uint64_t> ParseSize(std::string_view text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  std::uint64_t size = 0;
  for (char c : text) size = size * 10 + static_cast<std::uint64_t>(c - '0');
  return size;
}

// The SHA-256 of the open file's first `size` bytes; empty when it cannot be
// read whole.
std::string HashOf(platform::File* file, std::uint64_t size) {
  // A zero size allocates nothing and skips the loop. A short read at any chunk returns "", which
  // never equals a listed 64-digit hash, so CheckFile refuses that file.
  Sha256 hash;
  std::vector<std::uint8_t> chunk(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kHashChunk)));
  for (std::uint64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, chunk.size()));
    if (file->ReadAt(done, chunk.data(), n) != n) return "";
    hash.Add(chunk.data(), n);
    done += n;
  }
  return hash.HexDigest();
}

// A file that --force removes once every check has passed.
struct Removal {
  std::string name;  // as the manifest lists it
  // Taken when the file was opened for checking, and passed with the name to RemoveFile.
  platform::FileIdentity identity;
};

// Checks `directory` and its manifest before anything is removed; fills
// `files` (in the cannot-come-back folder first, the manifest last) and
// `folder_too` (whether that folder goes as well), or returns the refusal.
class EarlierExport {
 public:
  EarlierExport(const fs::path& directory, const Inputs& inputs)
      : shown_(directory.string()), inputs_(inputs) {}

  // ReadManifest must fill `listed_` first. The manifest itself is skipped in the loop and pushed
  // last, so PrepareDirectory removes it after everything else. The first failing entry ends the
  // check; the caller sorts `present` so the refusal does not depend on listing order.
  std::string Check(const platform::Folder& folder, const std::vector<std::string>& present) {
    if (std::string refusal = ReadManifest(folder); !refusal.empty()) return refusal;
    for (const std::string& name : present) {
      if (name == kManifest) continue;
      if (name == kCannotComeBack) {
        if (std::string refusal = CheckPictureFolder(folder); !refusal.empty()) return refusal;
        continue;
      }
      if (std::string refusal = CheckFile(folder, name, name); !refusal.empty()) return refusal;
    }
    files_.push_back(manifest_);
    return "";
  }

  const std::vector<Removal>& files() const { return files_; }
  bool folder_too() const { return folder_too_; }

 private:
  std::string Refusal(const std::string& why) const {
    return shown_ + ": " + why + "; nothing is replaced";
  }

  // KindOf is asked before opening, so a missing manifest gets its own refusal, apart from a link
  // or other kind. The size cap is checked before the text buffer is allocated.
  std::string ReadManifest(const platform::Folder& folder) {
    const platform::EntryKind kind = folder.KindOf(kManifest);
    if (kind == platform::EntryKind::kMissing) {
      return Refusal(std::string("holds no list of an earlier export (") + kManifest + ")");
    }
    platform::FolderFile file = folder.OpenFile(kManifest);
    if (kind != platform::EntryKind::kRegular || !file.file.is_open()) {
      return Refusal(std::string(kManifest) + " is not a regular file (a link is never followed)");
    }
    if (inputs_.Contains(file.identity)) return Refusal("holds the input " + QuotedText(kManifest));
    if (file.size > kMaxManifestBytes) {
      return Refusal(std::string(kManifest) + " is larger than any list an export writes");
    }
    std::string text(static_cast<std::size_t>(file.size), '\0');
    if (file.file.ReadAt(0, text.data(), text.size()) != text.size()) {
      return Refusal(std::string("cannot read ") + kManifest);
    }
    manifest_ = {kManifest, file.identity};
    std::size_t line = 0;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string_view entry(text.data() + at, end - at);
      // Past the last character this leaves `at` beyond the text's size, which ends the loop,
      // whether or not the text ends in a newline.
      at = end + 1;
      ++line;
      if (entry.empty() || entry[0] == '#') continue;
      const std::size_t tab = entry.find('\t');
      // With no tab, substr(0, npos) is the whole line: a name alone, as lists written before
      // sizes were kept have it.
      const std::string_view name = entry.substr(0, tab);
      // Only names an export makes; a list that names anything else was not
      // written by an export.
      if (!IsExportName(name) || name == kManifest) {
        return Refusal(std::string(kManifest) + " names " + QuotedText(name) +
                       ", which no export writes");
      }
      ManifestEntry listed;
      if (tab != std::string_view::npos) {
        const std::string_view rest = entry.substr(tab + 1);
        const std::size_t second = rest.find('\t');
        const std::string_view sha256 =
            second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
        listed.size = ParseSize(rest.substr(0, second));
        if (!listed.size || sha256.size() != kSha256Digits ||
            sha256.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
          return Refusal(
              Format("line %zu of %s is not a name, a size and a SHA-256", line, kManifest));
        }
        listed.sha256 = sha256;
      }
      // A name listed twice keeps its last line.
      listed_[std::string(name)] = listed;
    }
    return "";
  }

  // The file `name` of `folder`, listed as `listed_name`.
  std::string CheckFile(const platform::Folder& folder, const std::string& name,
                        const std::string& listed_name) {
    // `name` and `listed_name` differ only for files in the pictures' folder, which the manifest
    // lists with the folder's name in front.
    auto it = listed_.find(listed_name);
    if (it == listed_.end()) {
      return Refusal("holds " + QuotedText(listed_name) + ", which no earlier export wrote");
    }
    // A name-only entry cannot be verified, so the whole --force is refused rather than removing
    // an unchecked file.
    if (!it->second.size) {
      return Refusal(std::string(kManifest) + " gives no size and SHA-256 for " +
                     QuotedText(listed_name) +
                     ": a list written before exports kept them removes nothing (remove the "
                     "earlier export yourself, or export into a new directory)");
    }
    platform::FolderFile file = folder.OpenFile(name);
    if (folder.KindOf(name) != platform::EntryKind::kRegular || !file.file.is_open()) {
      return Refusal(QuotedText(listed_name) + " is not a regular file (a link is never followed)");
    }
    if (inputs_.Contains(file.identity))
      return Refusal("holds the input " + QuotedText(listed_name));
    // The sizes are compared first; when they differ, the file is never hashed.
    if (file.size != *it->second.size || HashOf(&file.file, file.size) != it->second.sha256) {
      return Refusal(QuotedText(listed_name) +
                     " is not what the earlier export wrote: its size or SHA-256 differs");
    }
    files_.push_back({listed_name, file.identity});
    return "";
  }

  // Every file inside must be listed as "folder/name" and pass CheckFile. `folder_too_` is set
  // only when all of them pass, so an unlisted entry anywhere in the folder blocks removal.
  std::string CheckPictureFolder(const platform::Folder& folder) {
    const platform::Folder pictures = folder.OpenFolder(kCannotComeBack);
    std::vector<std::string> names;
    if (folder.KindOf(kCannotComeBack) != platform::EntryKind::kDirectory || !pictures.is_open() ||
        !pictures.List(&names)) {
      return Refusal(std::string("holds ") + QuotedText(kCannotComeBack) +
                     ", which is not the folder an export makes (a link is never followed)");
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string refusal =
          CheckFile(pictures, name, std::string(kCannotComeBack) + "/" + name);
      if (!refusal.empty()) return refusal;
    }
    folder_too_ = true;
    return "";
  }

  const std::string shown_;
  const Inputs& inputs_;
  std::map<std::string, ManifestEntry, std::less<>> listed_;
  Removal manifest_;
  std::vector<Removal> files_;
  bool folder_too_ = false;
};

}  // namespace

// The fixed names are accepted only at the top level; under the cannot-come-back folder only
// picture record names pass.
bool IsExportName(std::string_view name) {
  if (name == kScriptName || name == "verdata.mul" || name == "info.txt" || name == kManifest) {
    return true;
  }
  const std::string folder = std::string(kCannotComeBack) + "/";
  if (Take(&name, folder)) return IsRecordFileName(name, true);
  return IsRecordFileName(name, false);
}

ExportFile::ExportFile(ExportDirectory* directory, std::string name)
    : directory_(directory),
      name_(std::move(name)),
      file_((directory->path_ / name_).string(), directory->inputs_, NewFile::Replace::kNever) {}

// `charged_` holds what this file has already cost, so each write charges only the growth in
// DiskBytes of the total written; writes that leave DiskBytes unchanged charge nothing.
void ExportFile::Write(const void* data, std::size_t n) {
  file_.Write(data, n);
  hash_.Add(data, n);
  const std::uint64_t disk = DiskBytes(file_.written());
  directory_->budget_->ChargeWriting(disk - charged_);
  charged_ = disk;
}

void ExportFile::Commit() {
  if (charged_ == 0) {
    charged_ = DiskBytes(0);
    directory_->budget_->ChargeWriting(charged_);
  }
  file_.Commit();
  directory_->List(name_, file_.written(), hash_.Finish());
}

// `more` lets a caller ask room for a second file in the same check; zero adds nothing for it.
bool ExportDirectory::Fits(std::uint64_t size, std::uint64_t more) const {
  return budget_->CanWrite(DiskBytes(size) + (more > 0 ? DiskBytes(more) : 0));
}

// A name outside IsExportName throws rather than returning null, ending the export with that
// message.
std::unique_ptr<ExportFile> ExportDirectory::Create(const std::string& name) {
  if (!IsExportName(name)) {
    throw Error((path_ / name).string() + ": is no name an export makes; not written");
  }
  return std::unique_ptr<ExportFile>(new ExportFile(this, name));
}

// Returns false, writing nothing, when the budget has no room; true once the file is committed and
// listed.
bool ExportDirectory::Write(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (!Fits(bytes.size())) return false;
  std::unique_ptr<ExportFile> output = Create(name);
  output->Write(bytes.data(), bytes.size());
  output->Commit();
  return true;
}

bool ExportDirectory::Write(const std::string& name, std::string_view text) {
  return Write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Unlike Write, no Fits check runs first; the callback's writes are charged as they happen through
// ExportFile::Write.
void ExportDirectory::Replace(const std::string& name,
                              const std::function<void(ExportFile*)>& write) {
  std::unique_ptr<ExportFile> output = Create(name);
  write(output.get());
  output->Commit();
}

// The folder is created on first use only. create_directory returns false when the name already
// exists, and that is refused. The returned name is relative to the directory.
std::string ExportDirectory::Aside(const std::string& name) {
  if (!aside_made_) {
    // The directory was new or emptied when the export began: anything that
    // stands under the folder's name now was not made by this export.
    std::error_code error;
    const fs::path folder = path_ / kCannotComeBack;
    if (!fs::create_directory(folder, error) || error) {
      throw Error("cannot create the directory " + folder.string());
    }
    aside_made_ = true;
  }
  return std::string(kCannotComeBack) + "/" + name;
}

// Record layout: name length at bytes 0–3, size at 4–11, digest from 12 up to kListedHead, then
// the name. For example "art-0x0001.bmp" takes kListedHead + 14 bytes.
void ExportDirectory::List(const std::string& name, std::uint64_t size,
                           const Sha256::Digest& digest) {
  std::string record(kListedHead, '\0');
  auto* field = reinterpret_cast<std::uint8_t*>(record.data());
  EncodeFixed32(field, static_cast<std::uint32_t>(name.size()));
  EncodeFixed64(field + 4, size);
  std::copy(digest.begin(), digest.end(), field + 12);
  record += name;
  listed_.Append(record);
  ++listed_count_;
}

// Walks the records in the order List appended them, numbering them from 0; MoveAside's `files`
// and `moved_` use these numbers.
void ExportDirectory::ReadList(
    const std::function<void(std::uint32_t, const std::string&, std::uint64_t,
                             const Sha256::Digest&)>& use) {
  std::uint64_t at = 0;
  for (std::uint32_t number = 0; number < listed_count_; ++number) {
    const std::string_view head = listed_.Read({at, kListedHead});
    const auto* field = reinterpret_cast<const std::uint8_t*>(head.data());
    const std::uint32_t name_size = DecodeFixed32(field);
    const std::uint64_t size = DecodeFixed64(field + 4);
    Sha256::Digest digest;
    std::copy(field + 12, field + kListedHead, digest.begin());
    const std::string name(listed_.Read({at + kListedHead, name_size}));
    at += kListedHead + name_size;
    use(number, name, size, digest);
  }
}

// Entries beyond `files`, not selected, or already moved are skipped, so a repeated call moves
// only what is left. An existing target name is refused rather than replaced.
void ExportDirectory::MoveAside(const std::vector<bool>& files) {
  moved_.resize(listed_count_, false);
  // One pass over the list, however many files move. Each file counts as
  // moved once it is, so that a failure halfway still lists where each is.
  ReadList(
      [&](std::uint32_t number, const std::string& name, std::uint64_t, const Sha256::Digest&) {
        if (number >= files.size() || !files[number] || moved_[number]) return;
        const std::string to = Aside(name);
        const std::string from_path = (path_ / name).string(), to_path = (path_ / to).string();
        if (platform::NameTaken(to_path) || !platform::ReplaceFile(from_path, to_path)) {
          throw Error(to_path + ": cannot be written");
        }
        moved_[number] = true;
      });
}

// Writes one "name<TAB>size<TAB>sha256" line per listed file, the form ReadManifest accepts, with
// moved files named under the folder. Its disk size is charged after the commit, without a Fits
// check.
void ExportDirectory::WriteManifest() {
  NewFile manifest((path_ / kManifest).string(), inputs_, NewFile::Replace::kNever);
  manifest.Write(std::string(kManifestHeading) + "\n");
  ReadList([&](std::uint32_t number, const std::string& name, std::uint64_t size,
               const Sha256::Digest& digest) {
    const bool moved = number < moved_.size() && moved_[number];
    manifest.Write((moved ? std::string(kCannotComeBack) + "/" + name : name) + "\t" +
                   std::to_string(size) + "\t" + Sha256::Hex(digest) + "\n");
  });
  manifest.Commit();
  budget_->ChargeWriting(DiskBytes(manifest.written()));
}

// Returns "" when writing may start, otherwise the refusal to show; nothing is removed unless
// every check in EarlierExport has passed.
std::string PrepareDirectory(const fs::path& directory, bool force, const Inputs& inputs) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error || !fs::is_directory(directory)) {
    return "cannot create the directory " + directory.string();
  }
  const platform::Folder folder = platform::Folder::Open(directory.string());
  std::vector<std::string> present;
  // The folder could not be opened as a directory itself: it is accepted only when empty, and
  // --force never removes anything through it.
  if (!folder.is_open()) {
    // A link to a directory: written through, as its name asks, but never
    // emptied by --force, which only removes what is in the directory itself.
    if (fs::is_empty(directory, error) && !error) return "";
    if (!force) {
      return directory.string() +
             ": is not empty; export writes to a new or empty directory (--force replaces an "
             "earlier export)";
    }
    return directory.string() +
           (fs::is_symlink(directory, error)
                ? ": is a link; --force replaces an earlier export only in the directory itself; "
                  "nothing is replaced"
                : ": cannot be read; nothing is replaced");
  }
  if (!folder.List(&present)) return "cannot read the directory " + directory.string();
  if (present.empty()) return "";
  std::sort(present.begin(), present.end());  // the same refusal whatever the listing's order
  if (!force) {
    return directory.string() +
           ": is not empty; export writes to a new or empty directory (--force replaces an "
           "earlier export)";
  }
  EarlierExport earlier(directory, inputs);
  if (std::string refusal = earlier.Check(folder, present); !refusal.empty()) return refusal;

  // Every check has passed: the files go, those of the pictures' folder and
  // the folder first, the manifest last, so that a failure halfway leaves a
  // list of what is left.
  const std::string inside = std::string(kCannotComeBack) + "/";
  auto cannot_remove = [&](const std::string& name) {
    return directory.string() + ": " + QuotedText(name) +
           " cannot be removed; the files before it are gone";
  };
  // The pictures' files go before their folder, since RemoveFolder needs it empty.
  if (earlier.folder_too()) {
    {
      const platform::Folder pictures = folder.OpenFolder(kCannotComeBack);
      for (const Removal& file : earlier.files()) {
        if (!file.name.starts_with(inside)) continue;
        if (!pictures.RemoveFile(file.name.substr(inside.size()), file.identity)) {
          return cannot_remove(file.name);
        }
      }
    }  // closed first: Windows removes no directory that is held open
    if (!folder.RemoveFolder(kCannotComeBack)) return cannot_remove(kCannotComeBack);
  }
  // The top-level files go in the order Check pushed them, which ends with the manifest.
  for (const Removal& file : earlier.files()) {
    if (file.name.starts_with(inside)) continue;
    if (!folder.RemoveFile(file.name, file.identity)) return cannot_remove(file.name);
  }
  return "";
}

}  // namespace zolk::inspect::adopt
