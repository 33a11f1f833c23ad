// `zolk-inspect report`: one self-contained HTML page that shows a patch
// file, and with --against what changed since an older one.
//
// The page is written as it is built, section by section, reading and
// decoding one record (or one old/new pair) at a time: a patch of thousands
// of pictures never sits in memory whole, only its index does.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/art.h"
#include "bitmap/gump.h"
#include "common/blocks.h"
#include "common/error.h"
#include "common/files.h"
#include "common/record_kind.h"
#include "common/records.h"
#include "common/version.h"
#include "inspect/diff_model.h"
#include "inspect/html.h"
#include "inspect/new_file.h"
#include "inspect/patch_file.h"
#include "inspect/report_page.h"
#include "inspect/verbs.h"

namespace zolk::inspect {
namespace {

// Exit status of a run whose page was committed; each failure path in RunReport returns
// kExitUnreadable instead.
constexpr int kExitWritten = 0;

// Pictures up to this size are compared at twice their size, where single
// pixels are easy to see; larger ones at their own size.
constexpr std::uint32_t kCompareAtTwiceUpTo = 160;

// A hue ramp: the first 32 of an entry's 34 colours, each drawn this wide.
constexpr int kRampColours = 32;
// A ramp image is kRampColours × kRampSwatchWidth = 32 × 8 = 256 pixels wide and kRampHeight
// pixels high, the size ImgHtml asks WriteImgSized for.
constexpr int kRampSwatchWidth = 8;
constexpr int kRampHeight = 16;

using Bytes = std::vector<std::uint8_t>;

// One record of the page: from the shown file, from the older one, or a pair.
struct Entry {
  // Entries built without --against keep kShown; with a comparison CollectEntries sets the pair's
  // state here instead.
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
    // Assumes `then` is set whenever `now` is not, which holds for every entry CollectEntries
    // builds; a record only in the older file at index 12 reads "12 (old)".
    return now ? std::to_string(*now) : std::to_string(*then) + " (old)";
  }
};

// The sections of the page, in page order, each with the kinds it shows.
struct SectionSpec {
  const char* anchor;
  const char* heading;
  // Only kinds.front() picks the writer in Write, so the "other" section, which starts with
  // kInformation, falls to WriteRecordTable for both of its kinds.
  std::vector<RecordKind> kinds;
};

// Built once on first call; the order here is both the page order of the sections and the order of
// their lines in the table of contents.
const std::vector<SectionSpec>& Sections() {
  static const std::vector<SectionSpec> sections = {
      {"art", "Art tiles", {RecordKind::kArtTile}},
      {"gumps", "Gumps", {RecordKind::kGump}},
      {"hues", "Hue blocks", {RecordKind::kHueBlock}},
      {"land", "Land tiledata blocks", {RecordKind::kLandBlock}},
      {"items", "Item tiledata blocks", {RecordKind::kItemBlock}},
      {"other", "Other records", {RecordKind::kInformation, RecordKind::kOther}},
  };
  return sections;
}

// The order of change groups in the count texts and in each section; the summary table lays its
// columns out in its own order (New before Changed).
constexpr std::array<Change, 4> kChangeOrder = {PairState::kChanged, PairState::kAdded,
                                                PairState::kRemoved, PairState::kUnchanged};

// by_change counts entries of each state, removed ones included; total counts only entries present
// in the shown file, so 2 changed and 1 removed give total 2.
struct ChangeCounts {
  std::map<Change, std::size_t> by_change;
  std::size_t header_only = 0;  // of the changed ones
  std::size_t total = 0;
};

// "3 new, 1 changed, 12 unchanged"; "" without a comparison.
std::string DescribeCounts(const ChangeCounts& counts) {
  // States absent from the map or at zero are skipped, so without a comparison (everything kShown,
  // not in kChangeOrder) the text stays empty.
  std::string text;
  for (Change change : kChangeOrder) {
    auto it = counts.by_change.find(change);
    if (it == counts.by_change.end() || it->second == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(it->second) + " " + ChangeName(change);
    // The header-only count is bracketed only after the changed count: 3 changed entries of which
    // 2 are header-only give "3 <changed name> (2 header only)".
    if (change == PairState::kChanged && counts.header_only > 0) {
      text += " (" + std::to_string(counts.header_only) + " header only)";
    }
  }
  return text;
}

// Picks the noun by count alone: 1 gives "1 record", 0 and 2 give "0 records" and "2 records".
std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Builds the whole page in one Write call; the entry index is built once, while record data is
// loaded per entry through the record sources as each section is written.
class ReportWriter {
 public:
  // `shown` must be non-null. The decode budget is sized from both files' byte sizes, and
  // shown_records_ can take &budget_ here because budget_ is declared, and so constructed, before
  // it.
  ReportWriter(const ReportOptions& options, PatchFile* shown, PatchFile* older,
               std::unique_ptr<InputFile> tiledata, std::ostream& out)
      : options_(options),
        shown_(shown),
        older_(older),
        tiledata_(std::move(tiledata)),
        out_(out),
        budget_(DecodeBudget::ForDrawing(shown->size() + (older ? older->size() : 0))),
        shown_records_(shown, &budget_) {
    // The sources point at members of this object, so a copy of the writer would still read
    // through the original's sources.
    shown_source_ = &shown_records_;
    // Without a comparison older_source_ stays null, which makes ReadSide return an empty Side for
    // any old side.
    if (older != nullptr) {
      older_records_.emplace(older, &budget_);
      older_source_ = &*older_records_;
    }
  }

  void Write() {
    // Must run first: contents, summary and every section read entries_.
    CollectEntries();
    std::string subtitle = "Patch file, " + HumanBytes(shown_->size()) + ", " +
                           Plural(shown_->count(), "record", "records");
    if (older_ != nullptr) subtitle += ", compared with " + HtmlEscape(older_->path());
    WritePageStart(out_, std::filesystem::path(shown_->path()).filename().string(), subtitle);
    WriteContents();
    WriteSummary();
    for (const SectionSpec& section : Sections()) {
      std::vector<Entry> entries = EntriesOf(section.kinds);
      // A section with no records is skipped here just as WriteContents skips it, so the table of
      // contents never links to a missing anchor.
      if (entries.empty()) continue;
      BeginSection(out_, section.anchor, section.heading);
      const RecordKind kind = section.kinds.front();
      // Called by WriteGrouped once per group of entries (once in all without a comparison), each
      // time with the section's kind fixed.
      WriteGrouped(entries, [&](const std::vector<Entry>& group) {
        switch (kind) {
          case RecordKind::kArtTile:
          case RecordKind::kGump:
            WritePictures(kind, group);
            break;
          case RecordKind::kHueBlock:
            WriteHues(group);
            break;
          case RecordKind::kLandBlock:
          case RecordKind::kItemBlock:
            WriteTiledata(kind, group);
            break;
          default:
            WriteRecordTable(group);
            break;
        }
      });
      EndSection(out_);
    }
    WritePageEnd(out_);
  }

 private:
  // Every record of the shown file; with a comparison, the records of both
  // files paired by (file id, block), where a key that repeats pairs its
  // n-th record in one file with its n-th in the other.
  void CollectEntries() {
    if (older_ == nullptr) {
      // Without a comparison each record becomes one kShown entry with no old side, in index
      // order.
      for (std::uint32_t i = 0; i < shown_->count(); ++i) {
        entries_.push_back({kShown, i, std::nullopt, shown_->Record(i), {}});
      }
      return;
    }
    // PairRecords takes the older file first; the entry's fields take new before old: now from
    // new_index, then from old_index, then both records and the header-only flag.
    for (const RecordPair& pair : PairRecords(older_, shown_)) {
      entries_.push_back({pair.state, pair.new_index, pair.old_index, pair.new_record,
                          pair.old_record, HeaderOnlyChange(older_, shown_, pair)});
    }
  }

  // Returns copies of the matching entries (their index records, never their data); it is called
  // again for each use, so entries_ itself stays in pairing order.
  std::vector<Entry> EntriesOf(const std::vector<RecordKind>& kinds) const {
    std::vector<Entry> entries;
    for (const Entry& entry : entries_) {
      if (std::find(kinds.begin(), kinds.end(), KindOf(entry.record())) != kinds.end())
        entries.push_back(entry);
    }
    // By the IDs the records cover; records of one ID stay in file order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return IdsOf(a.record()).first < IdsOf(b.record()).first;
    });
    return entries;
  }

