// The inspector's verbs on a stranger's patch file: list (text and JSON),
// check, diff against a fixed file (in order, and by key without the
// information records), export into a scratch folder (and again over it,
// keeping the order), and report with and without a comparison, all under
// the decoding budget. Beyond the sanitizers, a verb that writes more than
// a small multiple of its input (plus the budget's fixed allowance) is a
// finding.
//
// Input: the bytes of the patch file.
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "adopt/export.h"
#include "commands/commands.h"
#include "fuzz_util.h"
#include "inspect/record_model.h"
#include "report/report.h"
#include "tools/synth.h"

namespace {

namespace fs = std::filesystem;

// A small file of every kind the verbs tell apart, to compare with.
std::string OldFile() {
  using zolk::synth::Bytes;
  const Bytes art = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0x7F, 0, 0, 0, 0};
  const Bytes gump = {1, 0, 0, 0, 0xFF, 0x7F, 1, 0};
  Bytes land(836, 0), items(1188, 0), hues(1220, 0), land_tile(2024, 0x21);
  const Bytes info = {'O', 'F', 'N', 'I', 'x', 0};
  const Bytes file = zolk::synth::MakeVerdata({{4, 0x4012, 1, art},
                                               {4, 0x101, 0, land_tile},
                                               {12, 7, 1 << 16 | 1, gump},
                                               {30, 3, 0, land},
                                               {30, 600, 0, items},
                                               {32, 1, 0, hues},
                                               {0x130607CE, 0x494E464F, 0x4F464E49, info},
                                               {42, 9, 0, {'a', 'b', 'c'}}});
  return std::string(file.begin(), file.end());
}

std::uint64_t WrittenBytes(const std::string& path) {
  std::error_code error;
  std::uint64_t total = 0;
  if (fs::is_directory(path, error)) {
    // Export writes into a folder of its own too (cannot-come-back/).
    for (const auto& entry : fs::recursive_directory_iterator(path, error)) {
      if (entry.is_regular_file(error)) total += entry.file_size(error);
    }
  } else if (fs::exists(path, error)) {
    total = fs::file_size(path, error);
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolk::inspect;
  static const std::string* dir = [] {
    const std::string& scratch = zolk::fuzz::ScratchDir();
    zolk::fuzz::WriteBytes(scratch + "/old.mul", OldFile());
    return &scratch;
  }();
  zolk::fuzz::ClearDirectory(*dir, {"old.mul"});
  const std::string in = *dir + "/in.mul", old = *dir + "/old.mul";
  zolk::fuzz::WriteBytes(in, zolk::fuzz::AsText(data, size));

  std::ostringstream out, err;
  RunList({in, false}, out, err);
  RunList({in, true}, out, err);
  RunCheck({in}, out, err);
  RunDiff({old, in}, out, err);
  DiffOptions by_key{in, old, /*ignore_headers=*/true};
  by_key.by_key = true;
  by_key.skip_info = true;
  RunDiff(by_key, out, err);
  ExportOptions exported;
  exported.file = in;
  exported.directory = *dir + "/out";
  RunExport(exported, out, err);
  // Again over the first export, keeping the order: --force removes what
  // the first wrote, its pictures set aside included.
  exported.keep_order = true;
  exported.force = true;
  RunExport(exported, out, err);
  RunReport({in, "", "", *dir + "/page.html"}, out, err);
  RunReport({in, old, "", *dir + "/against.html"}, out, err);
  // The input merged with the fixed file both ways, and over itself as base.
  MergeOptions merge;
  merge.ours = in;
  merge.theirs = old;
  merge.base = in;
  merge.output = *dir + "/merged.mul";
  merge.prefer = "ours";
  RunMerge(merge, out, err);
  merge = MergeOptions{};
  merge.ours = old;
  merge.theirs = in;
  merge.output = *dir + "/merged-back.mul";
  RunMerge(merge, out, err);

  // What the budget allows beyond the input's own multiple: one picture of
  // the largest size drawn, as PNG (at most about 4 bytes a pixel, in base64
  // on the page) and BMP (3 bytes a pixel), and 1 MiB to spare for what
  // every page holds whatever its input (its style sheet and script, some
  // 5 KB).
  constexpr std::uint64_t kAllowance = kDrawnPicturePixels * 8 + (1u << 20);
  const std::uint64_t bound = 64 * std::uint64_t{size} + kAllowance;
  for (const char* name :
       {"/out", "/page.html", "/against.html", "/merged.mul", "/merged-back.mul"}) {
    if (WrittenBytes(*dir + name) > bound) __builtin_trap();
  }
  return 0;
}
