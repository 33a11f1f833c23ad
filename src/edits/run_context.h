// What the passes of one run share, passed explicitly to each of them.
#pragma once

#include <cstdio>

#include "common/header_generator.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "script/script_reader.h"

namespace zolk {

struct RunContext {
  ScriptReader* script;
  PatchFileReader* verdata;  // the existing patch file, possibly absent
  PatchWriter* writer;       // the output records and data stream
  HeaderGenerator* headers;  // shared by the tiledata and hue passes, in that order
  bool server;               // server mode: no godwalk changes
  std::FILE* console;        // progress lines
};

}  // namespace zolk
