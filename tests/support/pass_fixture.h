// Runs the tiledata and hue passes in-process on files written to a temporary
// directory, and collects what they added to the output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/header_generator.h"
#include "common/patch_index.h"
#include "edits/hue_pass.h"
#include "edits/run_context.h"
#include "edits/tiledata_pass.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/warnings.h"
#include "support/test_util.h"

namespace zolk::test {

struct EditInputs {
  std::string script;
  synth::Bytes tiledata;                // used when `tiledata_passes`
  std::optional<synth::Bytes> verdata;  // absent: no existing patch file
  synth::Bytes hues;                    // used when `hue_pass`
  bool server = false;
  bool tiledata_passes = true;
  bool hue_pass = false;
};

struct EditResult {
  std::string console;
  std::string warnings;  // as the run prints them on standard error
  std::string error;     // the message of the error that ended the passes, if any
  std::vector<PatchRecord> records;
  synth::Bytes data;  // the data stream

  synth::Bytes Patch(std::size_t i) const {
    const PatchRecord& r = records.at(i);
    return synth::Bytes(data.begin() + r.offset, data.begin() + r.offset + r.length);
  }
};

inline EditResult RunEdits(const EditInputs& in) {
  TempDir dir;
  if (in.tiledata_passes) synth::WriteFile(dir / "tiledata.mul", in.tiledata);
  if (in.hue_pass) synth::WriteFile(dir / "hues.mul", in.hues);
  if (in.verdata) synth::WriteFile(dir / "verdata.mul", *in.verdata);

  ScriptReader script(in.script);
  PatchFileReader verdata(in.verdata ? InputFile::Open(dir / "verdata.mul") : nullptr);
  std::unique_ptr<OutputFile> out1 = OutputFile::Create(dir / "out1.ver", "write error\n");
  PatchWriter writer(out1.get());
  HeaderGenerator headers;
  std::FILE* console = std::tmpfile();
  std::FILE* warning_stream = std::tmpfile();
  Warnings warnings(warning_stream);
  RunContext context{&script, &verdata, &writer, &headers, in.server, console, &warnings};
  std::unique_ptr<InputFile> tiledata = InputFile::Open(dir / "tiledata.mul");
  std::unique_ptr<InputFile> hues = InputFile::Open(dir / "hues.mul");

  EditResult result;
  try {
    if (in.tiledata_passes) {
      RunLandPass(context, tiledata.get());
      RunItemPass(context, tiledata.get());
    }
    if (in.hue_pass) RunHuePass(context, hues.get());
  } catch (const Error& e) {
    result.error = e.what();
  }
  out1->Close(/*sync=*/false);
  result.data = ReadFile(dir / "out1.ver");
  result.records = writer.records();
  for (auto [stream, text] :
       {std::pair{console, &result.console}, std::pair{warning_stream, &result.warnings}}) {
    std::rewind(stream);
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) text->append(chunk, got);
    std::fclose(stream);
  }
  return result;
}

// The block headers the run's generator must give, computed on their own:
// state = state * 1103515245 + 12345, draw = (state >> 16) & 0x7FFF, seed 1,
// header = first draw * 65536 + second draw.
inline std::vector<std::uint32_t> ExpectedHeaders(int count) {
  std::uint32_t state = 1;
  auto draw = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFFu;
  };
  std::vector<std::uint32_t> headers;
  for (int i = 0; i < count; ++i) {
    std::uint32_t high = draw();
    headers.push_back(high * 65536u + draw());
  }
  return headers;
}

}  // namespace zolk::test
