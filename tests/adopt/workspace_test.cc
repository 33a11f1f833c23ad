// The plan of an exported workspace: which records script lines bring back,
// with which lines, and which stay verbatim for verdata.mul.
#include "adopt/workspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "adopt/script_lines.h"
#include "common/block_layout.h"
#include "common/coding.h"
#include "common/colour.h"
#include "common/error.h"
#include "common/header_generator.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "patchfile/passes.h"

namespace zolk::inspect {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Record block numbers for tiledata count all land blocks first, so item block k is kItemBlock0 +
// k; the notes below bear this out, naming land block 7 as land tiles 0x00E0-0x00FF and block
// kItemBlock0 as item tiles 0x0000-0x001F.
constexpr std::uint32_t kItemBlock0 = kLandBlocks;  // patch block of item block 0

// Steps past the block header and then t whole tiles; t is not checked against the block's size,
// so callers keep it within the tiles of one block.
std::uint8_t* ItemTile(Bytes& block, int t) { return &block[kBlockHeaderSize + t * kItemTileSize]; }
// In a patch each hue entry is followed by kHuePatchPadding filler bytes, so entries sit further
// apart than in hues.mul, where MakeBase packs them kHueEntrySize apart; BaseHuePatch converts one
// layout to the other.
std::uint8_t* HueEntry(Bytes& patch, int e) {
  return &patch[kBlockHeaderSize + e * (kHueEntrySize + kHuePatchPadding)];
}
// Copies the text without its own terminator and writes one zero only when the text is shorter
// than kNameSize, so a text of exactly kNameSize fills the field with no zero. Bytes past that
// zero keep their old values, which the tests use to leave an older name behind a newer one, and a
// text holding '\0' writes the bytes after it too.
void SetName(std::uint8_t* field, const std::string& text) {
  std::memcpy(field, text.data(), text.size());
  if (text.size() < kNameSize) field[text.size()] = 0;
}

// Base files: zero tiledata, except item tile 5 named "old name"; hue blocks
// whose every colour is 0x4210 and every name "base".
BaseFiles MakeBase() {
  BaseFiles base;
  // All-zero tiledata, so every land and item tile starts with zero fields and a zero header; only
  // item tile 5 of block 0 gets a name below.
  base.tiledata = Bytes(kTiledataMinSize, 0);
  // Item tile 5 of item block 0: past the land blocks, past block 0's header, then past five
  // tiles.
  SetName(&(*base.tiledata)[kItemBlocksOffset + kBlockHeaderSize + 5 * kItemTileSize + kItemName],
          "old name");
  // Two hue blocks in hues.mul's layout; a hue record for any block past these two has no base
  // entry to compare with.
  base.hues = Bytes(2 * kHueBlockSize, 0);
  for (int k = 0; k < 2 * kHuesPerBlock; ++k) {
    // Hue k lives in block k / kHuesPerBlock at entry k % kHuesPerBlock, so one loop covers both
    // blocks without a separate block counter.
    std::uint8_t* entry = &(*base.hues)[(k / kHuesPerBlock) * kHueBlockSize + kBlockHeaderSize +
                                        (k % kHuesPerBlock) * kHueEntrySize];
    // Colour c is the 16-bit value at byte 2*c of the entry, the same layout
    // HueSectionsTakeTheFewestPoints writes by hand.
    for (int c = 0; c < kHueColours; ++c) EncodeFixed16(entry + 2 * c, 0x4210);
    SetName(entry + kHueName, "base");
  }
  return base;
}

// Settles the plan, its notes into `notes`.
void Finish(WorkspacePlan* plan, std::vector<std::uint32_t>* verdata,
            std::vector<std::string>* notes) {
  // The plan hands each note to the callback; this wrapper keeps them in the order given, while
  // verdata receives the positions of the records the plan keeps verbatim.
  plan->Finish(verdata, [notes](const std::string& note) { notes->push_back(note); });
}

// Settles the plan and returns its script.
std::string FinishScript(WorkspacePlan* plan, std::vector<std::uint32_t>* verdata,
                         std::vector<std::string>* notes) {
  // The script is asked for only after Finish has settled the plan, the order every test here
  // keeps.
  Finish(plan, verdata, notes);
  std::string script;
  // The writer may be called several times; the pieces are joined in the order given.
  plan->WriteScript([&](std::string_view text) { script += text; });
  return script;
}

// Item block 0 and hue block 0 as the base files hold them.
Bytes BaseItemBlock(const BaseFiles& base) {
  // Item block 0 with its header, the bytes a tiledata record for kItemBlock0 would carry if
  // nothing in the block changed.
  return Bytes(base.tiledata->begin() + kItemBlocksOffset,
               base.tiledata->begin() + kItemBlocksOffset + kItemBlockSize);
}
// Rebuilds hue block 0 in patch layout: the header and every filler byte stay zero, and each entry
// is copied from hues.mul's packed layout into its padded slot.
Bytes BaseHuePatch(const BaseFiles& base) {
  Bytes patch(kHuePatchSize, 0);
  for (int e = 0; e < kHuesPerBlock; ++e) {
    std::memcpy(HueEntry(patch, e), &(*base.hues)[kBlockHeaderSize + e * kHueEntrySize],
                kHueEntrySize);
  }
  return patch;
}

struct Planned {
  std::string script;
  std::vector<std::uint32_t> verdata;
  std::vector<std::string> notes;
};

// A record as zolk writes it: a block's header is its extra value.
PatchRecord Record(std::uint32_t file, std::uint32_t block, const Bytes& data) {
  // Only tiledata and hue records of at least 4 bytes take their first 4 bytes as the extra value;
  // anything else, such as an empty tiledata record, gets 0.
  const bool header = (file == kFileTiledata || file == kFileHues) && data.size() >= 4;
  return {file, block, 0, static_cast<std::uint32_t>(data.size()),
          header ? DecodeFixed32(data.data()) : 0};
}

// The body of a script section: the lines between "{" and "}".
std::string Section(const std::string& script, const std::string& head) {
  // Finds a section by its head followed by "\n{\n" and returns the text up to the next "}\n".
  const std::size_t start = script.find(head + "\n{\n");
  // A missing section gives "(none)", so a test can tell it from a section written with no lines,
  // which gives "".
  if (start == std::string::npos) return "(none)";
  // The body starts past the head and the three characters "\n{\n"; for "SECTION ITEMS\n{\n}\n" it
  // is empty.
  const std::size_t body = start + head.size() + 3;
  return script.substr(body, script.find("}\n", body) - body);
}

// Each case edits item tile 5 of block 0 and checks the exact ITEMS lines; fields appear in hex,
// as flag 0x40 reads 40 and animation 0x1A2B reads 1A2B, with the name last.
TEST(Workspace, ItemLinesSpellWhatTheRunMakes) {
  const BaseFiles base = MakeBase();
  struct Case {
    const char* what;
    std::function<void(std::uint8_t*)> edit;  // on item tile 5
    const char* lines;
  };
  // In the last two cases the name field holds bytes behind its zero, which one line cannot give,
  // so the expected script writes a longer name first and then the shorter one, whose zero lands
  // inside it. For "6d qy i6Co\0 HSCnuR R" the first line's eleven x's are covered by the ten
  // letters and the zero of the second, leaving " HSCnuR R" in place.
  const Case cases[] = {
      {"every field a line sets",
       [](std::uint8_t* t) {
         t[kItemFlags] = 0x40;
         t[kItemWeight] = 5;
         t[kItemLayer] = 2;
         EncodeFixed32(t + kItemAnimation, 0x1A2B);
         t[kItemHeight] = 3;
         SetName(t + kItemName, "Small Sign");
       },
       "5 40 0 0 0 5 2 1A2B 3 Small Sign\n"},
      {"a shorter name leaves the old one's end",
       [](std::uint8_t* t) { SetName(t + kItemName, "ab"); }, "5 0 0 0 0 0 0 0 0 ab\n"},
      {"a name that fills the field, its last word cut",
       [](std::uint8_t* t) { SetName(t + kItemName, "abcdefghijklmnopqrs "); },
       "5 0 0 0 0 0 0 0 0 abcdefghijklmnopqrs _\n"},
      {"a name behind whose zero an older, longer name shows",
       [](std::uint8_t* t) { SetName(t + kItemName, std::string("Sign\0wooden sign", 16)); },
       "// the shorter name of the last line leaves the end of the longer one behind its zero "
       "byte\n5 0 0 0 0 0 0 0 0 Sign wooden sign\n5 0 0 0 0 0 0 0 0 Sign\n"},
      {"an older name whose front no word spells together with the newer one",
       [](std::uint8_t* t) { SetName(t + kItemName, std::string("6d qy i6Co\0 HSCnuR R", 20)); },
       "// the shorter name of the last line leaves the end of the longer one behind its zero "
       "byte\n5 0 0 0 0 0 0 0 0 xxxxxxxxxxx HSCnuR R\n5 0 0 0 0 0 0 0 0 6d qy i6Co\n"},
  };
  // A fresh plan per case in server mode, with its single record at position 0; an empty verdata
  // shows every case comes back through lines alone.
  for (const Case& c : cases) {
    Bytes block = BaseItemBlock(base);
    c.edit(ItemTile(block, 5));
    WorkspacePlan plan(&base, true, "server");
    plan.AddTiledata(0, Record(kFileTiledata, kItemBlock0, block), block);
    std::vector<std::uint32_t> verdata;
    std::vector<std::string> notes;
    const std::string script = FinishScript(&plan, &verdata, &notes);
    EXPECT_EQ(Section(script, "SECTION ITEMS"), c.lines) << c.what;
    EXPECT_TRUE(verdata.empty()) << c.what;
  }
}

// Item and hue blocks equal to the base still get lines: the ITEMS section ends with a line of
// all-zero fields, and hue section 1, the first hue of block 0, holds only its name.
TEST(Workspace, UnchangedBlocksGetTheLineThatBringsThemBack) {
  const BaseFiles base = MakeBase();
  Bytes items = BaseItemBlock(base);
  Bytes hues = BaseHuePatch(base);
  WorkspacePlan plan(&base, true, "server");
  plan.AddTiledata(0, Record(kFileTiledata, kItemBlock0, items), items);
  plan.AddHues(1, Record(kFileHues, 0, hues), hues);
  std::vector<std::uint32_t> verdata;
  std::vector<std::string> notes;
  const std::string script = FinishScript(&plan, &verdata, &notes);
  EXPECT_NE(script.find("0 0 0 0 0 0 0 0 0\n}"), std::string::npos) << script;
  EXPECT_NE(script.find("SECTION HUE 1\n{\nNAME base\n}\n"), std::string::npos) << script;
  EXPECT_TRUE(verdata.empty());
}

TEST(Workspace, HueSectionsTakeTheFewestPoints) {
  // The colours a section with points (10: 31,0,0) and (20: 0,31,0) gives.
  Bytes before(kHueEntrySize, 0), after(kHueEntrySize, 0);
  for (int c = 0; c < kHueColours; ++c) EncodeFixed16(&before[2 * c], 0x7C1F);
  after = before;
  // Colours 0 to 10 run from (0,0,10) to (31,0,0) in integer steps; x = 5 gives red 31*5/10 = 15
  // and blue 10 - 50/10 = 5.
  for (int x = 0; x <= 10; ++x) {
    EncodeFixed16(&after[2 * x], PackOpaqueColour(31 * x / 10, 0, 10 + (0 - 10) * x / 10));
  }
  // Colours 11 to 20 run from (31,0,0) to (0,31,0) over nine steps, so colour 11 repeats colour 10
  // and colour 20 is (0,31,0); colours above 20 keep before's value.
  for (int x = 11; x <= 20; ++x) {
    EncodeFixed16(&after[2 * x],
                  PackOpaqueColour(31 + (x - 11) * (0 - 31) / 9, (x - 11) * 31 / 9, 0));
  }
  SetName(&after[kHueName], "Fire");
  // The hue number goes into the head in hex, 0x1F as "1F", and NAME comes before the points, only
  // the two of them.
  EXPECT_EQ(HueSectionFor(0x1F, before, after),
            "SECTION HUE 1F\n{\nNAME Fire\n10 31 0 0\n20 0 31 0\n}\n");
}

TEST(Workspace, ScriptInfoGivesTheTextBack) {
  const std::string text = InformationText("Map by night", "Ann (A) by Bob", "x@y.z");
  Bytes data(text.begin(), text.end());
  // The parser takes the text followed by exactly one zero byte.
  data.push_back(0);
  const std::optional<ScriptInfo> info = ScriptInfoOf(data);
  ASSERT_TRUE(info);
  // Compares rebuilt text rather than values: a text with " by " inside its values, like this one,
  // has several splits that all rebuild it.
  EXPECT_EQ(InformationText(info->name, info->creator, info->email), text);
  data.push_back(0);  // a byte behind the text: no script writes it
  EXPECT_FALSE(ScriptInfoOf(data));
}

// Every split of "NAME by CREATOR (EMAIL)", tried one by one: the first whose
// values fit the run's 255 bytes and one line each.
std::optional<ScriptInfo> ScriptInfoByEverySplit(const std::string& text) {
  // The form with empty values; cutting its tail " by  ()" leaves the fixed prefix every
  // information text starts with.
  const std::string head = InformationText("", "", "");
  const std::size_t prefix = head.size() - std::string(" by  ()").size();
  // Rejects texts shorter than the empty form, texts not starting with the prefix and texts not
  // closing with ')'.
  if (text.size() < head.size() || text.compare(0, prefix, head, 0, prefix) != 0 ||
      text.back() != ')') {
    return std::nullopt;
  }
  // rest is "NAME by CREATOR (EMAIL", the prefix and closing ')' removed.
  const std::string rest = text.substr(prefix, text.size() - prefix - 1);
  // A value fits when it has at most kMaxInfoText bytes and no CR or LF, so it stays on one line.
  auto fits = [](const std::string& value) {
    return value.size() <= kMaxInfoText && value.find_first_of("\r\n") == std::string::npos;
  };
  // Earlier " by " first, and for each the earlier " (" after it, so the first fitting split has
  // the shortest name, then the shortest creator.
  for (std::size_t by = rest.find(" by "); by != std::string::npos;
       by = rest.find(" by ", by + 1)) {
    for (std::size_t open = rest.find(" (", by + 4); open != std::string::npos;
         open = rest.find(" (", open + 1)) {
      // Example: rest "a by b (c" has by = 1 and open = 6, giving name "a", creator rest.substr(5,
      // 1) = "b" and email "c".
      ScriptInfo info{rest.substr(0, by), rest.substr(by + 4, open - by - 4),
                      rest.substr(open + 2)};
      if (fits(info.name) && fits(info.creator) && fits(info.email)) return info;
    }
  }
  return std::nullopt;
}

// Texts of separators and values near the 255-byte limit: the split found
// is the one every split tried in turn finds.
TEST(Workspace, ScriptInfoTakesTheFirstSplitThatFits) {
  // The separators and line end give texts with several splits or none, and the 100- and 251-byte
  // runs push values near and past kMaxInfoText.
  const std::string pieces[] = {
      " by ", " (", "x", ")", "\n", std::string(100, 'a'), std::string(251, 'b')};
  const std::string empty = InformationText("", "", "");
  // The same prefix ScriptInfoByEverySplit computes.
  const std::string head = empty.substr(0, empty.size() - std::string(" by  ()").size());
  std::mt19937 rng(31);
  int found = 0;
  // Seeded, so the same 3000 texts are tried on every run.
  for (int round = 0; round < 3000; ++round) {
    std::string values;
    const int count = 1 + static_cast<int>(rng() % 9);
    for (int p = 0; p < count; ++p) values += pieces[rng() % std::size(pieces)];
    // Each text ends in ')', as every accepted text must.
    const std::string text = head + values + ")";
    Bytes data(text.begin(), text.end());
    data.push_back(0);
    const std::optional<ScriptInfo> expected = ScriptInfoByEverySplit(text);
    const std::optional<ScriptInfo> got = ScriptInfoOf(data);
    // Both must accept or reject alike, and on acceptance give the same three values.
    ASSERT_EQ(got.has_value(), expected.has_value()) << values;
    if (!got) continue;
    ++found;
    EXPECT_EQ(got->name, expected->name) << values;
    EXPECT_EQ(got->creator, expected->creator) << values;
    EXPECT_EQ(got->email, expected->email) << values;
  }
  // Keeps the test from passing on a run where nearly every text is rejected and the value checks
  // never run.
  EXPECT_GT(found, 100);
}

// Each record that no line can bring back lands in verdata.mul.
TEST(Workspace, UnexpressibleRecordsStayVerbatim) {
  const BaseFiles base = MakeBase();
  struct Case {
    const char* what;
    bool server;
    std::uint32_t file;
    std::uint32_t block;
    std::function<Bytes()> data;
    // When false the plan gets an empty BaseFiles, holding neither tiledata.mul nor hues.mul.
    bool give_base = true;
  };
  const Case cases[] = {
      {"an item's unknown byte", true, kFileTiledata, kItemBlock0,
       [&] {
         Bytes b = BaseItemBlock(base);
         ItemTile(b, 3)[6] = 1;
         return b;
       }},
      {"an item name with two blanks", true, kFileTiledata, kItemBlock0,
       [&] {
         Bytes b = BaseItemBlock(base);
         SetName(ItemTile(b, 3) + kItemName, "a  b");
         return b;
       }},
      {"bytes behind an item name no word spells", true, kFileTiledata, kItemBlock0,
       [&] {
         Bytes b = BaseItemBlock(base);
         // The bytes after the zero hold a tab, unlike any name a line could leave behind.
         SetName(ItemTile(b, 3) + kItemName, std::string("ab\0c\td", 6));
         return b;
       }},
      {"an item block without tiledata.mul", true, kFileTiledata, kItemBlock0,
       [&] {
         Bytes b = BaseItemBlock(base);
         // The weight change alone would fit a line; only the missing tiledata.mul sends the block
         // to verdata.mul.
         ItemTile(b, 3)[kItemWeight] = 9;
         return b;
       },
       false},
      {"a land block in server mode", true, kFileTiledata, 7,
       [] { return Bytes(kLandBlockSize, 0); }},
      {"a land block the godwalk changes do not give", false, kFileTiledata, 7,
       [] {
         Bytes b(kLandBlockSize, 0);
         // Client mode; byte 1 of land tile 0 goes from 0 to 9, a change the case names as one the
         // godwalk changes do not give.
         b[kBlockHeaderSize + 1] = 9;
         return b;
       }},
      {"a hue colour 0 below a changed one", true, kFileHues, 0,
       [&] {
         Bytes h = BaseHuePatch(base);
         EncodeFixed16(HueEntry(h, 2) + 2 * 3, 0);
         // Colour 3 becomes 0 while colour 4 above it changes.
         EncodeFixed16(HueEntry(h, 2) + 2 * 4, 0x1234);
         return h;
       }},
      {"a hue colour above 0x7FFF", true, kFileHues, 0,
       [&] {
         Bytes h = BaseHuePatch(base);
         // 0x8001 sets the top bit, above any 15-bit colour.
         EncodeFixed16(HueEntry(h, 2), 0x8001);
         return h;
       }},
      {"bytes behind a hue name that hues.mul lacks", true, kFileHues, 0,
       [&] {
         Bytes h = BaseHuePatch(base);
         // Leaves "ba", a zero, "x" and the zero SetName adds, where hues.mul has "se", so the
         // bytes behind the name's zero are not the base's.
         SetName(HueEntry(h, 2) + kHueName, std::string("ba\0x", 4));
         return h;
       }},
      {"a hue name with a line end", true, kFileHues, 0,
       [&] {
         Bytes h = BaseHuePatch(base);
         SetName(HueEntry(h, 2) + kHueName, "a\nb");
         return h;
       }},
      {"a hue filler byte", true, kFileHues, 0,
       [&] {
         Bytes h = BaseHuePatch(base);
         // The first filler byte, right after entry 0.
         h[kBlockHeaderSize + kHueEntrySize] = 1;
         return h;
       }},
      {"a hue block hues.mul lacks", true, kFileHues, 5, [&] { return BaseHuePatch(base); }},
      {"another file id", true, 42, 1,
       [] {
         return Bytes{1, 2, 3};
       }},
  };
  for (const Case& c : cases) {
    // The empty base for cases whose give_base is false.
    const BaseFiles none;
    WorkspacePlan plan(c.give_base ? &base : &none, c.server, "mode");
    const Bytes data = c.data();
    // Every record sits at position 4, so verdata must be exactly {4}.
    const PatchRecord record = Record(c.file, c.block, data);
    if (c.file == kFileTiledata) {
      plan.AddTiledata(4, record, data);
    } else if (c.file == kFileHues) {
      plan.AddHues(4, record, data);
    } else {
      plan.AddVerbatim(4, record, "its file id");
    }
    std::vector<std::uint32_t> verdata;
    std::vector<std::string> notes;
    const std::string script = FinishScript(&plan, &verdata, &notes);
    EXPECT_EQ(verdata, std::vector<std::uint32_t>{4}) << c.what;
    // "" rather than "(none)": the ITEMS section is written even without lines, while no HUE
    // section appears at all.
    EXPECT_EQ(Section(script, "SECTION ITEMS"), "") << c.what;
    EXPECT_EQ(script.find("SECTION HUE "), std::string::npos) << c.what;
  }
}

// Records the rebuild never writes again, or writes otherwise, are named
// and counted as records that cannot come back; those it never writes stay
// out of verdata.mul.
// A hue block whose extra value is not its header stays verbatim, so that
// the copy keeps both; a section would give it its header as both.
TEST(Workspace, HueBlocksWhoseExtraValueIsNotTheirHeaderStayVerbatim) {
  const BaseFiles base = MakeBase();
  Bytes hues = BaseHuePatch(base);
  // A changed name gives the block a difference a section could write, so the header mismatch
  // alone keeps it verbatim.
  SetName(HueEntry(hues, 2) + kHueName, "new");
  EncodeFixed32(hues.data(), 7);
  PatchRecord record = Record(kFileHues, 0, hues);
  // Record copied the header 7 into extra; overriding it with 6 makes the two differ.
  record.extra = 6;
  WorkspacePlan plan(&base, true, "server");
  plan.AddHues(4, record, hues);
  std::vector<std::uint32_t> verdata;
  std::vector<std::string> notes;
  Finish(&plan, &verdata, &notes);
  EXPECT_EQ(verdata, std::vector<std::uint32_t>{4});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "record 4 (hues 0x0001-0x0008): kept in verdata.mul: its extra value 0x00000006 is not "
            "its header 0x00000007, as zolk writes them");
  // Kept verbatim, both values survive, so nothing counts as lost; a tiledata block in the same
  // state, in the next test, is lost instead.
  EXPECT_EQ(plan.tally().lost, 0u);
}

