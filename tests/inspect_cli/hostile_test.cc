// Hostile patch files through every verb of the built zolk-inspect: each run
// ends with its usual exit code in proportion to the input, writes no more
// than a small multiple of the input, shows no raw control byte, and leaves
// every file outside its output alone.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "adopt/block_files.h"
#include "adopt/export_directory.h"
#include "adopt/exporter.h"
#include "adopt/sha256.h"
#include "common/block_layout.h"
#include "common/coding.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "inspect/record_model.h"
#include "patchfile/passes.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

using synth::Bytes;
namespace fs = std::filesystem;

// A patch file of `count` entries pointing at the same data; entry i is
// block i, or every entry is `block` when given.
Bytes SharedData(std::uint32_t file, std::uint32_t extra, const Bytes& data, std::uint32_t count,
                 std::optional<std::uint32_t> block = std::nullopt) {
  std::vector<PatchRecord> records;
  const std::uint32_t offset = 4 + count * PatchRecord::kSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    records.push_back(
        {file, block.value_or(i), offset, static_cast<std::uint32_t>(data.size()), extra});
  }
  return synth::MakeRawVerdata(count, records, data);
}

// A patch file of `count` entries whose data overlap without being the same:
// entry i covers `length` bytes from byte i of one blob.
Bytes OverlappingData(std::uint32_t length, std::uint32_t count) {
  std::vector<PatchRecord> records;
  const std::uint32_t offset = 4 + count * PatchRecord::kSize;
  for (std::uint32_t i = 0; i < count; ++i) records.push_back({42, i, offset + i, length, 0});
  Bytes data(length + count);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return synth::MakeRawVerdata(count, records, data);
}

// A gump of side x side pixels in one pair per row: tiny data, a huge picture.
Bytes GumpBomb(std::uint32_t side) {
  Bytes data(side * 8);
  for (std::uint32_t row = 0; row < side; ++row) {
    EncodeFixed32(&data[row * 4], side + row);
    EncodeFixed16(&data[side * 4 + row * 4], 0x7FFF);
    EncodeFixed16(&data[side * 4 + row * 4 + 2], static_cast<std::uint16_t>(side));
  }
  return data;
}

std::string Text(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

std::uint64_t SizeOf(const fs::path& path) {
  std::uint64_t total = 0;
  if (fs::is_directory(path)) {
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      if (entry.is_regular_file()) total += entry.file_size();
    }
  } else if (fs::exists(path)) {
    total = fs::file_size(path);
  }
  return total;
}

