// The report page's sections: free functions over one page context that
// holds what every section needs (the stream, the files, the records, the
// decoding budget). report.cc orders them into a page; report_pictures.cc
// draws art tiles, land tiles and gumps; report_tables.cc shows hue and tiledata blocks
// and every other record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/patch_index.h"
#include "inspect/patch_file.h"
#include "inspect/record_model.h"
#include "patchfile/provenance.h"
#include "patchfile/record_kind.h"
#include "platform/files.h"
#include "report/page.h"

namespace zolk::inspect {

// One record of the page: from the shown file, from the older one, or a pair.
struct Entry {
  Change change = kShown;
  std::optional<std::uint32_t> now;   // record number in the shown file
  std::optional<std::uint32_t> then;  // record number in the older file
  PatchRecord now_record;             // valid when `now` is set
  PatchRecord then_record;            // valid when `then` is set
  // A changed tiledata or hue block whose header alone differs: folded
  // apart, as every block a run changes gets a new header.
  bool header_only = false;

  // The record that names the entry: the shown file's where there is one.
  const PatchRecord& record() const { return now ? now_record : then_record; }
  // "12", or "12 (old)" for a record only the older file holds.
  std::string Position() const {
    return now ? std::to_string(*now) : std::to_string(*then) + " (old)";
  }
};

// The picture data (PNG data URIs) that art tiles, land tiles and gumps may add to one
// page. A browser's time to open a page grows with its bytes: twelve
// thousand drawn tiles made a page larger than its file that took Chromium
// close to a minute. Past the allowance pictures are listed, not drawn;
// export writes every one of them.
inline constexpr std::uint64_t kPagePictureBytes = std::uint64_t{4} << 20;

// What the sections of one page share. The records of both files are read
// through one decoding budget, so a section cannot spend what another needs
// past the run's allowance.
struct PageContext {
  PageContext(std::ostream& out, PatchFile* shown, PatchFile* older, InputFile* tiledata,
              std::string tiledata_path);

  std::ostream& out;
  PatchFile* shown;
  PatchFile* older;     // null without a comparison
  InputFile* tiledata;  // null without the client's tiledata.mul
  std::string tiledata_path;
  DecodeBudget budget;
  RecordSource shown_records;
  std::optional<RecordSource> older_records;
  // Every record of the page, in the shown file's order or in pairing order.
  std::vector<Entry> entries;
  // What each kind of picture may still add to the page (see
  // kPagePictureBytes), and the kinds that drew their last: once a picture
  // does not fit, the later ones of its kind are listed too, so that a page
  // draws the first pictures of each kind, in order.
  std::map<RecordKind, std::uint64_t> picture_bytes_left;
  std::set<RecordKind> pictures_past_allowance;
  // With --script: the workspace, and the origin of each record of the shown
  // file, or why the workspace no longer matches it.
  std::string script_dir;
  std::optional<std::vector<RecordOrigin>> origins;
  std::string script_mismatch;

  bool compared() const { return older != nullptr; }
};

// One side of an entry as the record model reads it: no data, with the
// reason, when it cannot be read.
struct Side {
  const PatchRecord* record = nullptr;
  std::shared_ptr<const Bytes> data;
  std::shared_ptr<const Decoded> decoded;
  std::string problem;
};
// The shown file's side of `entry` (none when only the older file holds it).
Side ReadNow(PageContext& page, const Entry& entry, bool decode = true);
// The older file's side (none without a comparison or when only the shown
// file holds it).
Side ReadThen(PageContext& page, const Entry& entry, bool decode = true);

// The sections' bodies, each over the entries of its kinds (one group of
// them when the page compares).
void WritePictures(PageContext& page, RecordKind kind, const std::vector<Entry>& entries);
void WriteHues(PageContext& page, const std::vector<Entry>& entries);
void WriteTiledata(PageContext& page, RecordKind kind, const std::vector<Entry>& entries);
void WriteRecordTable(PageContext& page, const std::vector<Entry>& entries);

// The records of a section that do not decode, a line each: the record
// (under `first_column`), its position, length and problem, as HTML cells.
void WriteProblemListing(std::ostream& out, std::string_view first_column,
                         const std::vector<std::vector<std::string>>& rows);

}  // namespace zolk::inspect
