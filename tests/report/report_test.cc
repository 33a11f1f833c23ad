// The report page: its sections, counts and IDs on small patch files, what a
// comparison marks, damaged input, exit codes, and (where Chromium is
// installed) the page as a real browser shows it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/art.h"
#include "bitmap/gump.h"
#include "common/block_layout.h"
#include "common/coding.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "common/version.h"
#include "report/html.h"
#include "report/page.h"
#include "report/report.h"
#include "report/sections.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

using synth::Bytes;
using synth::Patch;

// An art tile with a transparent corner; `changed` recolours one pixel.
Bytes ArtTile(int width, int height, bool changed = false) {
  return *EncodeArtTile(MakeBitmap(width, height, [&](int x, int y) -> std::uint16_t {
    if (x + y < 2) return 0;
    if (changed && x == 2 && y == 3) return 0x7C00;
    return static_cast<std::uint16_t>(0x0421 * ((x + y) % 31 + 1));
  }));
}

Patch GumpPatch(std::uint32_t id, int width, int height) {
  Bytes data = EncodeGump(MakeBitmap(width, height, [](int x, int y) {
    return static_cast<std::uint16_t>(x * 0x400 + y * 0x20 + 5);
  }));
  return {kFileGump, id,
          static_cast<std::uint32_t>(width) << 16 | static_cast<std::uint32_t>(height - 1), data};
}

void PutName(Bytes* out, const std::string& name) {
  for (std::size_t i = 0; i < kNameSize; ++i) out->push_back(i < name.size() ? name[i] : 0);
}

// A hue patch whose entry e is named `names[e]`; `shift` moves the colours
// of entry 4.
Bytes HuePatch(const std::vector<std::string>& names, int shift) {
  Bytes out;
  out.reserve(kHuePatchSize);
  Put32(&out, 0x12345678);
  for (int e = 0; e < kHuesPerBlock; ++e) {
    for (int c = 0; c < kHueColours; ++c)
      Put16(&out, static_cast<std::uint16_t>(c * 0x421 + (e == 4 ? shift : 0)));
    PutName(&out, names[e]);
    out.insert(out.end(), kHuePatchPadding, 0);
  }
  return out;
}

// Item block 13 (tiles 0x1A0 to 0x1BF) of `tiledata` with tile 0x1A3 given
// `weight` and a name.
Bytes ItemBlock13(const Bytes& tiledata, std::uint8_t weight) {
  const std::size_t at = kItemBlocksOffset + 13 * kItemBlockSize;
  Bytes block(tiledata.begin() + at, tiledata.begin() + at + kItemBlockSize);
  std::uint8_t* tile = &block[kBlockHeaderSize + 3 * kItemTileSize];
  tile[kItemWeight] = weight;
  std::copy_n("Small Sign", 11, tile + kItemName);
  return block;
}

Patch Information(std::uint32_t tag, std::uint32_t reversed, const std::string& text) {
  Bytes data(text.begin(), text.end());
  data.push_back(0);
  return {kFileInfo, tag, reversed, data};
}