  ChangeCounts CountsOf(const std::vector<Entry>& entries) const {
    ChangeCounts counts;
    for (const Entry& entry : entries) {
      ++counts.by_change[entry.change];
      if (entry.header_only) ++counts.header_only;
      if (entry.now) ++counts.total;
    }
    return counts;
  }

  void WriteContents() {
    // The summary always heads the contents, with no count text.
    std::vector<TocEntry> toc = {{"summary", "Summary", ""}};
    for (const SectionSpec& section : Sections()) {
      std::vector<Entry> entries = EntriesOf(section.kinds);
      if (entries.empty()) continue;
      const ChangeCounts counts = CountsOf(entries);
      // Counts cover the whole section, so "other" reports information and other records together.
      std::string text = Plural(counts.total, "record", "records");
      if (older_ != nullptr) text += ": " + DescribeCounts(counts);
      toc.push_back({section.anchor, section.heading, text});
    }
    WriteToc(out_, toc);
  }

  void WriteSummary() {
    BeginSection(out_, "summary", "Summary");
    out_ << "<dl class=\"facts\">\n";
    // A fact with empty HTML is left out entirely, so header fields that come out empty add no
    // line.
    auto fact = [this](std::string_view term, const std::string& html) {
      if (!html.empty()) out_ << "<dt>" << term << "</dt><dd>" << html << "</dd>\n";
    };
    fact("File", "<code>" + HtmlEscape(shown_->path()) + "</code>, " + HumanBytes(shown_->size()));
    if (older_ != nullptr) {
      fact("Compared with", "<code>" + HtmlEscape(older_->path()) + "</code>, " +
                                HumanBytes(older_->size()) + ", " +
                                Plural(older_->count(), "record", "records"));
    }
    if (tiledata_ != nullptr) {
      std::string note = "tiledata blocks show only the tiles that differ from it";
      // A file shorter than kTiledataMinSize still serves the blocks it holds: BaseBlock fails
      // only for the blocks past its end, and those blocks then list every tile.
      if (tiledata_->size() < kTiledataMinSize) {
        note = "shorter than a whole tiledata.mul (" + std::to_string(kTiledataMinSize) +
               " bytes): blocks it does not hold show all their tiles, the others only those that "
               "differ";
      }
      fact("Tiledata", "<code>" + HtmlEscape(options_.tiledata) + "</code>: " + note);
    }
    // The information record is read from the shown file only, even when comparing.
    const Information info = ReadInformation(shown_);
    if (info.mode == "client") fact("Mode", "client (with godwalk changes)");
    if (info.mode == "server") fact("Mode", "server (without godwalk changes)");
    if (info.written_by_zolk) fact("Written by", "ZOLk " + HtmlEscape(DataText(info.version)));
    fact("Script", HtmlEscape(DataText(info.script_name)));
    fact("Creator", HtmlEscape(DataText(info.creator)));
    fact("E-mail", HtmlEscape(DataText(info.email)));
    out_ << "</dl>\n";
    if (!info.texts.empty()) {
      WriteSubheading(out_, "Information texts");
      out_ << "<ul>\n";
      for (const Information::Text& text : info.texts) {
        // A text opens with its tag reversed, which says nothing more.
        const std::string tag = TagText(text.tag);
        std::string body = text.text;
        if (body.compare(0, 4, std::string(tag.rbegin(), tag.rend())) == 0) body.erase(0, 4);
        out_ << "<li><b>" << HtmlEscape(tag) << "</b>: " << HtmlEscape(DataText(body)) << "</li>\n";
      }
      out_ << "</ul>\n";
    }
    // The index can announce more records than the file can hold; count() is what was kept, and
    // only a larger stored count is reported.
    if (shown_->stored_count() > shown_->count()) {
      WriteParagraph(out_, "<span class=\"problem\">The index announces " +
                               std::to_string(shown_->stored_count()) + " records; only " +
                               std::to_string(shown_->count()) + " fit in the file.</span>");
    }
    std::vector<std::string> columns = {"Kind", "Records", "Bytes"};
    if (older_ != nullptr)
      columns.insert(columns.end(), {"New", "Changed", "Removed", "Unchanged"});
    BeginTable(out_, "Records per kind", columns);
    // Each kind gets its own row here, whereas the sections merge information and other records.
    for (RecordKind kind :
         {RecordKind::kArtTile, RecordKind::kGump, RecordKind::kHueBlock, RecordKind::kLandBlock,
          RecordKind::kItemBlock, RecordKind::kInformation, RecordKind::kOther}) {
      std::vector<Entry> entries = EntriesOf({kind});
      if (entries.empty()) continue;
      std::uint64_t bytes = 0;
      for (const Entry& entry : entries) {
        // Only lengths from the shown file are summed, so removed records add no bytes; the 64-bit
        // total avoids overflow over many records.
        if (entry.now) bytes += entry.now_record.length;
      }
      const ChangeCounts counts = CountsOf(entries);
      std::vector<std::string> cells = {KindName(kind), std::to_string(counts.total),
                                        std::to_string(bytes)};
      if (older_ != nullptr) {
        for (Change change :
             {PairState::kAdded, PairState::kChanged, PairState::kRemoved, PairState::kUnchanged}) {
          auto it = counts.by_change.find(change);
          // A state with no entries shows 0 rather than an empty cell.
          cells.push_back(std::to_string(it == counts.by_change.end() ? 0 : it->second));
        }
      }
      WriteRow(out_, cells);
    }
    EndTable(out_);
    EndSection(out_);
  }

