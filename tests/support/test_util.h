// Helpers shared by the tests: temporary workspaces and running the tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bmp.h"
#include "common/error.h"
#include "tools/synth.h"

namespace zolk::test {

// The message of the Error that `action` throws, or "" when it throws none.
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads a whole file; empty when it is missing.
synth::Bytes ReadFile(const std::string& path);
bool Exists(const std::string& path);

struct RunResult {
  int exit_code;            // -1 when the tool did not exit by itself
  std::string output;       // standard output
  int signal = 0;           // the signal that ended the tool, if one did
  std::string errors = "";  // standard error: the warnings
};

// The program that RunZolk starts: the built tool, or the program that the
// environment variable ZOLK_TEST_EXE names (the Windows build runs through a
// wrapper that starts it under Wine and turns its CRLF line ends into LF).
std::string ZolkUnderTest();

// Whether ZOLK_TEST_TARGET=windows says that the program under test is the
// Windows build, whose file names follow Windows rules.
bool TestingWindowsBuild();

// Runs the program under test in `dir` with standard input and output
// redirected, and with `args`.
RunResult RunZolk(const std::string& dir, const std::vector<std::string>& args = {});

// Faults to inject into one run of the tool.
struct Faults {
  // A file-size limit in bytes (RLIMIT_FSIZE), as `ulimit -f` sets it:
  // SIGXFSZ keeps its default action, which kills a process unless it
  // ignores the signal itself; negative: none.
  long long file_size_limit = -1;
  // SIGKILL this many microseconds after the start; negative: never.
  long long kill_after_us = -1;
  // An address-space limit in bytes (RLIMIT_AS), so that allocations fail;
  // negative: none.
  long long address_space_limit = -1;
};

// Runs the built tool in `dir` with standard input from /dev/null, standard
// output in a pipe, standard error in a file, and the faults injected. A run that takes more than
// 60 seconds is ended with SIGALRM rather than left to hang the suite.
RunResult RunZolk(const std::string& dir, const Faults& faults);

struct InspectResult {
  int exit_code;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the built zolk-inspect with `args`, standard input from /dev/null.
InspectResult RunInspect(const std::vector<std::string>& args);

// A script with every section and empty lists; `items`, `hues`, `tiles` and
// `gumps` are inserted as the bodies of their sections.
std::string MakeScript(int mode, const std::string& items = "", const std::string& hues = "",
                       const std::string& tiles = "", const std::string& gumps = "",
                       const std::string& info = "");

// A bitmap whose pixel (x, y), y counted from the image's top, has the
// 15-bit colour `colour(x, y)`.
template <typename ColourAt>
Bitmap MakeBitmap(int width, int height, ColourAt colour) {
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  for (int i = 0; i < height; ++i) {  // file row 0 is the image's bottom
    for (int x = 0; x < width; ++x) {
      const std::uint16_t c = colour(x, height - 1 - i);
      bitmap.pixels.insert(bitmap.pixels.end(), {static_cast<std::uint8_t>((c & 31) << 3),
                                                 static_cast<std::uint8_t>(((c >> 5) & 31) << 3),
                                                 static_cast<std::uint8_t>(((c >> 10) & 31) << 3)});
    }
    bitmap.pixels.insert(bitmap.pixels.end(), RowPadding(width), 0);
  }
  return bitmap;
}

// The data of a land tile whose diamond pixel k, counted row by row from the
// top, has the 15-bit colour `colour(k)`.
template <typename ColourOf>
synth::Bytes MakeLandTile(ColourOf colour) {
  synth::Bytes data;
  for (std::size_t k = 0; k < 1012; ++k) {
    const std::uint16_t c = colour(k);
    data.insert(data.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
  }
  return data;
}

}  // namespace zolk::test
