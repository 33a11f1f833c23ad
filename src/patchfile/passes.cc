#include "patchfile/passes.h"

#include <cstdio>
#include <vector>

#include "common/error.h"

namespace zolk {

void CopyKeptPatches(PatchFileReader* verdata, PatchWriter* writer, std::FILE* console) {
  std::fputs("Copying non-modified verdata\n", console);
  std::vector<std::uint8_t> buffer;
  const std::uint32_t count = verdata->count();
  for (std::uint32_t i = 0; i < count; ++i) {
    PatchRecord record = verdata->ReadRecord(i);
    if (record.file == kFileTiledata || record.file == kFileInfo) continue;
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
         " / Script used: " + name + " by " + creator + " (" + email + ")";
}

void AddInformationRecords(ScriptReader* script, PatchWriter* writer, bool server) {
  constexpr std::size_t kMaxInfo = 255;
  std::string name, creator, email;
  script->FindSection("SCRIPTINFO");
  for (;;) {
    if (!script->ReadKeywordLine()) throw Error("FATAL ERROR: Unexpected end of script in section SCRIPTINFO\n");
    if (script->keyword_line.word == "}") break;
    std::string value = script->keyword_line.text.substr(0, kMaxInfo);
    if (script->keyword_line.word == "NAME") name = value;
    else if (script->keyword_line.word == "CREATOR") creator = value;
    else if (script->keyword_line.word == "EMAIL") email = value;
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

void JoinAndRename(const std::string& data_name, OutputFile* out, const std::string& out_name,
                   const std::string& output_name) {
  std::unique_ptr<InputFile> data = InputFile::Open(data_name);
  if (!data) throw Error(Format("ERROR: %s could not be opened.\n", data_name.c_str()));
  std::vector<std::uint8_t> buffer(kBufferSize);
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = data->ReadAt(offset, buffer.data(), buffer.size());
    out->Write(buffer.data(), got);
    offset += got;
    if (got < buffer.size()) break;
  }
  data.reset();
  out->Close(/*sync=*/true);
  if (std::rename(out_name.c_str(), output_name.c_str()) != 0) {
    throw Error(Format("ERROR: %s could not be renamed to %s.\n", out_name.c_str(),
                       output_name.c_str()));
  }
  std::remove(data_name.c_str());
}

}  // namespace zolk
