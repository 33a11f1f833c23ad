// `zolk-inspect lint`: reads a workspace's zolk.scp with the run's own script
// reader, in the run's order, and says for each line what the run will do
// with it where that is an error or silent: values carried over from earlier
// lines, hue sections never applied, text cut, look-alike comment and section
// lines, lists that read past their end, and bitmaps whose files disagree
// with their lines.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "script/script_reader.h"

namespace zolk::inspect {

enum class Level { kError, kWarning, kNote };

// One finding about one line of zolk.scp. A note belongs to the finding
// before it and names an earlier line that finding refers to.
struct LintFinding {
  LineNumber line = 0;
  Level level = Level::kWarning;
  std::string text;

  bool operator==(const LintFinding&) const = default;
};

// Lints `dir`/zolk.scp, with hues.mul and the bitmaps looked up in `dir`.
// The findings come in line order, each note right after its finding. Empty,
// with `problem` set, when the directory or the script cannot be read.
std::optional<std::vector<LintFinding>> LintWorkspace(const std::string& dir, std::string* problem);

// "error", "warning" or "note".
const char* LevelName(Level level);

// `file`:LINE: LEVEL: TEXT, the form editors and CI annotators parse.
std::string FormatFinding(const std::string& file, const LintFinding& finding);

// The command: lints `options.directory` and prints the findings.
struct LintOptions {
  std::string directory = ".";
  bool errors_only = false;
  bool json = false;
};
int RunLint(const LintOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zolk::inspect