TEST(InspectHostile, EveryVerbStaysInProportion) {
  TempDir dir;
  const Bytes escape = {'O', 'F', 'N', 'I', 0x1B, ']', '0', ';', 'x', 0x07, 0x1B, '[', '2', 'J', 0};
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"bomb", SharedData(kFileGump, 1024u << 16 | 1024, GumpBomb(1024), 1)},
      {"shared-bomb", SharedData(kFileGump, 1024u << 16 | 1024, GumpBomb(1024), 500)},
      {"shared-blob", SharedData(42, 0, Bytes(64 << 10, 0xAB), 100)},
      // Block tables are hundreds of times their record's index entry.
      {"shared-items", SharedData(kFileTiledata, 0, Bytes(kItemBlockSize, 0x5A), 4000, 600)},
      {"shared-hues", SharedData(kFileHues, 0, Bytes(kHuePatchSize, 0x33), 4000, 0)},
      // Land tiles are pictures drawn again at each use of their data.
      {"shared-land-tiles", SharedData(kFileArt, 0, Bytes(2024, 0x55), 4000)},
      {"overlapping", OverlappingData(256 << 10, 1000)},
      {"escapes", SharedData(kFileInfo, Tag("OFNI"), escape, 2)},
  };
  synth::WriteFile(dir / "old.mul", synth::MakeVerdata({}));
  synth::WriteFile(dir / "outside.txt", std::string("keep"));
  for (const Case& c : cases) {
    const std::string in = dir / (std::string(c.name) + ".mul");
    synth::WriteFile(in, c.file);
    // A small multiple of the input, plus one largest picture drawn (1M
    // pixels as PNG and BMP).
    const std::uint64_t bound = 64 * c.file.size() + (8u << 20);
    const std::string out = dir / "out", page = dir / "page.html";
    const std::vector<std::vector<std::string>> runs = {
        {"list", in},
        {"list", "--json", in},
        {"check", in},
        {"diff", dir / "old.mul", in},
        {"diff", in, in},
        {"export", in, out},
        {"report", in, "-o", page},
        {"report", in, "--against", dir / "old.mul", "-o", page},
        {"report", in, "--against", in, "-o", page},
    };
    for (const std::vector<std::string>& args : runs) {
      fs::remove_all(out);
      const InspectResult result = RunInspect(args);
      const std::string what = std::string(c.name) + " " + args[0];
      EXPECT_LE(result.exit_code, 1) << what << ": " << result.err;
      EXPECT_EQ(result.out.find('\x1B'), std::string::npos) << what;
      EXPECT_EQ(result.err.find('\x1B'), std::string::npos) << what;
      EXPECT_LE(result.out.size(), bound) << what;
      EXPECT_LE(SizeOf(out), bound) << what;
      EXPECT_LE(SizeOf(page), bound) << what;
    }
    EXPECT_EQ(Text(dir / "outside.txt"), "keep");
    EXPECT_EQ(ReadFile(in), c.file) << c.name << ": an input is never written";
  }
  // Pairing a file with itself compares data; past the budget it stops
  // comparing instead of reading the overlapping bytes again for each entry.
  const std::string overlapping = dir / "overlapping.mul";
  const InspectResult diff = RunInspect({"diff", overlapping, overlapping});
  EXPECT_EQ(diff.exit_code, 1);
  EXPECT_NE(diff.out.find("data not compared: past this run's budget of record data"),
            std::string::npos);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  for (const std::string& name : names) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "a temporary file is left: " << name;
  }
}

// Every file the inspector writes is a new one: a link planted under an
// output's name is never written through, the page never replaces an input,
// and export leaves a directory alone unless an earlier export filled it.
TEST(InspectHostile, PlantedLinksAndFullDirectories) {
  TempDir dir;
  const std::string in = dir / "in.mul";
  synth::WriteFile(in, synth::MakeVerdata({{42, 1, 0, {'a', 'b', 'c'}}}));
  synth::WriteFile(dir / "target.txt", std::string("keep"));
  fs::create_symlink(dir / "target.txt", dir / "page.html.partial");
  fs::create_symlink(in, dir / "link.mul");

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // part of standard error
  };
  fs::create_directory(dir / "full");
  synth::WriteFile(dir / "full/mine.txt", std::string("mine"));
  const Case cases[] = {
      {{"report", in, "-o", dir / "page.html"}, 0, ""},
      {{"report", in, "-o", dir / "link.mul"}, 2, "is an input"},
      {{"export", in, dir / "full"}, 2, "is not empty"},
      {{"export", in, dir / "full", "--force"}, 2, "holds no list of an earlier export"},
      {{"export", in, dir / "fresh"}, 0, ""},
      {{"export", in, dir / "fresh"}, 2, "is not empty"},
      {{"export", in, dir / "fresh", "--force"}, 0, ""},
      {{"list", "/dev/zero"}, 2, "not a regular file"},
      {{"export", "/dev/zero", dir / "zero"}, 2, "cannot read"},
  };
  for (const Case& c : cases) {
    const InspectResult result = RunInspect(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0] << " " << c.args.back() << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_EQ(Text(dir / "target.txt"), "keep");
  EXPECT_EQ(Text(dir / "full/mine.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(dir / "link.mul"));
  EXPECT_FALSE(fs::exists(dir / "zero"));

  // An earlier export with a stranger's file beside it is not replaced.
  synth::WriteFile(dir / "fresh/notes.txt", std::string("notes"));
  const InspectResult again = RunInspect({"export", in, dir / "fresh", "--force"});
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_NE(again.err.find("which no earlier export wrote"), std::string::npos) << again.err;
  EXPECT_EQ(Text(dir / "fresh/notes.txt"), "notes");
}

// Standard output that cannot take the output is a failure, not a short
// listing.
TEST(InspectHostile, ClosedOrFullOutput) {
  TempDir dir;
  const std::string in = dir / "in.mul";
  synth::WriteFile(in, synth::MakeVerdata({{42, 1, 0, {'a', 'b', 'c'}}}));
  for (const char* redirect : {">/dev/full", ">&-"}) {
    const std::string command =
        std::string(ZOLK_INSPECT_EXE) + " list --json '" + in + "' " + redirect + " 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << redirect;
    EXPECT_EQ(WEXITSTATUS(status), 2) << redirect;
  }
}

// The processor time of the children that have ended so far: a run's own
// cost, whatever else the machine does meanwhile.
double ChildSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs zolk-inspect and says how many seconds of processor time it took.
InspectResult TimedInspect(const std::vector<std::string>& args, double* seconds) {
  const double before = ChildSeconds();
  InspectResult result = RunInspect(args);
  *seconds = ChildSeconds() - before;
  return result;
}

// The sanitizers make a run many times slower: their runs check what a run
// does, not how long it takes.
constexpr bool kTimed =
#ifdef ZOLK_SANITIZED
    false;
#else
    true;
#endif

// The names in `dir`, and in its folders, as "folder/name".
std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) names.insert(fs::relative(entry.path(), dir).generic_string());
  }
  return names;
}

