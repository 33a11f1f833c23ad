// Faults injected into whole runs of the built tool: a full disk at many
// points, SIGKILL at random moments, links and special files in place of its
// files, and inputs far larger than anything they hold. After each: one ERROR
// line and exit code 1 (or a complete run), no output file unless complete,
// an earlier output file untouched, and every input byte for byte unchanged.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/patch_index.h"
#include "common/version.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

namespace fs = std::filesystem;
using synth::Bytes;

const std::string kDone =
    "Done. Now rename the created file after backing up your original verdata and enjoy ZOLk!\n";
const std::string kBanner =
    "ZOLk V" + std::string(kVersion) + " - The Ultima Online VERDATA tool\n";
const Bytes kEarlierOutput = {'e', 'a', 'r', 'l', 'i', 'e', 'r', 0, 1, 2, 3};

// The lines of `output` that report an error.
std::vector<std::string> ErrorLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (line.rfind("ERROR", 0) == 0 || line.rfind("FATAL ERROR", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A workspace in a fresh directory, with the bytes of its regular files as
// they were before a run, and the output that a clean run makes of it.
class Workspace {
 public:
  enum class Kind { kDemo, kLarge };

  explicit Workspace(Kind kind) {
    synth::MakeDemoWorkspace(dir_.path());
    if (kind == Kind::kLarge) MakeLarge();
  }

  const TempDir& dir() const { return dir_; }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  // Runs once without faults and keeps the output as the complete one.
  void RunClean() {
    RunResult result = RunZolk(dir_.path());
    ASSERT_EQ(result.exit_code, 0) << result.output;
    complete_ = ReadFile(dir_ / "verdata.cli");
    ASSERT_FALSE(complete_.empty());
  }

  // Removes what an earlier run left.
  void Clear() {
    for (const char* name : {"out1.ver", "out2.ver", "verdata.cli", "verdata.srv"}) {
      fs::remove(dir_ / name);
    }
  }

  // Takes the inputs as they now stand (regular files only) and puts an
  // earlier output file in place, before a run with a fault.
  void Snapshot() {
    inputs_.clear();
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && !entry.is_symlink() && name != "out1.ver" &&
          name != "out2.ver") {
        inputs_[name] = ReadFile(entry.path().string());
      }
    }
    synth::WriteFile(dir_ / "verdata.cli", kEarlierOutput);
  }

  void Prepare() {
    Clear();
    Snapshot();
  }

  // What may be left after a run with a fault. A run that ends normally
  // must leave the output of a clean run, where RunClean took one.
  void ExpectSafeOutcome(const RunResult& result, const std::string& context) const {
    for (const auto& [name, bytes] : inputs_) {
      EXPECT_TRUE(ReadFile(dir_ / name) == bytes) << context << ": input " << name << " changed";
    }
    const Bytes output = ReadFile(dir_ / "verdata.cli");
    const bool earlier = output == kEarlierOutput;
    const bool complete = !complete_.empty() && output == complete_;
    if (result.signal == SIGKILL) {
      // Killed: no message, and the output is either the old or the new file.
      EXPECT_TRUE(earlier || complete) << context << ": partial output";
      return;
    }
    EXPECT_EQ(result.signal, 0) << context << ": ended by signal " << result.signal;
    if (result.exit_code == 0) {
      EXPECT_TRUE(result.output.ends_with(kDone)) << context << "\n" << result.output;
      EXPECT_TRUE(ErrorLines(result.output).empty()) << context << "\n" << result.output;
      if (!complete_.empty()) {
        EXPECT_TRUE(complete) << context << ": output differs from a clean run";
      }
      EXPECT_FALSE(Exists(dir_ / "out1.ver")) << context;
      EXPECT_FALSE(Exists(dir_ / "out2.ver")) << context;
    } else {
      EXPECT_EQ(result.exit_code, 1) << context << "\n" << result.output;
      EXPECT_EQ(ErrorLines(result.output).size(), 1u) << context << "\n" << result.output;
      EXPECT_TRUE(earlier) << context << ": the earlier output file changed";
    }
  }

  const Bytes& complete() const { return complete_; }

 private:
  // Many megabytes to write in every pass, yet a short run even under the
  // sanitizers: an existing patch file of 600 patches of up to 16 KB, and
  // the demo script with 40 gumps more.
  void MakeLarge() {
    std::mt19937 random(7);
    std::vector<synth::Patch> patches;
    for (std::uint32_t i = 0; i < 600; ++i) {
      Bytes data(1 + random() % 16384, static_cast<std::uint8_t>(i));
      const std::uint32_t ids[] = {kFileArt, kFileGump, kFileHues, kFileTiledata, 7};
      patches.push_back({ids[i % 5], i, i, data});
    }
    synth::WriteFile(dir_ / "verdata.mul", synth::MakeVerdata(patches));
    std::string gumps;
    for (int i = 0; i < 40; ++i) gumps += std::to_string(100 + i) + " banner.bmp 64 17\n";
    const Bytes text = ReadFile(dir_ / "zolk.scp");
    std::string script(text.begin(), text.end());
    script.insert(script.find("}", script.find("SECTION GUMPS")), gumps);
    synth::WriteFile(dir_ / "zolk.scp", script);
  }

  TempDir dir_;
  Bytes complete_;
  std::map<std::string, Bytes> inputs_;
};

