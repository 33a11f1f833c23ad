// `zolk-inspect report`: one self-contained HTML page that shows a patch
// file, and with --against what changed since an older one.
//
// The page is written as it is built, section by section, reading and
// decoding one record (or one old/new pair) at a time: a patch of thousands
// of pictures never sits in memory whole, only its index does.
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "driver/dry_run.h"
#include "inspect/blocks.h"
#include "inspect/patch_file.h"
#include "output/text.h"
#include "patchfile/record_kind.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "report/html.h"
#include "report/page.h"
#include "report/report.h"
#include "report/sections.h"

namespace zolk::inspect {

// The budget is sized from the byte sizes of both files together. It is declared before
// shown_records in PageContext, so it is already built when shown_records and older_records take
// its address; both files' decoding therefore draws on one allowance.
PageContext::PageContext(std::ostream& out, PatchFile* shown, PatchFile* older, InputFile* tiledata,
                         std::string tiledata_path)
    : out(out),
      shown(shown),
      older(older),
      tiledata(tiledata),
      tiledata_path(std::move(tiledata_path)),
      budget(DecodeBudget::ForDrawing(shown->size() + (older ? older->size() : 0))),
      shown_records(shown, &budget) {
  // Without a comparison older_records stays empty, and ReadThen then hands ReadSide a null
  // source, which returns an empty Side.
  if (older != nullptr) older_records.emplace(older, &budget);
}

namespace {

// Returns an empty Side (null record, no data, empty problem) when there is no source or the entry
// has no record number on this side. Otherwise side.record points at the entry's own PatchRecord,
// so the Side is only usable while that Entry lives.
Side ReadSide(RecordSource* source, const std::optional<std::uint32_t>& index,
              const PatchRecord& record, bool decode) {
  Side side;
  if (source == nullptr || !index) return side;
  side.record = &record;
  RecordData data = source->Load(*index, record, decode);
  side.data = std::move(data.bytes);
  side.decoded = std::move(data.decoded);
  side.problem = std::move(data.problem);
  return side;
}

}  // namespace

Side ReadNow(PageContext& page, const Entry& entry, bool decode) {
  return ReadSide(&page.shown_records, entry.now, entry.now_record, decode);
}

Side ReadThen(PageContext& page, const Entry& entry, bool decode) {
  return ReadSide(page.older_records ? &*page.older_records : nullptr, entry.then,
                  entry.then_record, decode);
}

namespace {

// The exit status of a run whose page was written and committed; every failure returns
// kExitTrouble instead.
constexpr int kExitWritten = 0;

// The sections of the page, in page order, each with the kinds it shows.
struct SectionSpec {
  const char* anchor;
  const char* heading;
  std::vector<RecordKind> kinds;
};

// Built once on first use. WritePage and WriteContents both walk this list, so the table of
// contents and the sections share one order. The "other" section holds two kinds, but WritePage
// dispatches on the first one, kInformation, which WriteSectionBody sends to the plain record
// table.
const std::vector<SectionSpec>& Sections() {
  static const std::vector<SectionSpec> sections = {
      {"art", "Art tiles", {RecordKind::kArtTile}},
      {"landtiles", "Land tiles", {RecordKind::kLandTile}},
      {"gumps", "Gumps", {RecordKind::kGump}},
      {"hues", "Hue blocks", {RecordKind::kHueBlock}},
      {"land", "Land tiledata blocks", {RecordKind::kLandBlock}},
      {"items", "Item tiledata blocks", {RecordKind::kItemBlock}},
      {"other", "Other records", {RecordKind::kInformation, RecordKind::kOther}},
  };
  return sections;
}

// The order of the groups inside a section and of the phrases in the contents' counts. The summary
// table uses its own column order, with added before changed.
constexpr std::array<Change, 4> kChangeOrder = {PairState::kChanged, PairState::kAdded,
                                                PairState::kRemoved, PairState::kUnchanged};

// by_change counts every entry, removed ones included, while total counts only entries that have a
// record in the shown file. For example, 3 added and 1 removed give a total of 3 and
// by_change[removed] = 1.
struct ChangeCounts {
  std::map<Change, std::size_t> by_change;
  std::size_t header_only = 0;  // of the changed ones
  std::size_t total = 0;
};

// "3 new, 1 changed, 12 unchanged"; "" without a comparison.
std::string DescribeCounts(const ChangeCounts& counts) {
  std::string text;
  for (Change change : kChangeOrder) {
    auto it = counts.by_change.find(change);
    // Zero counts are skipped. Without a comparison every entry is kShown, which kChangeOrder does
    // not hold, so the text stays empty. With 2 changed (1 header only) and 5 unchanged, it reads
    // "2 … (1 header only), 5 …", using ChangeName's words.
    if (it == counts.by_change.end() || it->second == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(it->second) + " " + ChangeName(change);
    if (change == PairState::kChanged && counts.header_only > 0) {
      text += " (" + std::to_string(counts.header_only) + " header only)";
    }
  }
  return text;
}

std::vector<Entry> EntriesOf(const PageContext& page, const std::vector<RecordKind>& kinds) {
  std::vector<Entry> entries;
  for (const Entry& entry : page.entries) {
    // The kind is taken from record(), which is the older file's record for an entry only the
    // older file holds. A removed record therefore lands in the section of its own kind.
    if (std::find(kinds.begin(), kinds.end(), KindOf(entry.record())) != kinds.end())
      entries.push_back(entry);
  }
  // By the IDs the records cover; records of one ID stay in file order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // stable_sort compares only the first ID, so ties keep the order of page.entries: file order,
    // or pairing order with a comparison.
    return IdsOf(a.record()).first < IdsOf(b.record()).first;
  });
  return entries;
}

ChangeCounts CountsOf(const std::vector<Entry>& entries) {
  ChangeCounts counts;
  for (const Entry& entry : entries) {
    ++counts.by_change[entry.change];
    if (entry.header_only) ++counts.header_only;
    // Only entries present in the shown file count toward total, so removed records are not in a
    // section's record count.
    if (entry.now) ++counts.total;
  }
  return counts;
}

// Every record of the shown file; with a comparison, the records of both
// files paired by (file id, block), where a key that repeats pairs its
// n-th record in one file with its n-th in the other.
void CollectEntries(PageContext& page) {
  // Without a comparison, each record becomes an entry of change kShown with no older side;
  // then_record is default-built and header_only keeps its default of false.
  if (!page.compared()) {
    for (std::uint32_t i = 0; i < page.shown->count(); ++i) {
      page.entries.push_back({kShown, i, std::nullopt, page.shown->Record(i), {}});
    }
    return;
  }
  // With a comparison, entries come in the order PairRecords returns. HeaderOnlyChange is asked
  // for every pair and spends from the shared decoding budget.
  for (const RecordPair& pair : PairRecords(page.older, page.shown, &page.budget)) {
    page.entries.push_back({pair.state, pair.new_index, pair.old_index, pair.new_record,
                            pair.old_record,
                            HeaderOnlyChange(page.older, page.shown, pair, &page.budget)});
  }
}

// The script's text shown at most: a page is read by people.
constexpr std::uint64_t kMaxScriptShown = 1 << 20;

// The anchor of script line `n`.
std::string LineAnchor(LineNumber n) { return "script-line-" + std::to_string(n); }

// Where each record comes from, each of its lines a link into the script,
// then the script itself, escaped, with the lines that made a record marked.
void WriteScriptSection(PageContext& page) {
  std::ostream& out = page.out;
  BeginSection(out, "script", "Where the records come from");
  const std::string workspace = "<code>" + HtmlEscape(DataText(page.script_dir)) + "</code>";
  // No origins means the dry run did not reproduce this file, or it was not attempted. The section
  // then shows only the recorded reason and ends.
  if (!page.origins) {
    WriteParagraph(out, "<span class=\"problem\">The workspace " + workspace +
                            " no longer matches this file: " +
                            HtmlEscape(DataText(page.script_mismatch)) + ".</span>");
    EndSection(out);
    return;
  }
  WriteParagraph(out, "A dry run of the workspace " + workspace +
                          " gives exactly this file's records; each links to the script lines "
                          "that made it.");
  // Collects every script line that made some record, so that those lines are marked when the
  // script is printed below.
  std::set<LineNumber> made;
  {
    LongListing listing(out, "", {"#", "record", "source"});
    // Bounded by both counts, so a shorter origins list never indexes past its end.
    for (std::uint32_t i = 0; i < page.shown->count() && i < page.origins->size(); ++i) {
      const PatchRecord record = page.shown->Record(i);
      const RecordOrigin& origin = (*page.origins)[i];
      std::string source = HtmlEscape(
          DescribeOrigin(record, RecordOrigin{origin.kept, origin.base, origin.godwalk, {}, ""}));
      if (!origin.lines.empty()) {
        std::string links;
        for (const LineNumber line : origin.lines) {
          made.insert(line);
          links += (links.empty() ? "" : " ") +
                   ("<a href=\"#" + LineAnchor(line) + "\">" + std::to_string(line) + "</a>");
        }
        if (!origin.bitmap.empty()) links += ", " + HtmlEscape(DataText(origin.bitmap));
        source = "lines " + links + (source.empty() ? "" : "; " + source);
      }
      listing.Add({std::to_string(i), HtmlEscape(DescribeRecord(record)), source});
    }
    listing.End();
  }
  // Joins the workspace and the script name with exactly one slash, whether or not the workspace
  // already ends in one.
  const std::string path = page.script_dir.empty() || page.script_dir.back() == '/'
                               ? page.script_dir + kScriptName
                               : page.script_dir + "/" + kScriptName;
  std::unique_ptr<InputFile> file = InputFile::Open(path);
  // A null file means the script cannot be opened; an oversized one is refused before any bytes
  // are read.
  if (!file || file->size() > kMaxScriptShown) {
    WriteParagraph(out, "The script is " +
                            std::string(file ? "too large to show here" : "no longer readable") +
                            ".");
    EndSection(out);
    return;
  }
  std::string text(static_cast<std::size_t>(file->size()), '\0');
  // Shrinks the text to the bytes actually read, so a short read shows only what arrived.
  text.resize(file->ReadAt(0, text.data(), text.size()));
  WriteSubheading(out, kScriptName);
  out << "<pre class=\"script\">";
  LineNumber n = 1;
  // Lines are numbered from 1. A trailing newline adds no empty last line, because the loop stops
  // once start reaches the text's size. Each span carries the anchor that the record links above
  // point to.
  for (std::size_t start = 0; start < text.size(); ++n) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Drops carriage returns so that CRLF scripts show no stray characters.
    std::erase(line, '\r');
    out << "<span id=\"" << LineAnchor(n) << "\"" << (made.count(n) ? " class=\"made\"" : "") << ">"
        << Format("%5lld  ", n) << HtmlEscape(DataText(line)) << "</span>";
    start = end + 1;
  }
  out << "</pre>\n";
  EndSection(out);
}

