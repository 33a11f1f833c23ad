// zolk-mkdemo [--large[=N]] DIR: writes a workspace of synthetic client files
// into DIR: the small demo, or with --large one for measuring a run, its
// script's lists N times as long with --large=N.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/synth.h"

int main(int argc, char** argv) {
  const std::string option = argc == 3 ? argv[1] : "";
  int scale = 0;
  if (option == "--large") {
    scale = 1;
  } else if (option.rfind("--large=", 0) == 0) {
    scale = std::atoi(option.c_str() + 8);
  }
  if (argc != 2 && (scale < 1 || scale > 8)) {
    std::fprintf(stderr, "usage: zolk-mkdemo [--large[=N]] DIR  (N from 1 to 8)\n");
    return 2;
  }
  try {
    if (scale > 0) {
      zolk::synth::MakeLargeWorkspace(argv[2], scale);
    } else {
      zolk::synth::MakeDemoWorkspace(argv[1]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zolk-mkdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}
