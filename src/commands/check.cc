// `check`: structural checks and the decoding of every record by its kind.
#include <algorithm>
#include <vector>

#include "bitmap/art.h"
#include "bitmap/gump.h"
#include "commands/check.h"
#include "commands/commands.h"
#include "common/block_layout.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/patch_index.h"
#include "inspect/blocks.h"
#include "inspect/record_model.h"
#include "output/text.h"
#include "patchfile/record_kind.h"

namespace zolk::inspect {
namespace {

std::string Hex(std::uint32_t value) { return WordText(value); }

// The tag written backwards, as the extra value of an information record.
std::uint32_t Reversed(std::uint32_t tag) {
  // Reverses the byte order: 0x11223344 becomes 0x44332211.
  return (tag >> 24) | ((tag >> 8) & 0xFF00) | ((tag << 8) & 0xFF0000) | (tag << 24);
}

// The findings of one record's data, by its kind.
class RecordChecker {
 public:
  RecordChecker(RecordSource* source, const std::function<void(const Finding&)>& report)
      : source_(source), report_(report) {}

  // Runs in a fixed order. Checks of the extra value come first and need no data. Records of kind
  // kOther stop before any data is loaded. A load fault ends the check. Only data that loaded
  // cleanly gets the checks of its kind.
  void Check(std::uint32_t index, const PatchRecord& record) {
    index_ = index;
    const RecordKind kind = KindOf(record);
    if (kind == RecordKind::kArtTile && record.extra != kArtFlag)
      Problem("extra value is " + Hex(record.extra) + ", not 1");
    if (kind == RecordKind::kInformation && record.extra != Reversed(record.block)) {
      Problem("extra value " + Hex(record.extra) + " is not the tag reversed, " +
              Hex(Reversed(record.block)));
    }
    if (kind == RecordKind::kOther) {
      // Of the kOther records, only a tiledata one gets a finding, and only as a note.
      if (record.file == kFileTiledata) {
        Note(Format("tiledata block %u lies beyond the last block, 1023", record.block));
      }
      return;
    }
    const RecordData data = source_->Load(index, record);
    // Data that could not be used ends the check here. kTooLarge is only a note, while every other
    // fault counts as a problem.
    switch (data.fault) {
      case Fault::kNone:
        break;
      case Fault::kOutside:
      case Fault::kTooLong:
        return Problem("not checked: " + data.problem);
      case Fault::kTooLarge:
        return Note("not checked: " + data.problem);
      case Fault::kWrongLength:
        return Problem(data.problem);
      case Fault::kUndecodable:
        // The bytes were loaded but do not decode, so the art tile's flag word can still be judged
        // before the decoding problem is reported.
        if (kind == RecordKind::kArtTile) CheckArtFlag(*data.bytes);
        return Problem(data.problem);
    }
    const Bytes& bytes = *data.bytes;
    switch (kind) {
      case RecordKind::kArtTile:
        CheckArtFlag(bytes);
        break;
      case RecordKind::kLandBlock:
      case RecordKind::kItemBlock:
        CheckHeader(record, bytes);
        break;
      case RecordKind::kHueBlock:
        CheckHeader(record, bytes);
        if (std::optional<std::size_t> at = FirstNonZeroHueFiller(bytes)) {
          // Integer division maps any filler byte to the hue entry whose stride holds it. The
          // header is skipped first, so the first entry is 0.
          const std::size_t entry = (*at - kBlockHeaderSize) / (kHueEntrySize + kHuePatchPadding);
          Problem(Format("the filler after hue entry %zu holds a nonzero byte at offset %zu", entry,
                         *at));
        }
        break;
      case RecordKind::kInformation: {
        // The text must end with its first zero byte. For example, "ab\0" passes, while "ab\0\0"
        // reports 1 byte after the zero.
        const auto zero = std::find(bytes.begin(), bytes.end(), 0);
        if (zero == bytes.end()) {
          Problem("the text is not ended by a zero byte");
        } else if (zero + 1 != bytes.end()) {
          Problem("data holds " + Counted(bytes.end() - zero - 1, "byte") +
                  " after the text's zero byte");
        }
        break;
      }
      default:
        break;
    }
  }