// A "ZOLk" information record whose text is "kLOZ..." and " by (" repeated
// to `size` bytes: a thousand ways to read NAME, CREATOR and EMAIL.
Bytes ManySplits(std::size_t size) {
  std::string text = InformationText("", "", "");
  text.resize(text.size() - std::string(" by  ()").size());
  while (text.size() + 6 < size) text += " by (";
  text += ")";
  Bytes data(text.begin(), text.end());
  data.push_back(0);
  return synth::MakeVerdata({{kFileInfo, Tag("ZOLk"), Tag("kLOZ"), data}});
}

// Reading SCRIPTINFO back out of an information text costs in proportion to
// the text: 64 KiB took a minute when every split was tried, and a text
// longer than the three values can be is refused at once.
TEST(InspectHostile, InformationTextOfManySplits) {
  TempDir dir;
  for (const std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20}) {
    const std::string in = dir / "in.mul", out = dir / "out";
    synth::WriteFile(in, ManySplits(size));
    fs::remove_all(out);
    double seconds = 0;
    const InspectResult result = TimedInspect({"export", in, out}, &seconds);
    EXPECT_EQ(result.exit_code, 0) << size << ": " << result.err;
    EXPECT_NE(result.err.find("record 0 (information ZOLk): zolk will not write it back: its "
                              "text is not one that zolk writes"),
              std::string::npos)
        << result.err;
    // A few milliseconds a run: the limit is far above it, far below a
    // minute.
    if (kTimed) {
      EXPECT_LT(seconds, 5.0) << size;
    }
  }
}

// Manifest lines for files in `dir` as an export lists them.
std::string Listed(const fs::path& dir, const std::vector<std::string>& names) {
  std::string text = std::string(inspect::adopt::kManifestHeading) + "\n";
  for (const std::string& name : names) {
    const Bytes bytes = ReadFile((dir / name).string());
    inspect::adopt::Sha256 hash;
    hash.Add(bytes.data(), bytes.size());
    text += name + "\t" + std::to_string(bytes.size()) + "\t" + hash.HexDigest() + "\n";
  }
  return text;
}

