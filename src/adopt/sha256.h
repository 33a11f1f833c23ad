// SHA-256, for the list of the files an export wrote: a later export with
// --force removes a file only when it still holds the bytes listed there.
// Computed by libgcrypt.
#pragma once

#include <cstddef>
#include <string>

struct gcry_md_handle;

namespace zolk::inspect::adopt {

class Sha256 {
 public:
  // Throws Error when the library cannot compute it.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(const void* data, std::size_t n);
  // The digest of everything added, as 64 lower-case hexadecimal digits.
  // Nothing is added after it.
  std::string HexDigest();

 private:
  gcry_md_handle* handle_ = nullptr;
};

}  // namespace zolk::inspect::adopt
