// SHA-256, for the list of the files an export wrote: a later export with
// --force removes a file only when it still holds the bytes listed there.
// The digest is computed here rather than by a library: the ones at hand
// for both the Linux and the Windows build would be linked statically into
// the Windows programs under terms the release could not keep, and the hash
// is a page of arithmetic, checked against the published test vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zolk::inspect::adopt {

class Sha256 {
 public:
  Sha256();

  using Digest = std::array<std::uint8_t, 32>;

  void Add(const void* data, std::size_t n);
  // The digest of everything added. Nothing is added after it.
  Digest Finish();
  // The digest of everything added, as 64 lower-case hexadecimal digits.
  // Nothing is added after it.
  std::string HexDigest();
  static std::string Hex(const Digest& digest);

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_bytes_ = 0;
};

}  // namespace zolk::inspect::adopt
