// zolk-floor OUTPUT SIZE RECORDS INPUT...: the least a run can cost on this
// machine, doing what a run must do and nothing more:
//   1. read every INPUT once, in 1 MiB blocks;
//   2. write the data stream, the SIZE bytes of the output that follow its
//      index, to the temporary file OUTPUT.data in 1 MiB blocks;
//   3. write the real index, 4 + 20 × RECORDS bytes, to OUTPUT, then copy
//      the data stream behind it, filling whole 1 MiB blocks;
//   4. force OUTPUT to disk and remove OUTPUT.data.
// A run cannot write its index first: the index is known only once every
// patch has been written. scripts/bench.sh measures zolk against it, with
// SIZE and RECORDS taken from the output of a run of the same workspace.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool WriteAll(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, bytes, n);
    if (put <= 0) return false;
    bytes += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

int Fail(const std::string& what) {
  std::perror(what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: zolk-floor OUTPUT SIZE RECORDS INPUT...\n");
    return 2;
  }
  const std::string output = argv[1];
  const std::string data = output + ".data";
  const unsigned long long size = std::strtoull(argv[2], nullptr, 10);
  const unsigned long long index_bytes = 4 + 20 * std::strtoull(argv[3], nullptr, 10);
  if (index_bytes > size) {
    std::fprintf(stderr, "zolk-floor: an index of %llu bytes does not fit %llu bytes\n",
                 index_bytes, size);
    return 2;
  }
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<char> block(kBlock);
  unsigned long long checksum = 0;  // keeps the reads from being optimised away
  for (int i = 4; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY);
    if (fd < 0) return Fail(argv[i]);
    ssize_t got;
    while ((got = read(fd, block.data(), kBlock)) > 0)
      checksum += static_cast<unsigned char>(block[0]);
    close(fd);
  }
  block[0] = static_cast<char>(checksum);

  // The data stream, written to its temporary file.
  const int stream = open(data.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (stream < 0) return Fail(data);
  for (unsigned long long left = size - index_bytes; left > 0;) {
    const std::size_t piece = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
    if (!WriteAll(stream, block.data(), piece)) return Fail(data);
    left -= piece;
  }
  if (close(stream) != 0) return Fail(data);

  // The index, then the data stream behind it: every write but the last a
  // whole block, the index at the front of the first.
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int back = open(data.c_str(), O_RDONLY);
  if (out < 0 || back < 0) return Fail(output);
  unsigned long long index_left = index_bytes;
  for (;;) {
    std::size_t filled = 0;
    while (index_left > 0 && filled < kBlock) {
      const std::size_t piece =
          index_left < kBlock - filled ? static_cast<std::size_t>(index_left) : kBlock - filled;
      std::memset(block.data() + filled, 0x5A, piece);
      filled += piece;
      index_left -= piece;
    }
    while (filled < kBlock) {
      const ssize_t got = read(back, block.data() + filled, kBlock - filled);
      if (got < 0) return Fail(data);
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled == 0) break;
    if (!WriteAll(out, block.data(), filled)) return Fail(output);
    if (filled < kBlock) break;
  }
  close(back);
  if (fsync(out) != 0 || close(out) != 0) return Fail(output);
  if (unlink(data.c_str()) != 0) return Fail(data);
  return 0;
}
