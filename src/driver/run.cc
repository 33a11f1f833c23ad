#include "driver/run.h"

#include "common/error.h"
#include "common/tiledata_layout.h"
#include "edits/bitmap_pass.h"
#include "edits/hue_pass.h"
#include "edits/run_context.h"
#include "edits/tiledata_pass.h"
#include "patchfile/passes.h"
#include "platform/platform.h"
#include "script/script_reader.h"

namespace zolk {
namespace {

constexpr const char* kDataName = "out1.ver";
constexpr const char* kIndexName = "out2.ver";

[[noreturn]] void UnexpectedEnd(const char* section) {
  throw Error(ScriptReader::ScriptEnded(section));
}

}  // namespace

void Run::Print(const char* text) { std::fputs(text, console_); }

void Run::Execute() {
  Print(Format("ZOLk V%s - The Ultima Online VERDATA tool\n", kVersion).c_str());
  script_.emplace(ScriptReader::Open(kScriptName));
  // The one reading of the whole file that a run makes besides its passes:
  // no line may be too long, and the end line should be there.
  bool eof_line = false;
  const LineNumber last_line = script_->ScanLineLengths(
      [](LineNumber line) { throw Error(LineTooLongMessage(line)); }, &eof_line);
  if (!eof_line) warnings_.Add(last_line, NoEofText());

  script_->FindSection("GODWALK");
  if (!script_->ReadLine()) UnexpectedEnd("GODWALK");
  server_ = script_->ModeValue() != 0;
  if (server_) {
    Print(
        "Running in SERVER mode. Godwalk changes are not being included.\n"
        "Writing output to verdata.srv\n\n");
  } else {
    Print(
        "Running in regular CLIENT mode including godwalk changes.\n"
        "Writing output to verdata.cli\n\n");
  }

  OpenFiles();
  writer_.emplace(out1_.get());
  const RunContext context = Context();

  CopyKeptPatches(verdata_.get(), &*writer_, console_, &kept_, &warnings_);
  RunLandPass(context, tiledata_.get());
  RunItemPass(context, tiledata_.get());
  RunHuePass(context, hues_.get());
  Print("Tiles\n");
  ImportBitmaps("TILES", /*gumps=*/false);
  Print("Gumps\n");
  ImportBitmaps("GUMPS", /*gumps=*/true);
  Print("Finishing\n");
  AddInformationRecords(&*script_, &*writer_, server_);
  Assemble();
  Print(
      "Done. Now rename the created file after backing up your original verdata and enjoy "
      "ZOLk!\n");
}

void Run::OpenFiles() {
  Print("Opening files\n");
  verdata_ = std::make_unique<PatchFileReader>(InputFile::Open("verdata.mul"));
  Print(verdata_->exists() ? "Verdata found\n" : "No verdata found, assuming empty file\n");
  tiledata_ = InputFile::Open("tiledata.mul");
  if (!tiledata_) throw Error("ERROR: tiledata.mul not found.\n");
  if (tiledata_->size() < kTiledataMinSize) throw Error("ERROR: tiledata.mul is too short.\n");
  hues_ = InputFile::Open("hues.mul");
  if (!hues_) throw Error("ERROR: hues.mul not found.\n");
  out1_ = OutputFile::Create(kDataName, "ERROR: out1.ver could not be written.\n");
  if (!out1_) throw Error("ERROR: out1.ver could not be created.\n");
  out2_ = OutputFile::Create(kIndexName, "ERROR: out2.ver could not be written.\n");
  if (!out2_) throw Error("ERROR: out2.ver could not be created.\n");
}

RunContext Run::Context() {
  return {&*script_, verdata_.get(), &*writer_, &headers_, server_, console_, &warnings_, &kept_};
}

void Run::ImportBitmaps(const char* section, bool gumps) {
  ScriptReader& script = *script_;
  const RunContext context = Context();
  script.FindSection(section);
  RecentEncodings recent;
  for (;;) {
    const ListRead read = script.ReadBitmapLine();
    if (read == ListRead::kEndOfFile) UnexpectedEnd(section);
    if (read == ListRead::kEndOfList) return;
    const BitmapLine& line = script.bitmap_line;
    const ImportLine where{script.line_number()};
    if (line.fields_converted == 0) throw Error(ScriptReader::NoId(where.number, section));
    Warn(context, where.number, BitmapLineWarning(script));
    if (gumps) {
      ImportGump(context, line.id, line.file_name, line.width, line.height, &recent, where);
    } else {
      ImportArtTile(context, line.id, line.file_name, line.width, line.height, &recent, where);
    }
  }
}

void Run::Assemble() {
  Print("Writing new index\n");
  WriteIndex(writer_->records(), out2_.get());
  Print("Joining output files\n");
  const std::uint64_t data_size = out1_->written();
  out1_->Close(/*sync=*/false);
  out2_->AdoptBuffer(out1_.get());
  out1_.reset();
  verdata_->Close();
  tiledata_.reset();
  hues_.reset();
  script_.reset();
  JoinAndRename(kDataName, data_size, out2_.get(), kIndexName,
                server_ ? "verdata.srv" : "verdata.cli");
  out2_.reset();
}

void Run::CloseAll() {
  out1_.reset();
  out2_.reset();
  verdata_.reset();
  tiledata_.reset();
  hues_.reset();
  script_.reset();
}

void ExitRoutine(std::FILE* console) {
  if (!platform::IsConsole(console)) return;
  std::fputs("\n \n Press Enter to continue \n", console);
  std::fflush(console);
  int error_code = 0;
  if (!platform::ReadConsoleKey(&error_code)) {
    std::fprintf(console, "exit routine error GetLastError=%i \n", error_code);
  }
}

}  // namespace zolk