  // Without a comparison, all entries at once; with one, changed, new and
  // removed entries each under a heading, then the unchanged ones folded.
  void WriteGrouped(const std::vector<Entry>& entries,
                    const std::function<void(const std::vector<Entry>&)>& write) {
    if (older_ == nullptr) {
      // No comparison: one call with every entry, and no headings or folds.
      write(entries);
      return;
    }
    // Within each state, entries flagged header_only are pulled out and folded after that state's
    // own group, so they never sit among the entries with real changes.
    for (Change change : kChangeOrder) {
      std::vector<Entry> group, header_only;
      for (const Entry& e : entries) {
        if (e.change != change) continue;
        (e.header_only ? header_only : group).push_back(e);
      }
      if (!group.empty()) WriteGroup(change, group, write);
      if (!header_only.empty()) {
        BeginFolded(out_, "Header only (" + std::to_string(header_only.size()) + ")");
        write(header_only);
        EndFolded(out_);
      }
    }
  }

  void WriteGroup(Change change, const std::vector<Entry>& group,
                  const std::function<void(const std::vector<Entry>&)>& write) {
    std::string title = std::string(ChangeName(change)) + " (" + std::to_string(group.size()) + ")";
    // The title always starts with the state's name, so title[0] exists; the unsigned char cast
    // keeps toupper defined for bytes above 127.
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    // Unchanged entries are folded shut; every other state gets an open subheading.
    if (change == PairState::kUnchanged) {
      BeginFolded(out_, title);
      write(group);
      EndFolded(out_);
    } else {
      WriteSubheading(out_, title);
      write(group);
    }
  }