TEST(Workspace, RecordsTheRebuildDropsCannotComeBack) {
  const BaseFiles base = MakeBase();
  Bytes items = BaseItemBlock(base);
  ItemTile(items, 1)[kItemWeight] = 4;
  Bytes other_header = items;
  // The same tiles under header 0x1234, for the case whose extra value differs from the header.
  EncodeFixed32(other_header.data(), 0x1234);
  struct Case {
    const char* what;
    std::function<void(WorkspacePlan*)> add;  // adds records 0, 1, ...
    std::vector<std::uint32_t> verdata;
    std::string note;  // the note of the last record
    std::uint64_t lost;
  };
  // In every case the last record is neither scripted nor kept in verdata.mul, so verdata stays
  // empty and the tally counts one lost record.
  const Case cases[] = {
      {"a tiledata block's second record",
       [&](WorkspacePlan* plan) {
         plan->AddTiledata(0, Record(kFileTiledata, kItemBlock0, items), items);
         // Record 0 gets the block's line; only the repeat, record 1, is lost.
         plan->AddTiledata(1, Record(kFileTiledata, kItemBlock0, items), items);
       },
       {},
       "record 1 (item tiles 0x0000-0x001F): zolk will not write it back: zolk reads only the "
       "first record of a tiledata block",
       1},
      {"a tiledata record of 0 bytes",
       [&](WorkspacePlan* plan) { plan->AddTiledata(0, Record(kFileTiledata, 7, {}), {}); },
       {},
       "record 0 (land tiles 0x00E0-0x00FF): zolk will not write it back: zolk takes a tiledata "
       "record of 0 bytes for none",
       1},
      {"an item block of the wrong size",
       [&](WorkspacePlan* plan) {
         // 100 bytes against a whole item block, which the note gives as 1188 bytes.
         const Bytes short_block(100, 0);
         plan->AddTiledata(0, Record(kFileTiledata, kItemBlock0, short_block), short_block);
       },
       {},
       "record 0 (item tiles 0x0000-0x001F): zolk will not write it back: zolk reads an item "
       "block whole, 1188 bytes, where the record holds 100",
       1},
      {"tiledata past block 1023",
       [&](WorkspacePlan* plan) {
         // Block 1024 is one past 1023, the last tiledata block the note says is read.
         plan->AddVerbatim(0, Record(kFileTiledata, 1024, items), "its kind");
       },
       {},
       "record 0 (file 0x0000001E block 0x00000400): zolk will not write it back: zolk drops "
       "tiledata records past block 1023",
       1},
      {"an information record too large to read",
       [&](WorkspacePlan* plan) {
         // Size 1 << 30; information records are dropped whatever their size, since the run writes
         // its own.
         plan->AddVerbatim(0, {kFileInfo, Tag("ZOLk"), 0, 1u << 30, Tag("kLOZ")}, "too large");
       },
       {},
       "record 0 (information ZOLk): zolk will not write it back: zolk drops the information "
       "records of verdata.mul and writes its own",
       1},
      {"a tiledata block whose extra value is not its header",
       [&](WorkspacePlan* plan) {
         PatchRecord record = Record(kFileTiledata, kItemBlock0, other_header);
         // Unlike the hue block of the previous test, this tiledata record is not kept and counts
         // as lost.
         record.extra = 0x5678;
         plan->AddTiledata(0, record, other_header);
       },
       {},
       "record 0 (item tiles 0x0000-0x001F): zolk will not write it back exactly: zolk writes a "
       "tiledata block with its header as the extra value, and this record's extra value "
       "0x00005678 is not its header 0x00001234",
       1},
  };
  for (const Case& c : cases) {
    WorkspacePlan plan(&base, true, "server");
    c.add(&plan);
    std::vector<std::uint32_t> verdata;
    std::vector<std::string> notes;
    Finish(&plan, &verdata, &notes);
    EXPECT_EQ(verdata, c.verdata) << c.what;
    // Only the last note is compared; earlier records may add notes of their own.
    ASSERT_FALSE(notes.empty()) << c.what;
    EXPECT_EQ(notes.back(), c.note) << c.what;
    EXPECT_EQ(plan.tally().lost, c.lost) << c.what;
  }
}

