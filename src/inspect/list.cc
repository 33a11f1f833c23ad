#include "inspect/verbs.h"

namespace zolk::inspect {

int RunList(const ListOptions&, std::ostream&, std::ostream& err) {
  err << "zolk-inspect: list is not built yet\n";
  return 2;
}

}  // namespace zolk::inspect
