// zolk-inspect export: every record of a patch file as a file a person can
// look at or a program can read, and a zolk.scp with 24-bit BMP files that
// imports the art tiles and gumps again.
//
// The promise of the script is checked here, not hoped for: each picture's
// BMP is run through the same encoder `zolk` uses, and a record whose bytes
// would not come back is named on standard error.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "adopt/export.h"
#include "adopt/workspace.h"
#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "bitmap/picture.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "common/version.h"
#include "inspect/blocks.h"
#include "inspect/patch_file.h"
#include "inspect/record_kind.h"
#include "inspect/record_model.h"
#include "output/png.h"
#include "output/text.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "script/script_reader.h"

namespace zolk::inspect {
namespace {

namespace fs = std::filesystem;

constexpr int kExitIncomplete = 1;
constexpr int kExitTrouble = 2;

// The extra value of every art tile record zolk writes.
constexpr std::uint32_t kArtTileExtra = 1;
// TILES and GUMPS lines carry 16-bit ids.
constexpr std::uint64_t kMaxScriptId = 0xFFFF;
constexpr std::size_t kCopyChunk = 64u << 10;

std::string Hex(std::uint64_t value) { return IdText(value); }
std::string Escaped(std::string_view text) { return EscapedText(text); }
std::string FlagBytes(const std::array<std::uint8_t, 4>& flags) { return HexBytes(flags); }

// The list of the files an export wrote, kept in the directory so that a
// later export with --force knows what it may replace.
constexpr const char* kManifest = "zolk-inspect-export.txt";
constexpr const char* kManifestHeading = "# files written by zolk-inspect export";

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
  std::unique_ptr<NewFile> Create(const std::string& name) {
    written_.push_back(name);
    return std::make_unique<NewFile>((path_ / name).string(), inputs_, NewFile::Replace::kNever);
  }

  void Write(const std::string& name, std::span<const std::uint8_t> bytes) {
    std::unique_ptr<NewFile> output = Create(name);
    output->Write(bytes.data(), bytes.size());
    output->Commit();
  }
  void Write(const std::string& name, std::string_view text) {
    Write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // Writes `name` through `write` as a new file.
  void Replace(const std::string& name, const std::function<void(NewFile*)>& write) {
    std::unique_ptr<NewFile> output = Create(name);
    write(output.get());
    output->Commit();
  }

  // Writes the list of the files written, last.
  void WriteManifest() {
    std::string text = std::string(kManifestHeading) + "\n";
    for (const std::string& name : written_) text += name + "\n";
    NewFile manifest((path_ / kManifest).string(), inputs_, NewFile::Replace::kNever);
    manifest.Write(text);
    manifest.Commit();
  }

 private:
  fs::path path_;
  const Inputs& inputs_;
  std::map<std::string, int> stems_;
  std::vector<std::string> written_;
};

// Makes `directory` ready for an export: created when missing; when it holds
// anything, refused unless `force` and everything in it is the work of an
// earlier export (named in its manifest), which is then removed. Returns
// the message of a refusal, "" when ready.
std::string PrepareDirectory(const fs::path& directory, bool force, const Inputs& inputs) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error || !fs::is_directory(directory)) {
    return "cannot create the directory " + directory.string();
  }
  std::vector<std::string> present;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    present.push_back(it->path().filename().string());
  }
  if (error) return "cannot read the directory " + directory.string();
  if (present.empty()) return "";
  const std::string refusal = directory.string() +
                              ": is not empty; export writes to a new or empty "
                              "directory (--force replaces an earlier export)";
  if (!force) return refusal;

  std::unique_ptr<InputFile> manifest = InputFile::Open((directory / kManifest).string());
  if (!manifest || !manifest->regular() || manifest->size() > (16u << 20)) {
    return directory.string() + ": holds no list of an earlier export (" + kManifest +
           "); nothing is replaced";
  }
  std::string text(manifest->size(), '\0');
  text.resize(manifest->ReadAt(0, text.data(), text.size()));
  std::set<std::string> listed = {kManifest};
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name[0] == '#') continue;
    // Only plain names an export makes; a list that names anything else was
    // not written by an export.
    if (name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) {
      return directory.string() + ": " + kManifest + " names " + QuotedText(name) +
             ", which no export writes; nothing is replaced";
    }
    listed.insert(name);
  }
  for (const std::string& name : present) {
    if (!listed.count(name)) {
      return directory.string() + ": holds " + QuotedText(name) +
             ", which no earlier export wrote; nothing is replaced";
    }
    if (inputs.Contains((directory / name).string())) {
      return directory.string() + ": holds the input " + QuotedText(name) + "; nothing is replaced";
    }
  }
  for (const std::string& name : present) platform::RemoveFile((directory / name).string());
  return "";
}

