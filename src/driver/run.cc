/*
 * Drives one run: it opens the script, checks its line lengths and end line, reads the GODWALK
 * mode, opens the inputs, then feeds the copy, land, item, hue, tile, gump and information passes
 * through one PatchWriter. A real run then assembles the output from out1.ver and out2.ver. A dry
 * run points the writer at a PlannedData stream and a Provenance instead, stops after the index
 * check, and TakePlan turns what they gathered into records with final offsets, origins and
 * comparison results. Execute must come before TakePlan, and CloseAll releases whatever Assemble
 * left open.
 */
#include "driver/run.h"

#include <algorithm>
#include <iterator>
#include <utility>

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

// These names are not passed through PathOf, so the temporary files are created in the working
// directory even when options_.folder names another folder.
constexpr const char* kDataName = "out1.ver";
constexpr const char* kIndexName = "out2.ver";

[[noreturn]] void UnexpectedEnd(const char* section) {
  throw Error(ScriptReader::ScriptEnded(section));
}

}  // namespace

void Run::Print(const char* text) { Progress(console_, text); }

// For example, with name "hues.mul": folder "data" or "data/" both give "data/hues.mul", and an
// empty folder gives "hues.mul".
std::string Run::PathOf(const char* name) const {
  const std::string& folder = options_.folder;
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void Run::Execute() {
  Print(Format("ZOLk V%s - The Ultima Online VERDATA tool\n", kVersion).c_str());
  script_.emplace(ScriptReader::Open(PathOf(kScriptName)));
  // The one reading of the whole file that a run makes besides its passes:
  // no line may be too long, and the end line should be there.
  bool eof_line = false;
  // The callback throws at the first line that is too long, which ends the scan there. The
  // returned line number is where a missing end line is reported.
  const LineNumber last_line = script_->ScanLineLengths(
      [](LineNumber line) { throw Error(LineTooLongMessage(line)); }, &eof_line);
  if (!eof_line) warnings_.Add(last_line, NoEofText());

  script_->FindSection("GODWALK");
  if (!script_->ReadLine()) UnexpectedEnd("GODWALK");
  // Any nonzero mode value selects server mode. mode_line_ keeps the line it came from for the
  // information records.
  server_ = script_->ModeValue() != 0;
  mode_line_ = script_->line_number();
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
  // planned_ is set by OpenFiles, so the writer can only be built after it. In a dry run the
  // writer appends to the planned stream and notes each record's origin in provenance_.
  if (options_.dry) {
    writer_.emplace(&*planned_, &provenance_);
  } else {
    writer_.emplace(out1_.get());
  }
  const RunContext context = Context();

  // The order of these passes is the order of the records in the output. The copy pass fills
  // kept_, which the bitmap imports later read to warn when a kept picture is replaced.
  CopyKeptPatches(verdata_.get(), &*writer_, console_, &kept_, &warnings_);
  RunLandPass(context, tiledata_.get());
  RunItemPass(context, tiledata_.get());
  RunHuePass(context, hues_.get());
  Print("Tiles\n");
  ImportBitmaps("TILES", /*gumps=*/false);
  Print("Gumps\n");
  ImportBitmaps("GUMPS", /*gumps=*/true);
  Print("Finishing\n");
  AddInformationRecords(&*script_, &*writer_, server_, mode_line_);
  if (options_.dry) {
    // The last error a run can meet before it writes its files.
    CheckIndexFits(writer_->records());
    return;
  }
  Assemble();
  Print(
      "Done. Now rename the created file after backing up your original verdata and enjoy "
      "ZOLk!\n");
}

void Run::OpenFiles() {
  Print("Opening files\n");
  verdata_ = std::make_unique<PatchFileReader>(InputFile::Open(PathOf("verdata.mul")));
  Print(verdata_->exists() ? "Verdata found\n" : "No verdata found, assuming empty file\n");
  tiledata_ = InputFile::Open(PathOf("tiledata.mul"));
  if (!tiledata_) throw Error("ERROR: tiledata.mul not found.\n");
  if (tiledata_->size() < kTiledataMinSize) throw Error("ERROR: tiledata.mul is too short.\n");
  hues_ = InputFile::Open(PathOf("hues.mul"));
  if (!hues_) throw Error("ERROR: hues.mul not found.\n");
  if (options_.dry) {
    // Where a real run creates its temporary files, a dry run opens the
    // previous output it compares with, if any.
    if (options_.against.empty()) {
      planned_.emplace();
      return;
    }
    const std::string shown = EscapeControlBytes(options_.against);
    std::unique_ptr<InputFile> against = InputFile::Open(options_.against);
    if (!against) throw Error(Format("ERROR: %s not found.\n", shown.c_str()));
    auto reader = std::make_unique<PatchFileReader>(std::move(against));
    // A file shorter than 4 bytes, or whose count disagrees with its stored count, is refused
    // before any pass runs.
    if (reader->size() < 4 || reader->count() != reader->stored_count())
      throw Error(Format("ERROR: %s is not a patch file.\n", shown.c_str()));
    planned_.emplace(std::move(reader), options_.against);
    return;
  }
  out1_ = OutputFile::Create(kDataName, "ERROR: out1.ver could not be written.\n");
  if (!out1_) throw Error("ERROR: out1.ver could not be created.\n");
  out2_ = OutputFile::Create(kIndexName, "ERROR: out2.ver could not be written.\n");
  if (!out2_) throw Error("ERROR: out2.ver could not be created.\n");
}

RunContext Run::Context() {
  // Only a dry run passes provenance_, so the passes of a real run note no origins.
  return {&*script_,      verdata_.get(), &*writer_,
          &headers_,      server_,        console_,
          &warnings_,     &kept_,         options_.dry ? &provenance_ : nullptr,
          options_.folder};
}

PlannedOutput Run::TakePlan() {
  PlannedOutput plan;
  plan.server = server_;
  plan.output_name = server_ ? "verdata.srv" : "verdata.cli";
  // A real run, or a run that failed before the writer was built, gives only the mode and the
  // output name.
  if (!writer_ || !planned_) return plan;
  const std::vector<PatchRecord>& records = writer_->records();
  std::vector<RecordOrigin> origins = provenance_.TakeOrigins();
  // Writer offsets count from the start of the data stream. The final file puts the index first,
  // so every offset moves up by the index size.
  const std::uint64_t shift = IndexSize(records.size());
  plan.size = shift + writer_->data_size();
  plan.records.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    PlannedRecord planned;
    planned.record = records[i];
    // The index has been checked to fit: offsets stay within 32 bits.
    planned.record.offset = static_cast<std::uint32_t>(records[i].offset + shift);
    // A record with no noted origin keeps a default RecordOrigin.
    if (i < origins.size()) planned.origin = std::move(origins[i]);
    planned.change = planned_->ChangeOf(i);
    planned.against_index = planned_->PairedWith(i);
    plan.records.push_back(std::move(planned));
  }
  plan.compared = planned_->comparing();
  plan.against = options_.against;
  plan.removed = planned_->Removed();
  return plan;
}

