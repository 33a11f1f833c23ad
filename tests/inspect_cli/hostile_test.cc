// Hostile patch files through every verb of the built zolk-inspect: each run
// ends with its usual exit code in proportion to the input, writes no more
// than a small multiple of the input, shows no raw control byte, and leaves
// every file outside its output alone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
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

}  // namespace
}  // namespace zolk::test
