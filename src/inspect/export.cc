#include "inspect/verbs.h"

namespace zolk::inspect {

int RunExport(const ExportOptions&, std::ostream&, std::ostream& err) {
  err << "zolk-inspect: export is not built yet\n";
  return 2;
}

}  // namespace zolk::inspect