// A full disk at many points of a large run, as a file-size limit (`ulimit
// -f`) makes one: the tool ignores SIGXFSZ itself, so every limit below the
// output's size fails with the message of the file that hit it instead of
// killing the run, and every other completes.
TEST(FaultInjection, FullDiskAtManyPoints) {
  Workspace ws(Workspace::Kind::kLarge);
  ws.RunClean();
  const auto size = static_cast<long long>(ws.complete().size());
  std::vector<long long> limits = {0, 1, 4095, 65536, 65537, size / 2, size - 1, size};
  std::mt19937_64 random(2026);
  for (int i = 0; i < 16; ++i) limits.push_back(static_cast<long long>(random() % size));
  int failed = 0;
  for (long long limit : limits) {
    ws.Prepare();
    RunResult result = RunZolk(ws.dir().path(), Faults{.file_size_limit = limit});
    const std::string context = "limit " + std::to_string(limit);
    ws.ExpectSafeOutcome(result, context);
    if (limit >= size) {
      EXPECT_EQ(result.exit_code, 0) << context;
      continue;
    }
    ++failed;
    EXPECT_EQ(result.exit_code, 1) << context;
    // out2.ver is the larger file: it fails only when out1.ver fits.
    const std::vector<std::string> errors = ErrorLines(result.output);
    ASSERT_EQ(errors.size(), 1u) << context;
    EXPECT_TRUE(errors[0] == "ERROR: out1.ver could not be written." ||
                errors[0] == "ERROR: out2.ver could not be written.")
        << context << ": " << errors[0];
  }
  std::cout << "[ figures  ] full disk: " << limits.size() << " limits, " << failed
            << " failed runs, " << limits.size() - failed << " complete\n";
}

// SIGKILL at random moments of a large run: whatever moment it strikes, the
// output is the earlier file or the complete new one.
TEST(FaultInjection, KilledAtRandomMoments) {
  Workspace ws(Workspace::Kind::kLarge);
  ws.RunClean();
  // The fastest of three runs: the first one finds the files cold. Only the
  // run is timed, not the check of its outcome, which reads the output
  // again and would stretch the kills' range past the run's end.
  long long run_us = 0;
  for (int i = 0; i < 3; ++i) {
    ws.Prepare();
    const auto start = std::chrono::steady_clock::now();
    const RunResult timing = RunZolk(ws.dir().path(), Faults{});
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ws.ExpectSafeOutcome(timing, "timing run");
    run_us = i == 0 ? us : std::min<long long>(run_us, us);
  }
  std::mt19937_64 random(11);
  int killed = 0;
  const int kRuns = 16;
  for (int i = 0; i < kRuns; ++i) {
    // Up to a little past the run's length, so that some kills come late.
    const long long delay = static_cast<long long>(random() % (run_us * 11 / 10 + 1));
    ws.Prepare();
    RunResult result = RunZolk(ws.dir().path(), Faults{.kill_after_us = delay});
    ws.ExpectSafeOutcome(result, "kill after " + std::to_string(delay) + " us");
    if (result.signal == SIGKILL) ++killed;
  }
  // A kill hook that never fires would pass every check above.
  EXPECT_GT(killed, 0) << "no run was killed before its end";
  std::cout << "[ figures  ] SIGKILL: " << kRuns << " runs of about " << run_us / 1000
            << " ms each, writing " << ws.complete().size() << " bytes of output, " << killed
            << " killed before their end\n";
}

// Makes a UNIX socket at `path` (it stays after the descriptor is closed).
void MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);
}

void Replace(const Workspace& ws, const std::string& name, void (*make)(const std::string&)) {
  fs::remove(ws / name);
  make(ws / name);
}

void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path; }

