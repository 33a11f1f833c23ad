// The exit codes of `zolk-inspect`'s commands. Each command takes its parsed
// options, writes its data to `out` and its complaints to `err`, and returns
// one of these as the process's exit code.
#pragma once

namespace zolk::inspect {

enum ExitStatus : int {
  kExitOk = 0,        // success, no finding, no difference
  kExitFindings = 1,  // findings, differences, or a command that failed
  kExitTrouble = 2,   // a usage error, or an input that cannot be read
};

}  // namespace zolk::inspect
