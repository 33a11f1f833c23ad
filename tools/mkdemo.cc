// zolk-mkdemo [--large] DIR: writes a workspace of synthetic client files into
// DIR: the small demo, or with --large one for measuring a run.
#include <cstdio>
#include <exception>
#include <string>

#include "synth.h"

int main(int argc, char** argv) {
  const bool large = argc == 3 && std::string(argv[1]) == "--large";
  if (argc != 2 && !large) {
    std::fprintf(stderr, "usage: zolk-mkdemo [--large] DIR\n");
    return 2;
  }
  try {
    if (large) {
      zolk::synth::MakeLargeWorkspace(argv[2]);
    } else {
      zolk::synth::MakeDemoWorkspace(argv[1]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zolk-mkdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}
