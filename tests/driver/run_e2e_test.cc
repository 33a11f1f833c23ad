// End-to-end runs of the built tool on small generated workspaces: the whole
// standard output, the exit code, the files left behind and the output bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "common/version.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

using synth::Bytes;

const std::string kBanner =
    "ZOLk V" + std::string(kVersion) + " - The Ultima Online VERDATA tool\n";
const std::string kClient =
    "Running in regular CLIENT mode including godwalk changes.\nWriting output to verdata.cli\n\n";
const std::string kServer =
    "Running in SERVER mode. Godwalk changes are not being included.\nWriting output to "
    "verdata.srv\n\n";
const std::string kNoVerdata = "Opening files\nNo verdata found, assuming empty file\n";
const std::string kCopy = "Copying non-modified verdata\n";
const std::string kTiledata = "Landscape-tiledata\nItem-tiledata\n";
const std::string kHues = "Hues\n";
const std::string kTiles = "Tiles\n";
const std::string kGumps = "Gumps\n";
const std::string kFinishing = "Finishing\n";
const std::string kAssembly = "Writing new index\nJoining output files\n";
const std::string kDone =
    "Done. Now rename the created file after backing up your original verdata and enjoy ZOLk!\n";

const std::string kText1 =
    "kLOZFile compiled by ZOLk " + std::string(kVersion) +
    " / Please do not pass this file on; share the script and its "
    "bitmaps instead / Greetings to all builders and scripters / Script used: ";

// The output of a run that adds only the two information records after
// `kept` records holding `kept_data`.
Bytes ExpectedOutput(std::vector<PatchRecord> kept, Bytes kept_data, bool server,
                     const std::string& name, const std::string& creator,
                     const std::string& email) {
  std::string text1 = kText1 + name + " by " + creator + " (" + email + ")";
  std::string text2 = server ? "OFNIServer-side file." : "OFNIClient-side file.";
  const auto pos = static_cast<std::uint32_t>(kept_data.size());
  const auto n1 = static_cast<std::uint32_t>(text1.size() + 1);
  kept.push_back({kFileInfo, Tag("ZOLk"), pos, n1, Tag("kLOZ")});
  kept.push_back({kFileInfo, Tag("INFO"), pos + n1, static_cast<std::uint32_t>(text2.size() + 1),
                  Tag("OFNI")});
  const auto shift = static_cast<std::uint32_t>(4 + kept.size() * PatchRecord::kSize);
  for (PatchRecord& record : kept) record.offset += shift;
  kept_data.insert(kept_data.end(), text1.c_str(), text1.c_str() + text1.size() + 1);
  kept_data.insert(kept_data.end(), text2.c_str(), text2.c_str() + text2.size() + 1);
  return synth::MakeRawVerdata(static_cast<std::uint32_t>(kept.size()), kept, kept_data);
}

// Why a test is skipped for the Windows build: it tests what Linux does with
// device files and links. FileNamesFollowTheSystem holds the Windows
// counterparts.
constexpr const char* kLinuxOnly = "Linux device files and links";

std::string ModeLine(bool server) { return server ? kServer : kClient; }

