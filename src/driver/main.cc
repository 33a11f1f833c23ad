// zolk: builds one complete replacement patch file from "zolk.scp" and the
// client files in the current directory. The command line is ignored.
#include <cstdio>
#include <exception>
#include <new>

#include "common/error.h"
#include "driver/run.h"

int main() {
  zolk::Run run(stdout);
  int code = 1;
  // Every failure ends the same way: one line, the exit routine, exit code 1,
  // and the temporary files left as they are. The lines are printed in
  // pieces, so that reporting a lack of memory needs none.
  try {
    run.Execute();
    code = 0;
  } catch (const zolk::Error& error) {
    std::fputs(error.what(), stdout);
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR: Out of memory.\n", stdout);
  } catch (const std::exception& error) {
    std::fputs("ERROR: ", stdout);
    std::fputs(error.what(), stdout);
    std::fputs("\n", stdout);
  } catch (...) {
    std::fputs("ERROR: Unexpected failure.\n", stdout);
  }
  zolk::ExitRoutine(stdout);
  run.CloseAll();
  std::fflush(stdout);
  return code;
}
