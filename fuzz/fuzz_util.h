// Shared pieces of the fuzz targets: a private scratch directory per fuzzing
// process, a console that swallows progress lines, and small file helpers.
//
// libFuzzer calls each target once per input with no context of its own, so
// the fixed inputs a target needs (tiledata.mul, hues.mul, bitmaps) are made
// once per process in its scratch directory and kept there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zolk::fuzz {

// A fresh directory for this process, made on first use and removed with its
// contents at exit. Under $TMPDIR, or the system's temporary directory.
const std::string& ScratchDir();

// A stream that discards everything: the console of the passes.
std::FILE* NullConsole();

// Writes `bytes` to `path`, replacing it; aborts when that fails, since a
// target that cannot set up its inputs tests nothing.
void WriteBytes(const std::string& path, std::string_view bytes);

// Removes every entry of `dir` except the names in `keep`.
void ClearDirectory(const std::string& dir, std::initializer_list<std::string_view> keep);

// The fixed client files of the targets, written into `dir`: a tiledata.mul
// of exactly the minimum size with some godwalk flags, a hues.mul of a few
// blocks and a partial one, and two bitmaps, a.bmp (12 x 9) and b.bmp (5 x 3).
void WriteFixedInputs(const std::string& dir);

// Makes `dir` the current directory for the object's lifetime; bitmap names
// and the run's file names resolve there.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  int previous_;  // a descriptor of the directory to return to
};

// A fuzzed bitmap name is only allowed to reach files of the scratch
// directory: a '/' anywhere would let it open any file of the machine.
inline bool IsLocalName(std::string_view name) { return name.find('/') == std::string_view::npos; }

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zolk::fuzz