// A script like MakeScript's, with the GODWALK value line given as text.
std::string ScriptWithModeLine(const std::string& line) {
  const std::string godwalk = "SECTION GODWALK\n{\n0\n}\n";
  return "SECTION GODWALK\n{\n" + line + "\n}\n" + MakeScript(0).substr(godwalk.size());
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A workspace with an all-zero tiledata.mul (no godwalk flags, so no tiledata
// patches in either mode) and a small hues.mul.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    synth::WriteFile(dir_ / "tiledata.mul", Bytes(kTiledataMinSize, 0));
    synth::WriteFile(dir_ / "hues.mul", synth::MakeHues(1, 3));
  }
  void Script(const std::string& text) { synth::WriteFile(dir_ / "zolk.scp", text); }
  RunResult Run() { return RunZolk(dir_.path()); }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(RunTest, CompleteRunInBothModes) {
  for (bool server : {false, true}) {
    SCOPED_TRACE(server ? "server" : "client");
    TempDir dir;
    synth::WriteFile(dir / "tiledata.mul", Bytes(kTiledataMinSize, 0));
    synth::WriteFile(dir / "hues.mul", synth::MakeHues(1, 3));
    const std::string info = server ? "" : "NAME Demo\nCREATOR Some One\nEMAIL me@example.org\n";
    synth::WriteFile(dir / "zolk.scp", MakeScript(server ? 1 : 0, "", "", "", "", info));
    // Leftovers of an earlier run: the old output is replaced, stale
    // temporary files are truncated, the other mode's output is not touched.
    const Bytes junk(3000, 0xEE);
    synth::WriteFile(dir / "verdata.cli", junk);
    synth::WriteFile(dir / "out1.ver", junk);
    synth::WriteFile(dir / "out2.ver", junk);

    RunResult result = RunZolk(dir.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, kBanner + ModeLine(server) + kNoVerdata + kCopy + kTiledata + kHues +
                                 kTiles + kGumps + kFinishing + kAssembly + kDone);
    const std::string output = server ? "verdata.srv" : "verdata.cli";
    const Bytes expected =
        server ? ExpectedOutput({}, {}, true, "", "", "")
               : ExpectedOutput({}, {}, false, "Demo", "Some One", "me@example.org");
    const Bytes got = ReadFile(dir / output);
    EXPECT_EQ(got, expected);
    // Exactly two information records: a 44-byte index, the first data at 44.
    ASSERT_GE(got.size(), 44u);
    EXPECT_EQ(DecodeFixed32(got.data()), 2u);
    EXPECT_EQ(DecodeFixed32(got.data() + 4 + 8), 44u);
    EXPECT_EQ(got[44], 'k');
    EXPECT_FALSE(Exists(dir / "out1.ver"));
    EXPECT_FALSE(Exists(dir / "out2.ver"));
    if (server) {
      EXPECT_EQ(ReadFile(dir / "verdata.cli"), junk);
    }
  }
}

TEST_F(RunTest, ModeValue) {
  struct Case {
    const char* line;
    bool server;
  };
  const Case cases[] = {
      {"0", false},   {"1", true},      {"2", true},      {"-1", true},  {"256", false},
      {"255", true},  {"-256", false},  {"0x100", false}, {"010", true}, {" \t1", true},
      {"1abc", true}, {"abc 1", false}, {"+0", false},    {"{1", false},  // "{" is a comment: "}"
                                                                          // is read
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Script(ScriptWithModeLine(cases[i].line));
    std::filesystem::remove(dir_ / "verdata.cli");
    std::filesystem::remove(dir_ / "verdata.srv");
    RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << "case " << i;
    EXPECT_EQ(result.output.substr(0, kBanner.size() + ModeLine(cases[i].server).size()),
              kBanner + ModeLine(cases[i].server))
        << "case " << i;
    EXPECT_TRUE(Exists(dir_ / (cases[i].server ? "verdata.srv" : "verdata.cli"))) << "case " << i;
    EXPECT_FALSE(Exists(dir_ / (cases[i].server ? "verdata.cli" : "verdata.srv"))) << "case " << i;
  }
}

TEST_F(RunTest, MissingScript) {
  const std::set<std::string> before = Files();
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, kBanner + "ERROR: Script file zolk.scp not found...\n");
  EXPECT_EQ(Files(), before);

  // A directory of that name is no script either.
  std::filesystem::create_directory(dir_ / "zolk.scp");
  const std::set<std::string> with_directory = Files();
  result = Run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, kBanner + "ERROR: Script file zolk.scp not found...\n");
  EXPECT_EQ(Files(), with_directory);
}

TEST_F(RunTest, ScriptLineTooLong) {
  Script("SECTION GODWALK\n{\n" + std::string(1023, '1') + "\r\n" + std::string(1024, ' ') +
         "\n}\n");
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, kBanner + "ERROR: Script line 4 is longer than 1023 characters.\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"hues.mul", "tiledata.mul", "zolk.scp"}));
}

TEST_F(RunTest, InputFileErrors) {
  struct Case {
    const char* name;
    void (*prepare)(const TempDir& dir);
    std::string output;  // after the banner and the mode lines
  };
  const Case cases[] = {
      {"no tiledata", [](const TempDir& d) { std::filesystem::remove(d / "tiledata.mul"); },
       kNoVerdata + "ERROR: tiledata.mul not found.\n"},
      {"tiledata is a directory",
       [](const TempDir& d) {
         std::filesystem::remove(d / "tiledata.mul");
         std::filesystem::create_directory(d / "tiledata.mul");
       },
       kNoVerdata + "ERROR: tiledata.mul not found.\n"},
      {"tiledata one byte short, no hues",
       [](const TempDir& d) {
         std::filesystem::resize_file(d / "tiledata.mul", kTiledataMinSize - 1);
         std::filesystem::remove(d / "hues.mul");
       },
       kNoVerdata + "ERROR: tiledata.mul is too short.\n"},
      {"no hues", [](const TempDir& d) { std::filesystem::remove(d / "hues.mul"); },
       kNoVerdata + "ERROR: hues.mul not found.\n"},
      {"hues is a directory",
       [](const TempDir& d) {
         std::filesystem::remove(d / "hues.mul");
         std::filesystem::create_directory(d / "hues.mul");
       },
       kNoVerdata + "ERROR: hues.mul not found.\n"},
      {"verdata present, no hues",
       [](const TempDir& d) {
         synth::WriteFile(d / "verdata.mul", Bytes{});
         std::filesystem::remove(d / "hues.mul");
       },
       "Opening files\nVerdata found\nERROR: hues.mul not found.\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    synth::WriteFile(dir / "tiledata.mul", Bytes(kTiledataMinSize, 0));
    synth::WriteFile(dir / "hues.mul", Bytes(708, 0));
    synth::WriteFile(dir / "zolk.scp", MakeScript(1));
    c.prepare(dir);
    RunResult result = RunZolk(dir.path());
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.output, kBanner + kServer + c.output) << c.name;
    // No temporary file exists yet.
    EXPECT_FALSE(Exists(dir / "out1.ver")) << c.name;
    EXPECT_FALSE(Exists(dir / "out2.ver")) << c.name;
    EXPECT_FALSE(Exists(dir / "verdata.srv")) << c.name;
  }
}