  // One side of an entry as the record model reads it: no data, with the
  // reason, when it cannot be read.
  struct Side {
    // Points at the entry's own record, so a Side must not outlive the Entry it was read from.
    const PatchRecord* record = nullptr;
    std::shared_ptr<const Bytes> data;
    std::shared_ptr<const Decoded> decoded;
    std::string problem;
  };
  static Side ReadSide(RecordSource* source, const std::optional<std::uint32_t>& index,
                       const PatchRecord& record, bool decode = true) {
    Side side;
    // No source (no comparison) or no index (the record is absent on this side) gives a Side with
    // no record, no data and no problem text.
    if (source == nullptr || !index) return side;
    side.record = &record;
    // With decode false the bytes are loaded but not decoded; WritePictures uses this for the old
    // side of unchanged pairs, whose picture is never shown.
    RecordData data = source->Load(*index, record, decode);
    side.data = std::move(data.bytes);
    side.decoded = std::move(data.decoded);
    side.problem = std::move(data.problem);
    return side;
  }

  // --- Art tiles and gumps ------------------------------------------------

  struct DecodedPicture {
    std::optional<Picture> picture;
    std::string problem;
  };
  static DecodedPicture DecodePicture(const Side& side) {
    DecodedPicture decoded;
    // Without a decoded picture the side's problem text is carried over; it is empty when the Side
    // itself was empty.
    if (side.decoded && side.decoded->picture) {
      decoded.picture = side.decoded->picture;
    } else {
      decoded.problem = side.problem;
    }
    // A picture of no pixels decodes, but there is nothing to show.
    if (decoded.picture && (decoded.picture->width == 0 || decoded.picture->height == 0)) {
      // A 0 × 44 picture decodes but becomes a problem, "a picture of no pixels (0 × 44)", and
      // takes the undecodable path.
      decoded.problem = "a picture of no pixels (" + SizeText(*decoded.picture) + ")";
      decoded.picture.reset();
    }
    return decoded;
  }

  void WritePictures(RecordKind kind, const std::vector<Entry>& entries) {
    const char* noun = kind == RecordKind::kArtTile ? "Art tile" : "Gump";
    struct Undecodable {
      std::string id, position, length, problem;
      Change change;
    };
    std::vector<Undecodable> undecodable;
    bool grid_open = false;
    for (const Entry& entry : entries) {
      // Only for changed, added or removed pairs is the old side decoded; for unchanged pairs the
      // new picture stands for both.
      const bool compared = entry.change != PairState::kUnchanged;
      const Side now = ReadSide(shown_source_, entry.now, entry.now_record);
      const Side then = ReadSide(older_source_, entry.then, entry.then_record, compared);
      const DecodedPicture new_picture = entry.now ? DecodePicture(now) : DecodedPicture{};
      const DecodedPicture old_picture =
          entry.then && compared ? DecodePicture(then) : DecodedPicture{};
      const PatchRecord& record = entry.record();
      const std::string id = Hex(static_cast<std::uint32_t>(IdsOf(record).first));
      const std::string name = std::string(noun) + " " + id;
      // Neither side gives pixels: the entry becomes a table row instead of a card. The problem is
      // taken from the shown side when there is one, else from the old side, whose record is then
      // set because a comparison is running.
      if (!new_picture.picture && !old_picture.picture) {
        const Side& side = entry.now ? now : then;
        const std::string& problem = entry.now ? new_picture.problem : old_picture.problem;
        undecodable.push_back(
            {id, entry.Position(), std::to_string(side.record->length), problem, entry.change});
        continue;
      }
      // The grid is opened at the first drawable picture, so a section made only of undecodable
      // records writes no empty grid.
      if (!grid_open) BeginGrid(out_), grid_open = true;
      BeginCard(out_, entry.change, "");
      std::string caption = "<b>" + id + "</b> ";
      if (entry.change == PairState::kChanged) {
        WriteComparison(name, old_picture, new_picture);
        // Sizes show as "old → new" only when they differ, e.g. "44 × 44 → 44 × 60"; a side that
        // did not decode shows as "?".
        caption += SizeText(old_picture.picture) +
                   (SizeText(old_picture.picture) == SizeText(new_picture.picture)
                        ? ""
                        : " → " + SizeText(new_picture.picture));
      } else {
        // A non-changed entry reaching here has exactly one drawn picture: the new one, or the old
        // one for a removed record.
        const Picture& picture = new_picture.picture ? *new_picture.picture : *old_picture.picture;
        const std::string size = SizeText(picture);
        const std::string state = entry.change == PairState::kRemoved ? " (removed)" : "";
        // The same pixels are written twice, at 1× and 2×, each with its own alt text.
        const PagePicture page_picture =
            MakePagePicture(picture, name + state + ", " + size + " pixels");
        out_ << "<div>";
        WriteImg(out_, page_picture, 1, "pic");
        out_ << "<small>1×</small></div><div>";
        PagePicture twice = page_picture;
        twice.alt = name + state + " at twice its size";
        WriteImg(out_, twice, 2, "pic x2");
        out_ << "<small>2×</small></div>";
        caption += size;
      }
      if (kind == RecordKind::kGump) caption += " <small>(stored rows)</small>";
      EndCard(out_, caption, entry.change);
    }
    if (grid_open) EndGrid(out_);
    // Written after the grid, in section order, each row marked with its change state.
    if (!undecodable.empty()) {
      BeginTable(out_, "Records that do not decode", {"ID", "Position", "Length", "Problem"});
      for (const Undecodable& u : undecodable) {
        WriteRow(out_,
                 {u.id + ChangeBadge(u.change), u.position, u.length,
                  "<span class=\"problem\">" + HtmlEscape(u.problem) + "</span>"},
                 u.change);
      }
      EndTable(out_);
    }
  }

