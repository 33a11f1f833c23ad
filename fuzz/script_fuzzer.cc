// The script reader and its line parsers, driven by every pass that reads a
// list: the mode line, the ITEMS lines of the item pass, the hue sections of
// the hue pass, the TILES and GUMPS lists with their imports, and the
// SCRIPTINFO lines of the information records. The input is the script.
//
// Each pass runs on its own, as far as the script lets it: an Error ends that
// pass and the next one starts, so a mistake early in the script does not
// hide the later lists from the fuzzer. Anything but an Error is a finding.
#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/header_generator.h"
#include "edits/bitmap_pass.h"
#include "edits/hue_pass.h"
#include "edits/run_context.h"
#include "edits/tiledata_pass.h"
#include "fuzz_util.h"
#include "patchfile/passes.h"
#include "patchfile/patch_file_reader.h"
#include "patchfile/patch_writer.h"
#include "platform/files.h"
#include "script/script_reader.h"

namespace zolk::fuzz {
namespace {

template <typename Pass>
void RunPass(Pass pass) {
  try {
    pass();
  } catch (const Error&) {
    // The expected end of a pass on a bad script.
  }
}

// The bitmap list of `section` as the run reads it; names outside the scratch
// directory are read but not imported.
void ImportList(const RunContext& context, const char* section, bool gumps) {
  ScriptReader& script = *context.script;
  script.FindSection(section);
  while (script.ReadBitmapLine() == ListRead::kLine) {
    const BitmapLine& line = script.bitmap_line;
    if (!IsLocalName(line.file_name)) continue;
    if (gumps) {
      ImportGump(context, line.id, line.file_name, line.width, line.height);
    } else {
      ImportArtTile(context, line.id, line.file_name, line.width, line.height);
    }
  }
}

struct Fixture {
  std::string dir = ScratchDir();
  std::unique_ptr<InputFile> tiledata;
  std::unique_ptr<InputFile> hues;

  Fixture() {
    WriteFixedInputs(dir);
    tiledata = InputFile::Open(dir + "/tiledata.mul");
    hues = InputFile::Open(dir + "/hues.mul");
  }
};

}  // namespace
}  // namespace zolk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolk;
  static fuzz::Fixture* fixture = new fuzz::Fixture;
  fuzz::ScopedChdir in_scratch(fixture->dir);

  ScriptReader script{std::string(fuzz::AsText(data, size))};
  std::unique_ptr<OutputFile> out =
      OutputFile::Create("out1.ver", "ERROR: out1.ver could not be written.\n");
  if (!out) __builtin_trap();  // the scratch directory is gone: nothing can be tested
  PatchWriter writer(out.get());
  PatchFileReader verdata(nullptr);
  HeaderGenerator headers;
  RunContext context{&script, &verdata, &writer, &headers, /*server=*/false, fuzz::NullConsole()};

  fuzz::RunPass([&] { script.CheckLineLengths(); });
  fuzz::RunPass([&] {
    script.FindSection("GODWALK");
    if (script.ReadLine()) context.server = script.ModeValue() != 0;
  });
  fuzz::RunPass([&] { RunItemPass(context, fixture->tiledata.get()); });
  fuzz::RunPass([&] { RunHuePass(context, fixture->hues.get()); });
  fuzz::RunPass([&] { fuzz::ImportList(context, "TILES", /*gumps=*/false); });
  fuzz::RunPass([&] { fuzz::ImportList(context, "GUMPS", /*gumps=*/true); });
  fuzz::RunPass([&] { AddInformationRecords(&script, &writer, context.server); });
  return 0;
}
