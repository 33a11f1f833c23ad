// zolk-inspect export: every record of a patch file as a file a person can
// look at or a program can read, and a zolk.scp with 24-bit BMP files that
// imports the art tiles and gumps again.
//
// The promise of the script is checked here, not hoped for: each picture's
// BMP is run through the same encoder `zolk` uses, and a record whose bytes
// would not come back is named on standard error.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "adopt/export.h"
#include "adopt/export_directory.h"
#include "adopt/exporter.h"
#include "adopt/workspace.h"
#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "bitmap/picture.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "common/version.h"
#include "inspect/blocks.h"
#include "inspect/exit_status.h"
#include "inspect/patch_file.h"
#include "inspect/record_model.h"
#include "output/png.h"
#include "output/text.h"
#include "patchfile/record_kind.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "script/script_reader.h"

namespace zolk::inspect {
namespace {

namespace fs = std::filesystem;
using adopt::ExportDirectory;
using adopt::Exporter;
using adopt::kCannotComeBack;
using adopt::PrepareDirectory;
using adopt::Tally;

std::string Count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads at most `limit` bytes of a client file the lines are measured
// against. False, with a message, when the file cannot be read.
bool ReadBaseFile(const std::string& path, std::uint64_t limit,
                  std::optional<std::vector<std::uint8_t>>* out, std::ostream& err) {
  if (path.empty()) return true;
  std::unique_ptr<InputFile> input = InputFile::Open(path);
  if (!input || !input->regular()) {
    err << "zolk-inspect: cannot read " << path << "\n";
    return false;
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min(input->size(), limit)));
  data.resize(input->ReadAt(0, data.data(), data.size()));
  *out = std::move(data);
  return true;
}

// The original's mode, from its first information record that names one;
// server mode when none does. `note` says where the choice comes from.
bool ModeOf(PatchFile* file, std::string* note) {
  constexpr std::size_t kLongestModeText = 64;
  for (std::uint32_t position = 0; position < file->count(); ++position) {
    const PatchRecord record = file->Record(position);
    if (record.file != kFileInfo || record.block != Tag("INFO")) continue;
    std::vector<std::uint8_t> data(std::min<std::size_t>(record.length, kLongestModeText));
    if (!file->DataInside(record) ||
        file->ReadAt(record.offset, data.data(), data.size()) != data.size()) {
      continue;
    }
    std::optional<bool> server = ServerModeOf(data);
    if (!server) continue;
    *note = Format("%s mode: the original's information record %u says \"%s-side file.\"",
                   *server ? "Server" : "Client", position, *server ? "Server" : "Client");
    return *server;
  }
  *note = "Server mode: no information record of the original names its mode";
  return true;
}

}  // namespace

int RunExport(const ExportOptions& options, std::ostream& out, std::ostream& err) {
  std::string problem;
  std::unique_ptr<PatchFile> file = PatchFile::Open(options.file, &problem);
  if (!file) {
    err << "zolk-inspect: cannot read " << options.file << "\n";
    return kExitTrouble;
  }
  if (!file->has_count()) {
    err << "zolk-inspect: " << TooShortText(options.file) << "\n";
    return kExitTrouble;
  }
  Inputs inputs;
  inputs.Add(options.file);
  // Every input is read before an earlier export is removed: a wrong path
  // must not cost the files it would have replaced.
  BaseFiles base;
  // Whole hue blocks up to the last one a hue section can reach.
  constexpr std::uint64_t kHuesRead = 4096 * kHueBlockSize;
  if (!ReadBaseFile(options.tiledata, kTiledataMinSize, &base.tiledata, err) ||
      !ReadBaseFile(options.hues, kHuesRead, &base.hues, err)) {
    return kExitTrouble;
  }
  for (const std::string& path : {options.tiledata, options.hues}) {
    if (!path.empty()) inputs.Add(path);
  }
  const std::string refusal = PrepareDirectory(options.directory, options.force, inputs);
  if (!refusal.empty()) {
    err << "zolk-inspect: " << refusal << "\n";
    return kExitTrouble;
  }

  DecodeBudget budget = DecodeBudget::ForDrawing(file->size());
  RecordSource source(file.get(), &budget);
  ExportDirectory directory(options.directory, inputs, &budget);
  std::string mode_note;
  const bool server = ModeOf(file.get(), &mode_note);
  WorkspacePlan plan(&base, server, mode_note, options.keep_order);
  Exporter exporter(&source, &directory, &plan, &budget, err);
  try {
    for (std::uint32_t position = 0; position < file->count(); ++position) {
      exporter.Export(position, file->Record(position));
    }
    exporter.Finish();
  } catch (const Error& failure) {
    err << "zolk-inspect: " << failure.what() << "\n";
    // What was written is listed, so that --force may replace it.
    try {
      directory.WriteManifest();
    } catch (const Error&) {
    }
    return kExitTrouble;
  }

  const Tally& tally = exporter.tally();
  out << "Exported " << tally.exported << " of " << Count(tally.records, "record", "records")
      << " to " << options.directory << ": " << Count(tally.art_tiles, "art tile", "art tiles")
      << ", " << Count(tally.land_tiles, "land tile", "land tiles") << ", "
      << Count(tally.gumps, "gump", "gumps") << ", "
      << Count(tally.tiledata_blocks, "tiledata block", "tiledata blocks") << ", "
      << Count(tally.hue_blocks, "hue block", "hue blocks") << ", "
      << Count(tally.information, "information text", "information texts") << ", "
      << Count(tally.other, "other record", "other records") << "\n";
  const WorkspaceTally& rebuild = plan.tally();
  out << "zolk.scp brings back " << rebuild.scripted << " of them ("
      << Count(rebuild.item_lines, "ITEMS line", "ITEMS lines") << ", "
      << Count(rebuild.hue_sections, "hue section", "hue sections") << ", "
      << Count(rebuild.pictures, "picture", "pictures") << "; " << (server ? "server" : "client")
      << " mode"
      << (mode_note.find("no information record") != std::string::npos ? ", as no record says" : "")
      << "), verdata.mul keeps " << rebuild.verbatim << ", " << rebuild.lost
      << " cannot come back\n";
  if (tally.set_aside > 0) {
    out << (fs::path(options.directory) / kCannotComeBack).string() << " holds "
        << Count(tally.set_aside, "picture", "pictures")
        << " of records kept verbatim in verdata.mul; editing them changes nothing\n";
  }
  const std::string tiledata = options.tiledata.empty() ? "tiledata.mul" : options.tiledata;
  const std::string hues = options.hues.empty() ? "hues.mul" : options.hues;
  out << "To rebuild: copy " << tiledata << " and " << hues << " into " << options.directory
      << " and run zolk there; it writes "
      << (fs::path(options.directory) / (server ? "verdata.srv" : "verdata.cli")).string() << "\n";
  return tally.exported == tally.records ? 0 : kExitFindings;
}

}  // namespace zolk::inspect