TEST_F(RunTest, TemporaryFileCannotBeCreated) {
  Script(MakeScript(0));
  std::filesystem::create_directory(dir_ / "out2.ver");
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output,
            kBanner + kClient + kNoVerdata + "ERROR: out2.ver could not be created.\n");
  EXPECT_EQ(ReadFile(dir_ / "out1.ver"), Bytes{});

  std::filesystem::remove(dir_ / "out1.ver");
  std::filesystem::create_directory(dir_ / "out1.ver");
  result = Run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output,
            kBanner + kClient + kNoVerdata + "ERROR: out1.ver could not be created.\n");
  EXPECT_FALSE(Exists(dir_ / "verdata.cli"));
}

// A device in place of an input holds no data: the run neither hangs on an
// endless /dev/zero nor reads blocks from it.
TEST_F(RunTest, DeviceInputsHoldNothing) {
  if (TestingWindowsBuild()) GTEST_SKIP() << kLinuxOnly;
  if (!Exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  Script(MakeScript(1, "", "SECTION HUE 1\n{\nNAME x\n}\n"));
  std::filesystem::remove(dir_ / "hues.mul");
  std::filesystem::create_symlink("/dev/zero", dir_ / "hues.mul");
  std::filesystem::create_symlink("/dev/zero", dir_ / "verdata.mul");
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(ReadFile(dir_ / "verdata.srv"), ExpectedOutput({}, {}, true, "", "", ""));
}

TEST_F(RunTest, VerdataDirectoryCountsAsAbsent) {
  std::filesystem::create_directory(dir_ / "verdata.mul");
  Script(MakeScript(1));
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, kBanner + kServer + kNoVerdata + kCopy + kTiledata + kHues + kTiles +
                               kGumps + kFinishing + kAssembly + kDone);
  EXPECT_EQ(ReadFile(dir_ / "verdata.srv"), ExpectedOutput({}, {}, true, "", "", ""));
}

