// The exporter: writes each record of a patch file as files a person can
// look at, plans the script lines that make it again, and keeps in
// verdata.mul what no line can make.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "adopt/export_directory.h"
#include "adopt/workspace.h"
#include "bitmap/bmp.h"
#include "bitmap/picture.h"
#include "common/patch_index.h"
#include "inspect/patch_file.h"
#include "inspect/record_model.h"
#include "patchfile/record_kind.h"
#include "platform/atomic_file.h"

namespace zolk::inspect::adopt {

// Records of kinds export does not know get a file each up to this many:
// their bytes are in verdata.mul as well, and thousands of tiny records
// would otherwise make thousands of files.
inline constexpr std::uint64_t kMaxOtherFiles = 64;

struct Tally {
  std::uint64_t records = 0;
  std::uint64_t exported = 0;
  std::uint64_t art_tiles = 0;
  std::uint64_t land_tiles = 0;
  std::uint64_t gumps = 0;
  std::uint64_t tiledata_blocks = 0;
  std::uint64_t hue_blocks = 0;
  std::uint64_t information = 0;
  std::uint64_t other = 0;
  std::uint64_t set_aside = 0;  // pictures written into kCannotComeBack
};

// What the first record of some data wrote, for the records that share
// the data. Why it is kept verbatim, if it is, the plan knows.
struct Written {
  std::uint32_t position = 0;
  std::uint32_t extra = 0;     // its extra value, which an art tile's line gives as 1
  std::uint32_t bmp_file = 0;  // its BMP's number in the directory's list
  std::int32_t width = 0, height = 0;
  std::array<char, kMaxBmpName + 1> bmp{};  // its BMP for the script, "" when none
};

// The stems of the files of records: "art-0x01A3" the first time, then
// "art-0x01A3-2", "art-0x01A3-3", ...: a key that repeats in the patch file
// still gets files of its own. A stem stands for one (file, block) pair and
// one of a few kinds of name, so only the pairs that the index repeats are
// counted, and without their names.
class Stems {
 public:
  // The kinds of name one pair can get: a record's own (art-, gump-, hues-,
  // land-, items-), art below 0x4000 drawn as a tile (art-block-), a land
  // tile (land-tile-), and raw bytes (file-).
  enum Kind { kOwn, kArtBlock, kLandTile, kRaw, kKinds };

  explicit Stems(PatchFile* file);
  // `stem` for `record`'s `kind` of name, with the count of its earlier uses.
  std::string Unique(const std::string& stem, const PatchRecord& record, Kind kind);

 private:
  struct Repeated {
    std::uint32_t file = 0;
    std::uint32_t block = 0;
    std::array<std::uint32_t, kKinds> used{};
  };
  std::vector<Repeated> repeated_;  // sorted by file and block
};

class Exporter {
 public:
  // `budget` is the one `source` spends: swatches draw from its pixels.
  Exporter(RecordSource* source, ExportDirectory* directory, WorkspacePlan* plan,
           DecodeBudget* budget, std::ostream& err);

  // Exports record `position`. Throws Error when a file cannot be written.
  void Export(std::uint32_t position, const PatchRecord& record);

  // Writes zolk.scp and verdata.mul and closes info.txt once every record
  // is done.
  void Finish();

  const Tally& tally() const { return tally_; }

 private:
  std::string Subject() const;
  // A record whose data cannot be read: nothing can keep it.
  bool Fail(const std::string& problem);
  // A record that does not decode is kept as it is in verdata.mul.
  bool Keep(const std::string& problem);
  void LeaveOut(const std::string& reason);

  // verdata.mul: the records at `positions`, in their order, with their data
  // behind the index as zolk lays it out.
  void WriteVerdata(const std::vector<std::uint32_t>& positions, ExportFile* out);

  // A stretch of the file that the data of some records at `positions`
  // cover, records that overlap joined into one, and where verdata.mul
  // places it.
  struct Stretch {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t placed = kUnplaced;
  };
  static constexpr std::uint32_t kUnplaced = 0xFFFFFFFF;
  // The stretches in file order.
  std::vector<Stretch> Stretches(const std::vector<std::uint32_t>& positions) const;

