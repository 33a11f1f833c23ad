#include "inspect/verbs.h"

namespace zolk::inspect {

int RunLint(const LintOptions&, std::ostream&, std::ostream& err) {
  err << "zolk-inspect: lint is not built yet\n";
  return 2;
}

}  // namespace zolk::inspect