// Left-over temporary files of every kind, and FIFOs and sockets in place of
// each input: no link is written through, nothing waits.
TEST(FaultInjection, LinksAndSpecialFiles) {
  struct Case {
    const char* name;
    void (*prepare)(const Workspace& ws);
    int exit_code;
    std::string last_line;  // "" for a complete run like a clean one
  };
  const Case cases[] = {
      {"out1.ver links to tiledata.mul",
       [](const Workspace& ws) { fs::create_symlink("tiledata.mul", ws / "out1.ver"); }, 0, ""},
      {"out2.ver links to zolk.scp",
       [](const Workspace& ws) { fs::create_symlink("zolk.scp", ws / "out2.ver"); }, 0, ""},
      {"both link to /dev/null",
       [](const Workspace& ws) {
         fs::create_symlink("/dev/null", ws / "out1.ver");
         fs::create_symlink("/dev/null", ws / "out2.ver");
       },
       0, ""},
      {"out1.ver is a hard link to hues.mul",
       [](const Workspace& ws) { fs::create_hard_link(ws / "hues.mul", ws / "out1.ver"); }, 0, ""},
      {"out2.ver links to a missing file",
       [](const Workspace& ws) { fs::create_symlink("gone/elsewhere", ws / "out2.ver"); }, 0, ""},
      {"out1.ver links to a directory",
       [](const Workspace& ws) {
         fs::create_directory(ws / "d");
         fs::create_symlink("d", ws / "out1.ver");
       },
       0, ""},
      {"out2.ver is a FIFO", [](const Workspace& ws) { MakeFifo(ws / "out2.ver"); }, 0, ""},
      {"zolk.scp is a FIFO", [](const Workspace& ws) { Replace(ws, "zolk.scp", MakeFifo); }, 1,
       "FATAL ERROR: Did not find script section GODWALK"},
      {"tiledata.mul is a FIFO", [](const Workspace& ws) { Replace(ws, "tiledata.mul", MakeFifo); },
       1, "ERROR: tiledata.mul is too short."},
      {"hues.mul is a FIFO", [](const Workspace& ws) { Replace(ws, "hues.mul", MakeFifo); }, 0,
       kDone.substr(0, kDone.size() - 1)},
      {"verdata.mul is a FIFO", [](const Workspace& ws) { Replace(ws, "verdata.mul", MakeFifo); },
       0, kDone.substr(0, kDone.size() - 1)},
      {"a bitmap is a FIFO", [](const Workspace& ws) { Replace(ws, "stone.bmp", MakeFifo); }, 1,
       "ERROR: stone.bmp is not an uncompressed 24-bit BMP of 44 x 44 pixels."},
      {"hues.mul is a socket", [](const Workspace& ws) { Replace(ws, "hues.mul", MakeSocket); }, 0,
       kDone.substr(0, kDone.size() - 1)},
      {"tiledata.mul is a socket",
       [](const Workspace& ws) { Replace(ws, "tiledata.mul", MakeSocket); }, 1,
       "ERROR: tiledata.mul is too short."},
  };
  for (const Case& c : cases) {
    Workspace ws(Workspace::Kind::kDemo);
    if (c.last_line.empty()) ws.RunClean();
    ws.Clear();
    c.prepare(ws);
    ws.Snapshot();
    RunResult result = RunZolk(ws.dir().path(), Faults{});
    ws.ExpectSafeOutcome(result, c.name);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\n" << result.output;
    if (!c.last_line.empty()) {
      EXPECT_TRUE(result.output.ends_with(c.last_line + "\n")) << c.name << "\n" << result.output;
    }
    // The temporary names were replaced, never followed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ws / "out1.ver")) && c.exit_code == 0) << c.name;
    EXPECT_FALSE(Exists(ws / "gone/elsewhere")) << c.name;
  }
}

// Inputs far larger than what they hold, as sparse files: each run ends at
// once, reading only what can change its output.
TEST(FaultInjection, HugeSparseInputs) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    const char* name;
    const char* file;
    std::uint64_t size;
    bool keep_contents;  // grow the file instead of replacing it with a hole
    int exit_code;
    std::string last_line;
    bool hue_sections = true;  // false: the script applies no hue
  };
  const std::string done = kDone.substr(0, kDone.size() - 1);
  const Case cases[] = {
      {"1 TiB zolk.scp", "zolk.scp", 1024 * kGiB, false, 1,
       "ERROR: Script line 1 is longer than 1023 characters."},
      {"a script followed by 1 TiB of zero bytes", "zolk.scp", 1024 * kGiB, true, 1, ""},
      {"2 GiB hues.mul", "hues.mul", 2 * kGiB, true, 0, done},
      {"2 GiB hues.mul, no hue section", "hues.mul", 2 * kGiB, true, 0, done, false},
      {"4 GiB tiledata.mul", "tiledata.mul", 4 * kGiB, true, 0, done},
      {"1 TiB verdata.mul", "verdata.mul", 1024 * kGiB, false, 0, done},
      {"1 TiB bitmap", "stone.bmp", 1024 * kGiB, true, 0, done},
  };
  for (const Case& c : cases) {
    Workspace ws(Workspace::Kind::kDemo);
    if (!c.keep_contents) fs::resize_file(ws / c.file, 0);
    if (!c.hue_sections) {
      synth::WriteFile(ws / "zolk.scp", MakeScript(0, "", "", "3A stone.bmp 44 44\n"));
    }
    ws.Prepare();
    const std::uint64_t before = fs::file_size(ws / c.file);
    fs::resize_file(ws / c.file, c.size);
    const auto start = std::chrono::steady_clock::now();
    RunResult result = RunZolk(ws.dir().path(), Faults{});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::cout << "[ figures  ] " << c.name << ": " << ms << " ms\n";
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\n" << result.output;
    if (!c.last_line.empty()) {
      EXPECT_TRUE(result.output.ends_with(c.last_line + "\n")) << c.name << "\n" << result.output;
    } else {
      EXPECT_NE(result.output.find("is longer than 1023 characters."), std::string::npos)
          << c.name << "\n"
          << result.output;
    }
    EXPECT_EQ(fs::file_size(ws / c.file), c.size) << c.name;
    fs::resize_file(ws / c.file, before);  // the inputs are compared without the hole
    ws.ExpectSafeOutcome(result, c.name);
  }
}