TEST(Workspace, RepeatedKeysKeepTheRunsOrder) {
  const BaseFiles base = MakeBase();
  Bytes hues = BaseHuePatch(base);
  SetName(HueEntry(hues, 0) + kHueName, "new");
  Bytes items = BaseItemBlock(base);
  ItemTile(items, 1)[kItemWeight] = 4;
  WorkspacePlan plan(&base, true, "server");
  // zolk writes verdata.mul's hue records before its own, and reads only the
  // first record of a tiledata block.
  plan.AddTiledata(0, Record(kFileTiledata, kItemBlock0, items), items);
  // Record 1 repeats item block 0 and is lost; record 0 gives the ITEMS line.
  plan.AddTiledata(1, Record(kFileTiledata, kItemBlock0, items), items);
  plan.AddHues(2, Record(kFileHues, 0, hues), hues);
  // Record 3 repeats hue block 0: record 2 stays in verdata.mul and record 3 becomes the section,
  // so the run writes them in their original order.
  plan.AddHues(3, Record(kFileHues, 0, hues), hues);
  plan.AddPicture(4, Record(kFileArt, 0x4001, {}), "1 a.bmp 1 1", "");
  plan.AddPicture(5, Record(kFileArt, 0x4001, {}), std::nullopt, "not as zolk encodes it");
  // Three records of art 0x4001: the last gives the TILES line and the earlier two stay verbatim,
  // record 5 having no line in any case.
  plan.AddPicture(6, Record(kFileArt, 0x4001, {}), "1 c.bmp 1 1", "");
  std::vector<std::uint32_t> verdata;
  std::vector<std::string> notes;
  const std::string script = FinishScript(&plan, &verdata, &notes);
  // 2, 4 and 5 are the earlier copies of their keys; the tiledata records 0 and 1 get a line or
  // are lost, never kept.
  EXPECT_EQ(verdata, (std::vector<std::uint32_t>{2, 4, 5}));
  EXPECT_EQ(Section(script, "SECTION TILES"), "1 c.bmp 1 1\n");
  EXPECT_NE(script.find("SECTION HUE 1\n"), std::string::npos);
  EXPECT_EQ(Section(script, "SECTION ITEMS"), "1 0 0 0 0 4 0 0 0\n");
  // Only record 1 counts as lost.
  EXPECT_EQ(plan.tally().lost, 1u);
}

