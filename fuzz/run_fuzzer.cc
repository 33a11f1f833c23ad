// A whole run of the tool, in-process, on a fuzzed workspace.
//
// Input: up to five parts separated by kPartSeparator: the script, then
// verdata.mul, hues.mul, a.bmp and b.bmp. A part that is missing leaves its
// file absent. A fixed tiledata.mul stays in the scratch directory; everything
// else is removed after each run.
//
// Besides the sanitizers, each run is held to what every run promises: it
// ends in success or an Error; no input changes; an output file exists only
// after success, and then its index and data add up exactly to its size.
// A dry run goes first and is held to its own: it creates no file, fails
// with the run's message where the run fails, and otherwise lists exactly
// the records the run writes.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/coding.h"
#include "common/error.h"
#include "common/patch_index.h"
#include "driver/dry_run.h"
#include "driver/run.h"
#include "fuzz_util.h"

namespace zolk::fuzz {
namespace {

constexpr std::string_view kPartSeparator =
    "\xff"
    "ZP"
    "\xff";
constexpr const char* kPartNames[] = {"zolk.scp", "verdata.mul", "hues.mul", "a.bmp", "b.bmp"};
constexpr std::size_t kParts = sizeof kPartNames / sizeof kPartNames[0];

std::vector<std::string_view> SplitParts(std::string_view input) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < kParts) {
    std::size_t at = input.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(input);
  return parts;
}

// Bitmap names must stay inside the scratch directory: every '/' outside a
// comment line becomes '_'.
std::string LocalScript(std::string_view text) {
  std::string script(text);
  bool comment = false;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (i == 0 || script[i - 1] == '\n') comment = script.compare(i, 2, "//") == 0;
    if (script[i] == '/' && !comment) script[i] = '_';
  }
  return script;
}

std::string ReadWhole(const char* name) {
  std::string text;
  if (std::FILE* file = std::fopen(name, "rb")) {
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);
  }
  return text;
}

bool Exists(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

struct FileStamp {
  ino_t inode;
  off_t size;
  timespec modified;
  bool operator==(const FileStamp& o) const {
    return inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

FileStamp StampOf(const char* name) {
  struct stat st {};
  if (stat(name, &st) != 0) return {};
  return {st.st_ino, st.st_size, st.st_mtim};
}

// A complete patch file written by the tool: the index, then every record's
// data in record order with no gaps, ending exactly at the end of the file.
bool IsCompletePatchFile(const std::string& bytes) {
  if (bytes.size() < 4) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint64_t count = DecodeFixed32(p);
  std::uint64_t expected = 4 + count * PatchRecord::kSize;
  if (expected > bytes.size()) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const PatchRecord record = PatchRecord::DecodeFrom(p + 4 + i * PatchRecord::kSize);
    if (record.offset != expected) return false;
    expected += record.length;
  }
  return expected == bytes.size();
}

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "run fuzzer finding: %s\n", what);
  __builtin_trap();
}

}  // namespace
}  // namespace zolk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolk;
  using namespace zolk::fuzz;
  static const std::string* dir = [] {
    WriteFixedInputs(ScratchDir());
    ClearDirectory(ScratchDir(), {"tiledata.mul"});
    return &ScratchDir();
  }();
  static const FileStamp tiledata_stamp = StampOf((*dir + "/tiledata.mul").c_str());

  std::vector<std::string_view> parts = SplitParts(AsText(data, size));
  const std::string script = LocalScript(parts[0]);
  parts[0] = script;

  bool failed = false;
  {
    ScopedChdir in_scratch(*dir);
    for (std::size_t i = 0; i < parts.size(); ++i) WriteBytes(kPartNames[i], parts[i]);
    std::string dry_error;
    PlannedOutput plan;
    try {
      plan = PlanRun("");
    } catch (const Error& error) {
      dry_error = error.what();
    }
    for (const char* made : {"out1.ver", "out2.ver", "verdata.cli", "verdata.srv"}) {
      if (Exists(made)) Finding("a dry run created a file");
    }
    std::string error_text;
    Run run(NullConsole());
    try {
      run.Execute();
    } catch (const Error& error) {
      failed = true;
      error_text = error.what();
    }
    run.CloseAll();
    if (error_text != dry_error) Finding("a dry run failed otherwise than the run");
    if (!failed) {
      const std::string written = ReadWhole(plan.output_name.c_str());
      if (!IsCompletePatchFile(written) || written.size() != plan.size) {
        Finding("a dry run's size differs from the output's");
      }
      const auto* p = reinterpret_cast<const std::uint8_t*>(written.data());
      if (written.size() < 4 || DecodeFixed32(p) != plan.records.size()) {
        Finding("a dry run's records differ from the output's");
      }
      for (std::size_t i = 0; i < plan.records.size() && 4 + (i + 1) * 20 <= written.size(); ++i) {
        const PatchRecord a = PatchRecord::DecodeFrom(p + 4 + i * PatchRecord::kSize);
        const PatchRecord& b = plan.records[i].record;
        if (a.file != b.file || a.block != b.block || a.offset != b.offset ||
            a.length != b.length || a.extra != b.extra) {
          Finding("a dry run's records differ from the output's");
        }
      }
    }

    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (ReadWhole(kPartNames[i]) != parts[i]) Finding("an input file changed");
    }
    for (std::size_t i = parts.size(); i < kParts; ++i) {
      if (Exists(kPartNames[i])) Finding("an absent input was created");
    }
    if (!(StampOf("tiledata.mul") == tiledata_stamp)) Finding("tiledata.mul changed");
    for (const char* output : {"verdata.cli", "verdata.srv"}) {
      if (!Exists(output)) continue;
      if (failed) Finding("an output file after an error");
      if (!IsCompletePatchFile(ReadWhole(output))) Finding("an output file that does not add up");
    }
    if (!failed && !Exists("verdata.cli") && !Exists("verdata.srv"))
      Finding("no output after success");
  }
  ClearDirectory(*dir, {"tiledata.mul"});
  return 0;
}
