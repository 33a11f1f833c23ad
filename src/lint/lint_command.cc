/*
 * Runs the lint command. LintWorkspace checks that the directory and its zolk.scp can be read,
 * scans the script's physical lines, measures hues.mul and collects the pictures that verdata.mul
 * keeps. It hands all of this to a Linter, whose Run yields the findings. RunLint filters those
 * findings, prints them as text or JSON, and turns the outcome into the exit status.
 */
#include "lint/lint.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>

#include "common/block_layout.h"
#include "common/coding.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/tiledata_layout.h"
#include "edits/hue_pass.h"
#include "edits/tiledata_pass.h"
#include "inspect/exit_status.h"
#include "inspect/patch_file.h"
#include "lint/linter.h"
#include "output/json.h"
#include "output/text.h"
#include "platform/files.h"
#include "script/script_reader.h"

namespace zolk::inspect {
namespace {

using lint::LineShape;
using lint::Linter;
using lint::ScanPhysicalLines;

std::string ScriptPath(const std::string& dir) {
  // Keeps the path as the user typed it: "." or an empty string gives the bare script name. "ws/"
  // gives "ws/zolk.scp" with no doubled slash.
  if (dir.empty() || dir == ".") return kScriptName;
  return dir.back() == '/' ? dir + kScriptName : dir + "/" + kScriptName;
}

}  // namespace

const char* LevelName(Level level) {
  switch (level) {
    case Level::kError:
      return "error";
    case Level::kWarning:
      return "warning";
    case Level::kNote:
      return "note";
  }
  // Reached only for a value outside the enum.
  return "note";
}

std::string FormatFinding(const std::string& file, const LintFinding& finding) {
  return file + ":" + std::to_string(finding.line) + ": " + LevelName(finding.level) + ": " +
         finding.text;
}

std::optional<std::vector<LintFinding>> LintWorkspace(const std::string& dir,
                                                      std::string* problem) {
  std::error_code error;
  // is_directory also returns false when the check itself fails, so that case is reported as "not
  // a directory" too.
  if (!std::filesystem::is_directory(dir, error)) {
    *problem = dir + ": not a directory";
    return std::nullopt;
  }
  std::filesystem::directory_iterator listing(dir, error);
  if (error) {
    *problem = dir + ": cannot be read";
    return std::nullopt;
  }
  const std::string path = ScriptPath(dir);
  // Opening the script once first gives a specific message when it is missing. The handle is then
  // dropped, because ScriptReader::Open opens the path itself.
  std::unique_ptr<InputFile> file = InputFile::Open(path);
  if (!file) {
    *problem =
        path +
        ": cannot be read (zolk would stop with \"ERROR: Script file zolk.scp not found...\")";
    return std::nullopt;
  }
  file.reset();
  std::optional<ScriptReader> script;
  try {
    script.emplace(ScriptReader::Open(path));
  } catch (const zolk::Error&) {
    *problem = path + ": cannot be read";
    return std::nullopt;
  }
  LineShape shape = ScanPhysicalLines(*script);
  std::unique_ptr<InputFile> hues = InputFile::Open(dir + "/hues.mul");
  // -1 when hues.mul is absent. Otherwise this is the count of whole hue blocks, capped at 1 << 20
  // (1048576); a partial block at the end is not counted.
  const int hue_blocks =
      hues ? static_cast<int>(std::min<std::uint64_t>(hues->size() / kHueBlockSize, 1 << 20)) : -1;
  std::string verdata_problem;
  std::unique_ptr<PatchFile> verdata = PatchFile::Open(dir + "/verdata.mul", &verdata_problem);
  const bool verdata_by_zolk = verdata && ReadInformation(verdata.get()).written_by_zolk;
  // A run keeps every art tile and gump patch of verdata.mul.
  KeptPictures kept;
  for (std::uint32_t i = 0; verdata && i < verdata->count(); ++i) kept.Add(verdata->Record(i));
  verdata.reset();
  // script lives until the function returns, which outlasts the temporary Linter given a pointer
  // to it in this statement.
  return Linter(dir, &*script, std::move(shape), hue_blocks, verdata_by_zolk, std::move(kept))
      .Run();
}

int RunLint(const LintOptions& options, std::ostream& out, std::ostream& err) {
  std::string problem;
  std::optional<std::vector<LintFinding>> findings = LintWorkspace(options.directory, &problem);
  if (!findings) {
    err << "zolk-inspect lint: " << problem << "\n";
    return kExitTrouble;
  }
  // --errors-only keeps the errors and their notes.
  std::vector<LintFinding> shown;
  // keep_notes is set by each error or warning and carries over to the notes after it, so a note
  // goes wherever its finding goes. With --errors-only, the sequence warning, note, error, note
  // shows just the error and its note.
  bool keep_notes = false;
  for (const LintFinding& finding : *findings) {
    if (finding.level != Level::kNote)
      keep_notes = !options.errors_only || finding.level == Level::kError;
    if (keep_notes) shown.push_back(finding);
  }
  const std::string file = ScriptPath(options.directory);
  if (options.json) {
    out << "[";
    for (std::size_t i = 0; i < shown.size(); ++i) {
      out << (i == 0 ? "\n" : ",\n") << "  {\"file\": " << JsonString(file)
          << ", \"line\": " << shown[i].line << ", \"level\": \"" << LevelName(shown[i].level)
          << "\", \"text\": " << JsonString(shown[i].text) << "}";
    }
    // An empty result prints "[]".
    out << (shown.empty() ? "]\n" : "\n]\n");
  } else {
    for (const LintFinding& finding : shown) out << FormatFinding(file, finding) << "\n";
  }
  // Returns 1 when anything is shown, so with --errors-only a run with only warnings exits 0. An
  // unreadable workspace has already returned kExitTrouble.
  return shown.empty() ? 0 : 1;
}

}  // namespace zolk::inspect