void Run::ImportBitmaps(const char* section, bool gumps) {
  ScriptReader& script = *script_;
  script.FindSection(section);
  RecentEncodings recent;
  BitmapListImport list(Context(), gumps, &recent);
  for (;;) {
    const ListRead read = script.ReadBitmapLine();
    // The lines before a line that stops the run are done first: their
    // warnings and errors come before its error, as the script orders them.
    if (read != ListRead::kLine) list.Finish();
    if (read == ListRead::kEndOfFile) UnexpectedEnd(section);
    if (read == ListRead::kEndOfList) return;
    const BitmapLine& line = script.bitmap_line;
    const LineNumber number = script.line_number();
    // No field converted means no id was read. Pending lines are finished first, so their messages
    // come before this error.
    if (line.fields_converted == 0) {
      list.Finish();
      throw Error(ScriptReader::NoId(number, section));
    }
    ListedBitmap listed{.id = line.id,
                        .file_name = line.file_name,
                        .width = line.width,
                        .height = line.height,
                        .number = number,
                        .sources = {},
                        .warning = BitmapLineWarning(script)};
    // The sources are copied element by element into the fixed-size array of ListedBitmap.
    std::copy(std::begin(line.sources), std::end(line.sources), listed.sources.begin());
    list.Add(std::move(listed));
  }
}

void Run::Assemble() {
  Print("Writing new index\n");
  CheckIndexFits(writer_->records());
  Print("Joining output files\n");
  // The index goes into the data stream's own buffer, whose pages are in
  // memory already: no second buffer is ever touched. It is smaller than the
  // buffer, so writing it cannot fail.
  const std::uint64_t data_size = out1_->written();
  out1_->Close(/*sync=*/false);
  // out2_ must adopt out1_'s buffer before out1_ is destroyed.
  out2_->AdoptBuffer(out1_.get());
  out1_.reset();
  WriteIndex(writer_->records(), out2_.get());
  // The inputs and the script are closed before the temporary files are joined and renamed.
  verdata_->Close();
  tiledata_.reset();
  hues_.reset();
  script_.reset();
  JoinAndRename(kDataName, data_size, out2_.get(), kIndexName,
                server_ ? "verdata.srv" : "verdata.cli");
  out2_.reset();
}

// Resetting a pointer that is already null does nothing, so this can follow a complete Assemble as
// well as a failure at any step.
void Run::CloseAll() {
  out1_.reset();
  out2_.reset();
  verdata_.reset();
  tiledata_.reset();
  hues_.reset();
  script_.reset();
}

void ExitRoutine(std::FILE* console) {
  // When the console is not a terminal, for example when output is redirected, the routine returns
  // at once without prompting.
  if (!platform::IsConsole(console)) return;
  std::fputs("\n \n Press Enter to continue \n", console);
  std::fflush(console);
  int error_code = 0;
  // A failed read only prints the platform's error code; the routine still returns normally.
  if (!platform::ReadConsoleKey(&error_code)) {
    std::fprintf(console, "exit routine error GetLastError=%i \n", error_code);
  }
}

}  // namespace zolk
