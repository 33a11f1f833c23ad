#include "patchfile/passes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/error.h"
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
  const std::uint64_t room = PatchWriter::kMaxRecords - writer.records().size();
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

void CopyKeptPatches(PatchFileReader* verdata, PatchWriter* writer, std::FILE* console) {
  std::fputs("Copying non-modified verdata\n", console);
  CheckKeptPatchesFit(verdata, *writer);
  std::vector<std::uint8_t> buffer;
  const std::uint32_t count = verdata->count();
  for (std::uint32_t i = 0; i < count; ++i) {
    PatchRecord record = verdata->ReadRecord(i);
    if (!Kept(record)) continue;
    // Check the whole patch before adding it, so damage never leaves half a
    // record behind; then copy it through the work buffer in pieces. A patch
    // of length 0 reads nothing, wherever it points.
    if (record.length > 0) verdata->CheckRange(record.offset, record.length);
    verdata->Seek(record.offset);
    writer->BeginPatch(record.file, record.block, record.extra);
    std::uint32_t left = record.length;
    while (left > 0) {
      std::size_t piece = std::min<std::size_t>(left, kBufferSize);
      buffer.resize(piece);
      verdata->Read(buffer.data(), piece);
      writer->Append(buffer);
      left -= static_cast<std::uint32_t>(piece);
    }
    writer->EndPatch();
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

void AddInformationRecords(ScriptReader* script, PatchWriter* writer, bool server) {
  constexpr std::size_t kMaxInfo = 255;
  std::string name, creator, email;
  script->FindSection("SCRIPTINFO");
  for (;;) {
    if (!script->ReadKeywordLine())
      throw Error("FATAL ERROR: Unexpected end of script in section SCRIPTINFO\n");
    if (script->keyword_line.word == "}") break;
    std::string value = script->keyword_line.text.substr(0, kMaxInfo);
    if (script->keyword_line.word == "NAME")
      name = value;
    else if (script->keyword_line.word == "CREATOR")
      creator = value;
    else if (script->keyword_line.word == "EMAIL")
      email = value;
  }
  std::string text = InformationText(name, creator, email);
  writer->AddPatch(kFileInfo, Tag("ZOLk"),
                   {reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1},
                   Tag("kLOZ"));
  text = server ? "OFNIServer-side file." : "OFNIClient-side file.";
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
  std::vector<std::uint8_t> buffer(kBufferSize);
  for (std::uint64_t offset = 0; offset < data_size;) {
    std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, data_size - offset));
    if (data->ReadAt(offset, buffer.data(), piece) != piece) throw Error(unreadable);
    out->Write(buffer.data(), piece);
    offset += piece;
  }
  data.reset();
  out->Close(/*sync=*/true);
  if (!platform::ReplaceFile(out_name, output_name)) {
    throw Error(
        Format("ERROR: %s could not be renamed to %s.\n", out_name.c_str(), output_name.c_str()));
  }
  platform::RemoveFile(data_name);
}

}  // namespace zolk
