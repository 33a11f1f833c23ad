/*
 * Turns each record of a patch file into files in the export directory and entries in a
 * WorkspacePlan. In Finish it writes the script, a verdata.mul of the records kept verbatim, and
 * the manifest. Export is called once for each record, in file order. It picks a path by the
 * record's kind, loads and decodes the record through RecordSource, writes tables or pictures
 * through ExportDirectory, and tells the plan whether the record becomes a script line, stays
 * verbatim, is left out or is lost. Records that share data are exported once; later ones go
 * through ExportAgain and reuse what the first wrote. Finish must come after the last Export.
 */
#include "adopt/exporter.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "adopt/block_files.h"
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
#include "inspect/exit_status.h"
#include "inspect/patch_file.h"
#include "inspect/record_model.h"
#include "output/png.h"
#include "output/text.h"
#include "patchfile/record_kind.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "script/script_reader.h"

namespace zolk::inspect::adopt {
namespace {

// TILES and GUMPS lines carry 16-bit ids.
constexpr std::uint64_t kMaxScriptId = 0xFFFF;
// Caps the buffer CopyData reads through, so copying a record of any length holds at most 64 KiB
// in memory.
constexpr std::size_t kCopyChunk = 64u << 10;

// The values of `values` that stand in it more than once, sorted, each once.
template <typename T>
std::vector<T> RepeatedValues(std::vector<T> values) {
  // Sorting brings equal values next to each other, so each run of equal values can be measured in
  // one pass. For {3, 1, 3, 2, 3} the sorted list is {1, 2, 3, 3, 3} and the result is {3}.
  std::sort(values.begin(), values.end());
  std::vector<T> repeated;
  // `i` jumps to the end of each run, so each value is looked at once and each repeated value is
  // pushed once.
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i + 1;
    while (j < values.size() && values[j] == values[i]) ++j;
    if (j - i > 1) repeated.push_back(values[i]);
    i = j;
  }
  return repeated;
}

}  // namespace

// RepeatedValues returns the pairs sorted, so repeated_ ends up sorted by (file, block), which the
// lower_bound in Unique needs.
Stems::Stems(PatchFile* file) {
  // The index once, sorted: its pairs that come more than once. The sort's
  // eight bytes a record are let go of before the first record is exported.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  pairs.reserve(file->count());
  for (std::uint32_t i = 0; i < file->count(); ++i) {
    const PatchRecord r = file->Record(i);
    pairs.emplace_back(r.file, r.block);
  }
  for (const auto& pair : RepeatedValues(std::move(pairs))) {
    repeated_.push_back({pair.first, pair.second, {}});
  }
}

// Each repeated (file, block) pair counts its uses separately for each Kind. The first use keeps
// the bare stem, and later ones get "-2", "-3" and so on. For example, three raw records at file
// 0x2A, block 9 become file-0x0000002A-block-0x00000009, then -2, then -3. An art tile and a raw
// file at the same pair each start their own count.
std::string Stems::Unique(const std::string& stem, const PatchRecord& record, Kind kind) {
  auto it = std::lower_bound(repeated_.begin(), repeated_.end(), record,
                             [](const Repeated& r, const PatchRecord& at) {
                               return std::pair(r.file, r.block) < std::pair(at.file, at.block);
                             });
  // A pair that occurs once needs no suffix, so the stem comes back unchanged.
  if (it == repeated_.end() || it->file != record.file || it->block != record.block) return stem;
  const std::uint32_t seen = ++it->used[kind];
  return seen == 1 ? stem : stem + "-" + std::to_string(seen);
}

Exporter::Exporter(RecordSource* source, ExportDirectory* directory, WorkspacePlan* plan,
                   DecodeBudget* budget, std::ostream& err)
    : source_(source),
      file_(source->file()),
      directory_(directory),
      plan_(plan),
      budget_(budget),
      err_(err),
      stems_(source->file()) {
  // The keys that more than one entry uses, as RecordSource counts them.
  std::vector<RecordSource::Key> keys;
  // Records of 0 bytes are left out because they share nothing. shared_ comes out sorted by key,
  // which the lower_bound in Export relies on.
  keys.reserve(file_->count());
  for (std::uint32_t i = 0; i < file_->count(); ++i) {
    const PatchRecord r = file_->Record(i);
    if (r.length > 0) keys.push_back(RecordSource::KeyOf(r));
  }
  for (const RecordSource::Key& key : RepeatedValues(std::move(keys)))
    shared_.push_back({key, false, {}});
}

