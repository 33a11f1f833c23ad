// zolk-inspect merge: what becomes of each record and entry, conflicts and
// how they are settled, and that the merged file is a valid patch file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "commands/commands.h"
#include "commands/three_way.h"
#include "common/coding.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "inspect/patch_file.h"
#include "patchfile/passes.h"
#include "support/test_util.h"
#include "tools/synth.h"

namespace zolk::test {
namespace {

using synth::Bytes;
using synth::Patch;
using Record = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, Bytes>;

std::vector<Record> Records(const std::vector<Patch>& patches) {
  std::vector<Record> out;
  for (const Patch& p : patches) out.emplace_back(p.file, p.block, p.extra, p.data);
  return out;
}

// The block number counts on from the land blocks; with 32 tiles to a block, 13 × 32 = 416 = 0x1A0
// is the first item tile of this block.
constexpr std::uint32_t kItemBlock13 = kLandBlocks + 13;  // item tiles 0x01A0-0x01BF

// Item block 13 with tile `e`'s weight set to `weights[e]` for each given tile.
Bytes ItemBlock(std::uint32_t header, std::vector<std::pair<int, std::uint8_t>> weights) {
  // The block is zeroed, a 4-byte header comes first and the tiles follow, so every weight not
  // given stays 0.
  Bytes out(kItemBlockSize, 0);
  EncodeFixed32(out.data(), header);
  // Tile `e` is counted within the block, so tile 3 here is item 0x01A3; its weight byte lies at 4
  // + 3 × kItemTileSize + kItemWeight.
  for (auto [e, weight] : weights) out[4 + e * kItemTileSize + kItemWeight] = weight;
  return out;
}

Patch Item(std::uint32_t header, std::vector<std::pair<int, std::uint8_t>> weights) {
  // The header goes both into the record's extra field and into the first four bytes of the data.
  return {kFileTiledata, kItemBlock13, header, ItemBlock(header, std::move(weights))};
}
// Hue block 2 (hues 0x11-0x18) with hue `e`'s first colour set to
// `colours[e]` for each given hue.
Patch Hue(std::uint32_t header, std::vector<std::pair<int, std::uint16_t>> colours) {
  // The patch holds a 4-byte header and then one entry per hue, each followed by padding; the
  // zeroed bytes give every other colour the value 0.
  Bytes data(kHuePatchSize, 0);
  EncodeFixed32(data.data(), header);
  for (auto [e, colour] : colours) {
    // Only the first 16-bit colour of entry `e` is written; hue 7 begins at 4 + 7 × (kHueEntrySize
    // + kHuePatchPadding).
    EncodeFixed16(&data[4 + e * (kHueEntrySize + kHuePatchPadding)], colour);
  }
  return {kFileHues, 2, header, data};
}
Patch Gump(std::uint32_t id, std::uint8_t fill) {
  // Only the fill byte varies, so Gump(1, 1) and Gump(1, 2) share id and extra and differ in one
  // data byte, which the merge treats as a changed picture.
  return {kFileGump, id, 2 * 65536 + 1, Bytes{1, 0, 0, 0, fill, 0, 2, 0}};
}
Patch Mode(bool server) {
  const std::string text = server ? "OFNIServer-side file." : "OFNIClient-side file.";
  Bytes data(text.begin(), text.end());
  // The text is stored with a terminating zero byte.
  data.push_back(0);
  return {kFileInfo, Tag("INFO"), Tag("OFNI"), data};
}

class MergeTest : public ::testing::Test {
 protected:
  // Each call overwrites the named file, so a loop of cases can reuse the same three names.
  std::string Write(const std::string& name, const std::vector<Patch>& patches) {
    synth::WriteFile(dir_ / name, synth::MakeVerdata(patches));
    return dir_ / name;
  }
  struct Result {
    int code;
    std::string out;
    std::string err;
  };
  Result Merge(inspect::MergeOptions options) {
    // With no output given, the merge writes out.mul, which is the file that Merged() and the
    // Exists checks look at.
    if (options.output.empty()) options.output = dir_ / "out.mul";
    std::ostringstream out, err;
    const int code = inspect::RunMerge(options, out, err);
    return {code, out.str(), err.str()};
  }
  // The merged file's records without its two information records.
  std::vector<Record> Merged() {
    const Bytes bytes = ReadFile(dir_ / "out.mul");
    std::vector<Patch> patches;
    // The file starts with a 32-bit record count, followed by 20-byte index records from byte 4;
    // each record's offset and length point into the whole file.
    const std::uint32_t count = DecodeFixed32(bytes.data());
    for (std::uint32_t i = 0; i < count; ++i) {
      const PatchRecord r = PatchRecord::DecodeFrom(&bytes[4 + 20 * i]);
      // Information records are skipped, so cases compare only the records the sides supplied.
      if (r.file == kFileInfo) continue;
      patches.push_back({r.file, r.block, r.extra,
                         Bytes(bytes.begin() + r.offset, bytes.begin() + r.offset + r.length)});
    }
    return Records(patches);
  }
  TempDir dir_;
};

TEST_F(MergeTest, RecordsFollowTheThreeWayRules) {
  struct Case {
    const char* what;
    std::vector<Patch> base, ours, theirs;
    std::vector<Patch> merged;  // empty with `conflict`: nothing written
    bool conflict = false;
  };
  // g1, g1b and g1c are the same gump id with three different pictures; g2 is another id.
  const Patch g1 = Gump(1, 1), g1b = Gump(1, 2), g1c = Gump(1, 3), g2 = Gump(2, 1);
  // In the header-only case, and in the case of a hue changed alike on both sides, the output
  // keeps OURS' record as a whole, including its header and its extra change to hue 1.
  const std::vector<Case> cases = {
      {"one side only is kept, in OURS' order then THEIRS'", {}, {g2}, {g1}, {g2, g1}},
      {"the same on both sides is kept once", {g1}, {g1, g2}, {g1}, {g1, g2}},
      {"changed in THEIRS only gives THEIRS'", {g1}, {g1}, {g1b}, {g1b}},
      {"changed in OURS only gives OURS'", {g1}, {g1b}, {g1}, {g1b}},
      {"deleted on one side, unchanged on the other: deleted", {g1, g2}, {g2}, {g1, g2}, {g2}},
      {"deleted on one side, changed on the other: a conflict", {g1}, {}, {g1b}, {}, true},
      {"a picture changed on both sides: a conflict", {g1}, {g1b}, {g1c}, {}, true},
      {"tiledata differing only in the header is the same",
       {},
       {Item(7, {{1, 5}})},
       {Item(9, {{1, 5}})},
       {Item(7, {{1, 5}})}},
      {"tiledata changed on both sides merges entry by entry",
       {Item(1, {})},
       {Item(2, {{3, 6}})},
       {Item(3, {{5, 7}})},
       {Item(2, {{3, 6}, {5, 7}})}},
      {"the same entry changed differently: a conflict",
       {Item(1, {})},
       {Item(2, {{3, 6}})},
       {Item(3, {{3, 7}})},
       {},
       true},
      {"hues changed on both sides merge hue by hue",
       {Hue(1, {})},
       {Hue(2, {{0, 0x7C00}})},
       {Hue(3, {{7, 0x001F}})},
       {Hue(2, {{0, 0x7C00}, {7, 0x001F}})}},
      {"the same hue changed alike on both sides is no conflict",
       {Hue(1, {})},
       {Hue(2, {{4, 0x03E0}, {1, 1}})},
       {Hue(3, {{4, 0x03E0}})},
       {Hue(2, {{4, 0x03E0}, {1, 1}})}},
      {"the same hue changed differently: a conflict",
       {Hue(1, {})},
       {Hue(2, {{4, 0x03E0}})},
       {Hue(3, {{4, 0x03E1}})},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the previous case's output stops a conflict case from passing its Exists check on a
    // stale file.
    std::filesystem::remove(dir_ / "out.mul");
    inspect::MergeOptions options;
    options.base = Write("base.mul", c.base);
    options.ours = Write("ours.mul", c.ours);
    options.theirs = Write("theirs.mul", c.theirs);
    const Result result = Merge(options);
    if (c.conflict) {
      EXPECT_EQ(result.code, 1);
      // Conflicts are reported on the output stream, each starting with "conflict ", while the
      // exit code is 1 and nothing is written.
      EXPECT_NE(result.out.find("conflict "), std::string::npos) << result.out;
      EXPECT_FALSE(Exists(dir_ / "out.mul"));
      continue;
    }
    ASSERT_EQ(result.code, 0) << result.out << result.err;
    EXPECT_EQ(Merged(), Records(c.merged));
    std::ostringstream out, err;
    // Each merged file must also pass check, which returns 0 for a valid patch file.
    EXPECT_EQ(inspect::RunCheck({dir_ / "out.mul"}, out, err), 0) << out.str();
  }
}

TEST_F(MergeTest, ConflictsAreListedOnceAndSettledByChoice) {
  inspect::MergeOptions options;
  options.base = Write("base.mul", {Item(1, {}), Gump(1, 1)});
  // Item 3 is changed differently on the two sides (6 against 7), while items 4 and 5 each change
  // on one side only; the gump also changes on both sides, which gives exactly two conflicts.
  options.ours = Write("ours.mul", {Item(2, {{3, 6}, {4, 8}}), Gump(1, 2)});
  options.theirs = Write("theirs.mul", {Item(3, {{3, 7}, {5, 9}}), Gump(1, 3)});

  const Result listed = Merge(options);
  EXPECT_EQ(listed.code, 1);
  // The settle line gives a record as two hex numbers and an entry as a third, the same form that
  // ParseResolutions reads back.
  EXPECT_EQ(listed.out,
            "conflict item 0x01A3 in item tiles 0x01A0-0x01BF: changed differently on both sides\n"
            "         OURS (against BASE): item 0x01A3 weight: 0 -> 6\n"
            "         THEIRS (against BASE): item 0x01A3 weight: 0 -> 7\n"
            "         settle with the line: 1E 20D 3 ours|theirs\n"
            "conflict gump 0x0001: changed on both sides (BASE record 1, OURS record 1, THEIRS "
            "record 1)\n"
            "         OURS: 2 pixels changed colour\n"
            "         THEIRS: 2 pixels changed colour\n"
            "         settle with the line: C 1 ours|theirs\n");
  EXPECT_EQ(listed.err,
            "zolk-inspect merge: 2 conflicts; nothing written (settle them with --prefer or "
            "--resolutions)\n");

  // --prefer settles only the conflicts: item 3 takes THEIRS' 7, items 4 and 5 still come from the
  // side that changed them, and the header stays OURS' 2.
  options.prefer = "theirs";
  ASSERT_EQ(Merge(options).code, 0);
  EXPECT_EQ(Merged(), Records({Item(2, {{3, 7}, {4, 8}, {5, 9}}), Gump(1, 3)}));

  options.prefer.reset();
  // The resolution file accepts whole-line and trailing '#' comments, hex numbers in either case,
  // and an optional 0x prefix.
  synth::WriteFile(dir_ / "settle.txt",
                   "# chosen by hand\n1e 20d 3 ours\n0xC 0x1 theirs  # the banner\n");
  options.resolutions = dir_ / "settle.txt";
  ASSERT_EQ(Merge(options).code, 0);
  EXPECT_EQ(Merged(), Records({Item(2, {{3, 6}, {4, 8}, {5, 9}}), Gump(1, 3)}));

  // A choice for one conflict leaves the other one standing.
  synth::WriteFile(dir_ / "settle.txt", "C 1 ours\n");
  const Result partly = Merge(options);
  EXPECT_EQ(partly.code, 1);
  EXPECT_NE(partly.out.find("item 0x01A3"), std::string::npos);
  EXPECT_EQ(partly.out.find("conflict gump"), std::string::npos);
}

// A land tile is merged as a whole record, like any picture: changed on
// one side it is taken from that side, changed on both it is a conflict in
// diff's words.
TEST_F(MergeTest, LandTilesMergeAsWholeRecords) {
  auto tile = [](std::uint16_t first) {
    // Pixel k of a tile is `first + k`, so tiles made with different `first` differ at every
    // pixel.
    return MakeLandTile([first](std::size_t k) { return static_cast<std::uint16_t>(first + k); });
  };
  auto land = [](std::uint32_t id, const Bytes& data) { return Patch{kFileArt, id, 0, data}; };
  inspect::MergeOptions options;
  // Tile 0x10 changes on both sides and so conflicts; tile 0x11 changes in THEIRS only and is
  // always taken from THEIRS.
  options.base = Write("base.mul", {land(0x10, tile(1)), land(0x11, tile(1))});
  options.ours = Write("ours.mul", {land(0x10, tile(2)), land(0x11, tile(1))});
  options.theirs = Write("theirs.mul", {land(0x10, tile(3)), land(0x11, tile(4))});
  const Result listed = Merge(options);
  EXPECT_EQ(listed.code, 1);
  EXPECT_EQ(listed.out,
            "conflict land tile 0x0010: changed on both sides (BASE record 0, OURS record 0, "
            "THEIRS record 0)\n"
            "         OURS: 1012 pixels changed colour\n"
            "         THEIRS: 1012 pixels changed colour\n"
            "         settle with the line: 4 10 ours|theirs\n");
  options.prefer = "ours";
  ASSERT_EQ(Merge(options).code, 0);
  // Preferring OURS decides 0x10 only; 0x11 still comes from THEIRS as tile(4).
  EXPECT_EQ(Merged(), Records({land(0x10, tile(2)), land(0x11, tile(4))}));
}

TEST_F(MergeTest, WithoutBaseTheClientFilesGiveTheBaseEntries) {
  // With no BASE file, the zeroed tiledata and hues files supply the base entries that the blocks
  // are merged against.
  Bytes tiledata(kTiledataMinSize, 0);
  synth::WriteFile(dir_ / "tiledata.mul", tiledata);
  // Three zeroed hue blocks, so that hue block 2, counted from 0, is present.
  synth::WriteFile(dir_ / "hues.mul", Bytes(3 * kHueBlockSize, 0));
  inspect::MergeOptions options;
  options.ours = Write("ours.mul", {Item(2, {{3, 6}}), Hue(2, {{0, 9}}), Mode(false)});
  options.theirs =
      Write("theirs.mul", {Item(3, {{5, 7}}), Gump(9, 1), Hue(3, {{6, 8}}), Mode(false)});
  options.tiledata = dir_ / "tiledata.mul";
  options.hues = dir_ / "hues.mul";
  ASSERT_EQ(Merge(options).code, 0);
  // The item and hue blocks merge entry by entry against the zero base entries; the gump, found
  // only in THEIRS, follows OURS' records.
  EXPECT_EQ(Merged(), Records({Item(2, {{3, 6}, {5, 7}}), Hue(2, {{0, 9}, {6, 8}}), Gump(9, 1)}));
  const inspect::Information info = [&] {
    std::string problem;
    auto file = inspect::PatchFile::Open(dir_ / "out.mul", &problem);
    return inspect::ReadInformation(file.get());
  }();
  EXPECT_EQ(info.mode, "client");
  EXPECT_NE(info.script_name.find("merge of"), std::string::npos);

  // Without a base entry, entries that differ cannot be told apart.
  options.tiledata.clear();
  EXPECT_EQ(Merge(options).code, 1);
}

TEST_F(MergeTest, DifferentModesAreAConflictUnlessASideIsChosen) {
  inspect::MergeOptions options;
  options.ours = Write("ours.mul", {Gump(1, 1), Mode(false)});
  // Both sides hold the same gump, so the only difference is the mode of their information
  // records.
  options.theirs = Write("theirs.mul", {Gump(1, 1), Mode(true)});
  const Result result = Merge(options);
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.out.find("conflict mode: OURS is a client-side file, THEIRS a server-side file"),
            std::string::npos);
  options.prefer = "theirs";
  ASSERT_EQ(Merge(options).code, 0);
  std::string problem;
  auto file = inspect::PatchFile::Open(dir_ / "out.mul", &problem);
  // The chosen side's mode is the one written into the output's information record.
  EXPECT_EQ(inspect::ReadInformation(file.get()).mode, "server");
}

TEST_F(MergeTest, DryRunListsEveryStepAndWritesNothing) {
  inspect::MergeOptions options;
  options.base = Write("base.mul", {Gump(1, 1), Gump(2, 1)});
  options.ours = Write("ours.mul", {Gump(1, 2), Gump(2, 1)});
  // Against BASE, gump 1 changes in OURS only, gump 2 is deleted in THEIRS, and gump 3 is new in
  // THEIRS.
  options.theirs = Write("theirs.mul", {Gump(1, 1), Gump(3, 1)});
  options.dry_run = true;
  const Result result = Merge(options);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.out,
            "ours     gump 0x0001: changed in OURS only\n"
            "deleted  gump 0x0002: deleted in THEIRS\n"
            "theirs   gump 0x0003: in THEIRS only\n"
            "4 records: 1 from OURS, 1 from THEIRS, 0 merged entry by entry, 1 deleted; "
            "server mode: neither file's information record names its mode\n");
  // A dry run prints its plan with exit code 0 but writes no output file.
  EXPECT_FALSE(Exists(dir_ / "out.mul"));
}

// Two editors change one workspace apart: one item tile and one hue each in
// blocks both change, and a gump on one side. Their outputs merged over the
// first output hold what one run of the script with every change writes.
TEST(MergeWorkspaces, TwoEditorsGiveTheCombinedScriptsOutput) {
  TempDir dir;
  const std::string base = dir / "base";
  std::filesystem::create_directory(base);
  synth::MakeDemoWorkspace(base);
  const Bytes script = ReadFile(base + "/zolk.scp");
  // Copies the demo workspace, swaps the first occurrence of each `from` in its script for `to`,
  // runs zolk there, and returns the path of the patch file it wrote.
  auto edited = [&](const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& edits) {
    const std::string folder = dir / name;
    std::filesystem::copy(base, folder);
    std::string text(script.begin(), script.end());
    for (const auto& [from, to] : edits) {
      const std::size_t at = text.find(from);
      // A missing `from` means the demo script's text has changed, and the test would otherwise
      // silently apply no edit.
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    synth::WriteFile(folder + "/zolk.scp", text);
    EXPECT_EQ(RunZolk(folder).exit_code, 0) << name;
    return folder + "/verdata.cli";
  };
  // Item tiles 0x1A3 and 0x1A4 share a block, as hues 5 and 6 do.
  const std::pair<std::string, std::string> big_sign{"0E75 ",
                                                     "1A4 0 0 0 0 7 0 0 1 Big Sign\n0E75 "},
      sea_blue{"NAME Deep Blue", "NAME Sea Blue"},
      heavier{"5      0     0    3      Small", "9      0     0    3      Small"},
      sky{"SECTION HUE 1F", "SECTION HUE 6\n{\nNAME Sky\n0 20 25 31\n}\nSECTION HUE 1F"},
      second_gump{"7D0 banner.bmp 64 17\n", "7D0 banner.bmp 64 17\n7D1 banner.bmp 64 17\n"};
  // The unedited run serves as BASE; `combined` applies every edit of both editors in one script.
  const std::string before = edited("before", {});
  const std::string ours = edited("ours", {big_sign, sea_blue});
  const std::string theirs = edited("theirs", {heavier, sky, second_gump});
  const std::string combined = edited("combined", {big_sign, sea_blue, heavier, sky, second_gump});

  inspect::MergeOptions options;
  options.base = before;
  options.ours = ours;
  options.theirs = theirs;
  options.output = dir / "merged.cli";
  std::ostringstream out, err;
  ASSERT_EQ(inspect::RunMerge(options, out, err), 0) << out.str() << err.str();
  // The second gump is the one record taken from THEIRS; the item block and the hue block are the
  // two records merged entry by entry.
  EXPECT_NE(out.str().find("1 from THEIRS, 2 merged entry by entry"), std::string::npos)
      << out.str();
  // Block headers come from each run's own sequence, and the order of the
  // records from the sides: the records themselves must be the same.
  const InspectResult diff = RunInspect(
      {"diff", "--by-key", "--skip-info", "--ignore-headers", combined, dir / "merged.cli"});
  EXPECT_EQ(diff.exit_code, 0) << diff.out;
  EXPECT_NE(diff.out.find("0 added, 0 removed, 0 changed"), std::string::npos) << diff.out;
}

TEST(MergeResolutions, BadLinesAreNamed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1E 20D maybe\n", "line 1"}, {"\n# fine\n1E\n", "line 3"}, {"1E 20D 3 4 ours\n", "line 1"},
      {"G 1 ours\n", "line 1"},     {"mode both\n", "line 1"},
  };
  for (const auto& [text, line] : cases) {
    std::string problem;
    EXPECT_FALSE(inspect::ParseResolutions(text, &problem)) << text;
    // rfind with position 0 tests only whether the problem text starts with "line N:".
    EXPECT_EQ(problem.rfind(line + ":", 0), 0u) << problem;
  }
  std::string problem;
  const auto parsed =
      inspect::ParseResolutions("mode theirs\n1e 0x20d ours\n20 3 6 theirs\n", &problem);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->mode, inspect::MergeSide::kTheirs);
  EXPECT_EQ(parsed->records.at({0x1E, 0x20D}), inspect::MergeSide::kOurs);
  EXPECT_EQ(parsed->entries.at({0x20, 3, 6}), inspect::MergeSide::kTheirs);
}

}  // namespace
}  // namespace zolk::test