// What a picture's re-import needs, and what it gives.
struct Reimport {
  std::int32_t width = 0;
  std::int32_t height = 0;  // the script line's height: a gump's stored rows + 1
  std::vector<std::uint8_t> bmp;
  std::vector<std::uint8_t> data;  // the patch data zolk makes of the BMP
};

// Builds the BMP that imports `picture` as `use` and encodes it exactly as a
// run of zolk would; empty, with `reason`, when zolk would refuse it. A gump
// gets a black top row, the one row its record never stores.
std::optional<Reimport> PrepareReimport(const Picture& picture, BitmapUse use,
                                        std::string* reason) {
  Picture image = picture;
  if (use == BitmapUse::kGump) {
    image.height = picture.height + 1;
    image.pixels.insert(image.pixels.begin(), picture.width, 0);
  }
  if (image.width > static_cast<std::uint32_t>(kMaxDimension) ||
      image.height > static_cast<std::uint32_t>(kMaxDimension) ||
      !BitmapSizeSupported(static_cast<std::int32_t>(image.width),
                           static_cast<std::int32_t>(image.height), use)) {
    *reason = Format("zolk does not import a bitmap of %u x %u", image.width, image.height);
    return std::nullopt;
  }
  Reimport result;
  result.width = static_cast<std::int32_t>(image.width);
  result.height = static_cast<std::int32_t>(image.height);
  result.bmp = EncodeBmp(image);

  // The bitmap exactly as zolk's loader holds it after reading the file.
  Bitmap bitmap;
  bitmap.width = result.width;
  bitmap.height = result.height;
  bitmap.pixels.assign(result.bmp.begin() + kPixelArrayOffset, result.bmp.end());
  if (use == BitmapUse::kGump) {
    result.data = EncodeGump(bitmap);
  } else {
    std::optional<std::vector<std::uint8_t>> data = EncodeArtTile(bitmap);
    if (!data) {
      *reason = "zolk refuses it: its run data passes 65535 words before the last row";
      return std::nullopt;
    }
    result.data = std::move(*data);
  }
  return result;
}

// A swatch of a hue block: hue k's 34 colours as the k-th row of cells.
std::vector<std::uint8_t> HueSwatch(const HueBlock& block) {
  const std::uint32_t width = kHueColours * kSwatchCellWidth;
  const std::uint32_t height = kHuesPerBlock * kSwatchCellHeight;
  const std::size_t row_bytes = std::size_t{width} * 4;
  std::vector<std::uint8_t> rgba(row_bytes * height);
  // Each hue's row of pixels is made once and copied down its cells.
  std::uint8_t* at = rgba.data();
  for (const HueEntry& hue : block.entries) {
    std::uint8_t* row = at;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgb8 rgb = ColourToRgb8(hue.colours[x / kSwatchCellWidth]);
      at[0] = rgb.red;
      at[1] = rgb.green;
      at[2] = rgb.blue;
      at[3] = 255;
      at += 4;
    }
    for (std::uint32_t y = 1; y < kSwatchCellHeight; ++y) at = std::copy_n(row, row_bytes, at);
  }
  return EncodePngRgba(width, height, rgba);
}

std::string HueTable(const HueBlock& block, std::uint64_t first_hue) {
  std::string table = "hue\tname";
  for (int c = 0; c < kHueColours; ++c) table += Format("\tcolour%d", c);
  table += "\n";
  for (int k = 0; k < kHuesPerBlock; ++k) {
    const HueEntry& hue = block.entries[k];
    table += Hex(first_hue + k) + "\t" + Escaped(NameText(hue.name));
    for (std::uint16_t colour : hue.colours) table += Format("\t0x%04X", colour);
    table += "\n";
  }
  return table;
}

