// Text written once and read back later in pieces: the script lines and
// reasons of an export's records, and the list of the files it wrote, which
// run to megabytes for a large patch file and are only used once every
// record has been seen. The first `memory_bytes` stay in memory; the rest
// goes to a scratch file that no name leads to, so that an export's memory
// does not grow with them. Where no scratch file can be made, the text stays
// in memory: an export is never refused for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zolk::inspect {

class TextStore {
 public:
  struct Piece {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
  };

  static constexpr std::size_t kMemoryBytes = std::size_t{256} << 10;

  explicit TextStore(std::size_t memory_bytes = kMemoryBytes) : memory_bytes_(memory_bytes) {}
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  Piece Append(std::string_view text);
  // The text of `piece`, valid until the next call. Throws Error when the
  // scratch file cannot be read back.
  std::string_view Read(Piece piece);

  // Whether some text went to the scratch file.
  bool spilled() const { return in_file_ > 0; }

 private:
  void Spill();

  std::size_t memory_bytes_;
  platform::File scratch_;
  bool no_scratch_ = false;    // making one failed: everything stays in memory
  bool reading_ = false;       // once read, nothing more goes to the file
  std::uint64_t in_file_ = 0;  // the text [0, in_file_) is in the file
  std::string tail_;           // the text from in_file_ on
  std::vector<char> window_;   // a stretch of the file read back
  std::uint64_t window_at_ = 0;
  std::vector<char> back_;  // a piece before the window
};

}  // namespace zolk::inspect
