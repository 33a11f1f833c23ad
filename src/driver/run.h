// One run of the tool: the fixed sequence of passes from the banner to the
// renamed output file.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>

#include "common/header_generator.h"
#include "edits/run_context.h"
#include "patchfile/passes.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/warnings.h"

namespace zolk {

class Run {
 public:
  // Progress lines go to `console`, warnings to `warnings` (null: none).
  explicit Run(std::FILE* console, std::FILE* warnings = nullptr)
      : console_(console), warnings_(warnings) {}

  // Runs every pass in order, in the current directory. Throws Error with the
  // message to print at the first failure; the files written so far stay.
  void Execute();

  // Flushes and closes whatever is still open (the error path).
  void CloseAll();

  // Ends the warnings with their count, if there were any; after a complete
  // run and after an error alike.
  void FinishWarnings() { warnings_.Finish(); }

 private:
  void Print(const char* text);
  RunContext Context();
  void OpenFiles();
  void ImportBitmaps(const char* section, bool gumps);
  void Assemble();

  std::FILE* console_;
  Warnings warnings_;
  KeptPictures kept_;  // the pictures the copy pass kept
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
