// zolk-mkdemo DIR: writes a demo workspace of synthetic client files into DIR.
#include <cstdio>
#include <exception>

#include "synth.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zolk-mkdemo DIR\n");
    return 2;
  }
  try {
    zolk::synth::MakeDemoWorkspace(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zolk-mkdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}
