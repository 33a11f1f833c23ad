#include "patchfile/patch_writer.h"

#include "common/coding.h"
#include "common/error.h"

namespace zolk {

void PatchWriter::addpatch(std::uint32_t file, std::uint32_t block,
                           std::span<const std::uint8_t> bytes, std::uint32_t extra) {
  BeginPatch(file, block, extra);
  Append(bytes);
  EndPatch();
}

void PatchWriter::BeginPatch(std::uint32_t file, std::uint32_t block, std::uint32_t extra) {
  if (newindex_.size() >= kMaxRecords) {
    throw Error("ERROR: Too many patches; the output holds at most 16384.\n");
  }
  newindex_.push_back({file, block, newpos_, 0, extra});
}

void PatchWriter::Append(std::span<const std::uint8_t> bytes) {
  data_->Write(bytes.data(), bytes.size());
  newindex_.back().length += static_cast<std::uint32_t>(bytes.size());
}

void PatchWriter::EndPatch() { newpos_ += newindex_.back().length; }

void WriteIndex(const std::vector<versionrecord>& newindex, OutputFile* out) {
  const auto count = static_cast<std::uint32_t>(newindex.size());
  const std::uint32_t shift = count * static_cast<std::uint32_t>(versionrecord::kSize) + 4;
  std::vector<std::uint8_t> bytes(4 + newindex.size() * versionrecord::kSize);
  EncodeFixed32(bytes.data(), count);
  std::uint8_t* p = bytes.data() + 4;
  for (versionrecord record : newindex) {
    record.filepos += shift;
    record.EncodeTo(p);
    p += versionrecord::kSize;
  }
  out->Write(bytes.data(), bytes.size());
}

}  // namespace zolk
