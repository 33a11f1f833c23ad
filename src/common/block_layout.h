// What tiledata and hue blocks share: each starts with a u32 header, which
// the extra value of a patch record for the block repeats, and names its
// entries with fixed fields of 20 bytes.
#pragma once

#include <cstddef>

namespace zolk {

inline constexpr std::size_t kBlockHeaderSize = 4;
inline constexpr std::size_t kNameSize = 20;

}  // namespace zolk
