// The commands of `zolk-inspect` that read one or two patch files and print
// what they find: list, check and diff. Like every command of the inspector
// (see inspect/exit_status.h), each takes its parsed options, writes its data
// to `out` and its complaints to `err`, and returns the process's exit code.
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
  bool by_key = false;          // the order of the records is not compared
  bool skip_info = false;       // information records are left aside
};
int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zolk::inspect
