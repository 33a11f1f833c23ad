/*
 * Writes the report page as HTML straight to a stream, in the order the caller opens and closes
 * its parts: WritePageStart, then WriteToc, which also opens <main>, then sections, grids of
 * cards, tables and listings, and finally WritePageEnd, which closes <main>. Pictures become PNG
 * data URIs held in a PagePicture and are drawn as the background of spans through the --p custom
 * property in their inline style. Arguments passed as text go through HtmlEscape, while those
 * named with _html are written as given, so the caller escapes them. LongListing holds up to
 * kRowsPerBlock rows and hands each full block to WriteListing.
 */
#include "report/page.h"

#include <algorithm>
#include <cstdio>

#include "output/png.h"
#include "report/html.h"

namespace zolk::inspect {
namespace {

// Light and dark schemes through custom properties; the checkerboard is a
// background layer under the picture itself, so it shows exactly where pixels are
// transparent. Widths are bounded by the viewport so a phone needs no
// sideways scrolling except inside wide tables.
constexpr const char kStyles[] = R"css(
:root{color-scheme:light dark;--bg:#fbfbfa;--fg:#1c1c1e;--muted:#5c5f66;--line:#d5d6da;--card:#fff;
--chk1:#fff;--chk2:#d4d4d8;--new:#1a7f37;--removed:#b42318;--changed:#8a5a00;--unchanged:#5c5f66;--link:#0b57d0}
@media (prefers-color-scheme:dark){:root{--bg:#141416;--fg:#e6e6e9;--muted:#a3a6ad;--line:#3a3b41;--card:#1e1f23;
--chk1:#3b3c42;--chk2:#2b2c31;--new:#56d364;--removed:#ff8075;--changed:#e3b341;--unchanged:#a3a6ad;--link:#8ab4f8}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif}
a{color:var(--link)}
header,nav,main,footer{max-width:80rem;margin:0 auto;padding:0 1rem}
header{padding-top:1rem}
h1{font-size:1.5rem;margin:0 0 .25rem;overflow-wrap:anywhere}
h2{font-size:1.25rem;margin:2rem 0 .75rem;padding-bottom:.25rem;border-bottom:1px solid var(--line)}
h3{font-size:1.05rem;margin:1.25rem 0 .5rem}
.sub{color:var(--muted);margin:0}
nav ul{margin:.25rem 0;padding:0;list-style:none;display:flex;flex-wrap:wrap;gap:.35rem 1.5rem}
nav .counts{color:var(--muted)}
dl.facts{display:grid;grid-template-columns:max-content 1fr;gap:.2rem 1rem;margin:0 0 1rem}
dl.facts dt{color:var(--muted)}
dl.facts dd{margin:0;overflow-wrap:anywhere}
.scroll{overflow-x:auto;max-width:100%;margin:0 0 1rem}
.block{content-visibility:auto;contain-intrinsic-size:auto 20rem}
table{border-collapse:collapse;font-size:.9rem}
caption{text-align:left;font-weight:600;padding:.25rem 0;white-space:nowrap}
th,td{padding:.2rem .6rem;border-bottom:1px solid var(--line);text-align:left;vertical-align:middle}
thead th{border-bottom:2px solid var(--line)}
td{font-variant-numeric:tabular-nums}
#summary td{text-align:right}
code,.mono{font-family:ui-monospace,"DejaVu Sans Mono",monospace;font-size:.9em}
.cap{font-weight:600;padding:.25rem 0;margin:0;white-space:nowrap}
.listing pre{margin:0;font:.85rem/1.35 ui-monospace,"DejaVu Sans Mono",monospace}
.listing .ramp{display:inline-block;vertical-align:middle}
tr.new{box-shadow:inset 4px 0 var(--new)}tr.removed{box-shadow:inset 4px 0 var(--removed)}tr.changed{box-shadow:inset 4px 0 var(--changed)}
ul.grid{list-style:none;margin:0 0 1rem;padding:0;display:flex;flex-wrap:wrap;gap:.75rem;align-items:flex-start}
.card{background:var(--card);border:1px solid var(--line);border-radius:6px;padding:.5rem;max-width:100%}
.card.new{border-color:var(--new)}.card.removed{border-color:var(--removed)}.card.changed{border-color:var(--changed)}
figure{margin:0}
.pics{display:flex;flex-wrap:wrap;gap:.5rem;align-items:flex-end}
.pics>div{max-width:100%}
.pics small{display:block;color:var(--muted)}
.pic,.ramp{display:block;max-width:100%}
.ramp{background:var(--p) 0 calc(var(--r) * 100% / (var(--n) - 1))/100% calc(var(--n) * 100%) no-repeat}
.pic{background:var(--p) 0 0/100% 100% no-repeat,
conic-gradient(var(--chk2) 25%,transparent 0 50%,var(--chk2) 0 75%,transparent 0) 0 0/16px 16px var(--chk1)}
.x2,.ramp{image-rendering:pixelated}
.twice{display:contents}
figcaption{font-size:.85rem;margin-top:.35rem}
.badge{display:inline-block;font-size:.75rem;font-weight:600;line-height:1.3;padding:0 .45rem;border-radius:1em;border:1px solid currentColor;margin-left:.35rem}
.badge.new{color:var(--new)}.badge.removed{color:var(--removed)}.badge.changed{color:var(--changed)}.badge.unchanged{color:var(--unchanged)}
del{color:var(--removed)}ins{color:var(--new);text-decoration:none;font-weight:600}
details{margin:0 0 1rem}summary{cursor:pointer;font-weight:600;padding:.25rem 0}
.problem{color:var(--removed)}
pre.script{margin:0 0 1rem;overflow-x:auto;font:.85rem/1.35 ui-monospace,"DejaVu Sans Mono",monospace}
pre.script span{display:block;padding-left:.5rem;white-space:pre}
pre.script .made{box-shadow:inset 4px 0 var(--changed)}
pre.script span:target{background:var(--card);outline:1px solid var(--changed)}
footer{color:var(--muted);font-size:.85rem;padding:2rem 1rem}
@media (max-width:40rem){body{font-size:14px}header,nav,main,footer{padding:0 .6rem}ul.grid{gap:.5rem}}
)css";

}  // namespace

const char* ChangeName(Change change) {
  // kShown gives an empty name; kAdded is shown as "new", and every other state as PairStateName
  // gives it.
  if (!change) return "";
  // A record only the shown file holds is "new" on the page.
  return *change == PairState::kAdded ? "new" : PairStateName(*change);
}

void WritePageStart(std::ostream& out, std::string_view title, std::string_view subtitle_html) {
  // The security policy lets images come only from data: URIs and styles only from inline text, so
  // every picture must travel as a data URI and kStyles is written into the head.
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta name=\"color-scheme\" content=\"light dark\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "img-src data:; style-src 'unsafe-inline'\">\n"
      << "<title>" << HtmlEscape(title) << "</title>\n<style>" << kStyles
      << "</style>\n</head>\n<body>\n"
      << "<header>\n<h1>" << HtmlEscape(title) << "</h1>\n";
  // The subtitle is written as given, unescaped; an empty one leaves out the paragraph.
  if (!subtitle_html.empty()) out << "<p class=\"sub\">" << subtitle_html << "</p>\n";
  out << "</header>\n";
}

void WritePageEnd(std::ostream& out) {
  out << "</main>\n<footer>Written by zolk-inspect report. The page needs no script and fetches "
         "nothing.</footer>\n</body>\n</html>\n";
}

void WriteToc(std::ostream& out, const std::vector<TocEntry>& entries) {
  // The list ends by opening <main>, which WritePageEnd closes, so WriteToc comes after
  // WritePageStart and before any section.
  out << "<nav aria-labelledby=\"toc\">\n<h2 id=\"toc\">Contents</h2>\n<ul>\n";
  for (const TocEntry& entry : entries) {
    // Anchors are escaped the same way as in BeginSection, so each link matches its section's id.
    out << "<li><a href=\"#" << HtmlEscape(entry.anchor) << "\">" << HtmlEscape(entry.title)
        << "</a>";
    if (!entry.counts.empty())
      out << " <span class=\"counts\">" << HtmlEscape(entry.counts) << "</span>";
    out << "</li>\n";
  }
  out << "</ul>\n</nav>\n<main>\n";
}

void BeginSection(std::ostream& out, std::string_view anchor, std::string_view heading) {
  // One escaped id serves the section and, with "-h" appended, its heading, which aria-labelledby
  // names: anchor "gumps" gives section "gumps" and h2 "gumps-h".
  const std::string id = HtmlEscape(anchor);
  out << "<section id=\"" << id << "\" aria-labelledby=\"" << id << "-h\">\n<h2 id=\"" << id
      << "-h\">" << HtmlEscape(heading) << "</h2>\n";
}

void EndSection(std::ostream& out) { out << "</section>\n"; }

PagePicture MakePagePicture(const Picture& picture, std::string alt) {
  return {PngDataUri(EncodePng(picture)), picture.width, picture.height, std::move(alt)};
}

PagePicture MakeDifferencePicture(const Picture& old_picture, const Picture& new_picture,
                                  std::string alt) {
  // The canvas spans the larger width and the larger height: 16 × 8 over 10 × 20 gives 16 × 20,
  // and a pixel outside one picture counts as not covered by it.
  const std::uint32_t width = std::max(old_picture.width, new_picture.width);
  const std::uint32_t height = std::max(old_picture.height, new_picture.height);
  // Starting from zeros, a pixel left untouched stays fully transparent: one equal in both
  // pictures with colour 0, or covered by neither.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
  auto covers = [](const Picture& p, std::uint32_t x, std::uint32_t y) {
    return x < p.width && y < p.height;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool in_old = covers(old_picture, x, y);
      const bool in_new = covers(new_picture, x, y);
      const std::uint16_t old_colour = in_old ? old_picture.at(x, y) : 0;
      const std::uint16_t new_colour = in_new ? new_picture.at(x, y) : 0;
      std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // Coverage is compared before colour, so a pixel only one picture covers is marked even when
      // its colour is 0; the mark is opaque 255, 0, 144.
      if (in_old != in_new || old_colour != new_colour) {
        pixel[0] = 255, pixel[1] = 0, pixel[2] = 144, pixel[3] = 255;
      } else if (new_colour != 0) {
        const Rgb8 rgb = ColourToRgb8(new_colour);
        // Luma weighted 3:6:1 out of ten: red 200, green 100, blue 50 gives (600 + 600 + 50) / 10
        // = 125; alpha 72 of 255 keeps it faint under the marks.
        const auto grey = static_cast<std::uint8_t>((rgb.red * 3 + rgb.green * 6 + rgb.blue) / 10);
        pixel[0] = pixel[1] = pixel[2] = grey;
        pixel[3] = 72;
      }
    }
  }
  return {PngDataUri(EncodePngRgba(width, height, rgba)), width, height, std::move(alt)};
}

PagePicture MakeRampPicture(const std::vector<std::vector<std::uint16_t>>& ramps, std::string alt) {
  // The width comes from the first ramp and rows are appended without a check, so only ramps of
  // one length fill exactly width × height × 4 bytes; no ramps give a 0 × 0 picture.
  const auto width = static_cast<std::uint32_t>(ramps.empty() ? 0 : ramps[0].size());
  const auto height = static_cast<std::uint32_t>(ramps.size());
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t{width} * height * 4);
  for (const auto& ramp : ramps) {
    for (std::uint16_t colour : ramp) {
      const Rgb8 rgb = ColourToRgb8(colour);
      rgba.insert(rgba.end(), {rgb.red, rgb.green, rgb.blue, 255});
    }
  }
  return {PngDataUri(EncodePngRgba(width, height, rgba)), width, height, std::move(alt)};
}

namespace {

// The element of one picture, `width` pixels wide and as high as the ratio
// gives; it draws the PNG of `uri`, or without one the PNG it inherits.
void WritePictureElement(std::ostream& out, std::string_view uri, std::uint64_t width,
                         std::uint64_t ratio_width, std::uint64_t ratio_height,
                         std::string_view css_class, std::string_view alt) {
  // The span carries the alt as its accessible name; the PNG is drawn by the .pic or .ramp
  // background from --p, so with an empty uri the span takes --p from an ancestor.
  out << "<span class=\"" << css_class << "\" role=\"img\" aria-label=\"" << HtmlEscape(alt)
      << "\" style=\"";
  if (!uri.empty()) out << "--p:url(" << uri << ");";
  // Only the width is fixed and aspect-ratio sets the height, so when max-width:100% narrows the
  // span on a small screen the picture keeps its shape.
  out << "width:" << width << "px;aspect-ratio:" << ratio_width << "/" << ratio_height
      << "\"></span>";
}

}  // namespace

void WritePicture(std::ostream& out, const PagePicture& picture, std::uint64_t width,
                  std::uint64_t height, std::string_view css_class) {
  // The drawn size is also the ratio: 44 × 88 gives width:44px and aspect-ratio 44/88, so 88
  // pixels high.
  WritePictureElement(out, picture.uri, width, width, height, css_class, picture.alt);
}

void WritePictureScaled(std::ostream& out, const PagePicture& picture, int scale,
                        std::string_view css_class) {
  // Scale 2 on 44 × 88 gives width 88 and ratio 88/176, the same shape at twice the size.
  WritePicture(out, picture, std::uint64_t{picture.width} * scale,
               std::uint64_t{picture.height} * scale, css_class);
}

void WritePictureTwice(std::ostream& out, const PagePicture& picture, std::string_view alt_twice) {
  // Both views inherit the PNG from the wrapper, which takes no box of its
  // own, so they sit in the card's row of pictures as any other two. They
  // need no labels: the caption gives the picture's size, and a card may be
  // one of thousands, so every element counts.
  out << "<div class=\"twice\" style=\"--p:url(" << picture.uri << ")\">";
  WritePictureElement(out, "", picture.width, picture.width, picture.height, "pic", picture.alt);
  // The enlarged view keeps the picture's own ratio and doubles only the width: 30 × 20 draws 60
  // pixels wide at 30/20, so 40 high.
  WritePictureElement(out, "", std::uint64_t{picture.width} * 2, picture.width, picture.height,
                      "pic x2", alt_twice);
  out << "</div>";
}

void BeginGrid(std::ostream& out) { out << "<ul class=\"grid block\">\n"; }
void EndGrid(std::ostream& out) { out << "</ul>\n"; }

void BeginCard(std::ostream& out, Change change, std::string_view anchor) {
  // The class is "card" plus the change name, which picks the border colour; each card is an li,
  // so it belongs between BeginGrid and EndGrid and is closed by EndCard.
  out << "<li class=\"card " << ChangeName(change) << "\"";
  if (!anchor.empty()) out << " id=\"" << HtmlEscape(anchor) << "\"";
  out << "><figure><div class=\"pics\">";
}

void EndCard(std::ostream& out, std::string_view caption_html, Change change) {
  // The caption goes in unescaped, followed by the badge, which is empty for kShown.
  out << "</div><figcaption>" << caption_html << ChangeBadge(change)
      << "</figcaption></figure></li>\n";
}

std::string ChangeBadge(Change change) {
  if (change == kShown) return "";
  // One word serves as both class and text: kAdded gives class "badge new" and the text "new".
  return std::string("<span class=\"badge ") + ChangeName(change) + "\">" + ChangeName(change) +
         "</span>";
}

std::string OldToNew(std::string_view old_html, std::string_view new_html) {
  return "<del>" + std::string(old_html) + "</del> → <ins>" + std::string(new_html) + "</ins>";
}

namespace {

void OpenTable(std::ostream& out, std::string_view box_class, std::string_view caption_html,
               const std::vector<std::string>& columns) {
  // The box div wraps the table so only it scrolls sideways; EndTable closes tbody, table and div
  // in that order.
  out << "<div class=\"" << box_class << "\"><table>";
  if (!caption_html.empty()) out << "<caption>" << caption_html << "</caption>";
  out << "<thead><tr>";
  for (const std::string& column : columns)
    out << "<th scope=\"col\">" << HtmlEscape(column) << "</th>";
  out << "</tr></thead>\n<tbody>\n";
}

}  // namespace

void BeginTable(std::ostream& out, std::string_view caption_html,
                const std::vector<std::string>& columns) {
  OpenTable(out, "scroll", caption_html, columns);
}

void EndTable(std::ostream& out) { out << "</tbody></table></div>\n"; }

std::string RowHtml(const std::vector<std::string>& cells_html, Change change) {
  std::string row = "<tr";
  // Only compared rows get a class, and with it the coloured left edge from tr.new, tr.removed or
  // tr.changed.
  if (change != kShown) row += std::string(" class=\"") + ChangeName(change) + "\"";
  row += ">";
  for (std::size_t i = 0; i < cells_html.size(); ++i) {
    if (i == 0) {
      // The first cell heads the row for screen readers; an empty list of cells gives an empty
      // row.
      row += "<th scope=\"row\">" + cells_html[i] + "</th>";
    } else {
      row += "<td>" + cells_html[i] + "</td>";
    }
  }
  return row + "</tr>\n";
}

void WriteRow(std::ostream& out, const std::vector<std::string>& cells_html, Change change) {
  out << RowHtml(cells_html, change);
}

namespace {

// The width of HTML text on screen, one column per character: tags take
// none, an entity one.
std::size_t VisibleColumns(std::string_view html) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    // A tag counts nothing; find gives npos when no '>' follows, and the minimum with the size
    // then ends the loop.
    if (c == '<') {
      i = std::min(html.find('>', i), html.size());
    } else if (c == '&') {
      // An entity counts as one column up to its ';': "&amp;" is 1.
      i = std::min(html.find(';', i), html.size());
      ++width;
    } else if ((c & 0xC0) != 0x80) {
      ++width;
    }
  }
  return width;
}

}  // namespace

