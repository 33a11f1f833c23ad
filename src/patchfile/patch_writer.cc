#include "patchfile/patch_writer.h"

#include "common/coding.h"
#include "common/error.h"

namespace zolk {

void PatchWriter::AddPatch(std::uint32_t file, std::uint32_t block,
                           std::span<const std::uint8_t> bytes, std::uint32_t extra) {
  BeginPatch(file, block, extra);
  Append(bytes);
  EndPatch();
}

void PatchWriter::BeginPatch(std::uint32_t file, std::uint32_t block, std::uint32_t extra) {
  if (records_.size() >= kMaxRecords) {
    throw Error("ERROR: Too many patches; the output holds at most 16384.\n");
  }
  records_.push_back({file, block, data_size_, 0, extra});
}

void PatchWriter::Append(std::span<const std::uint8_t> bytes) {
  data_->Write(bytes.data(), bytes.size());
  records_.back().length += static_cast<std::uint32_t>(bytes.size());
}

void PatchWriter::EndPatch() { data_size_ += records_.back().length; }

void WriteIndex(const std::vector<PatchRecord>& records, OutputFile* out) {
  const auto count = static_cast<std::uint32_t>(records.size());
  const std::uint32_t shift = count * static_cast<std::uint32_t>(PatchRecord::kSize) + 4;
  std::vector<std::uint8_t> bytes(4 + records.size() * PatchRecord::kSize);
  EncodeFixed32(bytes.data(), count);
  std::uint8_t* p = bytes.data() + 4;
  for (PatchRecord record : records) {
    record.offset += shift;
    record.EncodeTo(p);
    p += PatchRecord::kSize;
  }
  out->Write(bytes.data(), bytes.size());
}

}  // namespace zolk
