// zolk: builds one complete replacement patch file from "zolk.scp" and the
// client files in the current directory. Only --help, --version and
// --no-pause mean something; every other argument is ignored, as callers may
// pass some.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "common/error.h"
#include "common/version.h"
#include "driver/run.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage =
    "Usage: zolk [--no-pause]\n"
    "       zolk --help | --version\n"
    "\n"
    "Builds one complete replacement patch file for the game client from the\n"
    "script zolk.scp and the files in the current folder: tiledata.mul, hues.mul,\n"
    "verdata.mul (optional) and the BMP files the script names. Writes verdata.cli\n"
    "(client mode) or verdata.srv (server mode), through the temporary files\n"
    "out1.ver and out2.ver; the client's own files are never changed. Keep the\n"
    "original verdata.mul in the folder: an output used as input stacks a rebuild\n"
    "on the last one.\n"
    "\n"
    "  --no-pause  do not wait for Enter at the end when the output is a terminal\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Other arguments are ignored. Documentation: man zolk, man 5 zolk.scp, and the\n"
    "README; zolk-inspect lint finds the traps of a script before a run.\n";

struct CommandLine {
  bool help = false;
  bool version = false;
  bool no_pause = false;
};

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      line.help = true;
    } else if (std::strcmp(argv[i], "--version") == 0) {
      line.version = true;
    } else if (std::strcmp(argv[i], "--no-pause") == 0) {
      line.no_pause = true;
    }
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command_line = ParseCommandLine(argc, argv);
  // Help and version touch no file and never wait: a build script or a
  // package check may ask for them on a terminal.
  if (command_line.help) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (command_line.version) {
    std::printf("zolk %s\n", zolk::kVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  // A write past a file-size limit (ulimit -f) must fail like a full disk,
  // with the run's message, instead of killing the process without a word.
  zolk::platform::IgnoreFileSizeSignal();
  zolk::Run run(stdout, stderr);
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
  // The count of the warnings closes them, before the wait for Enter.
  std::fflush(stdout);
  run.FinishWarnings();
  if (!command_line.no_pause) zolk::ExitRoutine(stdout);
  run.CloseAll();
  std::fflush(stdout);
  return code;
}