void WriteListing(std::ostream& out, std::string_view caption_html,
                  const std::vector<std::string>& columns,
                  const std::vector<std::vector<std::string>>& rows, std::string_view box_style) {
  // Every column starts as wide as its header text.
  std::vector<std::size_t> widths(columns.size(), 0);
  for (std::size_t c = 0; c < columns.size(); ++c) widths[c] = VisibleColumns(columns[c]);
  for (const auto& row : rows) {
    // A row's last cell is never padded, so it does not widen its column: a
    // full row's is in the last column, a shorter row's runs on.
    for (std::size_t c = 0; c + 1 < row.size() && c < widths.size(); ++c)
      widths[c] = std::max(widths[c], VisibleColumns(row[c]));
  }
  auto line = [&](const std::vector<std::string>& cells) {
    // Empty cells at the end leave no spaces behind.
    std::size_t used = cells.size();
    while (used > 0 && cells[used - 1].empty()) --used;
    std::string text;
    for (std::size_t c = 0; c < used; ++c) {
      text += cells[c];
      if (c + 1 < used && c < widths.size())
        text.append(widths[c] - VisibleColumns(cells[c]) + 2, ' ');
    }
    return text;
  };
  // The browser lays out a block only near the screen; until then it takes
  // about the height of its lines.
  out << "<div class=\"scroll block listing\" style=\"contain-intrinsic-size:auto "
      << (rows.size() + 1) * 23 / 20 + 2 << "rem";
  // The caller's style follows the estimate in the same attribute, so where both set one property
  // the caller's declaration wins.
  if (!box_style.empty()) out << ";" << box_style;
  out << "\">";
  if (!caption_html.empty()) out << "<p class=\"cap\">" << caption_html << "</p>";
  out << "<pre>\n<b>" << line(columns) << "</b>\n";
  for (const auto& row : rows) out << line(row) << '\n';
  out << "</pre></div>\n";
}