// A plan of tens of thousands of records keeps their texts in its scratch
// file. Each comes back with its record and in the order its section needs
// (item blocks added in falling order come out rising), and a record that
// shares the data of one far back gives that one's reason.
TEST(Workspace, ThousandsOfRecordsComeBackFromTheScratchFile) {
  const BaseFiles base = MakeBase();
  WorkspacePlan plan(&base, true, "server");
  // 400 item blocks, then 30000 other records, enough texts to reach the scratch file.
  constexpr std::uint32_t kBlocks = 400, kRecords = 30000;
  std::uint32_t position = 0;
  std::string items;
  // Blocks go from 400 down to 1; each differs from the all-zero base only in tile 1's weight, k %
  // 250 + 1, which lies between 1 and 250 and is never 0.
  for (std::uint32_t k = kBlocks; k > 0; --k) {
    Bytes block(kItemBlockSize, 0);
    ItemTile(block, 1)[kItemWeight] = static_cast<std::uint8_t>(k % 250 + 1);
    plan.AddTiledata(position++, Record(kFileTiledata, kItemBlock0 + k, block), block);
    const Bytes before(kItemTileSize, 0);
    const Bytes after(ItemTile(block, 1), ItemTile(block, 1) + kItemTileSize);
    // Inserting at the front reverses the falling order, so the expected ITEMS text rises; tile 1
    // of block k is tile k * kTilesPerBlock + 1.
    items.insert(0, *ItemLineFor(k * kTilesPerBlock + 1, before, after) + "\n");
  }
  std::string tiles;
  std::vector<std::uint32_t> kept;
  std::vector<std::string> reasons;
  // Forty dots lengthen each reason, so the kept texts take more space.
  const std::string padding(40, '.');
  // After the 400 blocks position is 400; i = 0 is a picture at 400 and i = 1 the first verbatim
  // record at 401, whose reason is "reason 1" plus padding.
  const std::uint32_t first_kept = position + 1;
  for (std::uint32_t i = 0; i < kRecords; ++i, ++position) {
    // An 8-byte record of file 42, which no section takes.
    const PatchRecord other{42, i, 0, 8, 0};
    const std::string name = Format("record %u (file 0x0000002A block 0x%08X)", position, i);
    // Thirds: pictures with a TILES line, verbatim records with their own reason, and records
    // sharing record 401's data that repeat its reason.
    if (i % 3 == 0) {
      const std::string line = Format("%X p%u.bmp 1 1", i, i);
      plan.AddPicture(position, Record(kFileArt, kArtTileBase + i, {}), line, "");
      tiles += line + "\n";
    } else if (i % 3 == 1) {
      plan.AddVerbatim(position, other, "reason " + std::to_string(i) + padding);
      kept.push_back(position);
      reasons.push_back(name + ": kept in verdata.mul: reason " + std::to_string(i) + padding);
    } else {
      plan.AddVerbatimAsEarlier(position, other, first_kept);
      kept.push_back(position);
      reasons.push_back(name + ": kept in verdata.mul: reason 1" + padding);
    }
  }
  std::vector<std::uint32_t> verdata;
  std::vector<std::string> notes;
  const std::string script = FinishScript(&plan, &verdata, &notes);
  // Every verbatim record in position order, and one note for each in the same order.
  EXPECT_EQ(verdata, kept);
  EXPECT_EQ(notes, reasons);
  EXPECT_EQ(Section(script, "SECTION ITEMS"), items);
  EXPECT_EQ(Section(script, "SECTION TILES"), tiles);
  // 10000 pictures, one for each i divisible by 3.
  EXPECT_EQ(plan.tally().pictures, kRecords / 3);
  EXPECT_EQ(plan.tally().item_lines, kBlocks);
}

