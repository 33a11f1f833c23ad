// `zolk-inspect export`: turns a patch file back into a workspace that
// rebuilds it (a script, BMPs, and the records no script line can make).
#pragma once

#include <ostream>
#include <string>

namespace zolk::inspect {

struct ExportOptions {
  std::string file;
  std::string directory;
  std::string tiledata;  // empty: every tiledata block is kept verbatim
  std::string hues;      // empty: every hue block is kept verbatim
  bool force = false;    // replace what an earlier export wrote to `directory`
  // Keep pictures and hue blocks that stand ahead of records a run writes
  // before them verbatim, so that a file zolk wrote rebuilds in its order.
  bool keep_order = false;
};
int RunExport(const ExportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zolk::inspect
