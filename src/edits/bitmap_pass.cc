#include "edits/bitmap_pass.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "common/error.h"
#include "common/patch_index.h"
#include "patchfile/patch_writer.h"

namespace zolk {

bool RecentEncodings::Holds(const std::string& file_name, std::int32_t width,
                            std::int32_t height) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.width == width && entry.height == height && entry.file_name == file_name;
  });
}

const RecentEncodings::Entry* RecentEncodings::Find(const std::string& file_name,
                                                    std::int32_t width, std::int32_t height) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->width != width || it->height != height || it->file_name != file_name) continue;
    std::rotate(it, it + 1, entries_.end());
    return &entries_.back();
  }
  return nullptr;
}

void RecentEncodings::Keep(const std::string& file_name, std::int32_t width, std::int32_t height,
                           std::span<const std::uint8_t> bytes, bool lost_pixels) {
  if (bytes.size() > kMaxBytes) return;
  while (!entries_.empty() &&
         (entries_.size() == kMaxEntries || bytes_ + bytes.size() > kMaxBytes)) {
    bytes_ -= entries_.front().bytes.size();
    entries_.erase(entries_.begin());
  }
  bytes_ += bytes.size();
  entries_.push_back({file_name, width, height, {bytes.begin(), bytes.end()}, lost_pixels});
}

bool TopRowLost(BitmapFile* rows) {
  if (rows->file_rows() < rows->height()) return false;
  const std::uint8_t* top = rows->Row(static_cast<std::uint32_t>(rows->height() - 1));
  for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(rows->width()); ++x) {
    if (PixelKey(top, x) != 0) return true;
  }
  return false;
}

struct BitmapListImport::Job {
  enum class State {
    kQueued,   // waiting for whoever encodes it first
    kTaken,    // being encoded
    kEncoded,  // ready to import: encoded, refused, or to reuse an encoding
  };

  ListedBitmap line;
  // Named like an encoding kept or on its way: looked up when imported.
  bool reuse = false;
  // Its encoding may take more than kSmallRoom bytes: it takes one of the
  // list's large buffers.
  bool large = false;
  BitmapOpening opening;
  State state = State::kEncoded;
  // What encoding gave.
  std::optional<std::size_t> size;
  bool lost_pixels = false;
  std::exception_ptr failure;   // the memory ran out
  EncodeBuffer* out = nullptr;  // where it was encoded
  EncodeBuffer buffer;          // the slot's own, for the encodings that are not large
};

BitmapListImport::BitmapListImport(const RunContext& context, bool gumps, RecentEncodings* recent)
    : context_(context), gumps_(gumps), recent_(recent) {
  jobs_.reserve(kLinesAhead);
  for (std::size_t i = 0; i < kLinesAhead; ++i) jobs_.push_back(std::make_unique<Job>());
  AddLargeBuffers(1);
}

void BitmapListImport::AddLargeBuffers(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    large_buffers_.push_back(std::make_unique<EncodeBuffer>());
    free_large_buffers_.push_back(large_buffers_.back().get());
  }
}

BitmapListImport::~BitmapListImport() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void BitmapListImport::Encode(Job* job, EncodeBuffer* rows_buffer) {
  const ListedBitmap& line = job->line;
  try {
    // Opening has no effect a user sees: what it finds is told at the import.
    job->opening = TryOpenBitmap(context_.folder, line.file_name, line.width, line.height,
                                 gumps_ ? BitmapUse::kGump : BitmapUse::kArtTile);
    if (job->opening.refusal != BitmapRefusal::kNone) return;
    BitmapFile rows = RowsOf(std::move(job->opening), line.width, line.height, rows_buffer);
    if (gumps_) {
      // Only a warning reads the top row; its block holds the rows below too.
      job->lost_pixels = context_.warnings != nullptr && TopRowLost(&rows);
      job->size = EncodeGumpInto(&rows, job->out);
    } else {
      job->size = EncodeArtTileInto(&rows, job->out);
    }
  } catch (...) {
    job->failure = std::current_exception();
  }
}

BitmapListImport::Job* BitmapListImport::NextQueued() {
  // Lines are encoded in their order: a large one waits for a large buffer,
  // and the lines after it wait with it.
  for (std::size_t i = 0; i < taken_; ++i) {
    Job* job = jobs_[(first_ + i) % kLinesAhead].get();
    if (job->state != Job::State::kQueued) continue;
    return job->large && free_large_buffers_.empty() ? nullptr : job;
  }
  return nullptr;
}

void BitmapListImport::Take(Job* job) {
  job->state = Job::State::kTaken;
  job->out = &job->buffer;
  if (job->large) {
    job->out = free_large_buffers_.back();
    free_large_buffers_.pop_back();
  }
}

void BitmapListImport::Help() {
  EncodeBuffer rows_buffer;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Job* job = nullptr;
    queued_.wait(lock, [&] { return stopping_ || (job = NextQueued()) != nullptr; });
    if (stopping_) return;
    Take(job);
    lock.unlock();
    Encode(job, &rows_buffer);
    lock.lock();
    job->state = Job::State::kEncoded;
    encoded_.notify_all();
  }
}

