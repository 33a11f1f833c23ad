// The verbs of `zolk-inspect`. Each takes its parsed options, writes its data
// to `out` and its complaints to `err`, and returns the process's exit code:
// 0 for success (or "no finding", "no difference"), 1 for findings,
// differences or a failed verb, 2 for a usage error or an unreadable input.
#pragma once

#include <ostream>
#include <string>

namespace zolk::inspect {

struct ListOptions {
  std::string file;
  bool json = false;
};
int RunList(const ListOptions& options, std::ostream& out, std::ostream& err);

struct CheckOptions {
  std::string file;
};
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);

struct DiffOptions {
  std::string old_file;
  std::string new_file;
  bool ignore_headers = false;  // blocks that differ only in their headers count as equal
};
int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err);

struct ExportOptions {
  std::string file;
  std::string directory;
  std::string tiledata;  // empty: every tiledata block is kept verbatim
  std::string hues;      // empty: every hue block is kept verbatim
  bool force = false;    // replace what an earlier export wrote to `directory`
};
int RunExport(const ExportOptions& options, std::ostream& out, std::ostream& err);

struct LintOptions {
  std::string directory = ".";
  bool errors_only = false;
  bool json = false;
};
int RunLint(const LintOptions& options, std::ostream& out, std::ostream& err);

struct ReportOptions {
  std::string file;
  std::string against;   // empty: no comparison
  std::string tiledata;  // empty: show all tiles of the patched blocks
  std::string output;
};
int RunReport(const ReportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zolk::inspect
