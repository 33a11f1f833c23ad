// Pseudo-random block headers. One generator serves the whole run and is never
// reseeded, so two runs on the same inputs write the same bytes.
#pragma once

#include <cstdint>

namespace zolk {

class HeaderGenerator {
 public:
  // One draw of the linear congruential generator: 0 to 0x7FFF.
  std::uint32_t Draw() {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) & 0x7FFF;
  }

  // A block header: the first of two draws times 65536 plus the second.
  std::uint32_t NextHeader() {
    std::uint32_t high = Draw();
    return high * 65536u + Draw();
  }

 private:
  std::uint32_t state_ = 1;  // seeded with 1 at start
};

}  // namespace zolk
