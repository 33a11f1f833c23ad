// What the passes of one run share, passed explicitly to each of them.
#pragma once

#include <cstdio>
#include <string>

#include "common/header_generator.h"
#include "patchfile/passes.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "patchfile/provenance.h"
#include "script/script_reader.h"
#include "script/warnings.h"

namespace zolk {

struct RunContext {
  ScriptReader* script;
  PatchFileReader* verdata;            // the existing patch file, possibly absent
  PatchWriter* writer;                 // the output records and data stream
  HeaderGenerator* headers;            // shared by the tiledata and hue passes, in that order
  bool server;                         // server mode: no godwalk changes
  std::FILE* console;                  // progress lines
  Warnings* warnings = nullptr;        // null: the passes warn of nothing
  const KeptPictures* kept = nullptr;  // what the copy pass kept; null: nothing
  // A dry run's notes of where each record comes from; null in a real run,
  // where the passes note nothing.
  Provenance* provenance = nullptr;
  std::string folder{};  // where the BMP files are; empty: the current folder
};

// Prints a progress line, unless the run prints none (`console` null).
inline void Progress(std::FILE* console, const char* text) {
  if (console != nullptr) std::fputs(text, console);
}

// Warns of `text` at `line`, unless the context takes no warnings or the text
// is empty.
inline void Warn(const RunContext& context, LineNumber line, const std::string& text) {
  if (context.warnings != nullptr && !text.empty()) context.warnings->Add(line, text);
}

}  // namespace zolk
