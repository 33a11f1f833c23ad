/*
 * Implements the shared test helpers: a temporary directory from mkdtemp that is deleted
 * recursively on destruction, whole-file reading, running the tool through a shell, and building a
 * script text with every section.
 */
#include "test_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zolk::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zolk-test-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable string ending
  // in those characters.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps remove_all from throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

synth::Bytes ReadFile(const std::string& path) {
  synth::Bytes bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

RunResult RunZolk(const std::string& dir) {
  // The cd applies only inside the child shell; 2>&1 puts warnings into output too.
  std::string command = "cd '" + dir + "' && '" ZOLK_EXE "' </dev/null 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  // exit_code stays -1 unless the child exited normally, for example when a signal ended it.
  RunResult result{-1, ""};
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  int status = pclose(pipe);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

std::string MakeScript(int mode, const std::string& items, const std::string& hues,
                       const std::string& tiles, const std::string& gumps, const std::string& info) {
  // Bodies are inserted without an added newline, so each must end with its own; hues follow
  // HUESTART unbraced.
  return "SECTION GODWALK\n{\n" + std::to_string(mode) + "\n}\n" +
         "SECTION ITEMS\n{\n" + items + "}\n" +
         "HUESTART\n" + hues +
         "SECTION TILES\n{\n" + tiles + "}\n" +
         "SECTION GUMPS\n{\n" + gumps + "}\n" +
         "SECTION SCRIPTINFO\n{\n" + info + "}\n" +
         "EOF\n";
}

}  // namespace zolk::test