void Exporter::Export(std::uint32_t position, const PatchRecord& record) {
  // Every call is counted here, whether or not the record ends up exported.
  ++tally_.records;
  // The record and its position are kept in members so the helpers (Load, Fail, Keep, LeaveOut,
  // Subject) can reach them without passing them along.
  position_ = position;
  record_ = record;
  // Data that several entries share is written once.
  Shared* shared = nullptr;
  if (record.length > 0) {
    const RecordSource::Key key = RecordSource::KeyOf(record);
    auto it =
        std::lower_bound(shared_.begin(), shared_.end(), key,
                         [](const Shared& s, const RecordSource::Key& k) { return s.key < k; });
    if (it != shared_.end() && it->key == key) shared = &*it;
  }
  // Only a record whose first sharer was actually exported takes this shortcut. If the first
  // sharer failed, `written` stays false and the next sharer is exported on its own.
  if (shared && shared->written) return ExportAgain(shared->first);
  bool exported = false;
  // Cleared so that a record which writes no BMP leaves an empty name in `first.bmp`. ExportAgain
  // reads that empty name as "the first record has no script line to reuse".
  bmp_name_.clear();
  switch (KindOf(record)) {
    case RecordKind::kArtTile:
      exported = ExportArtTile();
      break;
    case RecordKind::kLandTile:
      exported = ExportLandTile();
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
      // Art-file records that KindOf does not class as tiles (blocks below the tile range) may
      // still hold a picture, so they are tried as art first.
      exported = record.file == kFileArt ? ExportArtBelowTiles() : ExportOther();
      break;
  }
  // A record that was lost (Fail) is not counted as exported, and it does not mark its shared data
  // as written.
  if (!exported) return;
  ++tally_.exported;
  if (shared) {
    Written& first = shared->first;
    first.position = position;
    first.extra = record.extra;
    first.bmp_file = bmp_file_;
    first.width = script_width_;
    first.height = script_height_;
    // A BMP name is at most kMaxBmpName characters (AddToScript sees to it).
    first.bmp.fill('\0');
    // Copies at most size − 1 characters into the zero-filled array, so `first.bmp` is always
    // NUL-terminated.
    bmp_name_.copy(first.bmp.data(), first.bmp.size() - 1);
    shared->written = true;
  }
}

void Exporter::Finish() {
  // info.txt collects every information record, so it is committed only once all of them have been
  // written.
  if (info_) info_->Commit();
  std::vector<std::uint32_t> verbatim;
  plan_->Finish(&verbatim, [this](const std::string& note) { err_ << note << "\n"; });
  const WorkspaceTally& plan = plan_->tally();
  // This check only warns. The export goes on and the script is still written.
  if (plan.scripted + plan.verbatim + plan.extra_blocks + 2 > kMaxOutputRecords) {
    err_ << Format("the rebuild would hold more than the %llu records zolk writes\n",
                   static_cast<unsigned long long>(kMaxOutputRecords));
  }
  // This must follow plan_->Finish, because only then is it known which records stay verbatim and
  // whose pictures therefore cannot come back.
  SetAside(verbatim);
  // The plan lets go of its records once the script is written, before
  // verdata.mul's stretches are gathered.
  directory_->Replace(kScriptName, [&](ExportFile* out) {
    plan_->WriteScript([out](std::string_view text) { out->Write(text); });
  });
  // verdata.mul is written only when some record stays verbatim.
  if (!verbatim.empty()) {
    directory_->Replace("verdata.mul", [&](ExportFile* out) { WriteVerdata(verbatim, out); });
  }
  // The manifest is written last so that it lists the script and verdata.mul as well.
  directory_->WriteManifest();
}

std::string Exporter::Subject() const {
  return Format("record %u (%s)", position_, DescribeRecord(record_).c_str());
}

bool Exporter::Fail(const std::string& problem) {
  // Returning false tells Export the record was not exported.
  plan_->AddLost(position_, record_, problem);
  return false;
}