TEST_F(RunTest, MissingSection) {
  const std::string start = kBanner + kClient + kNoVerdata + kCopy;
  struct Case {
    std::string from, to;  // how the script loses the section
    std::string output;
  };
  const Case cases[] = {
      {"SECTION ITEMS\n", "SECTION ITEMS \n",
       start + kTiledata + "FATAL ERROR: Did not find script section ITEMS\n"},
      {"HUESTART\n", "// HUESTART\n",
       start + kTiledata + kHues + "FATAL ERROR: Did not find HUESTART\n"},
      {"SECTION TILES\n", " SECTION TILES\n",
       start + kTiledata + kHues + kTiles + "FATAL ERROR: Did not find script section TILES\n"},
      {"SECTION GUMPS\n", "SECTION gumps\n",
       start + kTiledata + kHues + kTiles + kGumps +
           "FATAL ERROR: Did not find script section GUMPS\n"},
      {"SECTION SCRIPTINFO\n", "EOF\nSECTION SCRIPTINFO\n",
       start + kTiledata + kHues + kTiles + kGumps + kFinishing +
           "FATAL ERROR: Did not find script section SCRIPTINFO\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    synth::WriteFile(dir / "tiledata.mul", Bytes(kTiledataMinSize, 0));
    synth::WriteFile(dir / "hues.mul", Bytes(708, 0));
    synth::WriteFile(dir / "zolk.scp", Replace(MakeScript(0), c.from, c.to));
    RunResult result = RunZolk(dir.path());
    EXPECT_EQ(result.exit_code, 1) << c.from;
    EXPECT_EQ(result.output, c.output) << c.from;
    // Nothing is cleaned up, and no output appears.
    EXPECT_TRUE(Exists(dir / "out1.ver")) << c.from;
    EXPECT_TRUE(Exists(dir / "out2.ver")) << c.from;
    EXPECT_FALSE(Exists(dir / "verdata.cli")) << c.from;
  }

  // Without GODWALK nothing else is opened.
  Script(Replace(MakeScript(0), "SECTION GODWALK\n", "SECTION GODWALK \n"));
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, kBanner + "FATAL ERROR: Did not find script section GODWALK\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"hues.mul", "tiledata.mul", "zolk.scp"}));
}

TEST_F(RunTest, UnexpectedEndOfScript) {
  const std::string start = kBanner + kClient + kNoVerdata + kCopy;
  const std::string godwalk = "SECTION GODWALK\n{\n0\n}\n";
  const std::string items = "SECTION ITEMS\n{\n}\n";
  const std::string tiles = "SECTION TILES\n{\n}\n";
  const std::string gumps = "SECTION GUMPS\n{\n}\n";
  const std::string info = "SECTION SCRIPTINFO\n{\n}\n";
  struct Case {
    std::string script;  // ends without "EOF", inside the last section
    std::string output;
  };
  const Case cases[] = {
      {"SECTION GODWALK\n{\n// no value\n\r\n",
       kBanner + "FATAL ERROR: Unexpected end of script in section GODWALK\n"},
      {godwalk + "SECTION ITEMS\n{\n1A3 0 0 0 0\n",
       start + kTiledata + "FATAL ERROR: Unexpected end of script in section ITEMS\n"},
      {godwalk + items + "HUESTART\n" + gumps + info + "SECTION TILES\n{\n",
       start + kTiledata + kHues + kTiles +
           "FATAL ERROR: Unexpected end of script in section TILES\n"},
      {godwalk + items + "HUESTART\n" + tiles + info + "SECTION GUMPS\n{\n",
       start + kTiledata + kHues + kTiles + kGumps +
           "FATAL ERROR: Unexpected end of script in section GUMPS\n"},
      {godwalk + items + "HUESTART\n" + tiles + gumps + "SECTION SCRIPTINFO\n{\nNAME x\n}x",
       start + kTiledata + kHues + kTiles + kGumps + kFinishing +
           "FATAL ERROR: Unexpected end of script in section SCRIPTINFO\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Script(cases[i].script);
    RunResult result = Run();
    EXPECT_EQ(result.exit_code, 1) << "case " << i;
    EXPECT_EQ(result.output, cases[i].output) << "case " << i;
    EXPECT_FALSE(Exists(dir_ / "verdata.cli")) << "case " << i;
  }
}

TEST_F(RunTest, ExistingPatchesComeFirst) {
  Bytes art(10), hue(1220), land(836), old_info = {'x', 0};
  for (std::size_t i = 0; i < art.size(); ++i) art[i] = static_cast<std::uint8_t>(0xA0 + i);
  for (std::size_t i = 0; i < hue.size(); ++i) hue[i] = static_cast<std::uint8_t>(i * 7);
  EncodeFixed32(land.data(), 0xAABBCCDD);  // the block header; the tiles stay zero
  land[4 + 26 * 5 + 6] = 'L';              // a name byte of land tile 5
  const std::uint32_t base = 4 + 4 * 20;
  Bytes data = art;
  for (const Bytes* b : {&land, &hue, &old_info}) data.insert(data.end(), b->begin(), b->end());
  synth::WriteFile(dir_ / "verdata.mul",
                   synth::MakeRawVerdata(4,
                                         {{kFileArt, 0x4005, base, 10, 1},
                                          {kFileTiledata, 3, base + 10, 836, 0x55},
                                          {kFileHues, 2, base + 846, 1220, 0xCAFEF00D},
                                          {kFileInfo, Tag("ZOLk"), base + 2066, 2, Tag("kLOZ")}},
                                         data));
  Script(MakeScript(1));

  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, kBanner + kServer + "Opening files\nVerdata found\n" + kCopy +
                               kTiledata + kHues + kTiles + kGumps + kFinishing + kAssembly +
                               kDone);
  // The art and hue patches in their old order, then the rebuilt tiledata
  // block with its stored header, then the information records.
  Bytes kept_data = art;
  for (const Bytes* b : {&hue, &land}) kept_data.insert(kept_data.end(), b->begin(), b->end());
  const Bytes expected = ExpectedOutput({{kFileArt, 0x4005, 0, 10, 1},
                                         {kFileHues, 2, 10, 1220, 0xCAFEF00D},
                                         {kFileTiledata, 3, 1230, 836, 0xAABBCCDD}},
                                        kept_data, true, "", "", "");
  EXPECT_EQ(ReadFile(dir_ / "verdata.srv"), expected);
  EXPECT_FALSE(Exists(dir_ / "out1.ver"));
  EXPECT_FALSE(Exists(dir_ / "out2.ver"));
}

TEST_F(RunTest, FailedRenameKeepsTheTemporaryFiles) {
  std::filesystem::create_directories(dir_ / "verdata.cli/busy");
  Script(MakeScript(0));
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, kBanner + kClient + kNoVerdata + kCopy + kTiledata + kHues + kTiles +
                               kGumps + kFinishing + kAssembly +
                               "ERROR: out2.ver could not be renamed to verdata.cli.\n");
  EXPECT_TRUE(Exists(dir_ / "out1.ver"));
  EXPECT_EQ(ReadFile(dir_ / "out2.ver"), ExpectedOutput({}, {}, false, "", "", ""));
}

