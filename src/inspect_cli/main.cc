// zolk-inspect: shows, checks, compares and exports what a patch file holds,
// and lints a script. A thin front end: the verbs live in the library.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "adopt/export.h"
#include "commands/commands.h"
#include "common/version.h"
#include "inspect/exit_status.h"
#include "lint/lint.h"
#include "platform/platform.h"
#include "report/report.h"

namespace {

using zolk::inspect::kExitTrouble;

// What a caller who gave no command, or one the tool does not know, needs to
// try again.
std::vector<std::string> Commands(CLI::App& app) {
  // Collects every subcommand, since the filter accepts all of them, in the order they were added;
  // used both for the synopsis and for recognising the first argument.
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    names.push_back(command->get_name());
  }
  return names;
}

// Joins the names with "|", for example "list|check|diff|export|lint|report|merge".
std::string Synopsis(CLI::App& app) {
  std::string commands;
  for (const std::string& name : Commands(app)) commands += (commands.empty() ? "" : "|") + name;
  return "usage: zolk-inspect " + commands +
         " ARGUMENTS...\n"
         "       zolk-inspect COMMAND --help | --help | --version\n";
}

}  // namespace

int Run(int argc, char** argv) {
  using namespace zolk::inspect;
  CLI::App app{
      "Shows, checks, compares and exports what a ZOLk patch file holds, and finds the "
      "silent traps of a script.",
      "zolk-inspect"};
  app.set_version_flag("--version", std::string("zolk-inspect ") + zolk::kVersion);
  // Exactly one verb per call; with fallthrough off, options after a verb are matched only against
  // that verb's own options.
  app.require_subcommand(1, 1);
  app.fallthrough(false);

  // Each verb's options struct is bound to its subcommand here. Parsing fills only the struct of
  // the verb that was given, and that struct is then handed to its Run function.
  ListOptions list;
  CLI::App* list_cmd =
      app.add_subcommand("list", "One row per record, totals per kind, information texts.");
  list_cmd->add_option("FILE", list.file, "patch file")->required();
  list_cmd->add_flag("--json", list.json, "print one JSON document instead");
  list_cmd->add_option("--script", list.script,
                       "a workspace FILE was made from: show where each record comes from");

  CheckOptions check;
  CLI::App* check_cmd = app.add_subcommand(
      "check", "Check the structure and every record's data; exit 1 on any problem.");
  check_cmd->add_option("FILE", check.file, "patch file")->required();

  DiffOptions diff;
  CLI::App* diff_cmd = app.add_subcommand(
      "diff", "Records added, removed and changed; exit 1 when the files differ.");
  diff_cmd->add_option("OLD", diff.old_file, "old patch file")->required();
  diff_cmd->add_option("NEW", diff.new_file, "new patch file")->required();
  diff_cmd->add_flag("--ignore-headers", diff.ignore_headers,
                     "blocks that differ only in their headers do not make the files differ");
  diff_cmd->add_flag("--by-key", diff.by_key,
                     "compare records as a rebuild brings them back, by file id and block: "
                     "records that moved and blocks whose headers differ do not make the files "
                     "differ");
  diff_cmd->add_flag("--skip-info", diff.skip_info,
                     "leave the information records (file id 0x130607CE) aside");

  ExportOptions exported;
  CLI::App* export_cmd = app.add_subcommand(
      "export", "Write pictures, tables, texts and a workspace that rebuilds FILE to DIR.");
  export_cmd->add_option("FILE", exported.file, "patch file")->required();
  export_cmd->add_option("DIR", exported.directory, "output directory")->required();
  export_cmd->add_option(
      "--tiledata", exported.tiledata,
      "the client's tiledata.mul: ITEMS lines for the tiles that differ from it");
  export_cmd->add_option("--hues", exported.hues,
                         "the client's hues.mul: hue sections for the hues that differ from it");
  export_cmd->add_flag("--force", exported.force,
                       "replace the files an earlier export wrote to DIR (and only those)");
  export_cmd->add_flag("--keep-order", exported.keep_order,
                       "keep art tiles, gumps and hue blocks that stand ahead of records a run "
                       "writes before them verbatim, so that a file zolk wrote rebuilds in its "
                       "own order");

  LintOptions lint;
  CLI::App* lint_cmd =
      app.add_subcommand("lint", "Find what a run of zolk would do silently with zolk.scp in DIR.");
  lint_cmd->add_option("DIR", lint.directory, "workspace directory (default: the current one)");
  lint_cmd->add_flag("--errors-only", lint.errors_only, "print only errors");
  lint_cmd->add_flag("--json", lint.json, "print the findings as a JSON array");

  ReportOptions report;
  CLI::App* report_cmd =
      app.add_subcommand("report", "Write one self-contained HTML page that shows FILE.");
  report_cmd->add_option("FILE", report.file, "patch file")->required();
  report_cmd->add_option("--against", report.against, "an older patch file to compare with");
  report_cmd->add_option("--tiledata", report.tiledata,
                         "tiledata.mul, to show only the tiles that differ from it");
  report_cmd->add_option("-o,--output", report.output, "the page to write")->required();
  report_cmd->add_option("--script", report.script,
                         "a workspace FILE was made from: link each record to its script lines");

  MergeOptions merge;
  CLI::App* merge_cmd = app.add_subcommand(
      "merge",
      "Join OURS and THEIRS into OUT record by record, tiledata and hue blocks entry by "
      "entry; exit 1, writing nothing, on a conflict no choice settles.");
  merge_cmd->add_option("OURS", merge.ours, "patch file whose order and mode the merge keeps")
      ->required();
  merge_cmd->add_option("THEIRS", merge.theirs, "patch file to join with it")->required();
  CLI::Option* merge_output =
      merge_cmd->add_option("-o,--output", merge.output, "the file to write");
  merge_cmd->add_option("--base", merge.base, "the patch file both sides grew from");
  merge_cmd->add_option("--tiledata", merge.tiledata,
                        "the client's tiledata.mul: base entries where BASE has no block");
  merge_cmd->add_option("--hues", merge.hues,
                        "the client's hues.mul: base entries where BASE has no block");
  merge_cmd->add_option("--prefer", merge.prefer, "settle every conflict for one side")
      ->check(CLI::IsMember({"ours", "theirs"}));
  merge_cmd->add_option("--resolutions", merge.resolutions,
                        "a file of FILE BLOCK [ENTRY] ours|theirs lines settling conflicts");
  merge_cmd->add_flag("--dry-run", merge.dry_run, "list what the merge would do; write nothing");
  // --output is required only for a real merge; a dry run writes nothing. The thrown RequiredError
  // is a parse error, so it reaches the handler below and the call ends with exit code 2.
  merge_cmd->callback([&] {
    if (!merge.dry_run && merge_output->count() == 0) {
      throw CLI::RequiredError("--output");
    }
  });

  // With no arguments, the synopsis goes to standard error and the exit code marks a usage error.
  if (argc < 2) {
    std::cerr << Synopsis(app);
    return kExitTrouble;
  }
  const std::string first = argv[1];
  const std::vector<std::string> commands = Commands(app);
  // An unknown verb gets this short message with the synopsis, before CLI11 parses anything.
  // Arguments starting with "-", such as --help or --version, are left for the parser.
  if (first.empty() ||
      (first[0] != '-' && std::find(commands.begin(), commands.end(), first) == commands.end())) {
    std::cerr << "zolk-inspect: unknown command '" << first << "'\n" << Synopsis(app);
    return kExitTrouble;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version go to standard output with code 0; usage errors to
    // standard error with code 2.
    int code = app.exit(error);
    // app.exit prints help, the version or the error message, and returns its own code. Any
    // nonzero code is mapped to the tool's usage-error code.
    return code == 0 ? 0 : kExitTrouble;
  }

  // A subcommand tests true once it has been parsed; because exactly one is required, only one of
  // these branches runs.
  if (*list_cmd) return RunList(list, std::cout, std::cerr);
  if (*check_cmd) return RunCheck(check, std::cout, std::cerr);
  if (*diff_cmd) return RunDiff(diff, std::cout, std::cerr);
  if (*export_cmd) return RunExport(exported, std::cout, std::cerr);
  if (*lint_cmd) return RunLint(lint, std::cout, std::cerr);
  if (*report_cmd) return RunReport(report, std::cout, std::cerr);
  if (*merge_cmd) return RunMerge(merge, std::cout, std::cerr);
  // Returns the trouble code if no subcommand tested true.
  return kExitTrouble;
}

// Whether everything written to standard output reached it: a full disk, a
// file-size limit or a closed descriptor is a failure, not a short output.
bool OutputComplete() {
  // Flushes the C++ stream first, then the C stdio buffer beneath it, so a write error from either
  // layer is seen before the process exits.
  std::cout.flush();
  return std::cout.good() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

int main(int argc, char** argv) {
  // Installed before any verb runs, so it is in place for all the work that follows.
  zolk::platform::InstallInterruptCleanup();
  int code = kExitTrouble;
  try {
    // std::bad_alloc must be caught before std::exception, which it derives from; otherwise
    // out-of-memory would get the generic message.
    code = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "zolk-inspect: out of memory\n";
    return kExitTrouble;
  } catch (const std::exception& error) {
    std::cerr << "zolk-inspect: " << error.what() << "\n";
    return kExitTrouble;
  } catch (...) {
    std::cerr << "zolk-inspect: failed\n";
    return kExitTrouble;
  }
  // Checked even after a verb succeeds: output that did not reach standard output replaces the
  // verb's exit code with the trouble code.
  if (!OutputComplete()) {
    std::cerr << "zolk-inspect: standard output cannot be written\n";
    return kExitTrouble;
  }
  return code;
}