// An existing patch file of 16000 records that all point at one patch of
// 300000 bytes: 4.8 GB of output. The run stops before copying any of it.
TEST(FaultInjection, OutputBeyond4GiB) {
  constexpr std::uint32_t kRecords = 16000;
  constexpr std::uint32_t kPatch = 300000;
  const std::uint32_t data_at = 4 + kRecords * 20;
  std::vector<PatchRecord> records(kRecords, PatchRecord{kFileArt, 0, data_at, kPatch, 1});
  struct Case {
    const char* name;
    std::uint32_t first_length;  // the first record's length
    std::string error;
  };
  const Case cases[] = {
      {"all kept", kPatch, "ERROR: The output would exceed 4 GiB."},
      // Damage comes first in the copy, so its message wins.
      {"first record damaged", kPatch + 1,
       "ERROR: verdata.mul is damaged: a patch reaches past the end of the file."},
  };
  for (const Case& c : cases) {
    Workspace ws(Workspace::Kind::kDemo);
    records[0].length = c.first_length;
    synth::WriteFile(ws / "verdata.mul",
                     synth::MakeRawVerdata(kRecords, records, Bytes(kPatch, 7)));
    ws.Prepare();
    RunResult result = RunZolk(ws.dir().path(), Faults{});
    ws.ExpectSafeOutcome(result, c.name);
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_TRUE(result.output.ends_with("Copying non-modified verdata\n" + c.error + "\n"))
        << c.name << "\n"
        << result.output;
    // Stopped early: nothing of the 4.8 GB was written.
    EXPECT_EQ(fs::file_size(ws / "out1.ver"), 0u) << c.name;

    // A dry run meets the same bound with the same words, and creates nothing.
    fs::remove(ws / "out1.ver");
    fs::remove(ws / "out2.ver");
    const RunResult dry = RunZolk(ws.dir().path(), {"--dry-run"});
    EXPECT_EQ(dry.exit_code, 1) << c.name;
    EXPECT_TRUE(dry.output.ends_with("Copying non-modified verdata\n" + c.error + "\n"))
        << c.name << "\n"
        << dry.output;
    EXPECT_FALSE(fs::exists(ws / "out1.ver")) << c.name;
    EXPECT_FALSE(fs::exists(ws / "out2.ver")) << c.name;
  }
}

// A run's memory does not grow with its script: two million ITEMS lines
// (36 MB) need no more address space than the demo. With too little for the
// run's own buffers, the failure is one ERROR line, exit code 1.
TEST(FaultInjection, MemoryStaysBounded) {
#ifdef ZOLK_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#endif
  Workspace ws(Workspace::Kind::kDemo);
  const Bytes text = ReadFile(ws / "zolk.scp");
  std::string script(text.begin(), text.end());
  std::string items;
  for (int i = 0; i < 2000000; ++i) items += "1 0 0 0 0 0 0 0 0\n";
  script.insert(script.find("{\n", script.find("SECTION ITEMS")) + 2, items);
  synth::WriteFile(ws / "zolk.scp", script);
  ws.Prepare();
  const RunResult enough = RunZolk(ws.dir().path(), Faults{.address_space_limit = 16 << 20});
  ws.ExpectSafeOutcome(enough, "16 MiB of address space");
  EXPECT_EQ(enough.exit_code, 0) << enough.output;

  ws.Prepare();
  const RunResult starved = RunZolk(ws.dir().path(), Faults{.address_space_limit = 4 << 20});
  ws.ExpectSafeOutcome(starved, "4 MiB of address space");
  EXPECT_EQ(starved.exit_code, 1);
  EXPECT_NE(starved.output.find("Opening files\n"), std::string::npos) << starved.output;
  EXPECT_TRUE(starved.output.ends_with("ERROR: Out of memory.\n")) << starved.output;
}

}  // namespace
}  // namespace zolk::test