  // Copies a record's data, which lies inside the file, in pieces.
  void CopyData(const PatchRecord& record, ExportFile* out) const;

  bool InFile() const { return file_->DataInside(record_); }

  // The record's data, decoded; empty when it cannot be read (a loss, and
  // `kept_` false) or decoded (kept verbatim, `kept_` true).
  std::optional<RecordData> Load();

  // Tells the plan of a tiledata, hue or information record.
  void Plan(const RecordData& data);

  // A record whose data an earlier record shares: its files are not written
  // again; a picture is imported again from the earlier record's BMP.
  void ExportAgain(const Written& earlier);

  bool ExportArtTile();

  // Art below block 0x4000 is no art tile zolk makes. When its data decodes
  // as one it is shown as such; otherwise it is kept as raw bytes.
  bool ExportArtBelowTiles();

  // A land tile is kept verbatim, as zolk imports none; its PNG and BMP are
  // written into kCannotComeBack.
  bool ExportLandTile();

  bool ExportGump();

  // Writes the picture's PNG, beside the script or, `aside`, into
  // kCannotComeBack; returns its name, "" when there is none.
  std::string WritePicture(const std::string& stem, const Picture& picture, bool aside);

  // Moves the files of the pictures the plan keeps verbatim after all (a
  // later record of their key, or --keep-order) into kCannotComeBack, unless
  // a line that stays names their BMP.
  void SetAside(const std::vector<std::uint32_t>& verbatim);

  // Adds a TILES or GUMPS line and its BMP, when zolk imports the picture
  // again to the record's bytes; keeps the record verbatim otherwise.
  void AddToScript(std::uint64_t id, const std::string& stem, const Picture& picture, BitmapUse use,
                   const std::vector<std::uint8_t>& data);

  bool ExportTiledata();

  bool ExportHues();

  bool ExportInformation();

  // Records of kinds the export does not know, tiledata past block 1023
  // among them, are kept as their raw bytes: the first kMaxOtherFiles of
  // them also as a file each, the rest in verdata.mul alone.
  bool ExportOther();

  // Says that the record's `what` is not written, the budget of written
  // files being spent.
  void PastWriteBudget(const std::string& what);

  std::string OtherWhy() const;

  RecordSource* source_;
  PatchFile* file_;
  ExportDirectory* directory_;
  WorkspacePlan* plan_;
  DecodeBudget* budget_;
  std::ostream& err_;
  bool kept_ = false;
  std::uint32_t position_ = 0;
  PatchRecord record_;
  Tally tally_;
  std::unique_ptr<ExportFile> info_;
  Stems stems_;
  // The data that several entries of the index share, by key, with what its
  // first record wrote once it has: only these are remembered, so that a
  // file whose records share nothing costs nothing here.
  struct Shared {
    RecordSource::Key key;
    bool written = false;
    Written first;
  };
  std::vector<Shared> shared_;     // sorted by key
  std::uint64_t other_files_ = 0;  // files of records of kinds export does not know
  // The files of the pictures whose lines the plan holds, in file order:
  // the BMP its line names, by its number in the directory's list, and
  // whether its PNG follows it there (a record that shares an earlier one's
  // BMP has none of its own). Eight bytes a picture: names are not kept.
  struct PictureFiles {
    std::uint32_t position = 0;
    std::uint32_t files = 0;  // the BMP's number << 1 | whether a PNG follows
    std::uint32_t bmp() const { return files >> 1; }
    bool png() const { return files & 1; }
  };
  std::deque<PictureFiles> pictures_;
  // What the record being exported wrote for the script.
  std::string bmp_name_;
  std::uint32_t bmp_file_ = 0;
  std::int32_t script_width_ = 0;
  std::int32_t script_height_ = 0;
};

}  // namespace zolk::inspect::adopt