// Each contents line states the section's record count (shown-file records only) and, with a
// comparison, the per-change counts. Sections without entries get no line, just as WritePage
// writes no section for them.
void WriteContents(PageContext& page) {
  std::vector<TocEntry> toc = {{"summary", "Summary", ""}};
  for (const SectionSpec& section : Sections()) {
    std::vector<Entry> entries = EntriesOf(page, section.kinds);
    if (entries.empty()) continue;
    const ChangeCounts counts = CountsOf(entries);
    std::string text = CountText(counts.total, "record", "records");
    if (page.compared()) text += ": " + DescribeCounts(counts);
    toc.push_back({section.anchor, section.heading, text});
  }
  // The script entry appears only with --script. Its text tells whether the dry run matched.
  if (!page.script_dir.empty()) {
    toc.push_back(
        {"script", "Where the records come from",
         page.origins ? "the script lines behind each record" : "the workspace no longer matches"});
  }
  WriteToc(page.out, toc);
}

void WriteSummary(PageContext& page) {
  std::ostream& out = page.out;
  BeginSection(out, "summary", "Summary");
  out << "<dl class=\"facts\">\n";
  // fact writes nothing for empty HTML, so a term with nothing to show leaves no row.
  auto fact = [&out](std::string_view term, const std::string& html) {
    if (!html.empty()) out << "<dt>" << term << "</dt><dd>" << html << "</dd>\n";
  };
  fact("File",
       "<code>" + HtmlEscape(page.shown->path()) + "</code>, " + HumanBytes(page.shown->size()));
  if (page.compared()) {
    fact("Compared with", "<code>" + HtmlEscape(page.older->path()) + "</code>, " +
                              HumanBytes(page.older->size()) + ", " +
                              CountText(page.older->count(), "record", "records"));
  }
  if (page.tiledata != nullptr) {
    std::string note = "tiledata blocks show only the tiles that differ from it";
    // A tiledata file below the minimum size cannot hold every block. BaseBlock returns nothing
    // for a block it cannot read in full, and such blocks list all their tiles, as this note says.
    if (page.tiledata->size() < kTiledataMinSize) {
      note = "shorter than a whole tiledata.mul (" + std::to_string(kTiledataMinSize) +
             " bytes): blocks it does not hold show all their tiles, the others only those that "
             "differ";
    }
    fact("Tiledata", "<code>" + HtmlEscape(page.tiledata_path) + "</code>: " + note);
  }
  const Information info = ReadInformation(page.shown);
  if (info.mode == "client") fact("Mode", "client (with godwalk changes)");
  if (info.mode == "server") fact("Mode", "server (without godwalk changes)");
  if (info.written_by_zolk) fact("Written by", "ZOLk " + HtmlEscape(DataText(info.version)));
  fact("Script", HtmlEscape(DataText(info.script_name)));
  fact("Creator", HtmlEscape(DataText(info.creator)));
  fact("E-mail", HtmlEscape(DataText(info.email)));
  out << "</dl>\n";
  if (!info.texts.empty()) {
    WriteSubheading(out, "Information texts");
    out << "<ul>\n";
    for (const Information::Text& text : info.texts) {
      // A text opens with its tag reversed, which says nothing more.
      const std::string tag = TagText(text.tag);
      std::string body = text.text;
      // With tag ABCD and a body starting DCBA, those four characters are dropped. A body without
      // that prefix is shown whole.
      if (body.compare(0, 4, std::string(tag.rbegin(), tag.rend())) == 0) body.erase(0, 4);
      out << "<li><b>" << HtmlEscape(tag) << "</b>: " << HtmlEscape(DataText(body)) << "</li>\n";
    }
    out << "</ul>\n";
  }
  // The index may announce more records than the file's size can hold; only count() of them are
  // ever read, and this line warns of the difference.
  if (page.shown->stored_count() > page.shown->count()) {
    WriteParagraph(out, "<span class=\"problem\">The index announces " +
                            std::to_string(page.shown->stored_count()) + " records; only " +
                            std::to_string(page.shown->count()) + " fit in the file.</span>");
  }
  std::vector<std::string> columns = {"Kind", "Records", "Bytes"};
  // These four column titles must stay in the same order as the loop over changes below, with
  // added under New.
  if (page.compared()) columns.insert(columns.end(), {"New", "Changed", "Removed", "Unchanged"});
  BeginTable(out, "Records per kind", columns);
  for (RecordKind kind : {RecordKind::kArtTile, RecordKind::kLandTile, RecordKind::kGump,
                          RecordKind::kHueBlock, RecordKind::kLandBlock, RecordKind::kItemBlock,
                          RecordKind::kInformation, RecordKind::kOther}) {
    std::vector<Entry> entries = EntriesOf(page, {kind});
    if (entries.empty()) continue;
    std::uint64_t bytes = 0;
    for (const Entry& entry : entries) {
      // Bytes are summed over shown-file records only, matching the Records column.
      if (entry.now) bytes += entry.now_record.length;
    }
    const ChangeCounts counts = CountsOf(entries);
    std::vector<std::string> cells = {KindName(kind), std::to_string(counts.total),
                                      std::to_string(bytes)};
    if (page.compared()) {
      for (Change change :
           {PairState::kAdded, PairState::kChanged, PairState::kRemoved, PairState::kUnchanged}) {
        auto it = counts.by_change.find(change);
        cells.push_back(std::to_string(it == counts.by_change.end() ? 0 : it->second));
      }
    }
    WriteRow(out, cells);
  }
  EndTable(out);
  EndSection(out);
}

