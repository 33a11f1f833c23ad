// `zolk-inspect report`: one self-contained HTML page of a patch file,
// optionally compared with an older one.
#pragma once

#include <ostream>
#include <string>

namespace zolk::inspect {

struct ReportOptions {
  std::string file;
  std::string against;   // empty: no comparison
  std::string tiledata;  // empty: show all tiles of the patched blocks
  std::string output;
  // A workspace FILE was made from: each record links to the script lines it
  // comes from, shown in the page, when a dry run of the workspace gives
  // exactly FILE's records.
  std::string script{};
};
int RunReport(const ReportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zolk::inspect