std::string LandTable(const LandBlock& block, std::uint64_t first_id) {
  std::string table = "id\tflags\tunknown\tname\n";
  for (int k = 0; k < kTilesPerBlock; ++k) {
    const LandTile& tile = block.tiles[k];
    table += Hex(first_id + k) + "\t" + FlagBytes(tile.flags) +
             Format("\t%02X %02X\t", tile.unknown[0], tile.unknown[1]) +
             Escaped(NameText(tile.name)) + "\n";
  }
  return table;
}

std::string ItemTable(const ItemBlock& block, std::uint64_t first_id) {
  std::string table =
      "id\tflags\tweight\tlayer\tanimation\theight\tname\tunknown1\tunknown2\tunknown3\n";
  for (int k = 0; k < kTilesPerBlock; ++k) {
    const ItemTile& tile = block.tiles[k];
    table +=
        Hex(first_id + k) + "\t" + FlagBytes(tile.flags) +
        Format("\t%u\t%u\t0x%04X\t%u\t", tile.weight, tile.layer, tile.animation, tile.height) +
        Escaped(NameText(tile.name)) + "\t" + FlagBytes(tile.unknown1) +
        Format("\t%02X\t%02X\n", tile.unknown2, tile.unknown3);
  }
  return table;
}

// Counts for the summary line.
struct Tally {
  std::uint64_t records = 0;
  std::uint64_t exported = 0;
  std::uint64_t art_tiles = 0;
  std::uint64_t gumps = 0;
  std::uint64_t tiledata_blocks = 0;
  std::uint64_t hue_blocks = 0;
  std::uint64_t information = 0;
  std::uint64_t other = 0;
};

// The data a record holds, as far as exporting it goes.
using SharedKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, RecordKind>;
// What the first record of some data wrote.
struct Written {
  std::uint32_t position = 0;
  std::string bmp;  // its BMP for the script, "" when none
  std::int32_t width = 0, height = 0;
  std::string why;  // why it is kept in verdata.mul, if it is
};

class Exporter {
 public:
  Exporter(RecordSource* source, ExportDirectory* directory, WorkspacePlan* plan, std::ostream& err)
      : source_(source), file_(source->file()), directory_(directory), plan_(plan), err_(err) {}

  // Exports record `position`. Throws Error when a file cannot be written.
  void Export(std::uint32_t position, const PatchRecord& record) {
    ++tally_.records;
    position_ = position;
    record_ = record;
    // Data that several entries share is written once.
    const SharedKey key{record.offset, record.length, record.extra, KindOf(record)};
    if (record.length > 0) {
      auto it = written_.find(key);
      if (it != written_.end()) {
        ExportAgain(it->second);
        return;
      }
    }
    bool exported = false;
    bmp_name_.clear();
    why_.clear();
    switch (KindOf(record)) {
      case RecordKind::kArtTile:
        exported = ExportArtTile();
        break;
      case RecordKind::kGump:
        exported = ExportGump();
        break;
      case RecordKind::kLandBlock:
      case RecordKind::kItemBlock:
        exported = ExportTiledata();
        break;
      case RecordKind::kHueBlock:
        exported = ExportHues();
        break;
      case RecordKind::kInformation:
        exported = ExportInformation();
        break;
      case RecordKind::kOther:
        exported = record.file == kFileArt ? ExportArtBelowTiles() : ExportOther();
        break;
    }
    if (!exported) return;
    ++tally_.exported;
    if (record.length > 0) {
      written_[key] = {position, bmp_name_, script_width_, script_height_, why_};
    }
  }

