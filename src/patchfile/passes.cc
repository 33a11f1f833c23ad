#include "patchfile/passes.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "platform/platform.h"

namespace zolk {

namespace {

bool Kept(const PatchRecord& record) {
  return record.file != kFileTiledata && record.file != kFileInfo;
}

// Stops the run before copying anything when the kept patches alone would
// not fit the output's 32-bit offsets, instead of after gigabytes of data.
// Goes only as far as the copy itself would: up to the first damaged patch
// or the record limit, whose own messages then come in their turn.
void CheckKeptPatchesFit(PatchFileReader* verdata, const PatchWriter& writer) {
  const std::uint64_t room = kMaxOutputRecords - writer.records().size();
  std::uint64_t records = 0, data = 0;
  for (std::uint32_t i = 0; i < verdata->count() && records < room; ++i) {
    PatchRecord record = verdata->ReadRecord(i);
    if (!Kept(record)) continue;
    if (record.length > 0 && !verdata->InRange(record.offset, record.length)) return;
    writer.CheckRoom(++records, data, record.length);
    data += record.length;
  }
}

}  // namespace

void KeptPictures::Add(const PatchRecord& record) {
  if (record.file == kFileArt && record.block >= kArtTileBase &&
      record.block - kArtTileBase <= 0xFFFF) {
    art_.set(record.block - kArtTileBase);
  } else if (record.file == kFileGump && record.block <= 0xFFFF) {
    gumps_.set(record.block);
  }
}

bool CompiledByZolk(PatchFileReader* verdata, const PatchRecord& record) {
  if (record.file != kFileInfo || record.block != Tag("ZOLk")) return false;
  // The words stand near the start of the text: "kLOZFile compiled by ZOLk 0.17z / ...".
  constexpr std::string_view kCompiled = "File compiled by ZOLk ";
  char text[64] = {};
  const std::size_t length = std::min<std::size_t>(record.length, sizeof text);
  if (!verdata->InRange(record.offset, length)) return false;
  const std::size_t got =
      verdata->ReadAt(record.offset, reinterpret_cast<std::uint8_t*>(text), length);
  return std::string_view(text, got).find(kCompiled) != std::string_view::npos;
}

void CopyKeptPatches(PatchFileReader* verdata, PatchWriter* writer, std::FILE* console,
                     KeptPictures* kept, Warnings* warnings) {
  if (console != nullptr) std::fputs("Copying non-modified verdata\n", console);
  bool earlier_output = false;
  CheckKeptPatchesFit(verdata, *writer);
  // Patches usually lie one after another in the existing file: the data of
  // such a run of kept patches is copied in one piece, after their records.
  std::uint64_t run_start = 0, run_bytes = 0;
  auto copy_run = [&] {
    const std::uint64_t bytes = std::exchange(run_bytes, 0);
    if (bytes > 0 && writer->CopyReserved(verdata->file(), run_start, bytes) != bytes) {
      throw Error(kVerdataDamaged);
    }
  };
  try {
    const std::uint32_t count = verdata->count();
    for (std::uint32_t i = 0; i < count; ++i) {
      PatchRecord record = verdata->ReadRecord(i);
      if (!Kept(record)) {
        if (warnings != nullptr && !earlier_output && CompiledByZolk(verdata, record)) {
          earlier_output = true;
          warnings->Add(1, VerdataByZolkText());
        }
        continue;
      }
      // Check the whole patch before adding it, so damage never leaves half a
      // record behind. A patch of length 0 reads nothing, wherever it points.
      if (record.length > 0) {
        verdata->CheckRange(record.offset, record.length);
        if (run_bytes > 0 && record.offset != run_start + run_bytes) copy_run();
        if (run_bytes == 0) run_start = record.offset;
      }
      if (Provenance* provenance = writer->provenance()) provenance->NoteKept(i);
      writer->ReservePatch(record.file, record.block, record.extra, record.length);
      if (kept != nullptr) kept->Add(record);
      run_bytes += record.length;
    }
    copy_run();
  } catch (const Error&) {
    // The patches added before the failure keep their data, as a run that
    // stops there leaves them.
    copy_run();
    throw;
  }
}

std::string InformationText(const std::string& name, const std::string& creator,
                            const std::string& email) {
  return "kLOZFile compiled by ZOLk " + std::string(kVersion) +
         " / Please do not pass this file on; share the script and its bitmaps instead"
         " / Greetings to all builders and scripters"
         " / Script used: " +
         name + " by " + creator + " (" + email + ")";
}

void AddInformationRecords(ScriptReader* script, PatchWriter* writer, bool server,
                           LineNumber mode_line) {
  Provenance* provenance = writer->provenance();
  std::string name, creator, email;
  script->FindSection("SCRIPTINFO");
  for (;;) {
    if (!script->ReadKeywordLine()) throw Error(ScriptReader::ScriptEnded("SCRIPTINFO"));
    if (script->keyword_line.word == "}") break;
    std::string value = script->keyword_line.text.substr(0, kMaxInfoText);
    const std::string& word = script->keyword_line.word;
    if (word == "NAME")
      name = value;
    else if (word == "CREATOR")
      creator = value;
    else if (word == "EMAIL")
      email = value;
    else
      continue;
    if (provenance != nullptr) provenance->NoteLine(script->line_number());
  }
  std::string text = InformationText(name, creator, email);
  writer->AddPatch(kFileInfo, Tag("ZOLk"),
                   {reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1},
                   Tag("kLOZ"));
  text = server ? "OFNIServer-side file." : "OFNIClient-side file.";
  if (provenance != nullptr) provenance->NoteLine(mode_line);
  writer->AddPatch(kFileInfo, Tag("INFO"),
                   {reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1},
                   Tag("OFNI"));
}

void JoinAndRename(const std::string& data_name, std::uint64_t data_size, OutputFile* out,
                   const std::string& out_name, const std::string& output_name) {
  // The output takes exactly the bytes that were written: a data stream that
  // is gone, is no longer a regular file, has another size or cannot be read
  // whole is never joined.
  const std::string unreadable = Format("ERROR: %s could not be opened.\n", data_name.c_str());
  std::unique_ptr<InputFile> data = InputFile::Open(data_name);
  if (!data || !data->regular() || data->size() != data_size) throw Error(unreadable);
  out->WriteBackEarly();
  if (out->CopyFrom(data.get(), 0, data_size) != data_size) throw Error(unreadable);
  data.reset();
  out->Close(/*sync=*/true);
  if (!platform::ReplaceFile(out_name, output_name)) {
    throw Error(
        Format("ERROR: %s could not be renamed to %s.\n", out_name.c_str(), output_name.c_str()));
  }
  platform::RemoveFile(data_name);
}

}  // namespace zolk