LongListing::LongListing(std::ostream& out, std::string caption_html,
                         std::vector<std::string> columns)
    : out_(out), caption_html_(std::move(caption_html)), columns_(std::move(columns)) {}

void LongListing::Add(std::vector<std::string> cells_html) {
  rows_.push_back(std::move(cells_html));
  // A full block is written at once, so no more than kRowsPerBlock rows are held at a time.
  if (rows_.size() == kRowsPerBlock) End();
}

void LongListing::End() {
  // With no rows pending nothing is written, so End after a full block, or called twice, adds no
  // empty block.
  if (rows_.empty()) return;
  // Only the first block written carries the caption; later blocks start with the header line.
  WriteListing(out_, captioned_ ? "" : caption_html_, columns_, rows_);
  captioned_ = true;
  rows_.clear();
}

void BeginFolded(std::ostream& out, std::string_view summary) {
  // With no open attribute the element starts folded; the label is escaped.
  out << "<details><summary>" << HtmlEscape(summary) << "</summary>\n";
}

void EndFolded(std::ostream& out) { out << "</details>\n"; }

void WriteSubheading(std::ostream& out, std::string_view heading) {
  out << "<h3>" << HtmlEscape(heading) << "</h3>\n";
}

void WriteParagraph(std::ostream& out, std::string_view html) { out << "<p>" << html << "</p>\n"; }

std::string Hex(std::uint32_t value) {
  char text[16];
  // Upper case hex with no padding: 58 gives "0x3A"; the longest, "0xFFFFFFFF" with its
  // terminator, fits in 16 characters.
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string HumanBytes(std::uint64_t bytes) {
  char text[32];
  // Decimal units with switches at 10000 and 10000000: 9999 gives "9999 bytes", 12400 gives "12.4
  // KB", 10000000 gives "10.0 MB".
  if (bytes < 10000) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < 10000000) {
    std::snprintf(text, sizeof text, "%.1f KB", bytes / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1000000.0);
  }
  return text;
}

}  // namespace zolk::inspect
