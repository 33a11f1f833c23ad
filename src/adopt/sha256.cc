#include "adopt/sha256.h"

#include <gcrypt.h>

#include "common/error.h"

namespace zolk::inspect::adopt {
namespace {

// The library wants to be told once, before any other call, which version
// the program was built for. It keeps its own state; nothing of ours is
// global here.
void InitializeLibrary() {
  static const bool ready = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    // Digests of public files need none of its secure memory.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  if (!ready) throw Error("libgcrypt is older than the one zolk-inspect was built with");
}

}  // namespace

Sha256::Sha256() {
  InitializeLibrary();
  if (gcry_md_open(&handle_, GCRY_MD_SHA256, 0) != 0) throw Error("SHA-256 is not available");
}

Sha256::~Sha256() { gcry_md_close(handle_); }

void Sha256::Add(const void* data, std::size_t n) { gcry_md_write(handle_, data, n); }

std::string Sha256::HexDigest() {
  const unsigned char* digest = gcry_md_read(handle_, GCRY_MD_SHA256);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < gcry_md_get_algo_dlen(GCRY_MD_SHA256); ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace zolk::inspect::adopt
