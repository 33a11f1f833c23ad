/*
 * Shared helpers for the fuzz targets. ScratchDir makes a private temporary directory on first
 * call and registers its removal at process exit; the other helpers write files into it, clear it
 * between inputs and write the fixed client files from the synth generators. Any setup failure
 * aborts the process. ScopedChdir keeps a descriptor of the previous directory so its destructor
 * can return there.
 */
#include "fuzz_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tools/synth.h"

namespace zolk::fuzz {
namespace {

// Null until the first call of ScratchDir; RemoveScratchDir reads it at exit.
std::string* scratch_dir = nullptr;

void RemoveScratchDir() {
  std::error_code ignored;
  if (scratch_dir != nullptr) std::filesystem::remove_all(*scratch_dir, ignored);
}

[[noreturn]] void SetupFailed(const std::string& what) {
  std::fprintf(stderr, "fuzz setup failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace

const std::string& ScratchDir() {
  if (scratch_dir == nullptr) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zolk-fuzz-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so afterwards pattern holds the name of the
    // directory it created.
    if (mkdtemp(pattern.data()) == nullptr) SetupFailed("mkdtemp " + pattern);
    scratch_dir = new std::string(pattern);
    // This is reached only once, under the null check, so the cleanup is registered a single time.
    std::atexit(RemoveScratchDir);
  }
  return *scratch_dir;
}

std::FILE* NullConsole() {
  // The static opens the stream once per process; if that open fails, every call aborts.
  static std::FILE* console = std::fopen("/dev/null", "w");
  if (console == nullptr) SetupFailed("/dev/null");
  return console;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) SetupFailed("create " + path);
  // Empty bytes skip fwrite, so the result is an empty file.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !ok) SetupFailed("write " + path);
}

void ClearDirectory(const std::string& dir, std::initializer_list<std::string_view> keep) {
  std::error_code error;
  // The error_code overloads do not throw, so a missing directory or a failed removal is skipped
  // silently.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    bool kept = false;
    for (std::string_view k : keep) kept = kept || name == k;
    if (!kept) std::filesystem::remove_all(entry.path(), error);
  }
}

void WriteFixedInputs(const std::string& dir) {
  synth::WriteFile(dir + "/tiledata.mul", synth::MakeTiledata(7, /*godwalk_flags=*/true));
  synth::WriteFile(dir + "/hues.mul", synth::MakeHues(7, 4, /*extra=*/100));
  synth::WriteFile(
      dir + "/a.bmp", synth::MakeBmp(12, 9, [](int x, int y, void*) {
        // Transparent and coloured runs of several lengths.
        if ((x + 2 * y) % 5 < 2) return synth::Rgb{0, 0, 0};
        return synth::Rgb{static_cast<std::uint8_t>(20 * x), static_cast<std::uint8_t>(25 * y), 90};
      }));
  synth::WriteFile(dir + "/b.bmp", synth::MakeBmp(5, 3, [](int x, int, void*) {
                     return synth::Rgb{static_cast<std::uint8_t>(x < 2 ? 255 : 0), 0, 7};
                   }));
}

// The current directory is opened before chdir, so the destructor can return to it even when the
// path was relative.
ScopedChdir::ScopedChdir(const std::string& dir) : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
  if (previous_ < 0 || chdir(dir.c_str()) != 0) SetupFailed("chdir " + dir);
}

ScopedChdir::~ScopedChdir() {
  if (fchdir(previous_) != 0) SetupFailed("fchdir back");
  close(previous_);
}

}  // namespace zolk::fuzz
