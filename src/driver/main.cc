// zolk: builds one complete replacement patch file from "zolk.scp" and the
// client files in the current directory, or with --dry-run says what it
// would hold. An argument that starts with "--" and is no option of zolk's is
// refused before anything is read: a mistyped --dry-run must never become a
// real run. Every other argument is ignored, as callers may pass some.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/version.h"
#include "driver/dry_run.h"
#include "driver/run.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage =
    "Usage: zolk [--no-pause]\n"
    "       zolk --dry-run [--against FILE] [--json]\n"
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
    "  --no-pause        do not wait for Enter at the end when the output is a\n"
    "                    terminal\n"
    "  --dry-run         run every pass but write nothing, not even out1.ver and\n"
    "                    out2.ver; list the records the output would hold, each\n"
    "                    with the verdata.mul record or the script lines it comes\n"
    "                    from, then totals per kind; errors stop it as they stop\n"
    "                    a run\n"
    "  --against FILE    with --dry-run: compare with FILE, a previous output: each\n"
    "                    record added, changed or unchanged, and those removed\n"
    "  --json            with --dry-run: print only one JSON document\n"
    "  --help            print this text and exit\n"
    "  --version         print the version and exit\n"
    "\n"
    "Other options are refused (exit code 2); arguments that do not start with --\n"
    "are ignored. Documentation: man zolk, man 5 zolk.scp, and the README;\n"
    "zolk-inspect lint finds the traps of a script before a run.\n";

struct CommandLine {
  bool help = false;
  bool version = false;
  bool no_pause = false;
  bool dry_run = false;
  bool json = false;
  std::optional<std::string> against;
  std::string refused;  // why the line is refused; empty when it is not
};

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  const auto refuse = [&](std::string why) {
    if (line.refused.empty()) line.refused = std::move(why);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--no-pause") {
      line.no_pause = true;
    } else if (arg == "--dry-run") {
      line.dry_run = true;
    } else if (arg == "--json") {
      line.json = true;
    } else if (arg == "--against") {
      if (i + 1 == argc) {
        refuse("--against needs a FILE");
      } else {
        line.against = argv[++i];
      }
    } else if (arg.starts_with("--against=")) {
      line.against = std::string(arg.substr(std::strlen("--against=")));
    } else if (arg.starts_with("--")) {
      refuse("unknown option '" + zolk::AsciiText(std::string(arg)) + "'");
    }
  }
  if (line.against && line.against->empty()) refuse("--against needs a FILE");
  if (!line.dry_run && line.against) refuse("--against is valid only with --dry-run");
  if (!line.dry_run && line.json) refuse("--json is valid only with --dry-run");
  return line;
}

// Runs `body`; returns 0, or prints the failure's one line on standard output
// and returns 1. The line is printed in pieces, so that reporting a lack of
// memory needs none.
template <typename Body>
int Attempt(Body&& body) {
  try {
    body();
    return 0;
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
  return 1;
}

// A dry run: the progress lines (none with --json), then the listing or the
// JSON document; nothing is written and nobody waits for Enter.
int DryRun(const CommandLine& command_line) {
  std::FILE* console = command_line.json ? nullptr : stdout;
  zolk::Run run(console, stderr,
                {.folder = "", .dry = true, .against = command_line.against.value_or("")});
  int code = Attempt([&] {
    run.Execute();
    const zolk::PlannedOutput plan = run.TakePlan();
    const std::string text = command_line.json ? zolk::PlanJson(plan) : zolk::PlanListing(plan);
    std::fputs(text.c_str(), stdout);
  });
  std::fflush(stdout);
  run.FinishWarnings();
  run.CloseAll();
  if (std::fflush(stdout) != 0) code = 1;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command_line = ParseCommandLine(argc, argv);
  // Refused before anything is read or written.
  if (!command_line.refused.empty()) {
    std::fprintf(stderr, "zolk: %s\n\n", command_line.refused.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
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
  if (command_line.dry_run) return DryRun(command_line);
  zolk::Run run(stdout, stderr);
  // Every failure ends the same way: one line, the exit routine, exit code 1,
  // and the temporary files left as they are.
  const int code = Attempt([&] { run.Execute(); });
  // The count of the warnings closes them, before the wait for Enter.
  std::fflush(stdout);
  run.FinishWarnings();
  if (!command_line.no_pause) zolk::ExitRoutine(stdout);
  run.CloseAll();
  std::fflush(stdout);
  return code;
}