// Two patch files that differ in known ways, and the tiledata they patch:
//   art 0x10 changed (one pixel), 0x11 removed, 0x12 new, 0x13 new and
//   undecodable; gump 0x20 unchanged; hue 0x5 renamed and recoloured;
//   item tile 0x1A3 weight 5 -> 9; a record of file 7 unchanged.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tiledata_ = synth::MakeTiledata(3, false);
    std::vector<std::string> names = {"Red",   "Green", "Blue", "Grey",
                                      "Ember", "Ash",   "Sand", "Sky"};
    const Patch gump = GumpPatch(0x20, 5, 4);
    const Patch other = {7, 9, 0xABCD, Bytes{1, 2, 3}};
    synth::WriteFile(dir_ / "old.mul",
                     synth::MakeVerdata({{kFileArt, 0x4010, 1, ArtTile(8, 6)},
                                         {kFileArt, 0x4011, 1, ArtTile(4, 4)},
                                         gump,
                                         {kFileHues, 0, 0x12345678, HuePatch(names, 0)},
                                         {kFileTiledata, 512 + 13, 7, ItemBlock13(tiledata_, 5)},
                                         other}));
    names[4] = "Embers";
    synth::WriteFile(
        dir_ / "new.mul",
        synth::MakeVerdata({{kFileArt, 0x4010, 1, ArtTile(8, 6, /*changed=*/true)},
                            {kFileArt, 0x4012, 1, ArtTile(6, 5)},
                            {kFileArt, 0x4013, 1, Bytes{1, 0, 0, 0, 9, 0}},
                            {kFileArt, 0x4014, 1, Bytes{1, 0, 0, 0, 0, 0, 0, 0}},
                            gump,
                            {kFileHues, 0, 0x12345678, HuePatch(names, 3)},
                            {kFileTiledata, 512 + 13, 7, ItemBlock13(tiledata_, 9)},
                            other,
                            Information(Tag("ZOLk"), Tag("kLOZ"),
                                        "kLOZFile compiled by ZOLk " + std::string(kVersion) +
                                            " / Script used: Test <script> by Me (me@x)"),
                            Information(Tag("INFO"), Tag("OFNI"), "OFNIClient-side file.")}));
    synth::WriteFile(dir_ / "tiledata.mul", tiledata_);
  }

  // Runs the verb; the page's text, or "" when none was written.
  std::string Report(const std::string& against = "", const std::string& tiledata = "",
                     const std::string& file = "new.mul") {
    inspect::ReportOptions options{dir_ / file, against.empty() ? "" : dir_ / against,
                                   tiledata.empty() ? "" : dir_ / tiledata, dir_ / "page.html"};
    std::ostringstream out, err;
    exit_code_ = inspect::RunReport(options, out, err);
    errors_ = err.str();
    const Bytes page = ReadFile(dir_ / "page.html");
    std::filesystem::remove(dir_ / "page.html");
    return std::string(page.begin(), page.end());
  }

  // The text of the element that starts with `start` up to `end`.
  static std::string Between(const std::string& page, const std::string& start,
                             const std::string& end) {
    const std::size_t from = page.find(start);
    if (from == std::string::npos) return "";
    return page.substr(from, page.find(end, from) - from);
  }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }

  TempDir dir_;
  Bytes tiledata_;
  int exit_code_ = -1;
  std::string errors_;
};

