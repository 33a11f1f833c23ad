// The bitmap imports of a run: each TILES or GUMPS line's BMP file becomes
// one art tile or gump patch.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bmp.h"
#include "common/patch_index.h"
#include "edits/run_context.h"
#include "script/script_reader.h"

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
  // Whether Find would give one now; unlike Find, counts as no use.
  bool Holds(const std::string& file_name, std::int32_t width, std::int32_t height) const;
  // Keeps a copy of `bytes` as the encoding of `file_name` at this size,
  // unless they alone pass kMaxBytes.
  void Keep(const std::string& file_name, std::int32_t width, std::int32_t height,
            std::span<const std::uint8_t> bytes, bool lost_pixels = false);

 private:
  std::vector<Entry> entries_;  // the one used last at the back
  std::size_t bytes_ = 0;
};

// Where the line being imported stands, for its warnings; 0: no line.
struct ImportLine {
  LineNumber number = 0;
};

// One line of a TILES or GUMPS list, as the import takes it.
struct ListedBitmap {
  std::uint16_t id = 0;
  std::string file_name;
  std::int32_t width = 0, height = 0;
  LineNumber number = 0;  // the line; 0: none, for its warnings
  // The lines whose values it keeps for the fields it lacks, as BitmapLine's.
  std::array<LineNumber, BitmapLine::kFields> sources{};
  std::string warning;  // the warning that reading the line gave; empty: none
};

// The imports of one TILES or GUMPS list, line by line. Reading and encoding
// the bitmaps is most of a list's work, so a few lines ahead are opened and
// handed to the machine's other processors; everything else (the records in
// the output, the warnings, the errors and a dry run's notes) still comes in
// script order, exactly as if each line were imported whole before the next
// one was read: a line ahead shows nothing until the lines before it are done.
// Memory stays bounded: at most kLinesAhead lines are taken ahead, each with
// a buffer of kSmallRoom bytes, and as many lines whose encodings may be
// larger as there are threads that encode, each with a large buffer.
class BitmapListImport {
 public:
  // `recent` may be null: no list's encodings are reused.
  BitmapListImport(const RunContext& context, bool gumps, RecentEncodings* recent);
  // Lets the encodings under way finish, and drops every line not done.
  ~BitmapListImport();
  BitmapListImport(const BitmapListImport&) = delete;
  BitmapListImport& operator=(const BitmapListImport&) = delete;

  // Takes the next line of the list. May complete earlier lines, and throws
  // what they throw.
  void Add(ListedBitmap line);
  // Completes every line taken, in order. Called at the list's end, and
  // before anything is thrown for a later line, so that an earlier line's
  // error comes first.
  void Finish();

 private:
  struct Job;
  static constexpr std::size_t kLinesAhead = 8;
  static constexpr std::size_t kSmallRoom = std::size_t{128} << 10;

  // Reads and encodes `job`'s bitmap, its rows through `rows_buffer`; on any
  // thread.
  void Encode(Job* job, EncodeBuffer* rows_buffer);
  // The first line taken that nobody encodes yet, unless it must wait for
  // a large buffer; or null. REQUIRES: mutex_.
  Job* NextQueued();
  // Marks `job` taken, with the buffer it is encoded into. REQUIRES: mutex_.
  void Take(Job* job);
  // Adds `n` large buffers to the free ones. REQUIRES: mutex_, or no helper.
  void AddLargeBuffers(std::size_t n);
  // Encodes lines until told to stop: the loop of a helper thread.
  void Help();
  // Waits for (or does) the encoding of the oldest line, then imports it.
  void CompleteOldest();
  // The oldest line's record, warnings and errors, on the run's own thread.
  void Import(Job* job);

  RunContext context_;
  bool gumps_;
  RecentEncodings* recent_;
  std::vector<std::unique_ptr<Job>> jobs_;  // a ring of kLinesAhead
  std::size_t first_ = 0;                   // the oldest line taken
  std::size_t taken_ = 0;                   // the lines taken and not yet imported
  // Every buffer is kept for the whole list: fresh memory costs a page
  // fault per 4 KiB on first touch, more than reading and encoding a small
  // bitmap. One large buffer for each thread that encodes:
  std::vector<std::unique_ptr<EncodeBuffer>> large_buffers_;
  std::vector<EncodeBuffer*> free_large_buffers_;
  EncodeBuffer rows_buffer_;  // the rows this thread reads; each helper has its own
  std::mutex mutex_;
  std::condition_variable queued_;  // a line waits for encoding, or the helpers stop
  std::condition_variable encoded_;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;  // started with the first line to encode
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