  static std::string SizeText(const Picture& picture) {
    return std::to_string(picture.width) + " × " + std::to_string(picture.height);
  }
  // The optional overload lets captions name a side that did not decode as "?".
  static std::string SizeText(const std::optional<Picture>& picture) {
    return picture ? SizeText(*picture) : "?";
  }

  // Old beside new, then the pixels that differ; a side that does not decode
  // is named with its reason.
  void WriteComparison(const std::string& name, const DecodedPicture& old_picture,
                       const DecodedPicture& new_picture) {
    // The larger of either side's width and height sets one scale for all three images, so they
    // stay aligned: 44 × 44 old and 200 × 100 new give 200, over 160, so scale 1.
    std::uint32_t largest = 0;
    for (const auto* p : {&old_picture.picture, &new_picture.picture}) {
      if (*p) largest = std::max({largest, (*p)->width, (*p)->height});
    }
    const int scale = largest <= kCompareAtTwiceUpTo ? 2 : 1;
    const char* css = scale == 2 ? "pic x2" : "pic";
    auto write_side = [&](const DecodedPicture& side, const char* label) {
      out_ << "<div>";
      if (side.picture) {
        WriteImg(out_,
                 MakePagePicture(*side.picture, name + ", " + label + " version, " +
                                                    SizeText(*side.picture) + " pixels"),
                 scale, css);
      } else {
        out_ << "<span class=\"problem\">does not decode: " << HtmlEscape(side.problem)
             << "</span>";
      }
      out_ << "<small>" << label << "</small></div>";
    };
    write_side(old_picture, "old");
    write_side(new_picture, "new");
    // The difference image needs both pictures; with only one, just the two sides (one a problem
    // note) are written.
    if (old_picture.picture && new_picture.picture) {
      out_ << "<div>";
      WriteImg(out_,
               MakeDifferencePicture(*old_picture.picture, *new_picture.picture,
                                     name + ", the pixels that differ between old and new marked"),
               scale, css);
      out_ << "<small>differences</small></div>";
    }
  }

  // --- Hue blocks -----------------------------------------------------------

  static std::string RampCell(const HueEntry& entry, const std::string& alt) {
    // Takes the first kRampColours colours of the entry, so the entry must hold at least that
    // many.
    std::vector<std::uint16_t> colours(entry.colours.begin(), entry.colours.begin() + kRampColours);
    return ImgHtml(MakeRampPicture(colours, alt));
  }

  static std::string ImgHtml(const PagePicture& picture) {
    std::ostringstream img;
    WriteImgSized(img, picture, kRampColours * kRampSwatchWidth, kRampHeight, "ramp");
    return img.str();
  }

  void WriteHues(const std::vector<Entry>& entries) {
    std::vector<std::string> undecodable;
    for (const Entry& entry : entries) {
      const Side now = ReadSide(shown_source_, entry.now, entry.now_record);
      // The old side is always decoded here, even for unchanged pairs, though old_block is then
      // discarded.
      const Side then = ReadSide(older_source_, entry.then, entry.then_record);
      std::optional<HueBlock> new_block = now.decoded ? now.decoded->hues : std::nullopt;
      std::optional<HueBlock> old_block =
          then.decoded && entry.change != PairState::kUnchanged ? then.decoded->hues : std::nullopt;
      const PatchRecord& record = entry.record();
      if (!new_block && !old_block) {
        const Side& side = entry.now ? now : then;
        // The rule text shows only when the loader gave no problem message of its own; see
        // BlockProblemRow.
        undecodable.push_back(BlockProblemRow(entry, record, side, "a hue patch is 1220 bytes"));
        continue;
      }
      // The new block when it decodes, otherwise the old one, which covers removed records and
      // changed ones whose new side fails.
      const HueBlock& block = new_block ? *new_block : *old_block;
      const IdRange hues = IdsOf(record);
      BeginBlockTable(out_,
                      "Hue block " + std::to_string(record.block) + " · hues " +
                          Hex(static_cast<std::uint32_t>(hues.first)) + "–" +
                          Hex(static_cast<std::uint32_t>(hues.last)) + " · header " +
                          Hex(block.header) + ChangeBadge(entry.change),
                      {"Hue", "Name", "Colours 0–31"});
      for (int e = 0; e < kHuesPerBlock; ++e) {
        const std::string hue = Hex(static_cast<std::uint32_t>(hues.first) + e);
        const HueEntry& shown = block.entries[e];
        const std::string name = HtmlEscape(DataText(NameText(shown.name)));
        // Only a changed pair with both blocks decoded compares entry by entry; an entry whose
        // colours or name differ gets old and new ramps and a changed row, every other entry shows
        // the displayed block alone.
        const bool compare = entry.change == PairState::kChanged && new_block && old_block;
        if (compare && (old_block->entries[e].colours != shown.colours ||
                        old_block->entries[e].name != shown.name)) {
          const HueEntry& old = old_block->entries[e];
          const std::string old_name = HtmlEscape(DataText(NameText(old.name)));
          WriteRow(out_,
                   {hue, old_name == name ? name : OldToNew(old_name, name),
                    "<small>old</small>" + RampCell(old, "Hue " + hue + " old colours") +
                        "<small>new</small>" + RampCell(shown, "Hue " + hue + " new colours")},
                   PairState::kChanged);
        } else {
          WriteRow(out_, {hue, name,
                          RampCell(shown, "Hue " + hue + " " + DataText(NameText(shown.name)) +
                                              " colours")});
        }
      }
      EndBlockTable(out_);
    }
    WriteProblemTable(undecodable);
  }

