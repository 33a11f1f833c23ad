// The report's art tiles, land tiles and gumps: a card per record with its picture,
// and for a changed record old beside new with the differing pixels marked.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/picture.h"
#include "common/patch_index.h"
#include "output/text.h"
#include "report/html.h"
#include "report/page.h"
#include "report/sections.h"

namespace zolk::inspect {
namespace {

// Pictures up to this size are compared at twice their size, where single
// pixels are easy to see; larger ones at their own size.
constexpr std::uint32_t kCompareAtTwiceUpTo = 160;

std::string SizeText(const Picture& picture) {
  return std::to_string(picture.width) + " × " + std::to_string(picture.height);
}
std::string SizeText(const std::optional<Picture>& picture) {
  return picture ? SizeText(*picture) : "?";
}

struct DecodedPicture {
  std::optional<Picture> picture;
  std::string problem;
};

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

// A card's pictures, made before it is written so that their bytes can be
// checked against the page's allowance: one picture, or for a changed
// record old beside new and the pixels that differ (a side that does not
// decode has none).
struct CardPictures {
  std::optional<PagePicture> old_view, new_view, difference;
  std::optional<PagePicture> single;
  int scale = 1;  // of a comparison

  std::uint64_t Bytes() const {
    std::uint64_t bytes = 0;
    for (const auto* p : {&old_view, &new_view, &difference, &single}) {
      if (*p) bytes += (*p)->uri.size();
    }
    return bytes;
  }
};

CardPictures MakeComparison(const std::string& name, const DecodedPicture& old_picture,
                            const DecodedPicture& new_picture) {
  CardPictures card;
  std::uint32_t largest = 0;
  for (const auto* p : {&old_picture.picture, &new_picture.picture}) {
    if (*p) largest = std::max({largest, (*p)->width, (*p)->height});
  }
  card.scale = largest <= kCompareAtTwiceUpTo ? 2 : 1;
  auto view = [&](const DecodedPicture& side, const char* label) -> std::optional<PagePicture> {
    if (!side.picture) return std::nullopt;
    return MakePagePicture(
        *side.picture, name + ", " + label + " version, " + SizeText(*side.picture) + " pixels");
  };
  card.old_view = view(old_picture, "old");
  card.new_view = view(new_picture, "new");
  if (old_picture.picture && new_picture.picture) {
    card.difference =
        MakeDifferencePicture(*old_picture.picture, *new_picture.picture,
                              name + ", the pixels that differ between old and new marked");
  }
  return card;
}

// Old beside new, then the pixels that differ; a side that does not decode
// is named with its reason.
void WriteComparison(std::ostream& out, const CardPictures& card, const DecodedPicture& old_picture,
                     const DecodedPicture& new_picture) {
  const char* css = card.scale == 2 ? "pic x2" : "pic";
  auto write_view = [&](const std::optional<PagePicture>& view, const std::string& problem,
                        const char* label) {
    out << "<div>";
    if (view) {
      WritePictureScaled(out, *view, card.scale, css);
    } else {
      out << "<span class=\"problem\">does not decode: " << HtmlEscape(problem) << "</span>";
    }
    out << "<small>" << label << "</small></div>";
  };
  write_view(card.old_view, old_picture.problem, "old");
  write_view(card.new_view, new_picture.problem, "new");
  if (card.difference) write_view(card.difference, "", "differences");
}

}  // namespace

void WritePictures(PageContext& page, RecordKind kind, const std::vector<Entry>& entries) {
  std::ostream& out = page.out;
  const char* noun = kind == RecordKind::kArtTile    ? "Art tile"
                     : kind == RecordKind::kLandTile ? "Land tile"
                                                     : "Gump";
  struct Listed {
    std::string id, position, length;
    std::string detail;  // the problem, or the size of a picture not drawn
    Change change;
  };
  std::vector<Listed> undecodable, undrawn;
  std::uint64_t& bytes_left = page.picture_bytes_left[kind];
  int cards_in_grid = 0;  // in the open grid; none is open at 0
  for (const Entry& entry : entries) {
    const bool compared = entry.change != PairState::kUnchanged;
    const Side now = ReadNow(page, entry);
    const Side then = ReadThen(page, entry, compared);
    const DecodedPicture new_picture = entry.now ? DecodePicture(now) : DecodedPicture{};
    const DecodedPicture old_picture =
        entry.then && compared ? DecodePicture(then) : DecodedPicture{};
    const PatchRecord& record = entry.record();
    const std::string id = Hex(static_cast<std::uint32_t>(IdsOf(record).first));
    const std::string name = std::string(noun) + " " + id;
    const Side& side = entry.now ? now : then;
    if (!new_picture.picture && !old_picture.picture) {
      const std::string& problem = entry.now ? new_picture.problem : old_picture.problem;
      undecodable.push_back(
          {id, entry.Position(), std::to_string(side.record->length), problem, entry.change});
      continue;
    }
    std::string size =
        SizeText(entry.change == PairState::kChanged || !new_picture.picture ? old_picture.picture
                                                                             : new_picture.picture);
    if (entry.change == PairState::kChanged && size != SizeText(new_picture.picture)) {
      size += " → " + SizeText(new_picture.picture);
    }
    const bool past = page.pictures_past_allowance.count(kind) > 0;
    const std::string state = entry.change == PairState::kRemoved ? " (removed)" : "";
    CardPictures card;
    if (!past && entry.change == PairState::kChanged) {
      card = MakeComparison(name, old_picture, new_picture);
    } else if (!past) {
      const Picture& picture = new_picture.picture ? *new_picture.picture : *old_picture.picture;
      card.single = MakePagePicture(picture, name + state + ", " + SizeText(picture) + " pixels");
    }
    if (past || card.Bytes() > bytes_left) {
      page.pictures_past_allowance.insert(kind);
      undrawn.push_back(
          {id, entry.Position(), std::to_string(side.record->length), size, entry.change});
      continue;
    }
    bytes_left -= card.Bytes();
    if (cards_in_grid == kCardsPerGrid) {
      EndGrid(out);
      cards_in_grid = 0;
    }
    if (cards_in_grid++ == 0) BeginGrid(out);
    BeginCard(out, entry.change, "");
    if (card.single) {
      WritePictureTwice(out, *card.single, name + state + " at twice its size");
    } else {
      WriteComparison(out, card, old_picture, new_picture);
    }
    std::string caption = "<b>" + id + "</b> " + size;
    if (kind == RecordKind::kGump) caption += " <small>(stored rows)</small>";
    EndCard(out, caption, entry.change);
  }
  if (cards_in_grid > 0) EndGrid(out);
  if (!undrawn.empty()) {
    WriteParagraph(out, CountText(undrawn.size(), "picture is", "pictures are") +
                            " not drawn: the page holds up to " +
                            std::to_string(kPagePictureBytes >> 20) +
                            " MiB of pictures, so that a browser opens it quickly. "
                            "<code>zolk-inspect export</code> writes every picture.");
    LongListing listing(out, "Pictures not drawn", {"ID", "Position", "Length", "Size"});
    for (const Listed& u : undrawn) {
      listing.Add({u.id + ChangeBadge(u.change), u.position, u.length, u.detail});
    }
    listing.End();
  }
  std::vector<std::vector<std::string>> problems;
  for (const Listed& u : undecodable) {
    problems.push_back({u.id + ChangeBadge(u.change), u.position, u.length, HtmlEscape(u.detail)});
  }
  WriteProblemListing(out, "ID", problems);
}

}  // namespace zolk::inspect
