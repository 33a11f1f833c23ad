/*
 * Lints the bitmap lists of zolk.scp. LintBitmaps reads one section's lines through the shared
 * script reader, in the run's order, and sends each readable line through CheckDecimalId, the
 * kept-picture and repeat checks, and then CheckBitmap. CheckBitmap opens the file the way the run
 * would, through TryOpenBitmap. On a refusal it adds the run's own message, followed by an
 * explanation built by NotFoundHint, SizeProblem or HeaderProblem. A section line met inside a
 * list marks that list as running away: from there on, lines are only collected by ID and reported
 * together once the list ends.
 */
#include "lint/linter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>

#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "common/block_layout.h"
#include "common/coding.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/tiledata_layout.h"
#include "edits/bitmap_pass.h"
#include "edits/hue_pass.h"
#include "edits/tiledata_pass.h"
#include "inspect/patch_file.h"
#include "lint/lint_text.h"
#include "output/json.h"
#include "output/text.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/warnings.h"

namespace zolk::inspect::lint {

void Linter::LintBitmaps(const char* section, BitmapUse use) {
  if (!FindSection(section)) return;
  const char* kind = use == BitmapUse::kGump ? "gump" : "art tile";
  const std::string list = Format("the %s list", section);
  // Maps each ID to the line of its first import, so that a repeat can point back to it with a
  // note.
  std::map<std::uint16_t, LineNumber> first_line_of_id;
  // Holds the first section-like line read inside the list, or 0 while the list still looks
  // closed. Once it is set, every later line is swallowed rather than checked.
  LineNumber runaway = 0;
  std::set<std::uint32_t> swallowed;  // the IDs of the lines read past a missing "}"
  for (;;) {
    const ListRead read = script_->ReadBitmapLine();
    // At end of file the list never closed: the runaway stretch is reported with no closing line,
    // and then the section's unexpected end.
    if (read == ListRead::kEndOfFile) {
      RunawayList(list, runaway, 0);
      UnexpectedEnd(section);
      return;
    }
    if (read == ListRead::kEndOfList) break;
    const LineNumber n = script_->line_number();
    const BitmapLine& bitmap = script_->bitmap_line;
    // A line whose ID did not convert ends the run's reading of the list. If it is the first
    // section-looking line, it is taken as the next section read past a missing "}", and linting
    // of this list stops. Otherwise the error stands alone and the loop goes on.
    if (bitmap.fields_converted == 0) {
      // The run stops here; past a missing "}", at the next section's line.
      const bool runs_away = runaway == 0 && IsSectionLike(script_->line);
      AddError(n, RunMessage(ScriptReader::NoId(n, section)) +
                      (runs_away ? Format(" (%s has no \"}\" before this line)", list.c_str())
                                 : std::string()));
      if (runs_away) return;
      continue;
    }
    // A section-like line whose ID still converts is read by the run as a bitmap line. So that
    // line and each one after it in this list are only recorded.
    if (runaway == 0 && IsSectionLike(script_->line)) runaway = n;
    if (runaway != 0) {
      swallowed.insert(bitmap.id);
      continue;
    }
    CarriedFields(n, BitmapLineWarning(*script_), bitmap.fields_converted, bitmap.sources);
    CheckDecimalId(n, kind, bitmap);
    if (use == BitmapUse::kGump ? kept_.HasGump(bitmap.id) : kept_.HasArtTile(bitmap.id))
      Warning(n, KeptPictureText(use == BitmapUse::kGump, bitmap.id));
    auto [it, inserted] = first_line_of_id.emplace(bitmap.id, n);
    if (!inserted) {
      std::size_t finding =
          Warning(n, Format("%s 0x%X is imported again (first on line %lld): the output holds a "
                            "patch for each",
                            kind, bitmap.id, it->second));
      Note(finding, it->second, Format("the first import of %s 0x%X", kind, bitmap.id));
    }
    CheckBitmap(n, bitmap, use);
  }
  // The loop ended at the list's "}". Any swallowed stretch is reported up to the current line,
  // together with the IDs it imports.
  RunawayList(list, runaway, script_->line_number(),
              Format(": they import %s", kind) + IdList(swallowed));
}

void Linter::CheckDecimalId(LineNumber n, const char* kind, const BitmapLine& bitmap) {
  if (bitmap.fields_converted < 1) return;
  const std::string& line = script_->line;
  // The first blank-separated token is the ID as written. A token made only of decimal digits is
  // read by the run as hexadecimal.
  const std::size_t start = line.find_first_not_of(" \t");
  const std::size_t end = line.find_first_of(" \t", start);
  const std::string id = line.substr(start, end == std::string::npos ? end : end - start);
  // Tokens holding other characters, tokens of more than 9 digits, and tokens whose hexadecimal
  // reading stays below kItemIds pass silently. A flagged "1000" is reported as 0x1000 against the
  // decimal 0x3E8.
  if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(id, nullptr, 16) < kItemIds) {
    return;
  }
  Warning(n, Format("ID %s is hexadecimal: the run reads 0x%llX and imports %s 0x%X, where "
                    "decimal %s would be 0x%llX",
                    id.c_str(), std::stoull(id, nullptr, 16), kind, bitmap.id, id.c_str(),
                    std::stoull(id)));
}