  std::string BlockProblemRow(const Entry& entry, const PatchRecord& record, const Side& side,
                              const char* rule) {
    // With no loader message the problem is built from the length: a 1000-byte hue record reads
    // "its length is 1000 bytes; a hue patch is 1220 bytes".
    std::string problem = side.problem.empty()
                              ? "its length is " + std::to_string(record.length) + " bytes; " + rule
                              : side.problem;
    // The row is rendered to a string so problem rows can be gathered and written as one table
    // after all the blocks.
    std::ostringstream row;
    WriteRow(row,
             {HtmlEscape(DescribeRecord(record)) + ChangeBadge(entry.change), entry.Position(),
              std::to_string(record.length),
              "<span class=\"problem\">" + HtmlEscape(problem) + "</span>"},
             entry.change);
    return row.str();
  }

  void WriteProblemTable(const std::vector<std::string>& rows) {
    // No table at all when every block decoded.
    if (rows.empty()) return;
    BeginTable(out_, "Records that do not decode", {"Record", "Position", "Length", "Problem"});
    for (const std::string& row : rows) out_ << row;
    EndTable(out_);
  }

  // --- Tiledata blocks ------------------------------------------------------

  static std::string FlagBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
      char hex[4];
      // Two upper-case hex digits per byte plus the terminator fit in hex[4]; bytes {0x01, 0xA0}
      // become "01 A0".
      std::snprintf(hex, sizeof hex, "%02X", b);
      if (!text.empty()) text += ' ';
      text += hex;
    }
    return "<code>" + text + "</code>";
  }

  // A tile's fields as HTML cells, in column order, and the tile's raw bytes
  // for telling whether two tiles differ at all.
  struct TileView {
    // cells are what the page shows; raw is what decides whether two tiles differ.
    std::vector<std::string> cells;
    Bytes raw;
  };

  static TileView ViewOf(const LandTile& tile) {
    TileView view;
    view.cells = {FlagBytes(tile.flags), FlagBytes(tile.unknown),
                  HtmlEscape(DataText(NameText(tile.name)))};
    view.raw.insert(view.raw.end(), tile.flags.begin(), tile.flags.end());
    view.raw.insert(view.raw.end(), tile.unknown.begin(), tile.unknown.end());
    view.raw.insert(view.raw.end(), tile.name.begin(), tile.name.end());
    return view;
  }

  static TileView ViewOf(const ItemTile& tile) {
    TileView view;
    // The four unknown1 bytes and unknown2 and unknown3 are shown together as one six-byte cell.
    const std::uint8_t unknown[] = {tile.unknown1[0], tile.unknown1[1], tile.unknown1[2],
                                    tile.unknown1[3], tile.unknown2,    tile.unknown3};
    view.cells = {FlagBytes(tile.flags),
                  std::to_string(tile.weight),
                  std::to_string(tile.layer),
                  Hex(tile.animation),
                  std::to_string(tile.height),
                  FlagBytes(unknown),
                  HtmlEscape(DataText(NameText(tile.name)))};
    // raw follows no file layout; it only needs to be built alike for both tiles compared, so a
    // difference in these fields makes raw differ.
    view.raw.insert(view.raw.end(), tile.flags.begin(), tile.flags.end());
    view.raw.insert(view.raw.end(),
                    {tile.weight, tile.layer, tile.unknown2, tile.unknown3, tile.height});
    view.raw.insert(view.raw.end(), std::begin(unknown), std::end(unknown));
    // The animation value contributes its low four bytes, least significant first.
    for (int i = 0; i < 4; ++i)
      view.raw.push_back(static_cast<std::uint8_t>(tile.animation >> (8 * i)));
    view.raw.insert(view.raw.end(), tile.name.begin(), tile.name.end());
    return view;
  }

  // The 32 tiles of a tiledata block, each as a TileView; empty when the
  // data is not a block of this kind.
  static std::optional<std::vector<TileView>> TilesOf(RecordKind kind, const Bytes& data,
                                                      std::uint32_t* header) {
    // `header` is written only when the block decodes; on failure the caller's value is left as it
    // was.
    std::vector<TileView> tiles;
    if (kind == RecordKind::kLandBlock) {
      auto block = DecodeLandBlock(data);
      if (!block) return std::nullopt;
      *header = block->header;
      for (const LandTile& tile : block->tiles) tiles.push_back(ViewOf(tile));
    } else {
      auto block = DecodeItemBlock(data);
      if (!block) return std::nullopt;
      *header = block->header;
      for (const ItemTile& tile : block->tiles) tiles.push_back(ViewOf(tile));
    }
    return tiles;
  }

  // The block of tiledata.mul that a tiledata record replaces, if given.
  std::optional<Bytes> BaseBlock(RecordKind kind, std::uint32_t block) const {
    if (tiledata_ == nullptr) return std::nullopt;
    const bool land = kind == RecordKind::kLandBlock;
    // Land blocks are numbered from 0 at the file's start; item blocks continue the numbering
    // after the kLandBlocks land blocks, so item record block kLandBlocks + 2 reads at
    // kItemBlocksOffset + 2 × kItemBlockSize.
    const std::size_t size = land ? kLandBlockSize : kItemBlockSize;
    const std::uint64_t offset =
        land ? std::uint64_t{block} * kLandBlockSize
             : kItemBlocksOffset + std::uint64_t{block - kLandBlocks} * kItemBlockSize;
    Bytes data(size);
    // A short read, as from a file ending before this block, yields no base, and every tile is
    // then listed.
    if (tiledata_->ReadAt(offset, data.data(), size) != size) return std::nullopt;
    return data;
  }

  void WriteTiledata(RecordKind kind, const std::vector<Entry>& entries) {
    const bool land = kind == RecordKind::kLandBlock;
    std::vector<std::string> columns =
        land ? std::vector<std::string>{"Tile", "Flags", "Unknown", "Name"}
             : std::vector<std::string>{"Tile",      "Flags",  "Weight",  "Layer",
                                        "Animation", "Height", "Unknown", "Name"};
    std::vector<std::string> undecodable;
    const char* rule = land ? "a land block is 836 bytes" : "an item block is 1188 bytes";
    for (const Entry& entry : entries) {
      const Side now = ReadSide(shown_source_, entry.now, entry.now_record);
      const Side then = ReadSide(older_source_, entry.then, entry.then_record);
      // The shown file's side when the record is there, else the old one (a removed record).
      const Side& side = entry.now ? now : then;
      const PatchRecord& record = entry.record();
      std::uint32_t header = 0;
      // No data, or data that does not decode as this kind, sends the record to the problem table.
      auto tiles = side.data ? TilesOf(kind, *side.data, &header) : std::nullopt;
      if (!tiles) {
        undecodable.push_back(BlockProblemRow(entry, record, side, rule));
        continue;
      }
      // What the block is compared with: the older patch of a changed block,
      // else the block of tiledata.mul when it is given.
      std::optional<std::vector<TileView>> base;
      std::string base_name;
      std::uint32_t base_header = 0;
      // A changed pair compares with the old patch; when that old data does not decode, base stays
      // empty and tiledata.mul is not tried.
      if (entry.change == PairState::kChanged && then.data) {
        base = TilesOf(kind, *then.data, &base_header);
        base_name = "the old patch";
      } else if (auto base_data = BaseBlock(kind, record.block)) {
        base = TilesOf(kind, *base_data, &base_header);
        base_name = "tiledata.mul";
      }
      const IdRange ids = IdsOf(record);
      std::size_t differing = 0;
      if (base) {
        // Counts tiles whose raw bytes differ; both lists hold kTilesPerBlock tiles since both
        // came from TilesOf of the same kind.
        for (int t = 0; t < kTilesPerBlock; ++t) differing += (*base)[t].raw != (*tiles)[t].raw;
      }
      std::string caption = std::string(land ? "Land" : "Item") + " block " +
                            std::to_string(land ? record.block : record.block - kLandBlocks) +
                            " · tiles " + Hex(static_cast<std::uint32_t>(ids.first)) + "–" +
                            Hex(static_cast<std::uint32_t>(ids.last)) + " · header " + Hex(header) +
                            ChangeBadge(entry.change);
      if (base)
        caption += " · " + Plural(differing, "tile differs", "tiles differ") + " from " + base_name;
      BeginBlockTable(out_, caption, columns);
      for (int t = 0; t < kTilesPerBlock; ++t) {
        const TileView& tile = (*tiles)[t];
        std::vector<std::string> cells = {Hex(static_cast<std::uint32_t>(ids.first) + t)};
        // Without a base every tile is listed; with one, only tiles that differ appear, each
        // changed cell shown as old → new.
        if (!base) {
          cells.insert(cells.end(), tile.cells.begin(), tile.cells.end());
          WriteRow(out_, cells);
          continue;
        }
        const TileView& was = (*base)[t];
        if (was.raw == tile.raw) continue;
        for (std::size_t c = 0; c < tile.cells.size(); ++c) {
          cells.push_back(was.cells[c] == tile.cells[c] ? tile.cells[c]
                                                        : OldToNew(was.cells[c], tile.cells[c]));
        }
        WriteRow(out_, cells, PairState::kChanged);
      }
      EndBlockTable(out_);
    }
    WriteProblemTable(undecodable);
  }

  // --- Other records --------------------------------------------------------

  void WriteRecordTable(const std::vector<Entry>& entries) {
    BeginTable(out_, "",
               {"Record", "Position", "File id", "Block", "Offset", "Length", "Extra", "Problem"});
    for (const Entry& entry : entries) {
      const PatchRecord& record = entry.record();
      // The bounds check uses the file that holds the record: the shown file, or the older one for
      // a removed record.
      const bool inside = (entry.now ? shown_ : older_)->DataInside(record);
      std::string extra = Hex(record.extra);
      const std::string meaning = DescribeExtra(record);
      if (!meaning.empty()) extra += " (" + HtmlEscape(meaning) + ")";
      WriteRow(
          out_,
          {HtmlEscape(DescribeRecord(record)) + ChangeBadge(entry.change), entry.Position(),
           Hex(record.file), Hex(record.block), std::to_string(record.offset),
           std::to_string(record.length), extra,
           inside ? "" : "<span class=\"problem\">data reaches past the end of the file</span>"},
          entry.change);
    }
    EndTable(out_);
  }

  // Held by reference, so the options must outlive the writer.
  const ReportOptions& options_;
  PatchFile* shown_;
  PatchFile* older_;
  std::unique_ptr<InputFile> tiledata_;
  std::ostream& out_;
  // Shared by both record sources and declared before them, so it exists when they are
  // constructed.
  DecodeBudget budget_;
  RecordSource shown_records_;
  std::optional<RecordSource> older_records_;
  RecordSource* shown_source_ = nullptr;
  RecordSource* older_source_ = nullptr;
  // Filled once by CollectEntries; it holds index records and pairing only, never record data.
  std::vector<Entry> entries_;
};

