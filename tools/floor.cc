// zolk-floor OUTPUT SIZE INPUT...: the least a run can cost on this machine.
// Reads every INPUT once in 1 MiB blocks, then writes SIZE bytes to the new
// file OUTPUT in 1 MiB blocks and forces them to disk, as a run ends with
// its output on disk. scripts/bench.sh measures zolk against it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zolk-floor OUTPUT SIZE INPUT...\n");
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
  unsigned long long left = std::strtoull(argv[2], nullptr, 10);
  const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    std::perror(argv[1]);
    return 1;
  }
  while (left > 0) {
    const std::size_t piece = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
    if (write(out, block.data(), piece) != static_cast<ssize_t>(piece)) {
      std::perror(argv[1]);
      return 1;
    }
    left -= piece;
  }
  if (fsync(out) != 0 || close(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