 private:
  void Problem(std::string text) { report_({false, index_, std::move(text)}); }
  void Note(std::string text) { report_({true, index_, std::move(text)}); }

  // Data shorter than 4 bytes has no flag word and gets no finding here.
  void CheckArtFlag(const Bytes& bytes) {
    if (bytes.size() >= 4 && DecodeFixed32(bytes.data()) != kArtFlag) {
      Problem("flag word is " + Hex(DecodeFixed32(bytes.data())) + ", not 1");
    }
  }

  // The block's first 32-bit word, read little-endian, must equal the record's extra value.
  void CheckHeader(const PatchRecord& record, const Bytes& bytes) {
    const std::uint32_t header = DecodeFixed32(bytes.data());
    if (header != record.extra) {
      Problem("extra value " + Hex(record.extra) + " differs from the block's header " +
              Hex(header));
    }
  }

  RecordSource* source_;
  // Held by reference, so the reporting function passed to the constructor must outlive the
  // checker.
  const std::function<void(const Finding&)>& report_;
  std::uint32_t index_ = 0;
};

// Overlaps and gaps in a file of other origin, as notes.
struct Extent {
  std::uint64_t start, end;
  std::uint32_t index;
};

// Sorts by start, and the stable sort keeps index order among equal starts. `covered` is the
// furthest end seen so far. For example, take A at 100 to 200, B at 150 to 180 and C at 190 to
// 250. B overlaps A by 30 and leaves covered at 200. C overlaps A by 10 and moves covered to 250,
// with C as last.
void NoteLayout(std::vector<Extent> extents, std::uint64_t index_end, std::uint64_t size,
                const std::function<void(const Finding&)>& report) {
  std::stable_sort(extents.begin(), extents.end(),
                   [](const Extent& a, const Extent& b) { return a.start < b.start; });
  std::uint64_t covered = index_end;  // everything before is index or data
  std::optional<std::uint32_t> last;  // the record whose data reaches `covered`
  for (const Extent& e : extents) {
    if (e.start > covered) {
      report({true, e.index,
              Counted(e.start - covered, "byte") + " before its data belong to no record"});
    } else if (e.start < covered && last) {
      report({true, e.index,
              Format("its data overlaps that of record %u by ", *last) +
                  Counted(std::min(covered, e.end) - e.start, "byte")});
    }
    if (e.end > covered) {
      covered = e.end;
      last = e.index;
    }
  }
  // Bytes past the furthest data end are noted once, for the whole file.
  if (size > covered) {
    report({true, std::nullopt,
            "the last " + Counted(size - covered, "byte") + " of the file belong to no record"});
  }
}

}  // namespace

void CheckPatchFile(PatchFile* file, const std::function<void(const Finding&)>& report) {
  // Without a record count nothing else can be read, so this is the only finding.
  if (!file->has_count()) {
    report({false, std::nullopt,
            Format("the file holds %llu bytes, too few for the record count",
                   static_cast<unsigned long long>(file->size()))});
    return;
  }
  // When the index runs past the file's end, only the records that fit are walked.
  if (file->stored_count() != file->count()) {
    report({false, std::nullopt,
            Format("the index of %u records ends past the end of the file; %u records fit",
                   file->stored_count(), file->count())});
  }
  // Files written by zolk are held to an exact layout, where each record's data follows the one
  // before and gaps or overlaps are problems. Other files only get notes on layout, and only when
  // they have at most kMaxLayoutRecords records.
  const bool by_zolk = ReadInformation(file).written_by_zolk;
  const std::uint64_t index_end = file->index_end();
  // Where a zolk file's next data starts: behind the previous record's data
  // (not behind the sum of all lengths, so one broken field is reported once
  // or twice, not for every record after it).
  std::uint64_t expected = index_end;
  std::vector<Extent> extents;
  bool layout_checked = by_zolk || file->count() <= kMaxLayoutRecords;
  DecodeBudget budget = DecodeBudget::ForReading(file->size());
  // check reads no pixel: whether a picture decodes is all it asks.
  RecordSource source(file, &budget, RecordSource::Pictures::kChecked);
  RecordChecker checker(&source, report);
  for (std::uint32_t i = 0; i < file->count(); ++i) {
    const PatchRecord record = file->Record(i);
    if (!file->DataInside(record)) {
      report({false, i,
              Format("data at %u, %u bytes long, ends past the end of the file (%llu bytes)",
                     record.offset, record.length, static_cast<unsigned long long>(file->size()))});
      // `expected` still moves to this record's claimed end, so the next record is judged against
      // it rather than against stale state.
      expected = std::uint64_t{record.offset} + record.length;
      continue;
    }
    // A zero-length record is never in the index, whatever its offset.
    const bool in_index = record.length > 0 && record.offset < index_end;
    if (in_index) {
      report({false, i,
              Format("data at %u lies inside the index, which ends at %llu", record.offset,
                     static_cast<unsigned long long>(index_end))});
    }
    if (by_zolk) {
      // Nothing is said here, but `expected` still advances below.
      if (in_index) {
        // Said already.
      } else if (record.offset > expected) {
        report({false, i,
                Format("data starts at %u, leaving a gap of ", record.offset) +
                    Counted(record.offset - expected, "byte") + " after the data before it"});
      } else if (record.offset < expected) {
        report({false, i,
                Format("data starts at %u, overlapping the data before it by ", record.offset) +
                    Counted(expected - record.offset, "byte")});
      }
      expected = std::uint64_t{record.offset} + record.length;
    } else if (layout_checked && record.length > 0) {
      extents.push_back({record.offset, std::uint64_t{record.offset} + record.length, i});
    }
    checker.Check(i, record);
  }
  if (by_zolk) {
    if (file->size() > expected) {
      report({false, std::nullopt,
              "the file holds " + Counted(file->size() - expected, "byte") +
                  " after the last record's data"});
    }
  } else if (layout_checked) {
    NoteLayout(std::move(extents), index_end, file->size(), report);
  } else {
    report({true, std::nullopt,
            Format("overlaps and gaps not checked: more than %u records", kMaxLayoutRecords)});
  }
}

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  // short_ok lets a file too short for its record count open, so that CheckPatchFile can report it
  // as a problem.
  std::unique_ptr<PatchFile> file = OpenForVerb(options.file, err, /*short_ok=*/true);
  if (!file) return kExitTrouble;
  // The findings of a file that is none would be garbage: one line instead.
  if (file->has_count()) {
    const std::string not_a_patch_file = NotAPatchFileText(file.get());
    if (!not_a_patch_file.empty()) {
      out << not_a_patch_file << "\n";
      return kExitFindings;
    }
  }
  std::uint64_t problems = 0, notes = 0;
  CheckPatchFile(file.get(), [&](const Finding& finding) {
    out << file->path() << ": ";
    if (finding.note) out << "note: ";
    if (finding.record) {
      out << "record " << *finding.record << " (" << DescribeRecord(file->Record(*finding.record))
          << "): ";
    }
    out << finding.text << "\n";
    // Notes and problems are counted apart for the summary line and the exit code.
    ++(finding.note ? notes : problems);
  });
  out << file->path() << ": " << Counted(file->count(), "record") << ", "
      << Counted(problems, "problem") << ", " << Counted(notes, "note") << "\n";
  // Notes alone still exit with 0. Only problems give 1.
  return problems == 0 ? 0 : 1;
}

}  // namespace zolk::inspect