std::string Linter::NotFoundHint(const std::string& name) {
  const std::string& line = script_->line;
  // First guess: the file name was cut at a blank. Starting where the name occurs in the line, one
  // following word at a time is appended and the longer name is looked up. Example: for "my
  // pic.bmp" the run reads "my", and "my pic.bmp" is tried next.
  const std::size_t from = line.find(name);
  if (from != std::string::npos) {
    // Join the name with the words after it, one at a time, as the file
    // name may have held blanks.
    for (std::size_t end = from + name.size(); end < line.size();) {
      const std::size_t word = line.find_first_not_of(" \t", end);
      if (word == std::string::npos) break;
      end = line.find_first_of(" \t", word);
      if (end == std::string::npos) end = line.size();
      const std::string joined = line.substr(from, end - from);
      // Only names inside the workspace are looked up, as the run would.
      if (joined.find("..") == std::string::npos && InputFile::Open(dir_ + "/" + joined)) {
        return Format(
            " (a name ends at the first blank: \"%s\" exists, but the name the run "
            "reads cannot hold blanks; rename the file)",
            EscapedText(joined).c_str());
      }
    }
  }
  // Second guess: a file in the name's own folder whose name differs only in ASCII letter case.
  const std::size_t slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? dir_ : dir_ + "/" + name.substr(0, slash);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  };
  // A folder that cannot be listed, or an error while stepping through it, ends the search with no
  // hint.
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // A folder of a million pictures is not worth more than a glance.
  constexpr int kMaxEntries = 100000;
  int seen = 0;
  for (; !error && entries != std::filesystem::directory_iterator() && seen < kMaxEntries;
       entries.increment(error), ++seen) {
    const std::string entry = entries->path().filename().string();
    if (entry != base && lower(entry) == lower(base)) {
      return Format(
          " (\"%s\" exists with other letter case: Windows would open it, this "
          "system does not)",
          EscapedText(entry).c_str());
    }
  }
  return "";
}

// Names the first bound that is broken, width before height. A gump needs at least 2 rows because
// its top row is not stored; HeaderProblem allows a file holding height - 1 rows. When both
// dimensions are in range, the reason left to give is the total byte size.
std::string Linter::SizeProblem(std::int32_t width, std::int32_t height, BitmapUse use) {
  const std::int32_t min_height = use == BitmapUse::kGump ? 2 : 1;
  if (width < 1 || width > kMaxDimension)
    return Format("the width %d is outside 1 to 65535", width);
  if (height < min_height || height > kMaxDimension) {
    return Format("the height %d is outside %d to 65535", height, min_height);
  }
  return Format("%d × %d × 3 bytes is more than %llu", width, height,
                static_cast<unsigned long long>(kMaxBitmapBytes));
}