// Opens a patch file for the page. Null, with the message written to `err`,
// when it cannot be read, cannot hold a record count, or holds more records
// than a page shows (its index is kept while the page is written).
std::unique_ptr<PatchFile> OpenForPage(const std::string& path, std::ostream& err) {
  // The count is capped because entries_ keeps the index of both files for the whole run.
  std::unique_ptr<PatchFile> file = OpenForVerb(path, err);
  if (file == nullptr) return nullptr;
  if (file->count() > kMaxDiffRecords) {
    err << Format("zolk-inspect: %s: %u records, more than the %u that a page shows\n",
                  path.c_str(), file->count(), kMaxDiffRecords);
    return nullptr;
  }
  return file;
}

}  // namespace

// The standard output stream is unused; the page goes only to options.output. The inputs are
// opened in order (shown, older, tiledata) and the first that fails ends the run with its message.
int RunReport(const ReportOptions& options, std::ostream&, std::ostream& err) {
  std::unique_ptr<PatchFile> shown = OpenForPage(options.file, err);
  if (shown == nullptr) return kExitUnreadable;
  std::unique_ptr<PatchFile> older;
  if (!options.against.empty()) {
    older = OpenForPage(options.against, err);
    if (older == nullptr) return kExitUnreadable;
  }
  std::unique_ptr<InputFile> tiledata;
  if (!options.tiledata.empty()) {
    tiledata = InputFile::Open(options.tiledata);
    if (tiledata == nullptr) {
      err << "zolk-inspect: " << options.tiledata << ": cannot be read\n";
      return kExitUnreadable;
    }
  }
  Inputs inputs;
  // Empty options (no --against or no tiledata) are not registered as inputs.
  for (const std::string* input : {&options.file, &options.against, &options.tiledata}) {
    if (!input->empty()) inputs.Add(*input);
  }
  // Checked before anything is created, so an output naming an input stops the run without
  // touching it.
  if (inputs.Contains(options.output)) {
    err << "zolk-inspect: " << options.output << ": is an input; the page would overwrite it\n";
    return kExitUnreadable;
  }
  // The page is written to a new temporary file and renamed when complete,
  // so a failed or interrupted run never leaves half a page anywhere.
  try {
    NewFile page(options.output, inputs, NewFile::Replace::kAllowed);
    NewFileStream stream(&page);
    ReportWriter(options, shown.get(), older.get(), std::move(tiledata), stream).Write();
    // Flushed before Commit so all buffered HTML is in the file when it is put in place; an Error
    // thrown anywhere before Commit skips it, and exceptions of other types are not caught here.
    stream.flush();
    page.Commit();
  } catch (const Error&) {
    err << "zolk-inspect: " << options.output << ": cannot be written\n";
    return kExitUnreadable;
  }
  return kExitWritten;
}

}  // namespace zolk::inspect
