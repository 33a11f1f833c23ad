#include "output/png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

namespace zolk::inspect {
namespace {

constexpr std::uint32_t kRgbaChannels = 4;

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzz builds store the pixel data without compressing it: the pictures come
// from pixels that were decoded (and fuzzed) before, and compressing them
// took much of each fuzzed input. Every other step of the PNG stays.
constexpr int kDeflateLevel = Z_NO_COMPRESSION;
#else
// zlib's default level: level 9 made export a third slower for no smaller
// page. The same zlib and level always give the same bytes.
constexpr int kDeflateLevel = Z_DEFAULT_COMPRESSION;
#endif

// PNG counts in big-endian order, unlike the client's files.
void PutBigEndian32(std::vector<std::uint8_t>* out, std::uint32_t value) {
  out->insert(out->end(),
              {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
               static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

// Ends the chunk whose length field starts at `start`: its length, then the
// CRC of its type and data.
void EndChunk(std::vector<std::uint8_t>* out, std::size_t start) {
  const std::size_t data_bytes = out->size() - start - 8;
  const std::uint32_t length = static_cast<std::uint32_t>(data_bytes);
  (*out)[start] = static_cast<std::uint8_t>(length >> 24);
  (*out)[start + 1] = static_cast<std::uint8_t>(length >> 16);
  (*out)[start + 2] = static_cast<std::uint8_t>(length >> 8);
  (*out)[start + 3] = static_cast<std::uint8_t>(length);
  uLong crc = crc32(0, Z_NULL, 0);
  const std::uint8_t* typed = out->data() + start + 4;
  for (std::size_t left = data_bytes + 4; left > 0;) {
    const uInt piece =
        static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, typed, piece);
    typed += piece;
    left -= piece;
  }
  PutBigEndian32(out, static_cast<std::uint32_t>(crc));
}

// Starts a chunk of `type`; EndChunk fills in its length.
std::size_t StartChunk(std::vector<std::uint8_t>* out, std::string_view type) {
  const std::size_t start = out->size();
  PutBigEndian32(out, 0);
  out->insert(out->end(), type.begin(), type.end());
  return start;
}

std::uint8_t Paeth(int left, int up, int up_left) {
  const int p = left + up - up_left;
  const int to_left = std::abs(p - left), to_up = std::abs(p - up),
            to_up_left = std::abs(p - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
  if (to_up <= to_up_left) return static_cast<std::uint8_t>(up);
  return static_cast<std::uint8_t>(up_left);
}

// Filters `row` against `above` (zeros above the top row) with PNG filter
// `type` into `out`, and returns the sum of the filtered bytes' magnitudes
// taken as signed: the smaller, the better the row usually compresses.
std::uint64_t FilterRow(int type, const std::uint8_t* row, const std::uint8_t* above,
                        std::size_t bytes, std::uint8_t* out) {
  constexpr std::size_t n = kRgbaChannels;  // the first pixel has no left neighbour
  switch (type) {
    case 0:
      std::memcpy(out, row, bytes);
      break;
    case 1:
      for (std::size_t i = 0; i < n; ++i) out[i] = row[i];
      for (std::size_t i = n; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - row[i - n]);
      break;
    case 2:
      for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
      for (std::size_t i = n; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - n] + above[i]) >> 1));
      }
      break;
    default:
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - Paeth(0, above[i], 0));
      for (std::size_t i = n; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - Paeth(row[i - n], above[i], above[i - n]));
      }
      break;
  }
  std::uint64_t estimate = 0;
  for (std::size_t i = 0; i < bytes; ++i) estimate += std::abs(static_cast<std::int8_t>(out[i]));
  return estimate;
}