// A write that fails as on a full disk ends the run with the file's message
// and creates no output file.
TEST_F(RunTest, WriteFailures) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Linux file-size limit";
  const auto size = static_cast<long long>(ExpectedOutput({}, {}, true, "", "", "").size());
  const struct {
    const char* name;
    long long limit;  // the largest file the run may write
  } cases[] = {{"out1.ver", 0}, {"out2.ver", size - 1}};
  for (const auto& c : cases) {
    TempDir dir;
    synth::WriteFile(dir / "tiledata.mul", Bytes(kTiledataMinSize, 0));
    synth::WriteFile(dir / "hues.mul", Bytes(708, 0));
    synth::WriteFile(dir / "zolk.scp", MakeScript(1));
    RunResult result = RunZolk(dir.path(), Faults{.file_size_limit = c.limit});
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.output, kBanner + kServer + kNoVerdata + kCopy + kTiledata + kHues + kTiles +
                                 kGumps + kFinishing + kAssembly + "ERROR: " + c.name +
                                 " could not be written.\n")
        << c.name;
    EXPECT_FALSE(Exists(dir / "verdata.srv")) << c.name;
  }
}

// Names as each system reads them: Linux takes every name literally; Windows
// ignores case and a trailing dot, and takes NUL, CON, COM1... as devices,
// which hold no data, as a device does on Linux: no BMP, so it is refused.
TEST_F(RunTest, FileNamesFollowTheSystem) {
  const Bytes bitmap = synth::MakeBmp(4, 4, [](int, int, void*) {
    return synth::Rgb{200, 10, 10};
  });
  const std::string bitmaps = kServer + kNoVerdata + kCopy + kTiledata + kHues + kTiles;
  const auto NotABmp = [](const std::string& name) {
    return "ERROR: " + name + " is not an uncompressed 24-bit BMP of 4 x 4 pixels.\n";
  };
  const std::string complete = kServer + kNoVerdata + kCopy + kTiledata + kHues + kTiles + kGumps +
                               kFinishing + kAssembly + kDone;
  struct Case {
    std::string script_name;  // the name the script is stored under
    std::string tiles;        // the TILES list; stone.bmp exists
    std::string tiledata_name;
    std::string on_linux;  // the output after the banner
    std::string on_windows;
  };
  const Case cases[] = {
      {"ZOLK.SCP", "", "tiledata.mul", "ERROR: Script file zolk.scp not found...\n", complete},
      {"zolk.scp", "3A Stone.BMP 4 4\n", "tiledata.mul", bitmaps + "ERROR: Stone.BMP not found.\n",
       complete},
      {"zolk.scp", "3A stone.bmp. 4 4\n", "tiledata.mul",
       bitmaps + "ERROR: stone.bmp. not found.\n", complete},
      // Windows cannot open a name that ends in a dot at all.
      {"zolk.scp", "", "tiledata.mul.", kServer + kNoVerdata + "ERROR: tiledata.mul not found.\n",
       kServer + kNoVerdata + "ERROR: tiledata.mul not found.\n"},
      {"zolk.scp", "3A NUL.bmp 4 4\n", "tiledata.mul", bitmaps + "ERROR: NUL.bmp not found.\n",
       bitmaps + NotABmp("NUL.bmp")},
      {"zolk.scp", "3A con.bmp 4 4\n", "tiledata.mul", bitmaps + "ERROR: con.bmp not found.\n",
       bitmaps + NotABmp("con.bmp")},
      {"zolk.scp", "3A COM1.bmp 4 4\n", "tiledata.mul", bitmaps + "ERROR: COM1.bmp not found.\n",
       bitmaps + NotABmp("COM1.bmp")},
      {"zolk.scp", "3A NUL 4 4\n", "tiledata.mul", bitmaps + "ERROR: NUL not found.\n",
       bitmaps + NotABmp("NUL")},
  };
  for (const Case& c : cases) {
    TempDir dir;
    synth::WriteFile(dir / c.tiledata_name, Bytes(kTiledataMinSize, 0));
    synth::WriteFile(dir / "hues.mul", Bytes(708, 0));
    synth::WriteFile(dir / "stone.bmp", bitmap);
    synth::WriteFile(dir / c.script_name, MakeScript(1, "", "", c.tiles));
    const std::string& expected = TestingWindowsBuild() ? c.on_windows : c.on_linux;
    RunResult result = RunZolk(dir.path());
    EXPECT_EQ(result.output, kBanner + expected) << c.script_name << " " << c.tiles;
    EXPECT_EQ(result.exit_code, expected == complete ? 0 : 1) << c.script_name << " " << c.tiles;
    EXPECT_EQ(Exists(dir / "verdata.srv"), expected == complete) << c.script_name << " " << c.tiles;
  }
}

