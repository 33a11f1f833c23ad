#include "adopt/text_store.h"

#include <algorithm>
#include <limits>

#include "common/error.h"
#include "platform/atomic_file.h"

namespace zolk::inspect {
namespace {

// Pieces are read back mostly in the order they were written: one read
// serves many of them.
constexpr std::size_t kWindowBytes = std::size_t{64} << 10;

}  // namespace

TextStore::Piece TextStore::Append(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw Error("a script line is too long to keep");
  }
  // The tail goes to the file before it would grow past its allowance, so
  // that its buffer never takes more than the allowance or one line.
  if (!tail_.empty() && tail_.size() + text.size() > memory_bytes_ && !reading_ && !no_scratch_) {
    Spill();
  }
  if (tail_.capacity() < memory_bytes_) tail_.reserve(std::min(memory_bytes_, kMemoryBytes));
  const Piece piece{in_file_ + tail_.size(), static_cast<std::uint32_t>(text.size())};
  tail_.append(text);
  return piece;
}

void TextStore::Spill() {
  if (!scratch_.is_open()) {
    scratch_ = NewScratchFile();
    if (!scratch_.is_open()) {
      no_scratch_ = true;
      return;
    }
  }
  if (!scratch_.Write(tail_.data(), tail_.size())) {
    // A full disk: what is in the file stays readable, the rest in memory.
    no_scratch_ = true;
    return;
  }
  in_file_ += tail_.size();
  tail_.clear();
}

std::string_view TextStore::Read(Piece piece) {
  reading_ = true;
  if (piece.offset >= in_file_) {
    return std::string_view(tail_).substr(piece.offset - in_file_, piece.size);
  }
  // A piece is never split: the file takes the whole tail at once.
  const bool inside =
      piece.offset >= window_at_ && piece.offset + piece.size <= window_at_ + window_.size();
  if (!inside && piece.offset < window_at_) {
    // A look back (a record that gives the reason of an earlier one) reads
    // just the piece and leaves the window where the reading goes on.
    back_.resize(piece.size);
    if (scratch_.ReadAt(piece.offset, back_.data(), back_.size()) != back_.size()) {
      throw Error("the export's scratch file cannot be read back");
    }
    return std::string_view(back_.data(), back_.size());
  }
  if (!inside) {
    const std::uint64_t left = in_file_ - piece.offset;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(left, std::max<std::size_t>(kWindowBytes, piece.size)));
    window_.resize(want);
    if (scratch_.ReadAt(piece.offset, window_.data(), want) != want) {
      window_.clear();
      throw Error("the export's scratch file cannot be read back");
    }
    window_at_ = piece.offset;
  }
  return std::string_view(window_.data() + (piece.offset - window_at_), piece.size);
}

}  // namespace zolk::inspect