using GroupWriter = std::function<void(const std::vector<Entry>&)>;

void WriteGroup(PageContext& page, Change change, const std::vector<Entry>& group,
                const GroupWriter& write) {
  std::string title = std::string(ChangeName(change)) + " (" + std::to_string(group.size()) + ")";
  // The title is never empty, since it always holds " (", so its first character exists to be
  // capitalised.
  title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  // Unchanged entries are folded away, so the differences come first on the page.
  if (change == PairState::kUnchanged) {
    BeginFolded(page.out, title);
    write(group);
    EndFolded(page.out);
  } else {
    WriteSubheading(page.out, title);
    write(group);
  }
}

// Without a comparison, all entries at once; with one, changed, new and
// removed entries each under a heading, then the unchanged ones folded.
void WriteGrouped(PageContext& page, const std::vector<Entry>& entries, const GroupWriter& write) {
  if (!page.compared()) {
    write(entries);
    return;
  }
  // Within each change, header-only entries go into a folded group of their own, after the other
  // entries of that change.
  for (Change change : kChangeOrder) {
    std::vector<Entry> group, header_only;
    for (const Entry& e : entries) {
      if (e.change != change) continue;
      (e.header_only ? header_only : group).push_back(e);
    }
    if (!group.empty()) WriteGroup(page, change, group, write);
    if (!header_only.empty()) {
      BeginFolded(page.out, "Header only (" + std::to_string(header_only.size()) + ")");
      write(header_only);
      EndFolded(page.out);
    }
  }
}

