// Fixed-width little-endian encoding, the byte order of every binary field in
// the client's files and in the patch files this tool writes.
//
// Encode*/Decode* work on raw pointers and do no bounds checking: the caller
// guarantees room. Put* append to a byte vector.
#pragma once

#include <cstdint>
#include <vector>

namespace zolk {

inline void EncodeFixed16(std::uint8_t* dst, std::uint16_t value) {
  dst[0] = static_cast<std::uint8_t>(value);
  dst[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void EncodeFixed32(std::uint8_t* dst, std::uint32_t value) {
  dst[0] = static_cast<std::uint8_t>(value);
  dst[1] = static_cast<std::uint8_t>(value >> 8);
  dst[2] = static_cast<std::uint8_t>(value >> 16);
  dst[3] = static_cast<std::uint8_t>(value >> 24);
}

inline void EncodeFixed64(std::uint8_t* dst, std::uint64_t value) {
  EncodeFixed32(dst, static_cast<std::uint32_t>(value));
  EncodeFixed32(dst + 4, static_cast<std::uint32_t>(value >> 32));
}

inline std::uint16_t DecodeFixed16(const std::uint8_t* src) {
  return static_cast<std::uint16_t>(src[0] | (src[1] << 8));
}

inline std::uint32_t DecodeFixed32(const std::uint8_t* src) {
  return static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
         (static_cast<std::uint32_t>(src[2]) << 16) | (static_cast<std::uint32_t>(src[3]) << 24);
}

inline std::uint64_t DecodeFixed64(const std::uint8_t* src) {
  return DecodeFixed32(src) | (static_cast<std::uint64_t>(DecodeFixed32(src + 4)) << 32);
}

inline void Put16(std::vector<std::uint8_t>* dst, std::uint16_t value) {
  std::uint8_t buf[2];
  EncodeFixed16(buf, value);
  dst->insert(dst->end(), buf, buf + 2);
}

inline void Put32(std::vector<std::uint8_t>* dst, std::uint32_t value) {
  std::uint8_t buf[4];
  EncodeFixed32(buf, value);
  dst->insert(dst->end(), buf, buf + 4);
}

}  // namespace zolk
