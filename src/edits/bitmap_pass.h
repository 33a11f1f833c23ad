// The bitmap imports of a run: each TILES or GUMPS line's BMP file becomes
// one art tile or gump patch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bmp.h"
#include "common/patch_index.h"
#include "edits/run_context.h"

namespace zolk {

// The encodings of the bitmaps one list imported last. Scripts often name one
// bitmap on many lines (a placeholder picture, one frame for several ids); a
// line that names a kept bitmap at the same size costs neither a read nor an
// encoding. A run takes each bitmap as it read it first: a file changed while
// the run goes on is not read again. At most kMaxEntries encodings and
// kMaxBytes bytes are kept; the one used longest ago goes first.
class RecentEncodings {
 public:
  static constexpr std::size_t kMaxEntries = 8;
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;

  struct Entry {
    std::string file_name;
    std::int32_t width, height;
    std::vector<std::uint8_t> bytes;
    bool lost_pixels = false;  // a gump's top row, never stored, is not black
  };

  // The encoding kept for `file_name` at this size, or null.
  const Entry* Find(const std::string& file_name, std::int32_t width, std::int32_t height);
  // Keeps a copy of `bytes` as the encoding of `file_name` at this size,
  // unless they alone pass kMaxBytes.
  void Keep(const std::string& file_name, std::int32_t width, std::int32_t height,
            std::span<const std::uint8_t> bytes, bool lost_pixels = false);

  // The buffer the list's bitmaps are encoded into, one after another: it
  // grows to the largest encoding once instead of being made for each.
  EncodeBuffer* scratch() { return &scratch_; }

 private:
  std::vector<Entry> entries_;  // the one used last at the back
  std::size_t bytes_ = 0;
  EncodeBuffer scratch_;
};

// Where the line being imported stands, for its warnings; 0: no line.
struct ImportLine {
  LineNumber number = 0;
};

// Imports `file_name` as art tile `tile`: one patch for art entry
// kArtTileBase + tile. With `recent`, one list's encodings are reused; its
// encodings must all be art tiles. Warns at `line` of a tile that the copy
// pass kept too.
void ImportArtTile(const RunContext& context, std::uint16_t tile, const std::string& file_name,
                   std::int32_t width, std::int32_t height, RecentEncodings* recent = nullptr,
                   ImportLine line = {});

// Imports `file_name` as gump `gump`, with the extra value
// width * 65536 + stored height. `recent` as above, of gumps only. Warns at
// `line` of a gump that the copy pass kept too, and of a top row, which is
// never stored, that holds pixels that are not black.
void ImportGump(const RunContext& context, std::uint16_t gump, const std::string& file_name,
                std::int32_t width, std::int32_t height, RecentEncodings* recent = nullptr,
                ImportLine line = {});

// Whether the top row of `rows`, which a gump never stores, holds a pixel
// that is not black. False when the file holds only the stored rows.
bool TopRowLost(BitmapFile* rows);

}  // namespace zolk
