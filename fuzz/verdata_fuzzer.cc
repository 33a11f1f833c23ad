// The existing patch file: its reader, the copy of the kept patches, the
// lookups of the tiledata pass (land and item halves over a fixed
// tiledata.mul, with a few ITEMS lines) and the index of the output.
//
// Input: one byte whose lowest bit selects server mode, then the bytes of
// "verdata.mul".
#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/header_generator.h"
#include "edits/run_context.h"
#include "edits/tiledata_pass.h"
#include "fuzz_util.h"
#include "patchfile/passes.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "platform/files.h"
#include "script/script_reader.h"

namespace {

constexpr const char* kScript =
    "SECTION ITEMS\n{\n"
    "0 40 0 0 0 1 2 3 4 first\n"
    "1A3 C0 1 2 3 5 0 1A2B 3 Small Sign\n"
    "3FFF 0 0 0 0 255 21 0 8 last item\n"
    "}\nEOF\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolk;
  if (size < 1) return -1;
  static const std::string* dir = [] {
    fuzz::WriteFixedInputs(fuzz::ScratchDir());
    return &fuzz::ScratchDir();
  }();
  static std::unique_ptr<InputFile> tiledata = InputFile::Open(*dir + "/tiledata.mul");
  fuzz::ScopedChdir in_scratch(*dir);

  const bool server = data[0] & 1;
  fuzz::WriteBytes("verdata.mul", fuzz::AsText(data + 1, size - 1));
  PatchFileReader verdata(InputFile::Open("verdata.mul"));
  ScriptReader script{std::string(kScript)};
  std::unique_ptr<OutputFile> out =
      OutputFile::Create("out1.ver", "ERROR: out1.ver could not be written.\n");
  std::unique_ptr<OutputFile> index =
      OutputFile::Create("out2.ver", "ERROR: out2.ver could not be written.\n");
  if (!out || !index) __builtin_trap();  // the scratch directory is gone: nothing can be tested
  PatchWriter writer(out.get());
  HeaderGenerator headers;
  const RunContext context{&script, &verdata, &writer, &headers, server, fuzz::NullConsole()};
  try {
    CopyKeptPatches(&verdata, &writer, context.console);
    RunLandPass(context, tiledata.get());
    RunItemPass(context, tiledata.get());
    WriteIndex(writer.records(), index.get());
  } catch (const Error&) {
    // Damage in the existing file ends the run with its message.
  }
  return 0;
}