void BitmapListImport::Add(ListedBitmap added) {
  if (taken_ == kLinesAhead) CompleteOldest();
  // Nobody looks at a slot past the lines taken: it is filled unlocked.
  Job* job = jobs_[(first_ + taken_) % kLinesAhead].get();
  job->line = std::move(added);
  const ListedBitmap& line = job->line;
  const std::string& file_name = line.file_name;
  job->size.reset();
  job->lost_pixels = false;
  job->failure = nullptr;
  job->reuse = false;
  job->opening = {};
  job->out = nullptr;
  if (recent_ != nullptr) {
    job->reuse = recent_->Holds(file_name, line.width, line.height);
    for (std::size_t i = 0; i < taken_ && !job->reuse; ++i) {
      const ListedBitmap& ahead = jobs_[(first_ + i) % kLinesAhead]->line;
      job->reuse =
          ahead.width == line.width && ahead.height == line.height && file_name == ahead.file_name;
    }
  }
  const bool queued = !job->reuse;
  const BitmapUse use = gumps_ ? BitmapUse::kGump : BitmapUse::kArtTile;
  job->large = queued && BitmapSizeSupported(line.width, line.height, use) &&
               (gumps_ ? GumpBound(line.width, line.height)
                       : ArtTileBound(line.width, line.height)) > kSmallRoom;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job->state = queued ? Job::State::kQueued : Job::State::kEncoded;
    ++taken_;
  }
  if (!queued) return;
  if (helpers_.empty()) {
    // One thread of the run's own is this one; a machine of one processor
    // gets no helper, and every line is encoded here when it is imported.
    const unsigned processors = std::thread::hardware_concurrency();
    const unsigned helpers = processors > 1 ? std::min(processors - 1, 3u) : 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      AddLargeBuffers(helpers);
    }
    try {
      for (unsigned i = 0; i < helpers; ++i) helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      // No thread to be had: the lines are encoded here instead.
    }
  }
  queued_.notify_one();
}

void BitmapListImport::CompleteOldest() {
  Job* oldest = jobs_[first_].get();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (oldest->state != Job::State::kEncoded) {
      // Rather than wait, encode the next line nobody has taken.
      Job* job = NextQueued();
      if (job == nullptr) {
        encoded_.wait(lock);
        continue;
      }
      Take(job);
      lock.unlock();
      Encode(job, &rows_buffer_);
      lock.lock();
      job->state = Job::State::kEncoded;
    }
  }
  Import(oldest);
  // Only a line that re-read a bitmap it was to reuse encodes into its slot's
  // buffer past the small room; that room is not kept for the lines after.
  if (oldest->buffer.capacity() > kSmallRoom) oldest->buffer = EncodeBuffer();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (oldest->large) free_large_buffers_.push_back(oldest->out);
    first_ = (first_ + 1) % kLinesAhead;
    --taken_;
  }
  // A helper may be waiting for that large buffer.
  if (oldest->large) queued_.notify_one();
}

void BitmapListImport::Finish() {
  while (taken_ > 0) CompleteOldest();
}

void BitmapListImport::Import(Job* job) {
  const RunContext& context = context_;
  const ListedBitmap& line = job->line;
  const std::string& file_name = line.file_name;
  const std::uint16_t id = line.id;
  if (context.provenance != nullptr) {
    // The line, the lines whose values it keeps for the fields it lacks,
    // and its BMP.
    context.provenance->NoteLine(line.number);
    for (const LineNumber source : line.sources) context.provenance->NoteLine(source);
    context.provenance->NoteBitmap(file_name);
  }
  Warn(context, line.number, line.warning);
  const bool kept = context.kept != nullptr &&
                    (gumps_ ? context.kept->HasGump(id) : context.kept->HasArtTile(id));
  if (kept) Warn(context, line.number, KeptPictureText(gumps_, id));

  std::uint32_t file = kFileArt, block = kArtTileBase + id, extra = kArtFlag;
  if (gumps_) {
    const auto stored_height = static_cast<std::uint32_t>(line.height - 1);
    file = kFileGump;
    block = id;
    extra = static_cast<std::uint32_t>(line.width) * 65536u + stored_height;
  }
  const auto warn_lost = [&](bool lost) {
    if (gumps_ && lost)
      Warn(context, line.number, GumpTopRowText(id, file_name, line.width, line.height));
  };
  if (job->reuse) {
    if (const RecentEncodings::Entry* entry = recent_->Find(file_name, line.width, line.height)) {
      warn_lost(entry->lost_pixels);
      context.writer->AddPatch(file, block, entry->bytes, extra);
      return;
    }
    // The encoding it was to reuse failed or is no longer kept: read it
    // now, into the slot's own buffer (the large one may be taken).
    job->out = &job->buffer;
    Encode(job, &rows_buffer_);
  }
  if (job->failure) std::rethrow_exception(job->failure);
  if (job->opening.refusal != BitmapRefusal::kNone) throw Error(job->opening.message);
  warn_lost(job->lost_pixels);
  if (!job->size) throw Error(UnsupportedBitmap(file_name));
  const std::span<const std::uint8_t> data(job->out->data(), *job->size);
  context.writer->AddPatch(file, block, data, extra);
  if (recent_ != nullptr) recent_->Keep(file_name, line.width, line.height, data, job->lost_pixels);
}

namespace {

void ImportOne(const RunContext& context, bool gump, std::uint16_t id, const std::string& file_name,
               std::int32_t width, std::int32_t height, RecentEncodings* recent, ImportLine line) {
  BitmapListImport list(context, gump, recent);
  list.Add({.id = id,
            .file_name = file_name,
            .width = width,
            .height = height,
            .number = line.number,
            .sources = {},
            .warning = {}});
  list.Finish();
}

}  // namespace

void ImportArtTile(const RunContext& context, std::uint16_t tile, const std::string& file_name,
                   std::int32_t width, std::int32_t height, RecentEncodings* recent,
                   ImportLine line) {
  ImportOne(context, /*gump=*/false, tile, file_name, width, height, recent, line);
}

void ImportGump(const RunContext& context, std::uint16_t gump, const std::string& file_name,
                std::int32_t width, std::int32_t height, RecentEncodings* recent, ImportLine line) {
  ImportOne(context, /*gump=*/true, gump, file_name, width, height, recent, line);
}

}  // namespace zolk
