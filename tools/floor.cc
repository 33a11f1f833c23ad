// zolk-floor [--join] OUTPUT SIZE INPUT...: the least a run can cost on this
// machine. Reads every INPUT once in 1 MiB blocks, then writes SIZE bytes to
// the new file OUTPUT in 1 MiB blocks and forces them to disk, as a run ends
// with its output on disk. scripts/bench.sh measures zolk against it.
//
// With --join it also pays for a run's two temporary files: all but the
// first 4096 of the SIZE bytes go to OUTPUT.data first and are read back in
// 1 MiB blocks behind those 4096 bytes of OUTPUT, and OUTPUT.data is removed
// once the output is on disk (a run writes its data stream, then joins it
// behind the index).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool WriteAll(int fd, const char* bytes, std::size_t n) {
  return write(fd, bytes, n) == static_cast<ssize_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
  const bool join = argc > 1 && std::string(argv[1]) == "--join";
  if (join) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: zolk-floor [--join] OUTPUT SIZE INPUT...\n");
    return 2;
  }
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<char> block(kBlock);
  unsigned long long checksum = 0;  // keeps the reads from being optimised away
  for (int i = 3; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY);
    if (fd < 0) {
      std::perror(argv[i]);
      return 1;
    }
    ssize_t got;
    while ((got = read(fd, block.data(), kBlock)) > 0)
      checksum += static_cast<unsigned char>(block[0]);
    close(fd);
  }
  block[0] = static_cast<char>(checksum);
  const unsigned long long size = std::strtoull(argv[2], nullptr, 10);
  const std::string output = argv[1];
  const std::string data = output + ".data";
  int out = open((join ? data : output).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    std::perror(argv[1]);
    return 1;
  }
  // With --join the output is an index of up to 4096 bytes, then the data.
  const std::size_t index_bytes = join ? static_cast<std::size_t>(std::min(size, 4096ull)) : 0;
  for (unsigned long long left = size - index_bytes; left > 0;) {
    const std::size_t piece = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
    if (!WriteAll(out, block.data(), piece)) {
      std::perror(argv[1]);
      return 1;
    }
    left -= piece;
  }
  if (join) {
    const int index = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int back = open(data.c_str(), O_RDONLY);
    if (close(out) != 0 || index < 0 || back < 0 || !WriteAll(index, block.data(), index_bytes)) {
      std::perror(argv[1]);
      return 1;
    }
    ssize_t got;
    while ((got = read(back, block.data(), kBlock)) > 0) {
      if (!WriteAll(index, block.data(), static_cast<std::size_t>(got))) {
        std::perror(argv[1]);
        return 1;
      }
    }
    close(back);
    out = index;
  }
  if (fsync(out) != 0 || close(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  if (join) unlink(data.c_str());
  return 0;
}
