// The building blocks of the report page: the document frame with its
// styles, the table of contents, sections, picture cards, colour ramps and
// tables. They write HTML text straight to a stream, so a page of thousands
// of records is never held in memory; what they show comes from the
// report's sections (report_sections.h).
//
// The page needs no script and fetches nothing: pictures are PNG data URIs
// in the inline styles of their elements, each embedded once, styles are
// inline, and a content security policy forbids everything else,
// so a page mailed or attached to a ticket looks the same offline.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/picture.h"
#include "inspect/record_model.h"

namespace zolk::inspect {

// What a comparison with an older file says about a record; kShown (no
// state) when there is no comparison.
using Change = std::optional<PairState>;
inline constexpr Change kShown = std::nullopt;

// "new", "removed", "changed", "unchanged"; "" for kShown.
const char* ChangeName(Change change);

// The doctype, head and styles, and the page's header with `title` (text)
// and `subtitle_html` (HTML, may be empty).
void WritePageStart(std::ostream& out, std::string_view title, std::string_view subtitle_html);
void WritePageEnd(std::ostream& out);

struct TocEntry {
  std::string anchor;  // id of the section
  std::string title;   // text
  std::string counts;  // text after the link, e.g. "200 records: 3 new"
};
void WriteToc(std::ostream& out, const std::vector<TocEntry>& entries);

// <section> with an <h2>; `heading` is text.
void BeginSection(std::ostream& out, std::string_view anchor, std::string_view heading);
void EndSection(std::ostream& out);

// A picture ready for the page: its PNG data URI and what names it.
struct PagePicture {
  std::string uri;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string alt;  // text
};

// PagePicture of a decoded picture; transparent pixels stay transparent and
// show the checkerboard behind them.
PagePicture MakePagePicture(const Picture& picture, std::string alt);

// A picture of the pixels in which `old_picture` and `new_picture` differ,
// laid over each other at their top left corners: differing pixels (also
// those that only one of them covers) in a strong mark colour, equal ones as
// a faint grey of the new picture, transparent where both are.
PagePicture MakeDifferencePicture(const Picture& old_picture, const Picture& new_picture,
                                  std::string alt);

// Colour ramps of 15-bit colours as a picture of one row per ramp (all of
// one length), every colour opaque.
PagePicture MakeRampPicture(const std::vector<std::vector<std::uint16_t>>& ramps, std::string alt);

// A picture drawn `width` x `height` pixels large. Its PNG is a custom
// property (--p) in the element's own style, so the browser decodes it only
// when the element is laid out, and `alt` is its accessible name.
void WritePicture(std::ostream& out, const PagePicture& picture, std::uint64_t width,
                  std::uint64_t height, std::string_view css_class);
// The same, drawn at `scale` times its size.
void WritePictureScaled(std::ostream& out, const PagePicture& picture, int scale,
                        std::string_view css_class);
// The picture at its own size and at twice it, side by side, its
// PNG embedded once for both. `alt_twice` names the enlarged view.
void WritePictureTwice(std::ostream& out, const PagePicture& picture, std::string_view alt_twice);

// A grid of cards. Each card is one record: its pictures and a caption. A
// long run of cards is written as several grids of at most kCardsPerGrid,
// each laid out by a browser only when it comes near the screen.
inline constexpr int kCardsPerGrid = 100;
void BeginGrid(std::ostream& out);
void EndGrid(std::ostream& out);
// `caption_html` is HTML; the card's border and badge follow `change`.
void BeginCard(std::ostream& out, Change change, std::string_view anchor);
void EndCard(std::ostream& out, std::string_view caption_html, Change change);

// A badge saying `change`; nothing for kShown.
std::string ChangeBadge(Change change);

// "old → new" with the old text struck through; both are HTML.
std::string OldToNew(std::string_view old_html, std::string_view new_html);

// A table with a header row of `columns` (text) inside a box that scrolls
// sideways at a phone's width. `caption_html` may be empty.
void BeginTable(std::ostream& out, std::string_view caption_html,
                const std::vector<std::string>& columns);
void EndTable(std::ostream& out);

// One row of HTML cells; the first is the row's header.
std::string RowHtml(const std::vector<std::string>& cells_html, Change change = kShown);
void WriteRow(std::ostream& out, const std::vector<std::string>& cells_html,
              Change change = kShown);

// Rows of HTML cells as lines of text in aligned columns under a header line
// of `columns`, all in one element: a table of thousands of cells costs a
// browser far more to build and hold. A row with fewer cells than columns
// lets its last cell run on. `caption_html` may be empty; `box_style` (may be
// empty) goes into the block's inline style, for what every line draws from.
void WriteListing(std::ostream& out, std::string_view caption_html,
                  const std::vector<std::string>& columns,
                  const std::vector<std::vector<std::string>>& rows,
                  std::string_view box_style = "");

// A listing of any number of rows, written as blocks of kRowsPerBlock lines
// (each with the header line, the caption over the first) that a browser
// lays out only as they come near the screen.
class LongListing {
 public:
  static constexpr std::size_t kRowsPerBlock = 100;
  LongListing(std::ostream& out, std::string caption_html, std::vector<std::string> columns);
  void Add(std::vector<std::string> cells_html);
  // Writes the rows not written yet.
  void End();

 private:
  std::ostream& out_;
  std::string caption_html_;
  std::vector<std::string> columns_;
  std::vector<std::vector<std::string>> rows_;
  bool captioned_ = false;
};

// A <details> element folded by default with `summary` (text) as its label.
void BeginFolded(std::ostream& out, std::string_view summary);
void EndFolded(std::ostream& out);

// <h3>`heading`</h3> (text).
void WriteSubheading(std::ostream& out, std::string_view heading);
// A paragraph of HTML.
void WriteParagraph(std::ostream& out, std::string_view html);

// Hexadecimal with the 0x prefix, as the script writes IDs ("0x3A").
std::string Hex(std::uint32_t value);
// A byte count for people: "836 bytes", "12.4 KB", "3.1 MB".
std::string HumanBytes(std::uint64_t bytes);

}  // namespace zolk::inspect