  // Writes zolk.scp and verdata.mul and closes info.txt once every record
  // is done.
  void Finish() {
    if (info_) info_->Commit();
    std::vector<std::uint32_t> verbatim;
    std::vector<std::string> notes;
    const std::string script = plan_->Finish(&verbatim, &notes);
    for (const std::string& note : notes) err_ << note << "\n";
    const WorkspaceTally& plan = plan_->tally();
    if (plan.scripted + plan.verbatim + plan.extra_blocks + 2 > kMaxOutputRecords) {
      err_ << Format("the rebuild would hold more than the %llu records zolk writes\n",
                     static_cast<unsigned long long>(kMaxOutputRecords));
    }
    directory_->Replace(kScriptName,
                        [&](NewFile* out) { out->Write(script.data(), script.size()); });
    if (!verbatim.empty()) {
      directory_->Replace("verdata.mul", [&](NewFile* out) { WriteVerdata(verbatim, out); });
    }
    directory_->WriteManifest();
  }

  const Tally& tally() const { return tally_; }

 private:
  std::string Subject() const {
    return Format("record %u (%s)", position_, DescribeRecord(record_).c_str());
  }
  // A record whose data cannot be read: nothing can keep it.
  bool Fail(const std::string& problem) {
    plan_->AddLost(position_, record_, problem);
    return false;
  }
  // A record that does not decode is kept as it is in verdata.mul.
  bool Keep(const std::string& problem) {
    why_ = problem;
    plan_->AddVerbatim(position_, record_, problem);
    return true;
  }
  void LeaveOut(const std::string& reason) {
    why_ = reason;
    plan_->AddPicture(position_, record_, std::nullopt, reason);
  }

  // verdata.mul: the records at `positions`, in their order, with their data
  // behind the index as zolk lays it out.
  void WriteVerdata(const std::vector<std::uint32_t>& positions, NewFile* out) {
    std::uint64_t offset = 4 + std::uint64_t{PatchRecord::kSize} * positions.size();
    std::uint8_t field[PatchRecord::kSize];
    EncodeFixed32(field, static_cast<std::uint32_t>(positions.size()));
    out->Write(field, 4);
    // Data that several records share, whole or in part, is written once:
    // records whose data overlap point into one copy of the stretch they
    // cover together, so the output stays in proportion to the input however
    // many entries point into one blob. Stretches come in the order of their
    // first record, so records that share nothing are laid out as zolk does.
    const std::vector<PatchRecord> stretches = Stretches(positions);
    std::vector<std::int64_t> placed(stretches.size(), -1);
    std::map<std::uint32_t, std::uint32_t> empty_placed;  // by offset
    std::vector<PatchRecord> copies;
    auto place = [&offset](std::uint32_t length) {
      if (offset + length > 0xFFFFFFFFu) {
        throw Error("verdata.mul would pass 4 GiB, more than its offsets address");
      }
      const auto at = static_cast<std::uint32_t>(offset);
      offset += length;
      return at;
    };
    for (std::uint32_t position : positions) {
      PatchRecord record = file_->Record(position);
      if (record.length == 0) {
        auto [it, first] = empty_placed.try_emplace(record.offset, 0);
        if (first) it->second = place(0);
        record.offset = it->second;
      } else {
        const auto s = static_cast<std::size_t>(
            std::upper_bound(stretches.begin(), stretches.end(), record.offset,
                             [](std::uint32_t at, const PatchRecord& r) { return at < r.offset; }) -
            stretches.begin() - 1);
        if (placed[s] < 0) {
          placed[s] = place(stretches[s].length);
          copies.push_back(stretches[s]);
        }
        record.offset =
            static_cast<std::uint32_t>(placed[s] + (record.offset - stretches[s].offset));
      }
      record.EncodeTo(field);
      out->Write(field, sizeof field);
    }
    for (const PatchRecord& stretch : copies) CopyData(stretch, out);
  }