// Encodes a picture whose rows `fill_row(y, row)` writes as RGBA, one at a
// time: memory holds four rows and the compressed stream, never the whole
// picture. Each row takes the filter whose bytes sum smallest (the first of
// equals), so the same pixels always give the same bytes.
template <typename FillRow>
std::vector<std::uint8_t> EncodeRows(std::uint32_t width, std::uint32_t height, FillRow fill_row) {
  std::vector<std::uint8_t> png;
  // Sizes past the int range of other PNG readers, or without a pixel, give
  // no PNG rather than a wrong one.
  constexpr std::uint64_t kMaxInt = std::numeric_limits<int>::max();
  const std::uint64_t row_bytes = std::uint64_t{width} * kRgbaChannels;
  if (width == 0 || height == 0 || row_bytes + 1 > kMaxInt || (row_bytes + 1) * height > kMaxInt) {
    return png;
  }
  z_stream stream{};
  if (deflateInit(&stream, kDeflateLevel) != Z_OK) return png;
  const std::uint64_t filtered_bytes = (row_bytes + 1) * height;
  // Room for the worst case, which only the pages written take up.
  png.reserve(8 + 25 + 12 + deflateBound(&stream, static_cast<uLong>(filtered_bytes)) + 12);

  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.insert(png.end(), std::begin(kSignature), std::end(kSignature));
  const std::size_t header = StartChunk(&png, "IHDR");
  PutBigEndian32(&png, width);
  PutBigEndian32(&png, height);
  png.insert(png.end(),
             {8, 6, 0, 0, 0});  // 8 bits a channel, RGBA, deflate, filtered, not interlaced
  EndChunk(&png, header);

  const std::size_t data = StartChunk(&png, "IDAT");
  std::vector<std::uint8_t> rows(row_bytes * 2, 0);  // the row above (zeros at the top), the row
  std::uint8_t* above = rows.data();
  std::uint8_t* row = rows.data() + row_bytes;
  std::vector<std::uint8_t> chosen(row_bytes + 1), trial(row_bytes);
  std::array<std::uint8_t, 16384> compressed;
  bool ok = true;
  auto deflate_into_png = [&](const std::uint8_t* bytes, std::size_t n, int flush) {
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = static_cast<uInt>(n);
    int status;
    do {
      stream.next_out = compressed.data();
      stream.avail_out = static_cast<uInt>(compressed.size());
      status = deflate(&stream, flush);
      if (status == Z_STREAM_ERROR) {
        ok = false;
        return;
      }
      png.insert(png.end(), compressed.data(),
                 compressed.data() + (compressed.size() - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  };
  for (std::uint32_t y = 0; y < height && ok; ++y) {
    fill_row(y, row);
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (int type = 0; type < 5; ++type) {
      const std::uint64_t estimate = FilterRow(type, row, above, row_bytes, trial.data());
      if (estimate < best) {
        best = estimate;
        chosen[0] = static_cast<std::uint8_t>(type);
        std::memcpy(chosen.data() + 1, trial.data(), row_bytes);
      }
    }
    deflate_into_png(chosen.data(), chosen.size(), Z_NO_FLUSH);
    std::swap(above, row);
  }
  if (ok) deflate_into_png(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  if (!ok) return {};
  EndChunk(&png, data);
  EndChunk(&png, StartChunk(&png, "IEND"));
  return png;
}

}  // namespace

std::vector<std::uint8_t> EncodePngRgba(std::uint32_t width, std::uint32_t height,
                                        const std::vector<std::uint8_t>& rgba) {
  const std::size_t row_bytes = std::size_t{width} * kRgbaChannels;
  if (rgba.size() != row_bytes * height) return {};
  return EncodeRows(width, height, [&](std::uint32_t y, std::uint8_t* row) {
    std::memcpy(row, rgba.data() + row_bytes * y, row_bytes);
  });
}

std::vector<std::uint8_t> EncodePng(const Picture& picture) {
  if (picture.pixels.size() != std::size_t{picture.width} * picture.height) return {};
  return EncodeRows(picture.width, picture.height, [&](std::uint32_t y, std::uint8_t* row) {
    const std::uint16_t* colours = picture.pixels.data() + std::size_t{picture.width} * y;
    for (std::uint32_t x = 0; x < picture.width; ++x, row += kRgbaChannels) {
      const Rgb8 rgb = ColourToRgb8(colours[x]);
      row[0] = rgb.red;
      row[1] = rgb.green;
      row[2] = rgb.blue;
      row[3] = colours[x] == 0 ? 0 : 255;
    }
  });
}

}  // namespace zolk::inspect