// Lines and values the run would read as something else stop it at once,
// with the line or the value in the message; the passes before have printed
// their progress lines, and no output file appears.
TEST_F(RunTest, ScriptSlipsStopTheRun) {
  synth::WriteFile(dir_ / "a.bmp", synth::MakeBmp(4, 4, [](int, int, void*) {
                     return synth::Rgb{0, 0, 0};
                   }));
  const std::string to_items = kBanner + kClient + kNoVerdata + kCopy + kTiledata;
  const std::string to_tiles = to_items + kHues + kTiles;
  struct Case {
    std::string script;
    std::string output;
  };
  const Case cases[] = {
      // Lines 7 on are the ITEMS list; line 8 is an indented comment.
      {MakeScript(0, "1A3 40 0 0 0 5 0 0 3 Sign\n  // a note\n"),
       to_items + "ERROR: Script line 8 in section ITEMS has no ID.\n"},
      {MakeScript(0, "\t\n"), to_items + "ERROR: Script line 7 in section ITEMS has no ID.\n"},
      {MakeScript(0, "", "", "3A a.bmp 4 4\nstone.bmp 44 44\n"),
       to_tiles + "ERROR: Script line 12 in section TILES has no ID.\n"},
      {MakeScript(0, "", "", "", "7D0 a.bmp 4 4\n  \n"),
       to_tiles + kGumps + "ERROR: Script line 15 in section GUMPS has no ID.\n"},
      // A TILES list without its "}" reads the GUMPS section's line.
      {Replace(MakeScript(0), "SECTION TILES\n{\n}\n", "SECTION TILES\n{\n3A a.bmp 4 4\n"),
       to_tiles + "ERROR: Script line 12 in section TILES has no ID.\n"},
      {MakeScript(0, "", "SECTION HUE 1\n{\nNAME a\n10 31 0 32\n}\n"),
       to_items + kHues + "ERROR: Bad colour component 32 in hue section 0x1\n"},
      {MakeScript(0, "", "SECTION HUE 12 \n{\nNAME a\n10 255 0 0\n}\n"),
       to_items + kHues + "ERROR: Bad colour component 255 in hue section 0x12\n"},
      {MakeScript(0, "", "", "3A a.bmp 4 3\n"),
       to_tiles + "ERROR: a.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels.\n"},
      // Control bytes of a name are printed as \xNN.
      {MakeScript(0, "", "", "3A \x1B[2J\x1B]0;pw\x07.bmp 4 4\n"),
       to_tiles + "ERROR: \\x1B[2J\\x1B]0;pw\\x07.bmp not found.\n"},
  };
  for (const Case& c : cases) {
    Script(c.script);
    RunResult result = Run();
    EXPECT_EQ(result.exit_code, 1) << c.script;
    EXPECT_EQ(result.output, c.output) << c.script;
    EXPECT_FALSE(Exists(dir_ / "verdata.cli")) << c.script;
  }
}

