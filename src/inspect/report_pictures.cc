// The report's art tiles and gumps: a card per record with its picture,
// and for a changed record old beside new with the differing pixels marked.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/picture.h"
#include "inspect/html.h"
#include "inspect/report_page.h"
#include "inspect/report_sections.h"

namespace zolk::inspect {
namespace {

// Pictures up to this size are compared at twice their size, where single
// pixels are easy to see; larger ones at their own size.
constexpr std::uint32_t kCompareAtTwiceUpTo = 160;

// Writes the picture's width and height with a multiplication sign between them, for example "44 ×
// 44"; the captions and alt texts use this text.
std::string SizeText(const Picture& picture) {
  return std::to_string(picture.width) + " × " + std::to_string(picture.height);
}
// A side without a picture reads "?", so two missing sides give equal text and the caption shows
// no arrow between them.
std::string SizeText(const std::optional<Picture>& picture) {
  return picture ? SizeText(*picture) : "?";
}

struct DecodedPicture {
  std::optional<Picture> picture;
  std::string problem;
};

// Takes the decoded picture when there is one, otherwise copies the side's problem. A picture with
// zero width or height is turned into a problem and dropped, so callers need to check only whether
// a picture is present.
DecodedPicture DecodePicture(const Side& side) {
  DecodedPicture decoded;
  if (side.decoded && side.decoded->picture) {
    decoded.picture = side.decoded->picture;
  } else {
    decoded.problem = side.problem;
  }
  // A picture of no pixels decodes, but there is nothing to show.
  if (decoded.picture && (decoded.picture->width == 0 || decoded.picture->height == 0)) {
    decoded.problem = "a picture of no pixels (" + SizeText(*decoded.picture) + ")";
    decoded.picture.reset();
  }
  return decoded;
}

// Old beside new, then the pixels that differ; a side that does not decode
// is named with its reason.
void WriteComparison(std::ostream& out, const std::string& name, const DecodedPicture& old_picture,
                     const DecodedPicture& new_picture) {
  // Finds the largest width or height over the sides that decode. Example: old 100 × 200 and new
  // 150 × 150 give 200, which is above the limit, so scale 1. If neither side decodes, the result
  // is 0 and the scale is 2.
  std::uint32_t largest = 0;
  for (const auto* p : {&old_picture.picture, &new_picture.picture}) {
    if (*p) largest = std::max({largest, (*p)->width, (*p)->height});
  }
  // All pictures of one comparison share this scale and CSS class, so old, new and differences
  // line up pixel for pixel.
  const int scale = largest <= kCompareAtTwiceUpTo ? 2 : 1;
  const char* css = scale == 2 ? "pic x2" : "pic";
  // The label appears both in the alt text and in the small caption under each side.
  auto write_side = [&](const DecodedPicture& side, const char* label) {
    out << "<div>";
    if (side.picture) {
      WritePictureScaled(out,
                         MakePagePicture(*side.picture, name + ", " + label + " version, " +
                                                            SizeText(*side.picture) + " pixels"),
                         scale, css);
    } else {
      out << "<span class=\"problem\">does not decode: " << HtmlEscape(side.problem) << "</span>";
    }
    out << "<small>" << label << "</small></div>";
  };
  write_side(old_picture, "old");
  write_side(new_picture, "new");
  // The difference picture needs both sides, so it is left out when either one does not decode.
  if (old_picture.picture && new_picture.picture) {
    out << "<div>";
    WritePictureScaled(
        out,
        MakeDifferencePicture(*old_picture.picture, *new_picture.picture,
                              name + ", the pixels that differ between old and new marked"),
        scale, css);
    out << "<small>differences</small></div>";
  }
}

}  // namespace

// Each entry becomes one of two things. If at least one side decodes, it becomes a card in a grid
// of at most kCardsPerGrid cards. If neither decodes, it becomes a row in the table written after
// all grids, with rows in entry order.
void WritePictures(PageContext& page, RecordKind kind, const std::vector<Entry>& entries) {
  std::ostream& out = page.out;
  const char* noun = kind == RecordKind::kArtTile ? "Art tile" : "Gump";
  struct Undecodable {
    std::string id, position, length, problem;
    Change change;
  };
  std::vector<Undecodable> undecodable;
  int cards_in_grid = 0;  // in the open grid; none is open at 0
  for (const Entry& entry : entries) {
    // The old side is read and decoded only for entries that are not unchanged; an unchanged entry
    // shows its current picture alone.
    const bool compared = entry.change != PairState::kUnchanged;
    const Side now = ReadNow(page, entry);
    const Side then = ReadThen(page, entry, compared);
    // An absent side gives an empty DecodedPicture, with no picture and an empty problem.
    const DecodedPicture new_picture = entry.now ? DecodePicture(now) : DecodedPicture{};
    const DecodedPicture old_picture =
        entry.then && compared ? DecodePicture(then) : DecodedPicture{};
    const PatchRecord& record = entry.record();
    const std::string id = Hex(static_cast<std::uint32_t>(IdsOf(record).first));
    const std::string name = std::string(noun) + " " + id;
    // The problem is taken from the current side when the record exists now, otherwise from the
    // old side.
    if (!new_picture.picture && !old_picture.picture) {
      const Side& side = entry.now ? now : then;
      const std::string& problem = entry.now ? new_picture.problem : old_picture.problem;
      undecodable.push_back(
          {id, entry.Position(), std::to_string(side.record->length), problem, entry.change});
      continue;
    }
    // A full grid is closed before the next card. The post-increment below then opens a new grid,
    // because the count is 0 again.
    if (cards_in_grid == kCardsPerGrid) {
      EndGrid(out);
      cards_in_grid = 0;
    }
    if (cards_in_grid++ == 0) BeginGrid(out);
    BeginCard(out, entry.change, "");
    std::string caption = "<b>" + id + "</b> ";
    // For a changed record the caption gives the old size, and adds "→ new size" only when the two
    // size texts differ, for example "44 × 44 → 44 × 50".
    if (entry.change == PairState::kChanged) {
      WriteComparison(out, name, old_picture, new_picture);
      caption += SizeText(old_picture.picture) +
                 (SizeText(old_picture.picture) == SizeText(new_picture.picture)
                      ? ""
                      : " → " + SizeText(new_picture.picture));
    } else {
      // The check above ensures at least one side decodes; the current picture is preferred, and a
      // removed record falls back to its old one.
      const Picture& picture = new_picture.picture ? *new_picture.picture : *old_picture.picture;
      const std::string size = SizeText(picture);
      const std::string state = entry.change == PairState::kRemoved ? " (removed)" : "";
      WritePictureTwice(out, MakePagePicture(picture, name + state + ", " + size + " pixels"),
                        name + state + " at twice its size");
      caption += size;
    }
    // Gump captions say the size is that of the stored rows.
    if (kind == RecordKind::kGump) caption += " <small>(stored rows)</small>";
    EndCard(out, caption, entry.change);
  }
  // Closes the last grid only if a card opened it; with no cards, no grid was begun.
  if (cards_in_grid > 0) EndGrid(out);
  LongTable table(out, "Records that do not decode", {"ID", "Position", "Length", "Problem"});
  for (const Undecodable& u : undecodable) {
    table.Add(RowHtml({u.id + ChangeBadge(u.change), u.position, u.length,
                       "<span class=\"problem\">" + HtmlEscape(u.problem) + "</span>"},
                      u.change));
  }
  table.End();
}

}  // namespace zolk::inspect
