#include "inspect/verbs.h"

namespace zolk::inspect {

int RunReport(const ReportOptions&, std::ostream&, std::ostream& err) {
  err << "zolk-inspect: report is not built yet\n";
  return 2;
}

}  // namespace zolk::inspect