// A run writes tiledata blocks, hue blocks, art tiles and gumps in this
// order, after verdata.mul's records. By default the script brings back
// every record it can, wherever it stands; with keep_order a record ahead of
// one the run writes before it stays verbatim, so the order stays.
TEST(Workspace, RecordsAheadOfEarlierPassesComeBackUnlessTheOrderIsKept) {
  const BaseFiles base = MakeBase();
  Bytes items = BaseItemBlock(base);
  ItemTile(items, 1)[kItemWeight] = 4;
  Bytes hues = BaseHuePatch(base);
  SetName(HueEntry(hues, 0) + kHueName, "new");
  const struct {
    bool keep_order;
    std::vector<std::uint32_t> verdata;
    const char* tiles;
    const char* gumps;
    bool hue_section;
  } cases[] = {
      {false, {}, "1 a.bmp 1 1\n2 b.bmp 1 1\n", "5 g.bmp 2 2\n", true},
      {true, {0, 1, 3}, "2 b.bmp 1 1\n", "", false},
  };
  for (const auto& c : cases) {
    WorkspacePlan plan(&base, true, "server", c.keep_order);
    // Art record 0 stands ahead of hue and tiledata records, which the run writes first.
    plan.AddPicture(0, Record(kFileArt, 0x4001, {}), "1 a.bmp 1 1", "");
    // Hue record 1 stands ahead of tiledata record 2.
    plan.AddHues(1, Record(kFileHues, 0, hues), hues);
    // Tiledata is the run's first pass, so record 2 gets its line in both cases.
    plan.AddTiledata(2, Record(kFileTiledata, kItemBlock0, items), items);
    plan.AddPicture(3, Record(kFileGump, 5, {}), "5 g.bmp 2 2", "");  // ahead of an art tile
    // No later record belongs to an earlier pass, so record 4 keeps its line even with keep_order.
    plan.AddPicture(4, Record(kFileArt, 0x4002, {}), "2 b.bmp 1 1", "");
    std::vector<std::uint32_t> verdata;
    std::vector<std::string> notes;
    const std::string script = FinishScript(&plan, &verdata, &notes);
    // With keep_order records 0, 1 and 3 stay verbatim, each having a later record of an earlier
    // pass.
    EXPECT_EQ(verdata, c.verdata) << c.keep_order;
    EXPECT_EQ(Section(script, "SECTION TILES"), c.tiles) << c.keep_order;
    EXPECT_EQ(Section(script, "SECTION GUMPS"), c.gumps) << c.keep_order;
    EXPECT_EQ(script.find("SECTION HUE 1\n") != std::string::npos, c.hue_section) << c.keep_order;
    EXPECT_EQ(Section(script, "SECTION ITEMS"), "1 0 0 0 0 4 0 0 0\n") << c.keep_order;
    // Every verbatim record is counted once in the tally.
    EXPECT_EQ(plan.tally().verbatim, c.verdata.size()) << c.keep_order;
  }
}