bool Exporter::Keep(const std::string& problem) {
  // Returning true counts the record as exported, even though it stays in verdata.mul as it is.
  plan_->AddVerbatim(position_, record_, problem);
  return true;
}

void Exporter::LeaveOut(const std::string& reason) {
  // A picture with no script line (nullopt) and the reason it cannot come back.
  plan_->AddPicture(position_, record_, std::nullopt, reason);
}

void Exporter::WriteVerdata(const std::vector<std::uint32_t>& positions, ExportFile* out) {
  // The data starts after a 4-byte count and one index entry of PatchRecord::kSize bytes per
  // record. So with 3 records, the first stretch is placed at 4 + 3 × kSize.
  std::uint64_t offset = 4 + std::uint64_t{PatchRecord::kSize} * positions.size();
  std::uint8_t field[PatchRecord::kSize];
  EncodeFixed32(field, static_cast<std::uint32_t>(positions.size()));
  out->Write(field, 4);
  // Data that several records share, whole or in part, is written once:
  // records whose data overlap point into one copy of the stretch they
  // cover together, so the output stays in proportion to the input however
  // many entries point into one blob. Stretches are placed in the order of
  // their first record, so records that share nothing are laid out as zolk
  // does. Records of 0 bytes at one offset share the place of the first.
  std::vector<Stretch> stretches = Stretches(positions);
  // Records of 0 bytes that share an offset are given one place. The list is sorted and
  // deduplicated by offset, which works because every second member starts as kUnplaced.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> empty;  // offset, placed
  for (std::uint32_t position : positions) {
    const PatchRecord record = file_->Record(position);
    if (record.length == 0) empty.emplace_back(record.offset, kUnplaced);
  }
  std::sort(empty.begin(), empty.end());
  empty.erase(std::unique(empty.begin(), empty.end()), empty.end());
  // place gives out the current end of the file and moves it forward by `length`. place(0) does
  // not move it, so an empty record points where the next stretch will begin.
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
      // Every empty record's offset is in `empty`, so the search always lands on its own entry.
      auto it = std::lower_bound(empty.begin(), empty.end(), std::pair(record.offset, 0u));
      if (it->second == kUnplaced) it->second = place(0);
      record.offset = it->second;
    } else {
      // upper_bound finds the first stretch that starts after the record, and the one before it is
      // the stretch that holds the record. Stretches cover the start of every non-empty record, so
      // that stretch always exists.
      auto it = std::upper_bound(stretches.begin(), stretches.end(), record.offset,
                                 [](std::uint32_t at, const Stretch& r) { return at < r.offset; }) -
                1;
      if (it->placed == kUnplaced) it->placed = place(it->length);
      // The record keeps its offset within its stretch. For example, a stretch at 1000, placed at
      // 40, moves a record at 1200 to 240.
      record.offset = it->placed + (record.offset - it->offset);
    }
    record.EncodeTo(field);
    out->Write(field, sizeof field);
  }
  // Every stretch has been placed: copied in the order of their places.
  std::sort(stretches.begin(), stretches.end(),
            [](const Stretch& a, const Stretch& b) { return a.placed < b.placed; });
  for (const Stretch& stretch : stretches) {
    PatchRecord copy;
    copy.offset = stretch.offset;
    copy.length = stretch.length;
    CopyData(copy, out);
  }
}

std::vector<Exporter::Stretch> Exporter::Stretches(
    const std::vector<std::uint32_t>& positions) const {
  // Merges the extents of the non-empty records into stretches that do not overlap. Sorting by
  // offset lets each stretch be built in a single forward pass.
  std::vector<Stretch> extents;  // offset and length, then joined in place
  extents.reserve(positions.size());
  for (std::uint32_t position : positions) {
    const PatchRecord record = file_->Record(position);
    if (record.length > 0) extents.push_back({record.offset, record.length, kUnplaced});
  }
  std::sort(extents.begin(), extents.end(), [](const Stretch& a, const Stretch& b) {
    return std::pair(a.offset, a.length) < std::pair(b.offset, b.length);
  });
  std::size_t joined = 0;
  for (std::size_t i = 0; i < extents.size();) {
    const std::uint64_t begin = extents[i].offset;
    // The ends are computed in 64 bits, so an offset plus a length cannot wrap around.
    std::uint64_t end = begin + extents[i].length;
    // Only extents that start before the current end are joined; one that starts exactly at the
    // end begins a new stretch. For example, [100, +50], [120, +100] and [220, +10] give [100,
    // +120] and [220, +10].
    for (++i; i < extents.size() && extents[i].offset < end; ++i) {
      end = std::max(end, std::uint64_t{extents[i].offset} + extents[i].length);
    }
    if (end - begin > 0xFFFFFFFFu) {
      throw Error("verdata.mul would pass 4 GiB, more than its offsets address");
    }
    // `joined` never passes `i`, so the merged stretches overwrite entries that have already been
    // read.
    extents[joined++] = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin),
                         kUnplaced};
  }
  extents.resize(joined);
  return extents;
}