// The warnings: one line each on standard error, as zolk.scp:LINE: warning:
// TEXT, as the passes meet them, then their count; standard output, the
// output file and the exit code stay what they were.
TEST_F(RunTest, WarningsAsTheRunGoes) {
  const auto grey = [](int, int, void*) { return synth::Rgb{128, 128, 128}; };
  synth::WriteFile(dir_ / "a.bmp", synth::MakeBmp(4, 4, grey));
  synth::WriteFile(dir_ / "g\x01.bmp", synth::MakeBmp(4, 3, grey));
  synth::WriteFile(dir_ / "g.bmp", synth::MakeBmp(4, 3, [](int, int y, void*) {
                     return y == 0 ? synth::Rgb{0, 0, 0} : synth::Rgb{128, 128, 128};
                   }));
  const std::string complete = kBanner + kClient + kNoVerdata + kCopy + kTiledata + kHues + kTiles +
                               kGumps + kFinishing + kAssembly + kDone;
  const std::string one = "zolk: 1 warning; zolk-inspect lint explains it at its line.\n";
  struct Case {
    const char* what;
    std::string script;
    std::string warnings;  // all of standard error
  };
  const Case cases[] = {
      {"a clean script",
       MakeScript(0, "1A3 0 0 0 0 5 0 0 3 x\n", "", "3A a.bmp 4 4\n", "7D0 g.bmp 4 3\n"), ""},
      {"an ITEMS line that stops early", MakeScript(0, "1A3 40 0 0 0 5 0 0 3 Sign\n1A4 40\n"),
       "zolk.scp:8: warning: conversion stops at flag byte 2: flag bytes 2 to 4, weight, layer, "
       "animation and height keep the values of line 7 (0x0, 0x0, 0x0, 5, 0, 0x0 and 3)\n" +
           one},
      {"a TILES line that stops early, and the GUMPS line after it",
       MakeScript(0, "", "", "3A a.bmp 4 4\n3B a.bmp\n", "7D0 g.bmp 4 3\n7D1\n"),
       "zolk.scp:12: warning: conversion stops at width: width and height keep the values of line "
       "11 (4 and 4)\n"
       "zolk.scp:17: warning: conversion stops at file name: file name, width and height keep the "
       "values of line 16 (g.bmp, 4 and 3)\n"
       "zolk: 2 warnings; zolk-inspect lint explains them at their lines.\n"},
      {"a colour line that stops early; an end index alone needs no colour",
       MakeScript(0, "", "SECTION HUE 1\n{\nNAME a\n3 1 2\n255\n}\n"),
       "zolk.scp:12: warning: conversion stops at blue: blue keeps its starting zero\n" + one},
      {"a gump whose top row is not black",
       MakeScript(0, "", "", "", "7D0 g\x01.bmp 4 3\n7D1 g\x01.bmp 4 3\n"),
       "zolk.scp:14: warning: gump 0x7D0 is stored as 4 x 2: the top row of g\\x01.bmp is not "
       "stored, and it holds pixels that are not black; write the height one larger than the "
       "image, or draw one more row on top\n"
       "zolk.scp:15: warning: gump 0x7D1 is stored as 4 x 2: the top row of g\\x01.bmp is not "
       "stored, and it holds pixels that are not black; write the height one larger than the "
       "image, or draw one more row on top\n"
       "zolk: 2 warnings; zolk-inspect lint explains them at their lines.\n"},
      {"no EOF line", Replace(MakeScript(0), "EOF\n", "// the end\n"),
       "zolk.scp:18: warning: the script has no line \"EOF\": the run reads on to the end of the "
       "file, where a script must end with EOF\n" +
           one},
  };
  for (const Case& c : cases) {
    // Windows file names cannot hold control bytes.
    if (TestingWindowsBuild() && c.script.find('\x01') != std::string::npos) continue;
    Script(c.script);
    std::filesystem::remove(dir_ / "verdata.cli");
    RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << c.what;
    EXPECT_EQ(result.output, complete) << c.what;
    EXPECT_EQ(result.errors, c.warnings) << c.what;
  }

  // An output used as input, with a line for a picture it already holds;
  // the count comes after an error too.
  Script(MakeScript(0, "", "", "3A a.bmp 4 4\n", "7D0 g.bmp 4 3\n"));
  std::filesystem::remove(dir_ / "verdata.cli");
  ASSERT_EQ(Run().exit_code, 0);
  std::filesystem::rename(dir_ / "verdata.cli", dir_ / "verdata.mul");
  Script(MakeScript(0, "", "", "3A a.bmp 4 4\n3B gone.bmp 4 4\n", "7D0 g.bmp 4 3\n"));
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, kBanner + kClient + "Opening files\nVerdata found\n" + kCopy +
                               kTiledata + kHues + kTiles + "ERROR: gone.bmp not found.\n");
  EXPECT_EQ(result.errors,
            "zolk.scp:1: warning: verdata.mul here was written by zolk (its information record "
            "says so): a run keeps its records in the new output, so this rebuild stacks on the "
            "earlier one, and what the script no longer holds stays; keep the client's original "
            "verdata.mul here and never use an output as input\n"
            "zolk.scp:11: warning: verdata.mul holds art tile 0x3A too, and the run keeps its "
            "patch: the output holds two patches for it, the old one first\n"
            "zolk: 2 warnings; zolk-inspect lint explains them at their lines.\n");
}