  // The stretches of the file that the data of the records at `positions`
  // cover, records that overlap joined into one, in file order (only offset
  // and length are set).
  std::vector<PatchRecord> Stretches(const std::vector<std::uint32_t>& positions) const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // begin, end
    for (std::uint32_t position : positions) {
      const PatchRecord record = file_->Record(position);
      if (record.length > 0)
        extents.emplace_back(record.offset, std::uint64_t{record.offset} + record.length);
    }
    std::sort(extents.begin(), extents.end());
    std::vector<PatchRecord> stretches;
    for (std::size_t i = 0; i < extents.size();) {
      const std::uint64_t begin = extents[i].first;
      std::uint64_t end = extents[i].second;
      for (++i; i < extents.size() && extents[i].first < end; ++i) {
        end = std::max(end, extents[i].second);
      }
      if (end - begin > 0xFFFFFFFFu) {
        throw Error("verdata.mul would pass 4 GiB, more than its offsets address");
      }
      PatchRecord stretch;
      stretch.offset = static_cast<std::uint32_t>(begin);
      stretch.length = static_cast<std::uint32_t>(end - begin);
      stretches.push_back(stretch);
    }
    return stretches;
  }

  // Copies a record's data, which lies inside the file, in pieces.
  void CopyData(const PatchRecord& record, NewFile* out) const {
    std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(record.length, kCopyChunk));
    for (std::uint64_t done = 0; done < record.length;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(record.length - done, chunk.size()));
      if (file_->ReadAt(record.offset + done, chunk.data(), n) != n) {
        throw Error("cannot read " + file_->path());
      }
      out->Write(chunk.data(), n);
      done += n;
    }
  }

  bool InFile() const { return file_->DataInside(record_); }

  // The record's data, decoded; empty when it cannot be read (a loss, and
  // `kept_` false) or decoded (kept verbatim, `kept_` true).
  std::optional<RecordData> Load() {
    RecordData data = source_->Load(position_, record_);
    switch (data.fault) {
      case Fault::kNone:
        return data;
      case Fault::kOutside:
        kept_ = Fail("its data lies outside the file");
        break;
      case Fault::kTooLong:
        kept_ = Keep(Format("its %u bytes are too many to decode", record_.length));
        break;
      case Fault::kWrongLength:
        // The plan says which length the block should have.
        if (KindOf(record_) == RecordKind::kHueBlock) {
          plan_->AddHues(position_, record_, *data.bytes);
        } else {
          plan_->AddTiledata(position_, record_, *data.bytes);
        }
        kept_ = true;
        break;
      case Fault::kTooLarge:
      case Fault::kUndecodable:
        kept_ = Keep(data.problem);
        break;
    }
    return std::nullopt;
  }

  // Tells the plan of a tiledata, hue or information record.
  void Plan(const RecordData& data) {
    switch (KindOf(record_)) {
      case RecordKind::kLandBlock:
      case RecordKind::kItemBlock:
        return plan_->AddTiledata(position_, record_, *data.bytes);
      case RecordKind::kHueBlock:
        return plan_->AddHues(position_, record_, *data.bytes);
      case RecordKind::kInformation:
        return plan_->AddInformation(position_, record_, *data.bytes);
      default:
        return;
    }
  }

  // A record whose data an earlier record shares: its files are not written
  // again; a picture is imported again from the earlier record's BMP.
  void ExportAgain(const Written& earlier) {
    ++tally_.exported;
    switch (KindOf(record_)) {
      case RecordKind::kArtTile:
        ++tally_.art_tiles;
        break;
      case RecordKind::kGump:
        ++tally_.gumps;
        break;
      case RecordKind::kLandBlock:
      case RecordKind::kItemBlock:
        ++tally_.tiledata_blocks;
        break;
      case RecordKind::kHueBlock:
        ++tally_.hue_blocks;
        break;
      case RecordKind::kInformation:
        ++tally_.information;
        break;
      case RecordKind::kOther:
        ++(record_.file == kFileArt && !earlier.bmp.empty() ? tally_.art_tiles : tally_.other);
        break;
    }
    err_ << Subject() << Format(": holds the data of record %u, exported once\n", earlier.position);
    const RecordKind kind = KindOf(record_);
    if (kind == RecordKind::kLandBlock || kind == RecordKind::kItemBlock ||
        kind == RecordKind::kHueBlock || kind == RecordKind::kInformation) {
      std::optional<RecordData> data = Load();
      if (data) Plan(*data);
      return;
    }
    if (kind != RecordKind::kArtTile && kind != RecordKind::kGump) {
      Keep(earlier.why);
      return;
    }
    if (earlier.bmp.empty()) return LeaveOut(earlier.why);
    const std::uint64_t id =
        kind == RecordKind::kArtTile ? record_.block - kArtTileBase : record_.block;
    if (id > kMaxScriptId) return LeaveOut(Format("its ID %s is above 0xFFFF", Hex(id).c_str()));
    plan_->AddPicture(position_, record_,
                      Format("%llX %s %d %d", static_cast<unsigned long long>(id),
                             earlier.bmp.c_str(), earlier.width, earlier.height),
                      "");
  }

  bool ExportArtTile() {
    std::optional<RecordData> data = Load();
    if (!data) return kept_;
    const Picture* picture = data->picture();
    const std::uint64_t id = record_.block - kArtTileBase;
    const std::string stem = directory_->UniqueStem("art-" + Hex(id));
    WritePicture(stem, *picture);
    ++tally_.art_tiles;
    if (id > kMaxScriptId) {
      LeaveOut(Format("its ID %s is above 0xFFFF", Hex(id).c_str()));
    } else {
      AddToScript(id, stem, *picture, BitmapUse::kArtTile, *data->bytes);
    }
    return true;
  }

  // Art below block 0x4000 is no art tile zolk makes. When its data decodes
  // as one it is shown as such; otherwise it is kept as raw bytes.
  bool ExportArtBelowTiles() {
    if (!InFile() || record_.length > kMaxRecordData) return ExportOther();
    const RecordData data = source_->Load(position_, record_);
    const Picture* picture = data.picture();
    if (!picture) return ExportOther();
    WritePicture(directory_->UniqueStem("art-block-" + Hex(record_.block)), *picture);
    ++tally_.art_tiles;
    LeaveOut("zolk imports art tiles from block 0x4000 on only");
    return true;
  }

  bool ExportGump() {
    std::optional<RecordData> data = Load();
    if (!data) return kept_;
    const Picture* picture = data->picture();
    const std::string stem = directory_->UniqueStem("gump-" + Hex(record_.block));
    WritePicture(stem, *picture);
    ++tally_.gumps;
    if (record_.block > kMaxScriptId) {
      LeaveOut(Format("its ID %s is above 0xFFFF", Hex(record_.block).c_str()));
    } else {
      AddToScript(record_.block, stem, *picture, BitmapUse::kGump, *data->bytes);
    }
    return true;
  }

  void WritePicture(const std::string& stem, const Picture& picture) {
    const std::vector<std::uint8_t> png = EncodePng(picture);
    // A picture without pixels (a width or height of 0) makes no PNG; the
    // record is still exported as far as it goes.
    if (png.empty()) {
      err_ << Subject()
           << Format(": no PNG: the picture is %u x %u\n", picture.width, picture.height);
      return;
    }
    directory_->Write(stem + ".png", png);
  }

  // Adds a TILES or GUMPS line and its BMP, when zolk imports the picture
  // again to the record's bytes; keeps the record verbatim otherwise.
  void AddToScript(std::uint64_t id, const std::string& stem, const Picture& picture, BitmapUse use,
                   const std::vector<std::uint8_t>& data) {
    std::string reason;
    std::optional<Reimport> reimport = PrepareReimport(picture, use, &reason);
    if (!reimport) return LeaveOut(reason);
    // A stem repeated a thousand times no longer fits zolk's 19 characters
    // of a BMP name; the record's position then names it.
    std::string bmp_name = stem + ".bmp";
    if (bmp_name.size() > kMaxBmpName) bmp_name = Format("rec-%u.bmp", position_);
    const std::uint32_t extra = use == BitmapUse::kGump
                                    ? static_cast<std::uint32_t>(reimport->width) << 16 |
                                          static_cast<std::uint32_t>(reimport->height - 1)
                                    : kArtTileExtra;
    if (reimport->data != data || extra != record_.extra) {
      return LeaveOut("zolk encodes its picture in other bytes than the record holds");
    }
    directory_->Write(bmp_name, reimport->bmp);
    bmp_name_ = bmp_name;
    script_width_ = reimport->width;
    script_height_ = reimport->height;
    plan_->AddPicture(position_, record_,
                      Format("%llX %s %d %d", static_cast<unsigned long long>(id), bmp_name.c_str(),
                             reimport->width, reimport->height),
                      "");
  }

  bool ExportTiledata() {
    std::optional<RecordData> data = Load();
    if (!data) return kept_;
    const IdRange ids = IdsOf(record_);
    std::string table;
    std::string stem;
    if (data->decoded->land) {
      table = LandTable(*data->decoded->land, ids.first);
      stem = "land-" + Hex(ids.first) + "-" + Hex(ids.last);
    } else {
      table = ItemTable(*data->decoded->item, ids.first);
      stem = "items-" + Hex(ids.first) + "-" + Hex(ids.last);
    }
    directory_->Write(directory_->UniqueStem(stem) + ".tsv", table);
    Plan(*data);
    ++tally_.tiledata_blocks;
    return true;
  }

  bool ExportHues() {
    std::optional<RecordData> data = Load();
    if (!data) return kept_;
    const HueBlock& block = *data->decoded->hues;
    const IdRange hues = IdsOf(record_);
    const std::string stem =
        directory_->UniqueStem("hues-" + Hex(hues.first) + "-" + Hex(hues.last));
    directory_->Write(stem + ".png", HueSwatch(block));
    directory_->Write(stem + ".tsv", HueTable(block, hues.first));
    Plan(*data);
    ++tally_.hue_blocks;
    return true;
  }

  bool ExportInformation() {
    std::optional<RecordData> data = Load();
    if (!data) return kept_;
    const std::string& text = *data->decoded->text;
    if (!info_) info_ = directory_->Create("info.txt");
    const std::string entry =
        Format("record %u, %s:\n", position_, DescribeRecord(record_).c_str()) + Escaped(text) +
        "\n\n";
    info_->Write(entry.data(), entry.size());
    Plan(*data);
    ++tally_.information;
    return true;
  }

  // Records of kinds the export does not know, tiledata past block 1023
  // among them, are kept as their raw bytes.
  bool ExportOther() {
    if (!InFile()) return Fail("its data lies outside the file");
    if (!source_->Spend(record_.length)) {
      return Keep(RecordSource::PastDataBudget(record_.length));
    }
    const std::string stem =
        directory_->UniqueStem(Format("file-0x%08X-block-0x%08X", record_.file, record_.block));
    std::unique_ptr<NewFile> output = directory_->Create(stem + ".bin");
    CopyData(record_, output.get());
    output->Commit();
    why_ = OtherWhy();
    plan_->AddVerbatim(position_, record_, why_);
    ++tally_.other;
    return true;
  }

  std::string OtherWhy() const {
    if (record_.file == kFileTiledata) return "zolk drops tiledata records past block 1023";
    if (record_.file == kFileArt) return "zolk imports art tiles from block 0x4000 on only";
    return "no script line makes a record of its file id";
  }

  RecordSource* source_;
  PatchFile* file_;
  ExportDirectory* directory_;
  WorkspacePlan* plan_;
  std::ostream& err_;
  bool kept_ = false;
  std::uint32_t position_ = 0;
  PatchRecord record_;
  Tally tally_;
  std::unique_ptr<NewFile> info_;
  // The records written so far, by their data.
  std::map<SharedKey, Written> written_;
  // What the record being exported wrote for the script.
  std::string bmp_name_;
  std::int32_t script_width_ = 0;
  std::int32_t script_height_ = 0;
  std::string why_;  // why it is kept in verdata.mul, if it is
};