void Exporter::CopyData(const PatchRecord& record, ExportFile* out) const {
  // A record of 0 bytes makes an empty buffer and the loop does not run.
  std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(record.length, kCopyChunk));
  for (std::uint64_t done = 0; done < record.length;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(record.length - done, chunk.size()));
    // A short read is treated as a failure, so a file that shrank while it was being read stops
    // the export instead of leaving a gap in the output.
    if (file_->ReadAt(record.offset + done, chunk.data(), n) != n) {
      throw Error("cannot read " + file_->path());
    }
    out->Write(chunk.data(), n);
    done += n;
  }
}

std::optional<RecordData> Exporter::Load() {
  RecordData data = source_->Load(position_, record_);
  // Every fault returns nullopt. kept_ then tells the caller whether the record still counts as
  // exported: true for the kinds the plan keeps, false only for data lying outside the file.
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
        // A hue or tiledata block of the wrong length still goes to the plan with its bytes, and
        // the plan decides what becomes of it.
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

void Exporter::Plan(const RecordData& data) {
  // Only tiledata, hue and information blocks give the plan their bytes; picture records reach the
  // plan through AddPicture or LeaveOut.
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

void Exporter::ExportAgain(const Written& earlier) {
  ++tally_.exported;
  // The counts follow those the first record's path made, so the tally stays the same whether data
  // is shared or not.
  switch (KindOf(record_)) {
    case RecordKind::kArtTile:
      ++tally_.art_tiles;
      break;
    case RecordKind::kLandTile:
      ++tally_.land_tiles;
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
      ++(record_.file == kFileArt && earlier.bmp[0] != '\0' ? tally_.art_tiles : tally_.other);
      break;
  }
  err_ << Subject() << Format(": holds the data of record %u, exported once\n", earlier.position);
  const RecordKind kind = KindOf(record_);
  // Data blocks are loaded and planned again, because the plan takes each record's bytes for
  // itself.
  if (kind == RecordKind::kLandBlock || kind == RecordKind::kItemBlock ||
      kind == RecordKind::kHueBlock || kind == RecordKind::kInformation) {
    std::optional<RecordData> data = Load();
    if (data) Plan(*data);
    return;
  }
  // Kept verbatim for the reason the earlier record is, which the plan has.
  if ((kind != RecordKind::kArtTile && kind != RecordKind::kGump) || earlier.bmp[0] == '\0') {
    // The first record wrote no BMP, so this record is kept verbatim for the same reason as the
    // first.
    return plan_->AddVerbatimAsEarlier(position_, record_, earlier.position);
  }
  // Art tiles share their data whatever their extra values; a line gives 1.
  if (record_.extra != earlier.extra) {
    return LeaveOut("zolk encodes its picture in other bytes than the record holds");
  }
  const std::uint64_t id =
      kind == RecordKind::kArtTile ? record_.block - kArtTileBase : record_.block;
  if (id > kMaxScriptId) return LeaveOut(Format("its ID %s is above 0xFFFF", IdText(id).c_str()));
  // The BMP is the earlier record's file. The low bit is left clear because the PNG next to it
  // belongs to that earlier record, so SetAside never moves that PNG on behalf of this record.
  pictures_.push_back({position_, earlier.bmp_file << 1});
  // The script line names the same BMP, width and height as the earlier record, so no second copy
  // is written.
  plan_->AddPicture(position_, record_,
                    Format("%llX %s %d %d", static_cast<unsigned long long>(id), earlier.bmp.data(),
                           earlier.width, earlier.height),
                    "");
}

bool Exporter::ExportArtTile() {
  std::optional<RecordData> data = Load();
  if (!data) return kept_;
  const Picture* picture = data->picture();
  // Art tile IDs count from kArtTileBase. IDs above 0xFFFF cannot be written in a TILES line.
  const std::uint64_t id = record_.block - kArtTileBase;
  const std::string stem = stems_.Unique("art-" + IdText(id), record_, Stems::kOwn);
  ++tally_.art_tiles;
  if (id > kMaxScriptId) {
    WritePicture(stem, *picture, /*aside=*/true);
    LeaveOut(Format("its ID %s is above 0xFFFF", IdText(id).c_str()));
  } else {
    AddToScript(id, stem, *picture, BitmapUse::kArtTile, *data->bytes);
  }
  return true;
}

bool Exporter::ExportArtBelowTiles() {
  // Only records whose bytes can be loaded and decoded as a picture are shown as art. Anything
  // else falls back to a raw file and stays verbatim.
  if (!InFile() || record_.length > kMaxRecordData) return ExportOther();
  // This loads straight from the source, not through Load, so a fault reports nothing to the plan
  // and simply leads to ExportOther.
  const RecordData data = source_->Load(position_, record_);
  const Picture* picture = data.picture();
  if (!picture) return ExportOther();
  WritePicture(stems_.Unique("art-block-" + IdText(record_.block), record_, Stems::kArtBlock),
               *picture, /*aside=*/true);
  ++tally_.art_tiles;
  LeaveOut("zolk imports art tiles from block 0x4000 on only");
  return true;
}

bool Exporter::ExportLandTile() {
  std::optional<RecordData> data = Load();
  if (!data) return kept_;
  const std::string stem =
      stems_.Unique("land-tile-" + IdText(record_.block), record_, Stems::kLandTile);
  ++tally_.land_tiles;
  // zolk imports no land tile: the record stays as it is, and its pictures
  // only show it.
  WritePicture(stem, *data->picture(), /*aside=*/true);
  // The land tile's BMP also goes into cannot-come-back, and it is not counted in set_aside.
  const std::vector<std::uint8_t> bmp = EncodeBmp(*data->picture());
  if (!directory_->Write(directory_->Aside(stem + ".bmp"), bmp)) PastWriteBudget("BMP");
  LeaveOut("zolk imports no land tiles");
  return true;
}

bool Exporter::ExportGump() {
  std::optional<RecordData> data = Load();
  if (!data) return kept_;
  const Picture* picture = data->picture();
  const std::string stem = stems_.Unique("gump-" + IdText(record_.block), record_, Stems::kOwn);
  ++tally_.gumps;
  // Gump IDs are the block itself, with no base subtracted.
  if (record_.block > kMaxScriptId) {
    WritePicture(stem, *picture, /*aside=*/true);
    LeaveOut(Format("its ID %s is above 0xFFFF", IdText(record_.block).c_str()));
  } else {
    AddToScript(record_.block, stem, *picture, BitmapUse::kGump, *data->bytes);
  }
  return true;
}

std::string Exporter::WritePicture(const std::string& stem, const Picture& picture, bool aside) {
  const std::vector<std::uint8_t> png = EncodePng(picture);
  // A picture without pixels (a width or height of 0) makes no PNG; the
  // record is still exported as far as it goes.
  if (png.empty()) {
    err_ << Subject()
         << Format(": no PNG: the picture is %u x %u\n", picture.width, picture.height);
    return "";
  }
  // Aside makes the cannot-come-back folder the first time it is used.
  const std::string name = aside ? directory_->Aside(stem + ".png") : stem + ".png";
  if (!directory_->Write(name, png)) {
    PastWriteBudget("PNG");
    return "";
  }
  // Only pictures written into cannot-come-back are counted as set aside.
  if (aside) ++tally_.set_aside;
  return name;
}

void Exporter::SetAside(const std::vector<std::uint32_t>& verbatim) {
  // `verbatim` is in file order, as the plan gives it.
  auto kept = [&verbatim](std::uint32_t position) {
    // binary_search needs `verbatim` to be sorted, which file order gives.
    return std::binary_search(verbatim.begin(), verbatim.end(), position);
  };
  // Files by their number in the directory's list: a bit each.
  std::vector<bool> named(directory_->listed(), false);  // BMPs that lines of the script name
  for (const PictureFiles& files : pictures_) {
    // A BMP that any record still scripted names must stay next to the script.
    if (!kept(files.position)) named[files.bmp()] = true;
  }
  std::vector<bool> moved(directory_->listed(), false);
  bool any = false;
  for (const PictureFiles& files : pictures_) {
    // A BMP moves only when every record that names it was kept verbatim. For example, if records
    // 5 and 9 share BMP 7 (with PNG 8) and only 5 is kept, nothing moves; if both are kept, files
    // 7 and 8 move.
    if (!kept(files.position) || named[files.bmp()]) continue;
    moved[files.bmp()] = true;
    any = true;
    if (files.png()) {
      // A PNG is always the file listed right after its BMP, as AddToScript makes sure.
      moved[files.bmp() + 1] = true;
      ++tally_.set_aside;
    }
  }
  // Swapping with an empty deque frees the entries' memory before the script is written.
  std::deque<PictureFiles>().swap(pictures_);
  if (any) directory_->MoveAside(moved);
}

void Exporter::AddToScript(std::uint64_t id, const std::string& stem, const Picture& picture,
                           BitmapUse use, const std::vector<std::uint8_t>& data) {
  // A picture that cannot come back is written aside, never beside the
  // script, where editing it would seem to change the record.
  auto leave_out = [&](const std::string& reason) {
    WritePicture(stem, picture, /*aside=*/true);
    LeaveOut(reason);
  };
  std::string reason;
  std::optional<Reimport> reimport = PrepareReimport(picture, use, &reason);
  // PrepareReimport gives the BMP zolk would import, together with the bytes and size it would
  // encode from it.
  if (!reimport) return leave_out(reason);
  // A stem repeated a thousand times no longer fits zolk's 19 characters
  // of a BMP name; the record's position then names it.
  std::string bmp_name = stem + ".bmp";
  // Naming by position keeps the name short enough: rec-12.bmp, for example.
  if (bmp_name.size() > kMaxBmpName) bmp_name = Format("rec-%u.bmp", position_);
  // A gump's extra holds its width in the high 16 bits and its height minus 1 in the low bits. For
  // example, 100 × 50 gives 0x00640031. Art tiles carry kArtFlag instead.
  const std::uint32_t extra = use == BitmapUse::kGump
                                  ? static_cast<std::uint32_t>(reimport->width) << 16 |
                                        static_cast<std::uint32_t>(reimport->height - 1)
                                  : kArtFlag;
  // A line is written only when importing the BMP would give back exactly the record's bytes and
  // extra value; otherwise the picture is set aside.
  if (reimport->data != data || extra != record_.extra) {
    return leave_out("zolk encodes its picture in other bytes than the record holds");
  }
  // The BMP the script needs comes before the PNG that only shows it.
  if (!directory_->Write(bmp_name, reimport->bmp)) {
    return leave_out("its BMP would pass this run's budget of written files");
  }
  // Write lists the file as it commits it, so the BMP is the last file listed.
  bmp_file_ = directory_->listed() - 1;
  // The PNG, when there is one, is the next file listed.
  const bool png = !WritePicture(stem, picture, /*aside=*/false).empty();
  // The BMP's list number is shifted left once, and the low bit records whether a PNG follows it
  // in the list.
  pictures_.push_back({position_, bmp_file_ << 1 | (png ? 1u : 0u)});
  bmp_name_ = bmp_name;
  script_width_ = reimport->width;
  script_height_ = reimport->height;
  // The line holds the hex ID, the BMP name, the width and the height, for example "1A3 rec-12.bmp
  // 44 44".
  plan_->AddPicture(position_, record_,
                    Format("%llX %s %d %d", static_cast<unsigned long long>(id), bmp_name.c_str(),
                           reimport->width, reimport->height),
                    "");
}

bool Exporter::ExportTiledata() {
  std::optional<RecordData> data = Load();
  if (!data) return kept_;
  const IdRange ids = IdsOf(record_);
  std::string table;
  std::string stem;
  if (data->decoded->land) {
    table = LandTable(*data->decoded->land, ids.first);
    stem = "land-" + IdText(ids.first) + "-" + IdText(ids.last);
  } else {
    table = ItemTable(*data->decoded->item, ids.first);
    stem = "items-" + IdText(ids.first) + "-" + IdText(ids.last);
  }
  // The plan is given the block whether or not the table fits the budget.
  if (!directory_->Write(stems_.Unique(stem, record_, Stems::kOwn) + ".tsv", table)) {
    PastWriteBudget("table");
  }
  Plan(*data);
  ++tally_.tiledata_blocks;
  return true;
}

bool Exporter::ExportHues() {
  std::optional<RecordData> data = Load();
  if (!data) return kept_;
  const HueBlock& block = *data->decoded->hues;
  const IdRange hues = IdsOf(record_);
  const std::string stem =
      stems_.Unique("hues-" + IdText(hues.first) + "-" + IdText(hues.last), record_, Stems::kOwn);
  // A swatch is a picture drawn like any other: its pixels count.
  if (!budget_->SpendPixels(kSwatchPixels)) {
    err_ << Subject()
         << Format(": no swatch: its %llu pixels pass this run's decoding budget\n",
                   static_cast<unsigned long long>(kSwatchPixels));
  } else if (!directory_->Write(stem + ".png", HueSwatch(block))) {
    PastWriteBudget("swatch");
  }
  if (!directory_->Write(stem + ".tsv", HueTable(block, hues.first))) PastWriteBudget("table");
  Plan(*data);
  ++tally_.hue_blocks;
  return true;
}

bool Exporter::ExportInformation() {
  std::optional<RecordData> data = Load();
  if (!data) return kept_;
  const std::string& text = *data->decoded->text;
  const std::string entry = Format("record %u, %s:\n", position_, DescribeRecord(record_).c_str()) +
                            EscapedText(text) + "\n\n";
  // Fits is checked for each entry, and info.txt is created only when the first entry fits, so an
  // export with no room for any entry makes no info.txt.
  if (!directory_->Fits(entry.size())) {
    PastWriteBudget("entry in info.txt");
  } else {
    if (!info_) info_ = directory_->Create("info.txt");
    info_->Write(entry.data(), entry.size());
  }
  Plan(*data);
  ++tally_.information;
  return true;
}

bool Exporter::ExportOther() {
  if (!InFile()) return Fail("its data lies outside the file");
  // The record's bytes are charged to the decoding budget before they are copied. Past that
  // budget, the record stays verbatim with no file.
  if (!source_->Spend(record_.length)) {
    return Keep(RecordSource::PastDataBudget(record_.length));
  }
  // The notice is printed once, at the record that reaches the cap. Records after it are still
  // kept verbatim, just without a file of their own.
  if (other_files_ == kMaxOtherFiles) {
    err_ << Format(
        "records of kinds export does not know, from record %u on, are kept in "
        "verdata.mul alone, without a file each\n",
        position_);
  }
  if (other_files_ < kMaxOtherFiles && directory_->Fits(record_.length)) {
    const std::string stem = stems_.Unique(
        Format("file-0x%08X-block-0x%08X", record_.file, record_.block), record_, Stems::kRaw);
    std::unique_ptr<ExportFile> output = directory_->Create(stem + ".bin");
    CopyData(record_, output.get());
    output->Commit();
  } else if (other_files_ < kMaxOtherFiles) {
    PastWriteBudget("file");
  }
  // The count goes up even when the budget stopped the file from being written, so the cap counts
  // records, not files.
  ++other_files_;
  // Every raw record stays verbatim, whether or not its file was written.
  plan_->AddVerbatim(position_, record_, OtherWhy());
  ++tally_.other;
  return true;
}

void Exporter::PastWriteBudget(const std::string& what) {
  err_ << Subject() << ": no " << what << ": past this run's budget of written files\n";
}

// The reason depends on the file id alone.
std::string Exporter::OtherWhy() const {
  if (record_.file == kFileTiledata) return "zolk drops tiledata records past block 1023";
  if (record_.file == kFileArt) return "zolk imports art tiles from block 0x4000 on only";
  return "no script line makes a record of its file id";
}

}  // namespace zolk::inspect::adopt