// Dispatches on the section's first kind. Every kind not named here, kInformation and kOther
// included, goes to the plain record table.
void WriteSectionBody(PageContext& page, RecordKind kind, const std::vector<Entry>& group) {
  switch (kind) {
    case RecordKind::kArtTile:
    case RecordKind::kLandTile:
    case RecordKind::kGump:
      WritePictures(page, kind, group);
      break;
    case RecordKind::kHueBlock:
      WriteHues(page, group);
      break;
    case RecordKind::kLandBlock:
    case RecordKind::kItemBlock:
      WriteTiledata(page, kind, group);
      break;
    default:
      WriteRecordTable(page, group);
      break;
  }
}

void WritePage(PageContext& page) {
  // The entries must be collected first: the contents, the summary and every section read
  // page.entries.
  CollectEntries(page);
  std::string subtitle = "Patch file, " + HumanBytes(page.shown->size()) + ", " +
                         CountText(page.shown->count(), "record", "records");
  if (page.compared()) subtitle += ", compared with " + HtmlEscape(page.older->path());
  WritePageStart(page.out, std::filesystem::path(page.shown->path()).filename().string(), subtitle);
  WriteContents(page);
  WriteSummary(page);
  // The kinds of pictures on the page share its pictures: each may take an
  // equal part, and passes what it leaves on to the next, in page order.
  std::vector<RecordKind> picture_kinds;
  for (RecordKind kind : {RecordKind::kArtTile, RecordKind::kLandTile, RecordKind::kGump}) {
    if (std::any_of(page.entries.begin(), page.entries.end(),
                    [&](const Entry& entry) { return KindOf(entry.record()) == kind; })) {
      picture_kinds.push_back(kind);
    }
  }
  // Each picture kind present gets an equal share, and the last one also gets the rounding
  // remainder. With all three kinds present, 4194304 / 3 gives 1398101 to art and land tiles and
  // 1398102 to gumps.
  for (std::size_t k = 0; k < picture_kinds.size(); ++k) {
    const std::uint64_t share = kPagePictureBytes / picture_kinds.size();
    page.picture_bytes_left[picture_kinds[k]] =
        k + 1 < picture_kinds.size() ? share
                                     : kPagePictureBytes - share * (picture_kinds.size() - 1);
  }
  for (const SectionSpec& section : Sections()) {
    std::vector<Entry> entries = EntriesOf(page, section.kinds);
    if (entries.empty()) continue;
    BeginSection(page.out, section.anchor, section.heading);
    const RecordKind kind = section.kinds.front();
    WriteGrouped(page, entries,
                 [&](const std::vector<Entry>& group) { WriteSectionBody(page, kind, group); });
    EndSection(page.out);
    // After a picture section, whatever it left of its allowance moves to the next picture kind.
    // This works because Sections() and picture_kinds list the picture kinds in the same order.
    const auto at = std::find(picture_kinds.begin(), picture_kinds.end(), kind);
    if (at != picture_kinds.end() && at + 1 != picture_kinds.end()) {
      page.picture_bytes_left[*(at + 1)] += std::exchange(page.picture_bytes_left[kind], 0);
    }
  }
  if (!page.script_dir.empty()) WriteScriptSection(page);
  WritePageEnd(page.out);
}

