/*
 * Handles the check command: it writes only a one-line message to err and returns 2, kExitTrouble
 * in exit_status.h.
 */
#include "inspect/verbs.h"

namespace zolk::inspect {

int RunCheck(const CheckOptions&, std::ostream&, std::ostream& err) {
  err << "zolk-inspect: check is not built yet\n";
  return 2;
}

}  // namespace zolk::inspect
