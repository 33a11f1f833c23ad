// The dry run end to end: the command line it belongs to, the records it
// lists against those the real run writes, the folder it leaves as it was,
// the script lines it names, and its comparison with a previous output
// against zolk-inspect diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

using synth::Bytes;

// Every file of a folder with its bytes.
std::map<std::string, Bytes> Snapshot(const std::string& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The record lines of a JSON listing: `zolk-inspect list --json` or a dry
// run's, each without its closing brace and comma.
std::vector<std::string> JsonRecords(const std::string& json) {
  std::vector<std::string> records;
  for (std::string line : Lines(json)) {
    if (!line.starts_with("    {\"index\": ")) continue;
    if (line.ends_with(",")) line.pop_back();
    if (line.ends_with("}")) line.pop_back();
    records.push_back(line);
  }
  return records;
}

// The standard output of a run up to and including "Finishing".
std::string UpToFinishing(const std::string& output) {
  const std::size_t at = output.find("Finishing\n");
  return at == std::string::npos ? output : output.substr(0, at + 10);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string ScriptOf(const TempDir& dir) {
  const Bytes bytes = ReadFile(dir / "zolk.scp");
  return {bytes.begin(), bytes.end()};
}

void CopyFolder(const std::string& from, const std::string& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    std::filesystem::copy_file(entry.path(), to + "/" + entry.path().filename().string());
  }
}

TEST(DryRun, OptionsZolkDoesNotKnowAreRefused) {
  TempDir dir;
  synth::MakeDemoWorkspace(dir.path());
  const auto before = Snapshot(dir.path());
  struct Case {
    std::vector<std::string> args;
    std::string why;
  };
  const Case cases[] = {
      {{"--dry-rn"}, "zolk: unknown option '--dry-rn'"},
      {{"--no-pause", "--dryrun", "--dry-run"}, "zolk: unknown option '--dryrun'"},
      {{"--help", "--verbose"}, "zolk: unknown option '--verbose'"},
      {{"--"}, "zolk: unknown option '--'"},
      {{"--json"}, "zolk: --json is valid only with --dry-run"},
      {{"--against", "verdata.mul"}, "zolk: --against is valid only with --dry-run"},
      {{"--dry-run", "--against"}, "zolk: --against needs a FILE"},
      {{"--dry-run", "--against="}, "zolk: --against needs a FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult result = RunZolk(dir.path(), c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.errors.starts_with(c.why + "\n\nUsage: zolk")) << result.errors;
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
  // Arguments that do not start with "--" are ignored, as before.
  const RunResult result = RunZolk(dir.path(), {"-x", "dry-run", "verdata.cli"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(Exists(dir / "verdata.cli"));
}

// The dry run lists exactly the records the real run writes, with their
// offsets and extra values, after the same progress lines; the folder stays
// as it was, byte for byte.
TEST(DryRun, ListsTheRecordsTheRunWrites) {
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    synth::MakeDemoWorkspace(dir.path());
    // More of every kind: a kept gump and hue block, an ITEMS line in a
    // block the godwalk changes touch, a second hue block, a gump twice.
    synth::WriteFile(
        dir / "verdata.mul",
        synth::MakeVerdata({{kFileArt, 0x4100, 1, Bytes(20, 1)},
                            {kFileTiledata, 3, 0x11111111, Bytes(kLandBlockSize, 0x11)},
                            {kFileTiledata, 520, 7, Bytes(kItemBlockSize, 0)},
                            {kFileGump, 0x10, 0x00020001, Bytes(16, 2)},
                            {kFileHues, 40, 5, Bytes(1220, 0)}}));
    std::string script = Replace(ScriptOf(dir), "SECTION GODWALK\n{\n0\n",
                                 "SECTION GODWALK\n{\n" + std::string(mode) + "\n");
    script = Replace(script, "}\n\nHUESTART", "0100 0 0 0 0 1 0 0 1 plank\n}\n\nHUESTART");
    script =
        Replace(script, "SECTION TILES", "SECTION HUE 30\n{\nNAME Grey\n0 9 9 9\n}\nSECTION TILES");
    script =
        Replace(script, "7D0 banner.bmp 64 17\n", "7D0 banner.bmp 64 17\n7D1 banner.bmp 64 17\n");
    synth::WriteFile(dir / "zolk.scp", script);
    const auto before = Snapshot(dir.path());

    const RunResult text = RunZolk(dir.path(), {"--dry-run"});
    EXPECT_EQ(Snapshot(dir.path()), before);
    const RunResult json = RunZolk(dir.path(), {"--dry-run", "--json", "--no-pause"});
    EXPECT_EQ(Snapshot(dir.path()), before);
    ASSERT_EQ(text.exit_code, 0) << text.output;
    ASSERT_EQ(json.exit_code, 0) << json.output;
    EXPECT_TRUE(json.output.starts_with("{\n")) << json.output;
    EXPECT_EQ(text.output.find("Done."), std::string::npos);

    const RunResult real = RunZolk(dir.path());
    ASSERT_EQ(real.exit_code, 0) << real.output;
    EXPECT_EQ(UpToFinishing(text.output), UpToFinishing(real.output));
    const std::string output = dir / (mode[0] == '0' ? "verdata.cli" : "verdata.srv");
    const InspectResult listed = RunInspect({"list", "--json", output});
    const std::vector<std::string> written = JsonRecords(listed.out);
    const std::vector<std::string> planned = JsonRecords(json.output);
    ASSERT_EQ(planned.size(), written.size());
    ASSERT_GT(written.size(), 10u);
    for (std::size_t i = 0; i < written.size(); ++i) {
      EXPECT_TRUE(planned[i].starts_with(written[i] + ", \"lines\": [")) << planned[i] << "\n"
                                                                         << written[i];
    }
    // The text listing: one line per record, then the totals of list.
    const std::string totals = listed.out.substr(listed.out.find("\"totals\""));
    EXPECT_NE(json.output.find(totals.substr(0, totals.find("]") + 1)), std::string::npos);
    EXPECT_NE(
        text.output.find(Format("Dry run: %s would hold %zu records",
                                mode[0] == '0' ? "verdata.cli" : "verdata.srv", written.size())),
        std::string::npos);
  }
}

// A dry run that fails stops where the run stops, with its message and exit
// code, and leaves the folder as it was, where the run leaves its temporary
// files.
TEST(DryRun, FailsAsTheRunFailsAndWritesNothing) {
  struct Case {
    const char* what;
    std::string from, to;  // in the demo script
    const char* remove;    // a file to remove
  };
  const Case cases[] = {
      {"section missing", "SECTION GUMPS", "SECTION GUMP", nullptr},
      {"bitmap missing", "3A stone.bmp", "3A stones.bmp", nullptr},
      {"hue without a name", "NAME Ember", "NAMES Ember", nullptr},
      {"no ID", "// ID  flags", " // ID  flags", nullptr},
      {"no tiledata", "", "", "tiledata.mul"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dry, real;
    synth::MakeDemoWorkspace(dry.path());
    if (!c.from.empty()) synth::WriteFile(dry / "zolk.scp", Replace(ScriptOf(dry), c.from, c.to));
    if (c.remove != nullptr) std::filesystem::remove(dry / c.remove);
    CopyFolder(dry.path(), real.path());
    const auto before = Snapshot(dry.path());
    const RunResult planned = RunZolk(dry.path(), {"--dry-run"});
    const RunResult run = RunZolk(real.path());
    EXPECT_EQ(planned.exit_code, 1);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(planned.output, run.output);
    EXPECT_EQ(Snapshot(dry.path()), before);
  }
}

// A line for each record: the ITEMS lines behind a tiledata block (a later
// line for the same tile, and the line whose values a short line keeps,
// included), the hue sections behind each hue block, a TILES line and its
// BMP, the SCRIPTINFO lines and the GODWALK value.
TEST(DryRun, NamesTheLinesThatMadeEachRecord) {
  TempDir dir;
  synth::WriteFile(dir / "tiledata.mul", Bytes(kTiledataMinSize, 0));
  synth::WriteFile(dir / "hues.mul", synth::MakeHues(1, 3));
  synth::WriteFile(dir / "a.bmp", synth::MakeBmp(44, 44, [](int x, int, void*) {
                     return synth::Rgb{static_cast<std::uint8_t>(x * 5), 90, 90};
                   }));
  const std::string script =
      "SECTION GODWALK\n{\n1\n}\n"                // 1-4
      "SECTION ITEMS\n{\n"                        // 5-6
      "1A3 0 0 0 0 5 0 0 3 Small Sign\n"          // 7: block 525
      "1A4 0 0 0 0 1 0 0 1 Post\n"                // 8: block 525
      "1A3 0 0 0 0 6 0 0 3 Big\n"                 // 9: block 525, over line 7
      "25 1 0 0 0\n"                              // 10: block 513, keeps line 9's numbers
      "}\n"                                       // 11
      "HUESTART\n"                                // 12
      "SECTION HUE 2\n{\nNAME Two\n0 1 2 3\n}\n"  // 13-17: block 0
      "SECTION HUE 8\n{\nNAME Eight\n// a note\n0 1 1 1\n33 4 5 6\n}\n"  // 18-24: block 0
      "SECTION HUE 9\n{\nNAME Nine\n10 3 3 3\n}\n"                       // 25-29: block 1
      "SECTION TILES\n{\n3A a.bmp 44 44\n}\n"                            // 30-33
      "SECTION GUMPS\n{\n}\n"                                            // 34-36
      "SECTION SCRIPTINFO\n{\nNAME Test\nEMAIL x@y\nNAME Again\n}\n"     // 37-42
      "EOF\n";
  synth::WriteFile(dir / "zolk.scp", script);
  const RunResult result = RunZolk(dir.path(), {"--dry-run", "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::vector<std::string> records = JsonRecords(result.output);
  const std::vector<std::string> expected = {
      "\"block\": 513, .*\"lines\": \\[9, 10\\], \"godwalk\": false, \"kept\": null",
      "\"block\": 525, .*\"lines\": \\[7, 8, 9\\], \"godwalk\": false, \"kept\": null",
      "\"kind\": \"hue block\", .*\"lines\": \\[13, 15, 16, 18, 20, 22, 23\\]",
      "\"kind\": \"hue block\", .*\"lines\": \\[25, 27, 28\\]",
      "\"kind\": \"art tile\", .*\"lines\": \\[32\\], .*\"bitmap\": \"a.bmp\"",
      "\"tag\": \"ZOLk\".*\"lines\": \\[39, 40, 41\\]",
      "\"tag\": \"INFO\".*\"lines\": \\[3\\]",
  };
  ASSERT_EQ(records.size(), expected.size()) << result.output;
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(std::regex_search(records[i], std::regex(expected[i]))) << records[i];
  }
  const RunResult text = RunZolk(dir.path(), {"--dry-run"});
  EXPECT_NE(text.output.find("ITEMS lines 7-9\n"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("hue section lines 13, 15-16, 18, 20, 22-23\n"), std::string::npos);
  EXPECT_NE(text.output.find("TILES line 32, a.bmp\n"), std::string::npos);
  EXPECT_NE(text.output.find("GODWALK line 3\n"), std::string::npos);
}

// What --against says of each record agrees with what zolk-inspect diff
// says of the same two files.
TEST(DryRun, AgainstAgreesWithDiff) {
  TempDir dir;
  synth::MakeDemoWorkspace(dir.path());
  ASSERT_EQ(RunZolk(dir.path()).exit_code, 0);
  std::filesystem::rename(dir / "verdata.cli", dir / "verdata.old");
  std::string script = ScriptOf(dir);
  script = Replace(script, "Small Sign", "Wooden Sign");
  script = Replace(script, "16 31 8 0", "16 31 20 0");
  script = Replace(script, "3A stone.bmp", "3B stone.bmp");
  // A second art tile 0x100 beside the one verdata.mul keeps: the second
  // record of its key, which pairs with none.
  script = Replace(script, "3B stone.bmp 44 44\n", "3B stone.bmp 44 44\n100 stone.bmp 44 44\n");
  script =
      Replace(script, "7D0 banner.bmp 64 17\n", "7D0 banner.bmp 64 17\n7D1 banner.bmp 64 17\n");
  synth::WriteFile(dir / "zolk.scp", script);

  const RunResult json = RunZolk(dir.path(), {"--dry-run", "--json", "--against", "verdata.old"});
  const RunResult text = RunZolk(dir.path(), {"--dry-run", "--against=verdata.old"});
  ASSERT_EQ(json.exit_code, 0) << json.output;
  ASSERT_EQ(text.exit_code, 0) << text.output;
  std::set<std::string> planned;  // "changed 12", "removed 3", ...
  const std::size_t removed_at = json.output.find("\"removed\": [");
  ASSERT_NE(removed_at, std::string::npos);
  const std::regex change("\"index\": (\\d+), .*\"change\": \"(\\w+)\"");
  for (const std::string& record : JsonRecords(json.output.substr(0, removed_at))) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(record, m, change)) << record;
    if (m[2] != "unchanged") planned.insert(m[2].str() + " " + m[1].str());
  }
  const std::regex index("\"index\": (\\d+)");
  for (const std::string& record : JsonRecords(json.output.substr(removed_at))) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(record, m, index)) << record;
    planned.insert("removed " + m[1].str());
  }

  ASSERT_EQ(RunZolk(dir.path()).exit_code, 0);
  const InspectResult diff = RunInspect({"diff", dir / "verdata.old", dir / "verdata.cli"});
  std::set<std::string> reported;
  const std::regex new_record("NEW record (\\d+)");
  for (const std::string& l : Lines(diff.out)) {
    std::smatch m;
    if (!std::regex_search(l, m, std::regex("^(added|removed|changed) "))) continue;
    std::smatch n;
    if (m[1] == "removed") {
      ASSERT_TRUE(std::regex_search(l, n, std::regex("OLD record (\\d+)")));
    } else {
      ASSERT_TRUE(std::regex_search(l, n, new_record));
    }
    reported.insert(m[1].str() + " " + n[1].str());
  }
  EXPECT_EQ(planned, reported) << diff.out;
  // The item block and the hue block changed, an art tile moved to another
  // ID, a second art tile 0x100 and a gump added.
  EXPECT_EQ(planned.size(), 6u) << diff.out;
  const std::string summary = Lines(diff.out).back();
  EXPECT_NE(text.output.find("\n" + summary + "\n"), std::string::npos) << text.output << summary;
}

// zolk-inspect shows the same origins beside the records of a file made
// from a workspace, while a dry run of the workspace gives exactly its
// records, and says so when it no longer does.
TEST(DryRun, InspectorShowsWhereRecordsComeFrom) {
  TempDir dir;
  synth::MakeDemoWorkspace(dir.path());
  ASSERT_EQ(RunZolk(dir.path()).exit_code, 0);
  const std::string file = dir / "verdata.cli";
  const RunResult planned = RunZolk(dir.path(), {"--dry-run"});

  const InspectResult list = RunInspect({"list", "--script", dir.path(), file});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  // Each record's line ends as the dry run's line for it ends.
  for (const char* source : {"  verdata.mul record 0\n", "  ITEMS line 10", "  ITEMS line 11",
                             "  hue section lines 15, 17-19\n", "  hue section lines 21, 23-26\n",
                             "  TILES line 31, stone.bmp\n", "  GUMPS line 36, banner.bmp\n",
                             "  SCRIPTINFO lines 41-43\n", "  GODWALK line 4\n"}) {
    EXPECT_NE(list.out.find(source), std::string::npos) << source << list.out;
    EXPECT_NE(planned.output.find(source), std::string::npos) << source << planned.output;
  }
  const InspectResult json = RunInspect({"list", "--json", "--script", dir.path(), file});
  EXPECT_NE(json.out.find("\"matches\": true"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"lines\": [41, 42, 43]"), std::string::npos) << json.out;

  const std::string page = dir / "page.html";
  ASSERT_EQ(RunInspect({"report", file, "--script", dir.path(), "-o", page}).exit_code, 0);
  const Bytes html = ReadFile(page);
  const std::string text(html.begin(), html.end());
  EXPECT_NE(text.find("<a href=\"#script-line-31\">31</a>"), std::string::npos);
  EXPECT_NE(text.find("<span id=\"script-line-31\" class=\"made\">"), std::string::npos);
  EXPECT_NE(text.find("<span id=\"script-line-1\">"), std::string::npos);
  std::filesystem::remove(page);

  synth::WriteFile(dir / "zolk.scp", Replace(ScriptOf(dir), "Small Sign", "Wooden Sign"));
  const InspectResult stale = RunInspect({"list", "--script", dir.path(), file});
  EXPECT_EQ(stale.exit_code, 1);
  EXPECT_NE(stale.out.find(": the workspace no longer matches "), std::string::npos) << stale.out;
  EXPECT_EQ(stale.out.find("ITEMS lines"), std::string::npos);
  ASSERT_EQ(RunInspect({"report", file, "--script", dir.path(), "-o", page}).exit_code, 0);
  const Bytes stale_html = ReadFile(page);
  EXPECT_NE(std::string(stale_html.begin(), stale_html.end()).find("no longer matches this file"),
            std::string::npos);
}

}  // namespace
}  // namespace zolk::test
