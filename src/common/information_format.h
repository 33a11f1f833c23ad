// The information records zolk adds to every patch file it writes (file id
// kFileInfo): their texts and their tags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolk {

// The information texts (NAME, CREATOR, EMAIL of SCRIPTINFO) are cut to 255
// characters.
inline constexpr std::size_t kMaxInfoText = 255;

// A four-character tag stored with its first character in the lowest byte.
constexpr std::uint32_t Tag(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

}  // namespace zolk