// --force removes only what an export wrote, as its list says with sizes and
// SHA-256s, and only once every input is read and every file checked; it
// never follows a link, and a list it cannot trust removes nothing.
TEST(InspectHostile, ForceRemovesOnlyWhatAnExportWrote) {
  TempDir dir;
  const std::string in = dir / "in.mul";
  synth::WriteFile(in,
                   synth::MakeVerdata({{42, 1, 0, {'a', 'b', 'c'}},
                                       {kFileArt, 0x4012, 1, {1, 0, 0, 0,    1,    0, 1, 0, 0, 0, 0,
                                                              0, 1, 0, 0xFF, 0x7F, 0, 0, 0, 0}}}));
  fs::create_directory(dir / "outside");
  synth::WriteFile(dir / "outside/thesis.docx", std::string("thesis"));
  synth::WriteFile(dir / "outside/list.txt", std::string("# files written by zolk-inspect export\n"
                                                         "zolk.scp\n"));
  const fs::path outside = dir / "outside";

  struct Case {
    const char* what;
    // Makes DIR (an earlier export in it already) what the case says.
    std::function<void(const fs::path& out)> plant;
    std::vector<std::string> extra_args;
    std::string message;  // part of standard error; "" when --force goes ahead
  };
  const Case cases[] = {
      {"an earlier export", [](const fs::path&) {}, {}, ""},
      {"a forged list naming a stranger's file",
       [&](const fs::path& out) {
         synth::WriteFile((out / "thesis.docx").string(), std::string("thesis"));
         synth::WriteFile((out / inspect::adopt::kManifest).string(),
                          Listed(out, {"zolk.scp", "thesis.docx"}));
       },
       {},
       "names \"thesis.docx\", which no export writes; nothing is replaced"},
      {"a list that is a link to another list",
       [&](const fs::path& out) {
         fs::remove(out / inspect::adopt::kManifest);
         fs::create_symlink(outside / "list.txt", out / inspect::adopt::kManifest);
       },
       {},
       "zolk-inspect-export.txt is not a regular file (a link is never followed); nothing is "
       "replaced"},
      {"a list from before checksums",
       [&](const fs::path& out) {
         synth::WriteFile((out / inspect::adopt::kManifest).string(),
                          std::string("# files written by zolk-inspect export\nzolk.scp\n"
                                      "art-0x0012.png\nart-0x0012.bmp\nverdata.mul\n"
                                      "file-0x0000002A-block-0x00000001.bin\n"));
       },
       {},
       "a list written before exports kept them removes nothing"},
      {"a file changed since",
       [&](const fs::path& out) {
         synth::WriteFile((out / "zolk.scp").string(), std::string("x"));
       },
       {},
       "\"zolk.scp\" is not what the earlier export wrote: its size or SHA-256 differs; nothing "
       "is replaced"},
      {"a listed file become a link",
       [&](const fs::path& out) {
         fs::remove(out / "art-0x0012.png");
         fs::create_symlink(outside / "thesis.docx", out / "art-0x0012.png");
       },
       {},
       "\"art-0x0012.png\" is not a regular file (a link is never followed); nothing is "
       "replaced"},
      {"a file no export wrote beside",
       [&](const fs::path& out) {
         synth::WriteFile((out / "notes.txt").string(), std::string("n"));
       },
       {},
       "holds \"notes.txt\", which no earlier export wrote; nothing is replaced"},
      {"a missing base file",
       [](const fs::path&) {},
       {"--tiledata", dir / "nonexistent"},
       "cannot read " + dir / "nonexistent"},
      {"a cannot-come-back folder the list names",
       [&](const fs::path& out) {
         fs::create_directory(out / inspect::adopt::kCannotComeBack);
         synth::WriteFile((out / "cannot-come-back/gump-0x0007.png").string(), std::string("p"));
         synth::WriteFile((out / "cannot-come-back/art-0x0012-2.bmp").string(), std::string("b"));
         std::vector<std::string> names = {"cannot-come-back/gump-0x0007.png",
                                           "cannot-come-back/art-0x0012-2.bmp"};
         for (const auto& entry : fs::directory_iterator(out)) {
           const std::string name = entry.path().filename().string();
           if (!entry.is_directory() && name != inspect::adopt::kManifest) names.push_back(name);
         }
         synth::WriteFile((out / inspect::adopt::kManifest).string(), Listed(out, names));
       },
       {},
       ""},
      {"a cannot-come-back folder that is a link",
       [&](const fs::path& out) {
         fs::create_directory_symlink(outside, out / inspect::adopt::kCannotComeBack);
       },
       {},
       "holds \"cannot-come-back\", which is not the folder an export makes (a link is never "
       "followed); nothing is replaced"},
  };
  for (const Case& c : cases) {
    const fs::path out = dir / "out";
    fs::remove_all(out);
    const InspectResult first = RunInspect({"export", in, out.string()});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::set<std::string> written = NamesIn(out);
    c.plant(out);
    const std::set<std::string> before = NamesIn(out);
    std::vector<std::string> args = {"export", in, out.string(), "--force"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const InspectResult result = RunInspect(args);
    if (c.message.empty()) {
      EXPECT_EQ(result.exit_code, 0) << c.what << ": " << result.err;
      EXPECT_EQ(NamesIn(out), written) << c.what;
    } else {
      EXPECT_EQ(result.exit_code, 2) << c.what;
      EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
      EXPECT_EQ(NamesIn(out), before) << c.what << ": nothing is removed";
    }
    EXPECT_EQ(Text(dir / "outside/thesis.docx"), "thesis") << c.what;
  }
  EXPECT_EQ(NamesIn(outside), (std::set<std::string>{"list.txt", "thesis.docx"}));

  // A directory reached through a link is written through, never emptied.
  fs::create_directory_symlink(dir / "out", dir / "link");
  const InspectResult linked = RunInspect({"export", in, dir / "link", "--force"});
  EXPECT_EQ(linked.exit_code, 2);
  EXPECT_NE(linked.err.find(": is a link; --force replaces an earlier export only in the "
                            "directory itself; nothing is replaced"),
            std::string::npos)
      << linked.err;
}

// An export of thousands of files keeps most of its list of files written on
// disk until the end: every line of the manifest still names a file with its
// size and SHA-256, the pictures set aside under their new names, and
// --force takes the whole export back.
TEST(InspectHostile, ThousandsOfFilesAreListed) {
  TempDir dir;
  const Bytes tile = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0x7F, 0, 0, 0, 0};
  std::vector<synth::Patch> patches;
  // 1,500 files, all within the budget of written files.
  for (std::uint32_t i = 0; i < 700; ++i) patches.push_back({kFileArt, 0x4000 + i, 1, tile});
  // A later record of a key that stays verbatim: the earlier one's
  // pictures go aside.
  for (std::uint32_t i = 0; i < 700; i += 14) patches.push_back({kFileArt, 0x4000 + i, 1, {1, 2}});
  const std::string in = dir / "in.mul";
  synth::WriteFile(in, synth::MakeVerdata(patches));
  const fs::path out = dir / "out";
  const InspectResult first = RunInspect({"export", in, out.string()});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err.find("budget"), std::string::npos) << first.err;
  const std::string manifest = Text((out / inspect::adopt::kManifest).string());
  std::vector<std::string> names;
  for (std::size_t at = manifest.find('\n') + 1; at < manifest.size();) {
    const std::size_t end = manifest.find('\n', at);
    names.push_back(manifest.substr(at, manifest.find('\t', at) - at));
    at = end + 1;
  }
  EXPECT_EQ(manifest, Listed(out, names));
  std::set<std::string> listed(names.begin(), names.end());
  listed.insert(inspect::adopt::kManifest);
  EXPECT_EQ(NamesIn(out), listed);
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) {
                            return name.starts_with(inspect::adopt::kCannotComeBack);
                          }),
            100);
  const InspectResult again = RunInspect({"export", in, out.string(), "--force"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(NamesIn(out), listed);
}

// Every file export writes costs at least a disk block of its budget, records
// of kinds it does not know get files only up to a small count, swatches
// count as pictures, and blocks share by their bytes whatever their extra
// values.
TEST(InspectHostile, ExportWritesInProportion) {
  TempDir dir;
  using inspect::DiskBytes;
  struct Case {
    const char* what;
    Bytes file;
    std::size_t files;  // exactly, beside zolk.scp, verdata.mul and the list
  };
  std::vector<Case> cases;
  {
    // 20,000 records of a kind export does not know: of no length, and of
    // one byte each, distinct.
    constexpr std::uint32_t kCount = 20000;
    std::vector<PatchRecord> empty, distinct;
    const std::uint32_t data = 4 + kCount * PatchRecord::kSize;
    for (std::uint32_t i = 0; i < kCount; ++i) {
      empty.push_back({42, i, data, 0, 0});
      distinct.push_back({42, i, data + i, 1, 0});
    }
    Bytes bytes(kCount);
    for (std::uint32_t i = 0; i < kCount; ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    cases.push_back({"empty records", synth::MakeRawVerdata(kCount, empty, {}),
                     inspect::adopt::kMaxOtherFiles});
    cases.push_back({"distinct records", synth::MakeRawVerdata(kCount, distinct, bytes),
                     inspect::adopt::kMaxOtherFiles});
  }
  {
    // 894 hue blocks of one blob, each with an extra value of its own: one
    // swatch and one table.
    cases.push_back(
        {"shared hue blocks", SharedData(kFileHues, 0, Bytes(kHuePatchSize, 0x33), 894, 0), 2});
    for (std::uint32_t i = 0; i < 894; ++i) {
      EncodeFixed32(&cases.back().file[4 + i * PatchRecord::kSize + 16], i);
    }
  }
  {
    // 400 hue blocks of distinct bytes, each 4 bytes into the last: a table
    // each, and swatches as far as the pixels allowed go.
    constexpr std::uint32_t kCount = 400;
    std::vector<PatchRecord> records;
    const std::uint32_t data = 4 + kCount * PatchRecord::kSize;
    Bytes bytes(kHuePatchSize + 4 * kCount);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 29);
    for (std::uint32_t i = 0; i < kCount; ++i) {
      records.push_back({kFileHues, i, data + 4 * i, kHuePatchSize, DecodeFixed32(&bytes[4 * i])});
    }
    Bytes file = synth::MakeRawVerdata(kCount, records, bytes);
    const std::uint64_t pixels =
        inspect::kDrawnPicturePixels + inspect::kPixelsPerInputByte * file.size();
    const std::size_t swatches = static_cast<std::size_t>(
        std::min<std::uint64_t>(kCount, pixels / inspect::adopt::kSwatchPixels));
    ASSERT_LT(swatches, kCount);
    cases.push_back({"overlapping hue blocks", std::move(file), kCount + swatches});
  }
  {
    // 6,000 art tiles of one pixel each, of distinct colours: a BMP and a
    // PNG each, a disk block apiece, as far as the budget goes.
    constexpr std::uint32_t kCount = 6000;
    std::vector<synth::Patch> tiles;
    for (std::uint32_t i = 0; i < kCount; ++i) {
      Bytes pixel = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
      EncodeFixed16(&pixel[14], static_cast<std::uint16_t>(i + 1));
      tiles.push_back({kFileArt, 0x4000 + i, 1, pixel});
    }
    Bytes file = synth::MakeVerdata(tiles);
    const std::uint64_t budget =
        inspect::kWriteAllowance + inspect::kWrittenPerInputByte * file.size();
    const std::uint64_t both = budget / (2 * inspect::kDiskBlock);
    ASSERT_LT(both, kCount);
    const bool bmp_only = budget - both * 2 * inspect::kDiskBlock >= inspect::kDiskBlock;
    cases.push_back({"tiny art tiles", std::move(file),
                     static_cast<std::size_t>(2 * both + (bmp_only ? 1 : 0))});
  }
  for (const Case& c : cases) {
    const std::string in = dir / "in.mul", out = dir / "out";
    synth::WriteFile(in, c.file);
    fs::remove_all(out);
    const InspectResult result = RunInspect({"export", in, out});
    EXPECT_EQ(result.exit_code, 0) << c.what << ": " << result.err.substr(0, 2000);
    std::set<std::string> names = NamesIn(out);
    for (const char* workspace : {"zolk.scp", "verdata.mul", inspect::adopt::kManifest}) {
      EXPECT_EQ(names.erase(workspace), 1u) << c.what << ": " << workspace;
    }
    EXPECT_EQ(names.size(), c.files) << c.what;
    // What the records' files take on disk stays within the budget.
    std::uint64_t disk = 0;
    for (const std::string& name : names) disk += DiskBytes(fs::file_size(fs::path(out) / name));
    EXPECT_LE(disk, inspect::kWriteAllowance + inspect::kWrittenPerInputByte * c.file.size())
        << c.what;
  }
}

// A rebuild writes back every record export does not name, and export counts
// those it names: a second record of a tiledata block, which zolk never
// reads, and a hue block whose extra value is not its header, which stays
// verbatim and so comes back as it was.
TEST(InspectHostile, ExportNamesWhatTheRebuildLoses) {
  TempDir dir;
  const Bytes tiledata = synth::MakeTiledata(5, /*godwalk_flags=*/false);
  const Bytes hues = synth::MakeHues(5, 2);
  Bytes items(tiledata.begin() + kItemBlocksOffset,
              tiledata.begin() + kItemBlocksOffset + kItemBlockSize);
  Bytes other_items = items;
  other_items[kBlockHeaderSize + kItemWeight] = 10;
  Bytes hue_patch(kHuePatchSize, 0);
  for (int e = 0; e < kHuesPerBlock; ++e) {
    std::copy_n(&hues[kBlockHeaderSize + e * kHueEntrySize], kHueEntrySize,
                &hue_patch[kBlockHeaderSize + e * (kHueEntrySize + kHuePatchPadding)]);
  }
  hue_patch[kBlockHeaderSize] ^= 1;  // hue 1's first colour changed
  EncodeFixed32(hue_patch.data(), 0x1111);
  const std::string in = dir / "in.mul", out = dir / "out";
  const std::uint32_t header = DecodeFixed32(items.data());
  synth::WriteFile(in, synth::MakeVerdata({{kFileTiledata, kLandBlocks, header, items},
                                           {kFileTiledata, kLandBlocks, header, other_items},
                                           {kFileHues, 0, 0x2222, hue_patch}}));
  synth::WriteFile(dir / "tiledata.mul", tiledata);
  synth::WriteFile(dir / "hues.mul", hues);
  const InspectResult exported = RunInspect(
      {"export", in, out, "--tiledata", dir / "tiledata.mul", "--hues", dir / "hues.mul"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_NE(exported.out.find("verdata.mul keeps 1, 1 cannot come back"), std::string::npos)
      << exported.out << exported.err;
  EXPECT_NE(exported.err.find("record 1 (item tiles 0x0000-0x001F): zolk will not write it back: "
                              "zolk reads only the first record of a tiledata block"),
            std::string::npos)
      << exported.err;
  EXPECT_NE(exported.err.find("record 2 (hues 0x0001-0x0008): kept in verdata.mul: its extra "
                              "value 0x00002222 is not its header 0x00001111"),
            std::string::npos)
      << exported.err;

  fs::copy_file(dir / "tiledata.mul", out + "/tiledata.mul");
  fs::copy_file(dir / "hues.mul", out + "/hues.mul");
  const RunResult rebuilt = RunZolk(out);
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.output;
  const InspectResult diff = RunInspect({"diff", "--ignore-headers", in, out + "/verdata.srv"});
  // The information records are the rebuild's own; of the original's, only
  // the record export named is missing.
  EXPECT_NE(diff.out.find("removed  item tiles 0x0000-0x001F #2 (OLD record 1, 1188 bytes)"),
            std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("2 added, 1 removed, 0 changed, 1 moved, 1 unchanged"), std::string::npos)
      << diff.out;
}

}  // namespace
}  // namespace zolk::test