TEST_F(ReportTest, SectionsCountsAndIds) {
  const std::string page = Report();
  ASSERT_EQ(exit_code_, 0) << errors_;
  for (const char* section : {"summary", "art", "gumps", "hues", "items", "other"}) {
    EXPECT_NE(page.find("<section id=\"" + std::string(section) + "\""), std::string::npos)
        << section;
    EXPECT_NE(page.find("<a href=\"#" + std::string(section) + "\">"), std::string::npos)
        << section;
  }
  EXPECT_EQ(page.find("id=\"land\""), std::string::npos) << "no land blocks, no section";

  const std::string toc = Between(page, "<nav", "</nav>");
  EXPECT_NE(toc.find("Art tiles</a> <span class=\"counts\">4 records</span>"), std::string::npos)
      << toc;
  EXPECT_NE(toc.find("Other records</a> <span class=\"counts\">3 records</span>"),
            std::string::npos)
      << toc;

  const std::string summary = Between(page, "<section id=\"summary\"", "</section>");
  EXPECT_NE(summary.find("client"), std::string::npos);
  EXPECT_NE(summary.find("Script used: Test &lt;script&gt; by Me"), std::string::npos)
      << "escaped text";
  EXPECT_NE(summary.find("<th scope=\"row\">art tile</th><td>4</td>"), std::string::npos);

  const std::string art = Between(page, "<section id=\"art\"", "</section>");
  EXPECT_NE(art.find("<b>0x10</b> 8 × 6"), std::string::npos);
  EXPECT_NE(art.find("<b>0x12</b> 6 × 5"), std::string::npos);
  EXPECT_NE(art.find("aria-label=\"Art tile 0x10, 8 × 6 pixels\""), std::string::npos);
  EXPECT_NE(art.find("width:16px;aspect-ratio:8/6"), std::string::npos) << "the 2x picture";
  // The undecodable tile is listed with its reason instead of a picture;
  // the 1x and 2x views of a picture share one embedded PNG.
  EXPECT_EQ(Count(art, "role=\"img\""), 4);
  EXPECT_EQ(Count(art, "url(data:image/png;base64,"), 2);
  const std::string undecodable = Between(art, "Records that do not decode", "</pre>");
  EXPECT_NE(undecodable.find("0x13"), std::string::npos);
  EXPECT_NE(undecodable.find("\n0x14  3         8       a picture of no pixels (0 × 0)"),
            std::string::npos)
      << undecodable;

  EXPECT_NE(page.find("<b>0x20</b> 5 × 3"), std::string::npos) << "a gump shows its stored rows";
  const std::string hues = Between(page, "<section id=\"hues\"", "</section>");
  EXPECT_EQ(Count(hues, "role=\"img\""), 8);
  EXPECT_NE(hues.find("\n0x5  Embers  <span class=\"ramp\""), std::string::npos) << hues;
  EXPECT_EQ(Count(hues, "url(data:image/png;base64,"), 1) << "one picture of the block's ramps";
  EXPECT_NE(hues.find("aria-label=\"Hue 0x5 Embers colours\" style=\"--r:4;"), std::string::npos)
      << "hue 0x5 draws row 4 of it";
  const std::string items = Between(page, "<section id=\"items\"", "</section>");
  EXPECT_EQ(Count(items, "\n0x1"), 32) << "without --tiledata, every tile of the block";
  EXPECT_NE(items.find("\n0x1A3  38 A8 AB 81  9 "), std::string::npos) << items;

  const std::string other = Between(page, "<section id=\"other\"", "</section>");
  EXPECT_NE(other.find("\nfile 0x00000007 block 0x00000009  "), std::string::npos) << other;
  EXPECT_NE(other.find("  0xABCD"), std::string::npos) << other;

  // Self-contained: every picture is an inline PNG, nothing is fetched.
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(Count(page, "url("), Count(page, "url(data:image/png;base64,"));
  EXPECT_EQ(page.find("http:"), std::string::npos);
  EXPECT_EQ(page.find("https:"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

// A block is listed as lines of text in aligned columns, a run of tiles
// whose every byte is 0 as one line.
TEST_F(ReportTest, TileListingJoinsEmptyTiles) {
  Bytes block(kItemBlockSize, 0);
  block[kBlockHeaderSize + 3 * kItemTileSize + kItemWeight] = 4;
  synth::WriteFile(dir_ / "sparse.mul", synth::MakeVerdata({{kFileTiledata, 512 + 13, 0, block}}));
  const std::string page = Report("", "", "sparse.mul");
  ASSERT_EQ(exit_code_, 0) << errors_;
  const std::string items = Between(page, "<section id=\"items\"", "</section>");
  EXPECT_NE(items.find("<pre>\n<b>Tile         Flags        Weight  Layer  Animation  Height  "
                       "Unknown            Name</b>\n"
                       "0x1A0–0x1A2  empty: every byte 0\n"
                       "0x1A3        00 00 00 00  4       0      0x0        0       "
                       "00 00 00 00 00 00\n"
                       "0x1A4–0x1BF  empty: every byte 0\n</pre>"),
            std::string::npos)
      << items;
}

// Pictures are drawn up to the page's allowance of picture data, art tiles
// and gumps each taking half; past it, the rest of a kind is listed in
// order. Noise does not compress, so 700 tiles pass the art tiles' half.
TEST_F(ReportTest, PicturesPastThePageAllowanceAreListed) {
  std::uint32_t seed = 1;
  std::vector<Patch> patches;
  for (std::uint32_t id = 0; id < 700; ++id) {
    patches.push_back(
        {kFileArt, kArtTileBase + id, 1, *EncodeArtTile(MakeBitmap(44, 44, [&](int, int) {
           seed = seed * 1103515245 + 12345;
           return static_cast<std::uint16_t>(((seed >> 16) & 0x7FFF) | 1);
         }))});
  }
  patches.push_back(GumpPatch(0x20, 5, 4));
  synth::WriteFile(dir_ / "many.mul", synth::MakeVerdata(patches));
  const std::string page = Report("", "", "many.mul");
  ASSERT_EQ(exit_code_, 0) << errors_;

  const std::string art = Between(page, "<section id=\"art\"", "</section>");
  const int drawn = Count(art, "class=\"card");
  EXPECT_GT(drawn, 100);
  EXPECT_LT(drawn, 700);
  std::size_t picture_bytes = 0;
  const std::regex uri("url\\((data:image/png;base64,[A-Za-z0-9+/=]*)\\)");
  for (std::sregex_iterator it(art.begin(), art.end(), uri), end; it != end; ++it) {
    picture_bytes += (*it)[1].length();
  }
  EXPECT_LE(picture_bytes, inspect::kPagePictureBytes / 2);
  EXPECT_NE(
      art.find(std::to_string(700 - drawn) + " pictures are not drawn: the page holds up to 4 "
                                             "MiB of pictures"),
      std::string::npos);
  // The first tiles are drawn, in order; the listing starts where they end.
  EXPECT_NE(art.find("<b>0x0</b> 44 × 44"), std::string::npos);
  const std::string listed = Between(art, "Pictures not drawn", "</section>");
  EXPECT_NE(listed.find("\n" + inspect::Hex(static_cast<std::uint32_t>(drawn)) + " "),
            std::string::npos)
      << listed.substr(0, 400);
  EXPECT_EQ(listed.find("<b>0x0</b>"), std::string::npos);
  EXPECT_NE(listed.find("  44 × 44\n"), std::string::npos);
  EXPECT_NE(page.find("<b>0x20</b> 5 × 3"), std::string::npos) << "the gumps' half is their own";
}

// Land tiles have a section of pictures of their own, before the gumps;
// art below block 0x4000 of another length is listed with the other records.
TEST_F(ReportTest, LandTilesArePictures) {
  const Bytes tile = MakeLandTile([](std::size_t k) { return static_cast<std::uint16_t>(k + 1); });
  Bytes recoloured = tile;
  recoloured[0] = 0x7F;  // the top row's left pixel
  const Patch other = {kFileArt, 0x0124, 0, Bytes(2023, 1)};
  synth::WriteFile(dir_ / "tiles.old", synth::MakeVerdata({{kFileArt, 0x0123, 0, tile}, other}));
  synth::WriteFile(
      dir_ / "tiles.new",
      synth::MakeVerdata({{kFileArt, 0x0123, 0, recoloured}, other, GumpPatch(0x20, 5, 4)}));
  const std::string page = Report("", "", "tiles.old");
  ASSERT_EQ(exit_code_, 0) << errors_;
  EXPECT_NE(page.find("<a href=\"#landtiles\">Land tiles</a> <span class=\"counts\">1 record"),
            std::string::npos);
  EXPECT_NE(page.find("<th scope=\"row\">land tile</th><td>1</td><td>2024</td>"),
            std::string::npos);
  const std::string tiles = Between(page, "<section id=\"landtiles\"", "</section>");
  EXPECT_NE(tiles.find("<b>0x123</b> 44 × 44"), std::string::npos) << tiles;
  EXPECT_NE(tiles.find("aria-label=\"Land tile 0x123, 44 × 44 pixels\""), std::string::npos);
  EXPECT_EQ(Count(tiles, "url(data:image/png;base64,"), 1);
  EXPECT_NE(Between(page, "<section id=\"other\"", "</section>")
                .find("\nfile 0x00000004 block 0x00000124  "),
            std::string::npos);

  const std::string compared = Report("tiles.old", "", "tiles.new");
  ASSERT_EQ(exit_code_, 0) << errors_;
  const std::string changed = Between(Between(compared, "<section id=\"landtiles\"", "</section>"),
                                      "<h3>Changed (1)</h3>", "</ul>");
  EXPECT_NE(changed.find("aria-label=\"Land tile 0x123, the pixels that differ between old and "
                         "new marked\""),
            std::string::npos)
      << changed;
  EXPECT_LT(compared.find("id=\"landtiles\""), compared.find("id=\"gumps\""));
}

TEST_F(ReportTest, AgainstMarksEachRecord) {
  const std::string page = Report("old.mul");
  ASSERT_EQ(exit_code_, 0) << errors_;
  const std::string toc = Between(page, "<nav", "</nav>");
  EXPECT_NE(toc.find("4 records: 1 changed, 3 new, 1 removed"), std::string::npos) << toc;

  const std::string art = Between(page, "<section id=\"art\"", "</section>");
  const std::string changed = Between(art, "<h3>Changed (1)</h3>", "</ul>");
  EXPECT_NE(changed.find("<b>0x10</b> 8 × 6"), std::string::npos);
  EXPECT_NE(changed.find("aria-label=\"Art tile 0x10, old version, 8 × 6 pixels\""),
            std::string::npos);
  EXPECT_NE(changed.find("aria-label=\"Art tile 0x10, new version, 8 × 6 pixels\""),
            std::string::npos);
  EXPECT_NE(changed.find(
                "aria-label=\"Art tile 0x10, the pixels that differ between old and new marked\""),
            std::string::npos);
  EXPECT_EQ(Count(changed, "url(data:image/png;base64,"), 3) << "old, new, differences: once each";
  EXPECT_NE(Between(art, "<h3>New (3)</h3>", "</table>").find("0x12"), std::string::npos);
  EXPECT_NE(Between(art, "<h3>Removed (1)</h3>", "</ul>").find("<b>0x11</b>"), std::string::npos);

  // The unchanged gump is folded away.
  EXPECT_NE(Between(page, "<section id=\"gumps\"", "</section>")
                .find("<details><summary>Unchanged (1)</summary>"),
            std::string::npos);

  const std::string hues = Between(page, "<section id=\"hues\"", "</section>");
  EXPECT_NE(hues.find("\n0x5  <del>Ember</del> → <ins>Embers</ins>  <small>old</small> <span"),
            std::string::npos)
      << hues;
  EXPECT_NE(hues.find("aria-label=\"Hue 0x5 old colours\" style=\"--p:var(--q);--r:4;"),
            std::string::npos)
      << "the old ramp draws from the old block's picture";
  EXPECT_EQ(Count(hues, "url(data:image/png;base64,"), 2) << "the new block's and the old one's";
  EXPECT_EQ(Count(hues, "role=\"img\""), 9) << "the changed hue twice, the seven others once";

  const std::string items = Between(page, "<section id=\"items\"", "</section>");
  EXPECT_EQ(Count(items, "\n0x1"), 1) << "only the tile that changed";
  EXPECT_NE(items.find("\n0x1A3  38 A8 AB 81  <del>5</del> → <ins>9</ins>  "), std::string::npos)
      << items;
}

TEST_F(ReportTest, TiledataShowsOnlyDifferingTiles) {
  const std::string page = Report("", "tiledata.mul");
  ASSERT_EQ(exit_code_, 0) << errors_;
  const std::string items = Between(page, "<section id=\"items\"", "</section>");
  EXPECT_NE(items.find("1 tile differs from tiledata.mul"), std::string::npos);
  EXPECT_EQ(Count(items, "\n0x1"), 1) << items;
  EXPECT_NE(items.find("\n0x1A3  "), std::string::npos);
  EXPECT_NE(items.find("<del>"), std::string::npos);
}

TEST_F(ReportTest, UnreadableInputOrOutput) {
  struct Case {
    std::string file, against, tiledata, output;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing.mul", "", "", "page.html", "missing.mul: no such file"},
      {"new.mul", "missing.mul", "", "page.html", "missing.mul: no such file"},
      {"new.mul", "", "missing.mul", "page.html", "missing.mul: cannot be read"},
      {"short.mul", "", "", "page.html", "short.mul: too short for a patch file"},
      {"new.mul", "", "", "no/such/dir/page.html", "page.html: cannot be written"},
      {"new.mul", "", "", "new.mul", "new.mul: is an input; the page would overwrite it"},
  };
  synth::WriteFile(dir_ / "short.mul", Bytes{1, 0});
  const Bytes input = ReadFile(dir_ / "new.mul");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto path = [&](const std::string& name) { return name.empty() ? "" : dir_ / name; };
    std::ostringstream out, err;
    const int code = inspect::RunReport(
        {path(c.file), path(c.against), path(c.tiledata), path(c.output)}, out, err);
    EXPECT_EQ(code, 2) << i;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << i << ": " << err.str();
    EXPECT_EQ(out.str(), "") << i;
  }
  EXPECT_FALSE(Exists(dir_ / "page.html"));
  EXPECT_FALSE(Exists(dir_ / "page.html.partial"));
  EXPECT_EQ(ReadFile(dir_ / "new.mul"), input) << "the input is left alone";
}

// Damaged files give a page that names what is wrong, never a crash: every
// the file cut at many lengths, and each field of the index broken at its
// lowest and highest byte.
TEST_F(ReportTest, DamagedFilesStillGiveAPage) {
  const Bytes whole = ReadFile(dir_ / "new.mul");
  auto report_on = [&](const Bytes& bytes, const std::string& what) {
    synth::WriteFile(dir_ / "damaged.mul", bytes);
    const std::string page = Report("old.mul", "tiledata.mul", "damaged.mul");
    EXPECT_EQ(exit_code_, bytes.size() < 4 ? 2 : 0) << what << ": " << errors_;
    if (bytes.size() >= 4) {
      EXPECT_NE(page.find("</html>"), std::string::npos) << what;
    }
  };
  for (std::size_t size = 0; size < whole.size(); size += 1 + size / 8) {
    report_on(Bytes(whole.begin(), whole.begin() + size), "cut at " + std::to_string(size));
  }
  const std::size_t index_end = 4 + 10 * PatchRecord::kSize;
  for (std::size_t at = 0; at < index_end; at += (at % 4 == 0 ? 3 : 1)) {
    Bytes broken = whole;
    broken[at] ^= 0xA5;
    report_on(broken, "byte " + std::to_string(at));
  }
  // Data reaching past the end is named as such.
  Bytes cut(whole.begin(), whole.end() - 10);
  synth::WriteFile(dir_ / "damaged.mul", cut);
  EXPECT_NE(Report("", "", "damaged.mul").find("reaches past the end of the file"),
            std::string::npos);
}

// --- In a real browser ------------------------------------------------------

// The Chromium to test with: $ZOLK_CHROMIUM when it names a program, else
// `chromium` on the PATH; "" when there is none.
std::string FindChromium() {
  if (const char* chosen = std::getenv("ZOLK_CHROMIUM"); chosen != nullptr && *chosen != '\0') {
    return access(chosen, X_OK) == 0 ? chosen : "";
  }
  std::FILE* pipe = popen("command -v chromium 2>/dev/null", "r");
  if (pipe == nullptr) return "";
  char line[4096] = "";
  const bool found = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  std::string path = found ? line : "";
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

// A page beside the reports that opens each in a frame and, once a frame
// has loaded, adds an <img> copy of each of its pictures to itself: the
// copies hold back this page's load event until every one has loaded, so
// when the load event comes (and Chromium dumps the DOM after it) each
// copy's natural size is known. The report's own pictures are drawn only as
// a reader scrolls to them. One line per picture: page, natural width and
// height, drawn width and height, accessible name; then how many resources
// each page fetched.
constexpr const char kHarness[] = R"html(<!DOCTYPE html>
<meta charset="utf-8"><title>harness</title>
<pre id="result">pending</pre>
<div id="copies"></div>
<script>
const copies = [];
const fetched = [];
function copyPictures(frame) {
  const name = frame.getAttribute('src');
  for (const picture of frame.contentDocument.querySelectorAll('[role=img]')) {
    const png = frame.contentWindow.getComputedStyle(picture).getPropertyValue('--p');
    const copy = document.createElement('img');
    copy.src = png.trim().replace(/^url\(/, '').replace(/\)$/, '');
    document.getElementById('copies').appendChild(copy);
    copies.push([name, copy, picture]);
  }
  fetched.push([name, 'fetched', frame.contentWindow.performance.getEntriesByType('resource').length].join('\t'));
}
window.addEventListener('load', () => {
  const lines = copies.map(([name, copy, picture]) => {
    const width = parseInt(picture.style.width, 10);
    const [w, h] = picture.style.aspectRatio.split('/').map(Number);
    return [name, copy.naturalWidth, copy.naturalHeight, width, Math.round(width * h / w),
            picture.getAttribute('aria-label')].join('\t');
  });
  document.getElementById('result').textContent = 'DONE\n' + lines.concat(fetched).join('\n') + '\nEND';
});
</script>
FRAMES
)html";

struct ShownPicture {
  std::string page;
  int natural_width, natural_height, width, height;
  std::string alt;
};

class ReportBrowserTest : public ReportTest {
 protected:
  // Opens `pages` (files in the test directory) through the harness in
  // headless Chromium; the pictures as shown, and the console's lines.
  std::vector<ShownPicture> Open(const std::vector<std::string>& pages, std::string* console,
                                 std::map<std::string, int>* fetched) {
    std::string frames;
    for (const std::string& page : pages)
      frames += "<iframe src=\"" + page + "\" onload=\"copyPictures(this)\"></iframe>\n";
    std::string harness = kHarness;
    harness.replace(harness.find("FRAMES"), 6, frames);
    synth::WriteFile(dir_ / "harness.html", harness);
    const std::string command =
        "timeout 60 '" + chromium_ +
        "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--allow-file-access-from-files --enable-logging=stderr --v=0 "
        "--user-data-dir='" +
        dir_ / "profile" + "' --dump-dom 'file://" + dir_ / "harness.html" + "' 2>'" +
        dir_ / "console.txt" + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string dom;
    char chunk[4096];
    std::size_t got;
    while (pipe != nullptr && (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
      dom.append(chunk, got);
    if (pipe != nullptr) pclose(pipe);
    const Bytes log = ReadFile(dir_ / "console.txt");
    std::istringstream log_lines(std::string(log.begin(), log.end()));
    for (std::string line; std::getline(log_lines, line);) {
      if (line.find("CONSOLE") != std::string::npos) *console += line + "\n";
    }
    std::vector<ShownPicture> shown;
    const std::string result = Between(dom, "DONE\n", "\nEND");
    EXPECT_FALSE(result.empty()) << "the harness did not finish:\n" << dom.substr(0, 2000);
    std::istringstream lines(result.substr(std::min(result.size(), result.find('\n') + 1)));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
      if (fields.size() == 3 && fields[1] == "fetched") {
        (*fetched)[fields[0]] = std::stoi(fields[2]);
      } else if (fields.size() == 6) {
        shown.push_back({fields[0], std::stoi(fields[1]), std::stoi(fields[2]),
                         std::stoi(fields[3]), std::stoi(fields[4]), fields[5]});
      } else {
        ADD_FAILURE() << "unexpected harness line: " << line;
      }
    }
    return shown;
  }

  void SetUp() override {
    chromium_ = FindChromium();
    if (chromium_.empty())
      GTEST_SKIP() << "no chromium on the PATH (scripts/deps.sh --ci installs it)";
    ReportTest::SetUp();
  }

  std::string chromium_;
};

// Every picture of a plain page and of a comparison decodes in the browser
// at its expected size, drawn at a whole multiple of it (a ramp at 8 x 16
// pixels per colour); nothing is fetched and the console stays silent.
TEST_F(ReportBrowserTest, EveryPictureDecodesAtItsSize) {
  std::ostringstream out, err;
  ASSERT_EQ(inspect::RunReport({dir_ / "new.mul", "", "", dir_ / "plain.html"}, out, err), 0);
  ASSERT_EQ(
      inspect::RunReport({dir_ / "new.mul", dir_ / "old.mul", "", dir_ / "against.html"}, out, err),
      0);
  std::string console;
  std::map<std::string, int> fetched;
  const std::vector<ShownPicture> shown = Open({"plain.html", "against.html"}, &console, &fetched);
  EXPECT_EQ(console, "");
  EXPECT_EQ(fetched, (std::map<std::string, int>{{"plain.html", 0}, {"against.html", 0}}));

  std::map<std::string, int> per_page;
  std::map<std::string, std::pair<int, int>> plain_sizes;
  for (const ShownPicture& p : shown) {
    ++per_page[p.page];
    if (p.page == "plain.html") plain_sizes[p.alt] = {p.natural_width, p.natural_height};
    ASSERT_GT(p.natural_width, 0) << p.page << ": " << p.alt << " did not decode";
    if (p.alt.find("colours") != std::string::npos) {
      // A block's eight ramps are one picture, a row per hue.
      EXPECT_EQ(std::vector<int>({p.natural_width, p.natural_height, p.width, p.height}),
                std::vector<int>({32, 8, 256, 16}))
          << p.alt;
    } else {
      const int scale = p.width / p.natural_width;
      EXPECT_TRUE(scale == 1 || scale == 2) << p.alt;
      EXPECT_EQ(p.width, scale * p.natural_width) << p.alt;
      EXPECT_EQ(p.height, scale * p.natural_height) << p.alt;
    }
  }
  EXPECT_EQ(per_page, (std::map<std::string, int>{{"plain.html", 14}, {"against.html", 18}}));
  const std::map<std::string, std::pair<int, int>> expected = {
      {"Art tile 0x10, 8 × 6 pixels", {8, 6}}, {"Art tile 0x10 at twice its size", {8, 6}},
      {"Art tile 0x12, 6 × 5 pixels", {6, 5}}, {"Art tile 0x12 at twice its size", {6, 5}},
      {"Gump 0x20, 5 × 3 pixels", {5, 3}},     {"Gump 0x20 at twice its size", {5, 3}},
      {"Hue 0x5 Embers colours", {32, 8}},
  };
  for (const auto& [alt, size] : expected) {
    EXPECT_EQ(plain_sizes.count(alt) ? plain_sizes[alt] : std::make_pair(-1, -1), size) << alt;
  }
}

TEST(ReportHtml, EscapesAndEncodes) {
  EXPECT_EQ(inspect::HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  EXPECT_EQ(inspect::DataText(std::string("A\x01\xE9\x85", 4)),
            "A\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD");
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"f", "Zg=="},
                                         {"fo", "Zm8="},
                                         {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg=="},
                                         {std::string("\xFF\xFE\x00", 3), "//4A"}}) {
    EXPECT_EQ(inspect::Base64(Bytes(c.in.begin(), c.in.end())), c.out) << c.in;
  }
}

}  // namespace
}  // namespace zolk::test