// Opens a patch file for the page. Null, with the message written to `err`,
// when it cannot be read, cannot hold a record count, or holds more records
// than a page shows (its index is kept while the page is written).
std::unique_ptr<PatchFile> OpenForPage(const std::string& path, std::ostream& err) {
  std::unique_ptr<PatchFile> file = OpenForVerb(path, err);
  if (file == nullptr) return nullptr;
  // The whole index stays in memory while the page is written, so a file with more records than
  // kMaxDiffRecords is refused here.
  if (file->count() > kMaxDiffRecords) {
    err << TooManyRecordsText(*file, "a page shows");
    return nullptr;
  }
  return file;
}

}  // namespace

// The standard output stream is unused, since the page always goes to options.output. All inputs
// are opened and checked before anything is written.
int RunReport(const ReportOptions& options, std::ostream&, std::ostream& err) {
  std::unique_ptr<PatchFile> shown = OpenForPage(options.file, err);
  if (shown == nullptr) return kExitTrouble;
  std::unique_ptr<PatchFile> older;
  if (!options.against.empty()) {
    older = OpenForPage(options.against, err);
    if (older == nullptr) return kExitTrouble;
  }
  std::unique_ptr<InputFile> tiledata;
  if (!options.tiledata.empty()) {
    tiledata = InputFile::Open(options.tiledata);
    if (tiledata == nullptr) {
      err << "zolk-inspect: " << options.tiledata << ": cannot be read\n";
      return kExitTrouble;
    }
  }
  Inputs inputs;
  // The same input list serves the check below and NewFile, so the output can never replace a file
  // the page reads.
  for (const std::string* input : {&options.file, &options.against, &options.tiledata}) {
    if (!input->empty()) inputs.Add(*input);
  }
  if (inputs.Contains(options.output)) {
    err << "zolk-inspect: " << options.output << ": is an input; the page would overwrite it\n";
    return kExitTrouble;
  }
  // The page is written to a new temporary file and renamed when complete,
  // so a failed or interrupted run never leaves half a page anywhere.
  try {
    // Any Error thrown in this block, including one from the dry run or from reading records, is
    // reported as the output not being written; the temporary file is then never committed.
    NewFile file(options.output, inputs, NewFile::Replace::kAllowed);
    NewFileStream stream(&file);
    PageContext page(stream, shown.get(), older.get(), tiledata.get(), options.tiledata);
    if (!options.script.empty()) {
      page.script_dir = options.script;
      // A run writes at most kMaxOutputRecords records: a larger index
      // cannot match.
      if (shown->count() > kMaxOutputRecords) {
        page.script_mismatch = "the file holds more records than a run writes";
      } else {
        std::vector<PatchRecord> records;
        records.reserve(shown->count());
        // A copy of every index record, which OriginsFromWorkspace compares with what the dry run
        // produces.
        for (std::uint32_t i = 0; i < shown->count(); ++i) records.push_back(shown->Record(i));
        page.origins =
            OriginsFromWorkspace(options.script, options.file, records, &page.script_mismatch);
      }
    }
    WritePage(page);
    // Flushing before Commit makes every buffered byte reach the file before it replaces the
    // output.
    stream.flush();
    file.Commit();
  } catch (const Error&) {
    err << "zolk-inspect: " << options.output << ": cannot be written\n";
    return kExitTrouble;
  }
  return kExitWritten;
}

}  // namespace zolk::inspect