// Runs the tool in `dir` with standard output on a fresh pseudo-terminal in
// raw mode. With `controlling`, that terminal becomes the tool's controlling
// terminal and already holds one byte of input, so the exit routine's read
// returns at once; without, the tool has no terminal to read from.
RunResult RunOnTerminal(const std::string& dir, bool controlling,
                        const std::vector<const char*>& arguments = {}) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {-2, ""};
  const std::string slave_name = ptsname(master);
  // Raw mode first, so that the waiting byte is neither echoed nor held back
  // for a whole line, and '\n' is not turned into "\r\n".
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  struct termios raw;
  if (slave < 0 || tcgetattr(slave, &raw) != 0) return {-2, ""};
  cfmakeraw(&raw);
  if (tcsetattr(slave, TCSANOW, &raw) != 0) return {-2, ""};
  if (controlling && write(master, "x", 1) != 1) return {-2, ""};
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    if (controlling) ioctl(slave, TIOCSCTTY, 0);
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(99);
    alarm(30);  // a safety net only: a stuck run fails instead of hanging
    dup2(null, 0);
    dup2(slave, 1);
    dup2(null, 2);
    std::vector<char*> argv = {const_cast<char*>("zolk")};
    for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    execv(ZOLK_EXE, argv.data());
    _exit(98);
  }
  close(slave);
  RunResult result{-1, ""};
  // The reads end (EIO) once the tool has exited and closed the terminal.
  char chunk[4096];
  ssize_t got;
  while ((got = read(master, chunk, sizeof chunk)) > 0) {
    result.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Empty when a pseudo-terminal can be opened here; otherwise why not (a
// container or chroot without /dev/pts, for instance).
std::string PseudoTerminalMissing() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return std::string("posix_openpt: ") + std::strerror(errno);
  std::string why;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    why = std::string("grantpt/unlockpt: ") + std::strerror(errno);
  } else {
    const char* name = ptsname(master);
    int slave = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY);
    if (slave < 0)
      why = std::string("opening the terminal side: ") + std::strerror(errno);
    else
      close(slave);
  }
  close(master);
  return why;
}

TEST_F(RunTest, ExitRoutinePromptsOnATerminal) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Linux terminal; Windows has its console";
  const std::string missing_terminal = PseudoTerminalMissing();
  if (!missing_terminal.empty()) {
    GTEST_SKIP() << "needs a pseudo-terminal, and none can be opened here (" << missing_terminal
                 << ")";
  }
  const std::string missing = kBanner + "ERROR: Script file zolk.scp not found...\n";
  const std::string prompt = "\n \n Press Enter to continue \n";

  RunResult result = RunOnTerminal(dir_.path(), /*controlling=*/true);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, missing + prompt);

  // No terminal to read the byte from: the error code of the failed open.
  result = RunOnTerminal(dir_.path(), /*controlling=*/false);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output,
            missing + prompt + "exit routine error GetLastError=" + std::to_string(ENXIO) + " \n");

  // A complete run prompts too, after its closing line.
  Script(MakeScript(1));
  result = RunOnTerminal(dir_.path(), /*controlling=*/true);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, kBanner + kServer + kNoVerdata + kCopy + kTiledata + kHues + kTiles +
                               kGumps + kFinishing + kAssembly + kDone + prompt);
}

// --help and --version answer and touch no file; --no-pause runs without the
// prompt. None of them waits: without a terminal to read from, a wait would
// show as the exit routine's error line.
TEST_F(RunTest, CommandLineOnATerminal) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Linux terminal; Windows has its console";
  const std::string missing_terminal = PseudoTerminalMissing();
  if (!missing_terminal.empty()) {
    GTEST_SKIP() << "needs a pseudo-terminal, and none can be opened here (" << missing_terminal
                 << ")";
  }
  Script(MakeScript(1));
  const std::string earlier = "an earlier output";
  synth::WriteFile(dir_ / "verdata.srv", earlier);
  const std::set<std::string> before = Files();
  const std::string complete = kBanner + kServer + kNoVerdata + kCopy + kTiledata + kHues + kTiles +
                               kGumps + kFinishing + kAssembly + kDone;
  struct Case {
    std::vector<const char*> arguments;
    std::string output_start;  // "": the complete run
  };
  const Case cases[] = {
      {{"--help"}, "Usage: zolk [--no-pause]\n"},
      {{"verdata.mul", "--help", "--no-pause"}, "Usage: zolk [--no-pause]\n"},
      {{"--version"}, "zolk " + std::string(kVersion) + "\n"},
      {{"--no-pause"}, ""},
      {{"-x", "--no-pause", "anything"}, ""},
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments.front();
    RunResult result = RunOnTerminal(dir_.path(), /*controlling=*/false, c.arguments);
    EXPECT_EQ(result.exit_code, 0) << what;
    if (c.output_start.empty()) {
      EXPECT_EQ(result.output, complete) << what;
      continue;
    }
    EXPECT_EQ(result.output.rfind(c.output_start, 0), 0u) << what << ": " << result.output;
    EXPECT_EQ(result.output.find("Press Enter"), std::string::npos) << what;
    EXPECT_EQ(Files(), before) << what;
    EXPECT_EQ(ReadFile(dir_ / "verdata.srv"), Bytes(earlier.begin(), earlier.end())) << what;
  }
  // The help names what the tool reads and writes and where to read more.
  const std::string help = RunOnTerminal(dir_.path(), false, {"--help"}).output;
  for (const char* word :
       {"zolk.scp", "verdata.cli", "verdata.srv", "man zolk", "man 5 zolk.scp"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace zolk::test
