// zolk-mkdemo [--large[=N] | --distinct[=N]] DIR: writes a workspace of
// synthetic client files into DIR: the small demo, or a benchmark workspace
// with every input N times as large: with --large one whose TILES and GUMPS
// lines name each bitmap five times, with --distinct one where every line
// names its own bitmap (3,000 art tiles and 700 gumps per N).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/synth.h"

namespace {

// The scale an option gives, 0 when it is not `name`, -1 when it is out of range.
int ScaleOf(const std::string& option, const std::string& name, int most) {
  if (option == name) return 1;
  if (option.rfind(name + "=", 0) != 0) return 0;
  const int scale = std::atoi(option.c_str() + name.size() + 1);
  return scale >= 1 && scale <= most ? scale : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string option = argc == 3 ? argv[1] : "";
  // Both stay within the output's record limit.
  const int large = ScaleOf(option, "--large", zolk::synth::kMaxScale);
  const int distinct = ScaleOf(option, "--distinct", 3);
  if (argc != 2 && (large <= 0 && distinct <= 0)) {
    std::fprintf(stderr,
                 "usage: zolk-mkdemo [--large[=N] | --distinct[=M]] DIR  (N from 1 to %d, M from "
                 "1 to 3)\n",
                 zolk::synth::kMaxScale);
    return 2;
  }
  try {
    if (large > 0) {
      zolk::synth::MakeLargeWorkspace(argv[2], large);
    } else if (distinct > 0) {
      zolk::synth::MakeDistinctWorkspace(argv[2], distinct);
    } else {
      zolk::synth::MakeDemoWorkspace(argv[1]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zolk-mkdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}
