// One run of the tool: the fixed sequence of passes from the banner to the
// renamed output file.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/header_generator.h"
#include "edits/run_context.h"
#include "patchfile/passes.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "patchfile/planned_data.h"
#include "patchfile/provenance.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/warnings.h"

namespace zolk {

// How a run goes: a real one in the current folder by default.
struct RunOptions {
  // The folder that holds the script and the inputs; empty: the current one.
  std::string folder;
  // A dry run: every pass runs, and nothing is created or written.
  bool dry = false;
  // A dry run's previous output to compare with; empty: none.
  std::string against;
};

// One record a dry run would write, and where it comes from.
struct PlannedRecord {
  PatchRecord record;  // its offset as the final file would hold it
  RecordOrigin origin;
  RecordChange change = RecordChange::kAdded;  // against the previous output
  std::optional<std::uint32_t> against_index;  // the record it pairs with there
};

// What a dry run found the output would hold.
struct PlannedOutput {
  bool server = false;
  std::string output_name;  // "verdata.cli" or "verdata.srv"
  std::uint64_t size = 0;   // of the whole file
  std::vector<PlannedRecord> records;
  bool compared = false;  // with a previous output
  std::string against;    // its name
  std::vector<RemovedRecord> removed;
};

class Run {
 public:
  // Progress lines go to `console` (null: none), warnings to `warnings`
  // (null: none).
  explicit Run(std::FILE* console, std::FILE* warnings = nullptr, RunOptions options = {})
      : console_(console), warnings_(warnings), options_(std::move(options)) {}

  // Runs every pass in order. Throws Error with the message to print at the
  // first failure; the files written so far stay. A dry run stops where a
  // real one would, with the same message, up to and including the check
  // that the output fits 4 GiB, but writes nothing and prints no "Done".
  void Execute();

  // After a dry run's Execute: the records the output would hold.
  PlannedOutput TakePlan();

  // Flushes and closes whatever is still open (the error path).
  void CloseAll();

  // Ends the warnings with their count, if there were any; after a complete
  // run and after an error alike.
  void FinishWarnings() { warnings_.Finish(); }

 private:
  void Print(const char* text);
  RunContext Context();
  std::string PathOf(const char* name) const;
  void OpenFiles();
  void ImportBitmaps(const char* section, bool gumps);
  void Assemble();

  std::FILE* console_;
  Warnings warnings_;
  RunOptions options_;
  LineNumber mode_line_ = 0;            // the GODWALK section's value
  std::optional<PlannedData> planned_;  // a dry run's data stream
  Provenance provenance_;               // a dry run's origins of the records
  KeptPictures kept_;                   // the pictures the copy pass kept
  bool server_ = false;
  std::optional<ScriptReader> script_;
  std::unique_ptr<PatchFileReader> verdata_;
  std::unique_ptr<InputFile> tiledata_;
  std::unique_ptr<InputFile> hues_;
  std::unique_ptr<OutputFile> out1_;
  std::unique_ptr<OutputFile> out2_;
  std::optional<PatchWriter> writer_;
  HeaderGenerator headers_;
};

// The end of every run: when standard output is a terminal, prompt and wait
// for one byte from the terminal, so a console window opened for the tool
// stays readable.
void ExitRoutine(std::FILE* console);

}  // namespace zolk