// In a file zolk wrote, a block a line rebuilds holds the next header of
// zolk's sequence; one that holds another came unchanged from an old
// verdata.mul and stays there, keeping its header and the sequence of the
// blocks after it.
TEST(Workspace, HeadersSayWhichBlocksARunChanged) {
  const BaseFiles base = MakeBase();
  HeaderGenerator sequence;
  // The first header a fresh generator hands out.
  const std::uint32_t first_header = sequence.NextHeader();
  const std::string text = InformationText("", "", "");
  Bytes zolk(text.begin(), text.end());
  // The empty-valued information text and its zero, given below as record 1 with tag ZOLk, make
  // the file one zolk wrote.
  zolk.push_back(0);
  for (const bool drawn : {true, false}) {
    Bytes items = BaseItemBlock(base);
    ItemTile(items, 1)[kItemWeight] = 4;
    // When drawn, the block holds the sequence's first header; otherwise it holds another value.
    EncodeFixed32(items.data(), drawn ? first_header : first_header + 1);
    WorkspacePlan plan(&base, true, "server");
    plan.AddTiledata(0, Record(kFileTiledata, kItemBlock0, items), items);
    plan.AddInformation(1, {kFileInfo, Tag("ZOLk"), 0, 0, Tag("kLOZ")}, zolk);
    std::vector<std::uint32_t> verdata;
    std::vector<std::string> notes;
    Finish(&plan, &verdata, &notes);
    // With the matching header the block comes back through its line; with another it stays in
    // verdata.mul.
    EXPECT_EQ(verdata.empty(), drawn);
  }
}

TEST(Workspace, ClientModeRebuildsGodwalkBlocksWithoutALine) {
  BaseFiles base = MakeBase();
  (*base.tiledata)[kBlockHeaderSize] = 0x41;  // land tile 0's first flag byte
  Bytes land(base.tiledata->begin(), base.tiledata->begin() + kLandBlockSize);
  // The patch clears 0x40 from that byte, 0x41 becoming 0x01.
  land[kBlockHeaderSize] = 0x01;
  EncodeFixed32(land.data(), 0x12345678);  // a header of the original's run
  // Client mode: server is false.
  WorkspacePlan plan(&base, false, "client");
  plan.AddTiledata(0, Record(kFileTiledata, 0, land), land);
  std::vector<std::uint32_t> verdata;
  std::vector<std::string> notes;
  Finish(&plan, &verdata, &notes);
  // The block comes back without verdata.mul: one record scripted and no item line, a land block
  // having none.
  EXPECT_TRUE(verdata.empty());
  EXPECT_EQ(plan.tally().scripted, 1u);
  EXPECT_EQ(plan.tally().item_lines, 0u);
}

}  // namespace
}  // namespace zolk::inspect