void Linter::CheckBitmap(LineNumber n, const BitmapLine& line, BitmapUse use) {
  const std::string name = line.file_name;
  BitmapOpening opening = TryOpenBitmap(dir_, name, line.width, line.height, use);
  // A refused name gets only the run's message. It returns before the non-ASCII note, so that line
  // is not also told about its bytes.
  if (opening.refusal == BitmapRefusal::kName) {
    AddError(n, RunMessage(opening.message));
    return;
  }
  NonAscii(n, "file name", name,
           "the file opens only where the system spells its name with these same bytes");
  // Each later refusal gives one error: the run's message with an explanation added in
  // parentheses. The not-found hint may be empty. The first refusal met returns, so a line gets at
  // most one of these errors.
  if (opening.refusal == BitmapRefusal::kNotFound) {
    AddError(n, RunMessage(opening.message) + NotFoundHint(name));
    return;
  }
  if (opening.refusal == BitmapRefusal::kSize) {
    AddError(n,
             RunMessage(opening.message) + " (" + SizeProblem(line.width, line.height, use) + ")");
    return;
  }
  if (opening.refusal == BitmapRefusal::kFormat) {
    AddError(n, RunMessage(opening.message) + " (" +
                    HeaderProblem(opening.check, line.width, line.height, use) + ")");
    return;
  }
  // Every opening check passed, so the rows are read from the opening, which is moved into RowsOf.
  BitmapFile bitmap = RowsOf(std::move(opening), line.width, line.height);
  // EncodeArtTile works on the read rows. Failure means the run cannot store the tile, which is
  // reported as an error.
  if (use == BitmapUse::kArtTile && !EncodeArtTile(&bitmap)) {
    AddError(n, RunMessage(UnsupportedBitmap(name)) +
                    " (its encoded rows pass word 65535, beyond the reach of a 16-bit row offset)");
  }
  // A gump leaves out the picture's top row: a picture drawn to the full
  // height loses its top line without a word, while a black one (the
  // usual padding) loses nothing.
  if (use == BitmapUse::kGump && TopRowLost(&bitmap))
    Warning(n, GumpTopRowText(line.id, EscapedText(name), line.width, line.height));
}

std::string Linter::HeaderProblem(const BmpCheck& check, std::int32_t width, std::int32_t height,
                                  BitmapUse use) {
  // Turns the check's fault into advice. kNone, and any fault not listed, yields an empty string.
  const BmpHeader& header = check.header;
  switch (check.fault) {
    case BmpFault::kNone:
      break;
    case BmpFault::kNoHeader:
      return Format(
          "the file holds %llu bytes, fewer than the 54 of a BMP header; save the "
          "picture as a 24-bit BMP",
          static_cast<unsigned long long>(check.size));
    case BmpFault::kNotBmp:
      return "the file does not begin with \"BM\", so it is no BMP file, whatever its name says; "
             "save the picture as a 24-bit BMP";
    case BmpFault::kBitsPerPixel:
      return Format(
          "it has %u bits per pixel; save it as a 24-bit BMP (24 bits per pixel, "
          "no colour table)",
          header.bits_per_pixel);
    case BmpFault::kCompressed:
      return Format("it is compressed (method %u); save it as an uncompressed 24-bit BMP",
                    header.compression);
    case BmpFault::kWidth:
    // Width and height faults share one text. A gump's height fault also mentions the shorter
    // form. Example: a gump line of 100 x 50 whose header says 100 x 60 adds "just the 49 rows".
    case BmpFault::kHeight:
      return Format(
                 "its header says %d x %d, the line %d x %d; write the picture's size on the "
                 "line, or save the picture at the line's size",
                 header.width, header.height, width, height) +
             (use == BitmapUse::kGump && check.fault == BmpFault::kHeight
                  ? Format(" (a gump's file may also hold just the %d rows it stores)", height - 1)
                  : std::string());
    // A top-down BMP stores a negative height, so the height is negated for the row count: -32
    // prints as 32 rows.
    case BmpFault::kTopDown:
      return Format(
          "it stores its %d rows top-down (its height is negative); save it with the "
          "rows bottom-up, as image programs do by default",
          -header.height);
    case BmpFault::kPixelOffset:
      return Format(
          "its header puts the pixels at byte %u, inside the 54 bytes of the headers; "
          "save the picture again as a 24-bit BMP",
          header.pixel_offset);
    // The missing byte count is check.needed minus check.size, that is, how far the file falls
    // short of its last pixel.
    case BmpFault::kCutShort:
      return Format(
          "it ends %llu bytes before its last pixel (%d rows of %d pixels from byte "
          "%u); save the picture again as a 24-bit BMP",
          static_cast<unsigned long long>(check.needed - check.size), header.height, width,
          header.pixel_offset);
  }
  return "";
}

}  // namespace zolk::inspect::lint