std::string Count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Reads at most `limit` bytes of a client file the lines are measured
// against. False, with a message, when the file cannot be read.
bool ReadBaseFile(const std::string& path, std::uint64_t limit,
                  std::optional<std::vector<std::uint8_t>>* out, std::ostream& err) {
  if (path.empty()) return true;
  std::unique_ptr<InputFile> input = InputFile::Open(path);
  if (!input || !input->regular()) {
    err << "zolk-inspect: cannot read " << path << "\n";
    return false;
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min(input->size(), limit)));
  data.resize(input->ReadAt(0, data.data(), data.size()));
  *out = std::move(data);
  return true;
}

// The original's mode, from its first information record that names one;
// server mode when none does. `note` says where the choice comes from.
bool ModeOf(PatchFile* file, std::string* note) {
  constexpr std::size_t kLongestModeText = 64;
  for (std::uint32_t position = 0; position < file->count(); ++position) {
    const PatchRecord record = file->Record(position);
    if (record.file != kFileInfo || record.block != Tag("INFO")) continue;
    std::vector<std::uint8_t> data(std::min<std::size_t>(record.length, kLongestModeText));
    if (!file->DataInside(record) ||
        file->ReadAt(record.offset, data.data(), data.size()) != data.size()) {
      continue;
    }
    std::optional<bool> server = ServerModeOf(data);
    if (!server) continue;
    *note = Format("%s mode: the original's information record %u says \"%s-side file.\"",
                   *server ? "Server" : "Client", position, *server ? "Server" : "Client");
    return *server;
  }
  *note = "Server mode: no information record of the original names its mode";
  return true;
}

