#include "inspect/verbs.h"

namespace zolk::inspect {

int RunDiff(const DiffOptions&, std::ostream&, std::ostream& err) {
  err << "zolk-inspect: diff is not built yet\n";
  return 2;
}

}  // namespace zolk::inspect
