// The commands of `zolk-inspect` that read one or two patch files and print
// what they find: list, check and diff; and merge, which joins two of them. Like every command of
// the inspector (see inspect/exit_status.h), each takes its parsed options, writes its data to
// `out` and its complaints to `err`, and returns the process's exit code.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace zolk::inspect {

struct ListOptions {
  std::string file;
  bool json = false;
  // A workspace the file was made from: each record shows the script lines
  // or the verdata.mul record it comes from, when a dry run of the
  // workspace gives exactly the file's records.
  std::string script{};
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
  bool by_key = false;          // neither the order of the records nor block headers count
  bool skip_info = false;       // information records are left aside
};
int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err);

struct MergeOptions {
  std::string ours;
  std::string theirs;
  std::string output;
  std::string base;      // empty: the client's files are the base of tiledata and hue entries
  std::string tiledata;  // the client's tiledata.mul, for base entries
  std::string hues;      // the client's hues.mul, for base entries
  std::optional<std::string> prefer;  // "ours" or "theirs": settles every conflict
  std::string resolutions;            // a file of FILE BLOCK [ENTRY] ours|theirs lines
  bool dry_run = false;               // list what the merge would do; write nothing
};
int RunMerge(const MergeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zolk::inspect