int RunExport(const ExportOptions& options, std::ostream& out, std::ostream& err) {
  std::string problem;
  std::unique_ptr<PatchFile> file = PatchFile::Open(options.file, &problem);
  if (!file) {
    err << "zolk-inspect: cannot read " << options.file << "\n";
    return kExitTrouble;
  }
  if (!file->has_count()) {
    err << "zolk-inspect: " << TooShortText(options.file) << "\n";
    return kExitTrouble;
  }
  Inputs inputs;
  inputs.Add(options.file);
  const std::string refusal = PrepareDirectory(options.directory, options.force, inputs);
  if (!refusal.empty()) {
    err << "zolk-inspect: " << refusal << "\n";
    return kExitTrouble;
  }

  BaseFiles base;
  // Whole hue blocks up to the last one a hue section can reach.
  constexpr std::uint64_t kHuesRead = 4096 * kHueBlockSize;
  if (!ReadBaseFile(options.tiledata, kTiledataMinSize, &base.tiledata, err) ||
      !ReadBaseFile(options.hues, kHuesRead, &base.hues, err)) {
    return kExitTrouble;
  }

  DecodeBudget budget = DecodeBudget::ForDrawing(file->size());
  RecordSource source(file.get(), &budget);
  ExportDirectory directory(options.directory, inputs);
  std::string mode_note;
  const bool server = ModeOf(file.get(), &mode_note);
  WorkspacePlan plan(&base, server, mode_note);
  Exporter exporter(&source, &directory, &plan, err);
  try {
    for (std::uint32_t position = 0; position < file->count(); ++position) {
      exporter.Export(position, file->Record(position));
    }
    exporter.Finish();
  } catch (const Error& failure) {
    err << "zolk-inspect: " << failure.what() << "\n";
    // What was written is listed, so that --force may replace it.
    try {
      directory.WriteManifest();
    } catch (const Error&) {
    }
    return kExitTrouble;
  }

  const Tally& tally = exporter.tally();
  out << "Exported " << tally.exported << " of " << Count(tally.records, "record", "records")
      << " to " << options.directory << ": " << Count(tally.art_tiles, "art tile", "art tiles")
      << ", " << Count(tally.gumps, "gump", "gumps") << ", "
      << Count(tally.tiledata_blocks, "tiledata block", "tiledata blocks") << ", "
      << Count(tally.hue_blocks, "hue block", "hue blocks") << ", "
      << Count(tally.information, "information text", "information texts") << ", "
      << Count(tally.other, "other record", "other records") << "\n";
  const WorkspaceTally& rebuild = plan.tally();
  out << "zolk.scp brings back " << rebuild.scripted << " of them ("
      << Count(rebuild.item_lines, "ITEMS line", "ITEMS lines") << ", "
      << Count(rebuild.hue_sections, "hue section", "hue sections") << ", "
      << Count(rebuild.pictures, "picture", "pictures") << "; " << (server ? "server" : "client")
      << " mode"
      << (mode_note.find("no information record") != std::string::npos ? ", as no record says" : "")
      << "), verdata.mul keeps " << rebuild.verbatim << ", " << rebuild.lost
      << " cannot come back\n";
  const std::string tiledata = options.tiledata.empty() ? "tiledata.mul" : options.tiledata;
  const std::string hues = options.hues.empty() ? "hues.mul" : options.hues;
  out << "To rebuild: copy " << tiledata << " and " << hues << " into " << options.directory
      << " and run zolk there\n";
  return tally.exported == tally.records ? 0 : kExitIncomplete;
}

}  // namespace zolk::inspect
