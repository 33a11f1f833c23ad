// zolk: builds one complete replacement patch file from "zolk.scp" and the
// client files in the current directory. The command line is ignored.
#include <cstdio>

#include "common/error.h"
#include "driver/run.h"

int main() {
  zolk::Run run(stdout);
  int code = 0;
  try {
    run.Execute();
  } catch (const zolk::Error& error) {
    std::fputs(error.what(), stdout);
    code = 1;
  }
  zolk::ExitRoutine(stdout);
  run.CloseAll();
  std::fflush(stdout);
  return code;
}
