/*
 * Reads, decodes and pairs patch records while holding every cost to one DecodeBudget. A
 * RecordSource first counts how often each sharing key occurs in the index; Load then serves each
 * entry, sending single-use keys straight through Fill and Decode and filling repeated keys once
 * into a Shared slot that is handed out until its uses run out or the cache passes its cap.
 * PairRecords sorts both indexes by file and block, walks them together and groups equal keys,
 * comparing data through a Comparer that remembers each pair of extents. MarkMoves and
 * HeaderOnlyChange then refine the pairs it returns.
 */
#include "inspect/record_model.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "bitmap/art.h"
#include "bitmap/gump.h"
#include "bitmap/land_tile.h"
#include "common/block_layout.h"
#include "common/coding.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"

namespace zolk::inspect {
namespace {

// Decoded data kept for entries that share it, at most this much at once;
// past it a shared record is read again when its turn comes.
constexpr std::uint64_t kMaxCachedBytes = 256u << 20;
// Record data a run reads beyond twice its inputs. Fuzz builds, whose
// inputs are small, read less of it: at 1 MiB an input of a few kilobytes
// could spend seconds on a thousand blocks, each read and drawn by every
// verb, hiding a cost that grows faster than the input behind one that
// does not.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr std::uint64_t kSpareBytes = 64u << 10;
#else
constexpr std::uint64_t kSpareBytes = 1u << 20;
#endif

// The memory a loaded record holds.
std::uint64_t HeldBytes(const RecordData& data) {
  // Counts the raw bytes plus two bytes per pixel, so a 100 × 50 picture adds 10,000. Decoded
  // blocks and texts are not counted.
  std::uint64_t held = data.bytes ? data.bytes->size() : 0;
  if (data.picture()) held += data.picture()->pixels.size() * sizeof(std::uint16_t);
  return held;
}

// Adds without wrapping: when a + b would overflow it gives the maximum, so a huge input gives the
// largest budget rather than a tiny wrapped one.
std::uint64_t Saturated(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The pixels a picture record claims, read before anything is decoded.
std::optional<std::uint64_t> ClaimedPixels(const RecordData& data) {
  // A gump claims the product of the high and low 16-bit halves of its extra value: extra
  // 0x00200010 claims 32 × 16 = 512 pixels.
  if (data.kind == RecordKind::kGump) {
    return std::uint64_t{data.record.extra >> 16} * (data.record.extra & 0xFFFF);
  }
  if (data.kind == RecordKind::kLandTile) return std::uint64_t{kLandTileSide} * kLandTileSide;
  // Art claims the product of the 16-bit values at bytes 4 and 6. With fewer than 8 bytes there is
  // no claim, and the decoder alone decides.
  if (data.bytes->size() < 8) return std::nullopt;
  return std::uint64_t{DecodeFixed16(data.bytes->data() + 4)} *
         DecodeFixed16(data.bytes->data() + 6);
}

// Any kind other than the land and item blocks is named a hue block; Decode calls this only for
// the three block kinds.
const char* BlockNoun(RecordKind kind) {
  switch (kind) {
    case RecordKind::kLandBlock:
      return "land block";
    case RecordKind::kItemBlock:
      return "item block";
    default:
      return "hue block";
  }
}

std::size_t BlockSize(RecordKind kind) {
  switch (kind) {
    case RecordKind::kLandBlock:
      return kLandBlockSize;
    case RecordKind::kItemBlock:
      return kItemBlockSize;
    default:
      return kHuePatchSize;
  }
}

}  // namespace

// The budgets come from the input size. For 1,000,000 input bytes outside fuzz builds, bytes_left
// and compare_bytes_left are each 2,000,000 + 1,048,576 = 3,048,576, and pixels_left is
// kReadPicturePixels + 16,000,000. write_bytes_left stays 0.
DecodeBudget DecodeBudget::ForReading(std::uint64_t input_bytes) {
  return {kReadPicturePixels, Saturated(kReadPicturePixels, input_bytes * kPixelsPerInputByte),
          Saturated(input_bytes * 2, kSpareBytes), Saturated(input_bytes * 2, kSpareBytes)};
}

// Same as ForReading with a smaller picture cap, plus a write budget of kWriteAllowance (8,388,608
// outside fuzz builds) and 64 bytes per input byte.
DecodeBudget DecodeBudget::ForDrawing(std::uint64_t input_bytes) {
  return {kDrawnPicturePixels, Saturated(kDrawnPicturePixels, input_bytes * kPixelsPerInputByte),
          Saturated(input_bytes * 2, kSpareBytes), Saturated(input_bytes * 2, kSpareBytes),
          Saturated(kWriteAllowance, input_bytes * kWrittenPerInputByte)};
}

bool DecodeBudget::SpendComparing(std::uint64_t n) {
  // A refusal charges nothing, so a caller may skip this item and still spend the rest on smaller
  // ones.
  if (n > compare_bytes_left) return false;
  compare_bytes_left -= n;
  return true;
}

bool DecodeBudget::SpendPixels(std::uint64_t n) {
  if (n > pixels_left) return false;
  pixels_left -= n;
  return true;
}

void DecodeBudget::ChargeWriting(std::uint64_t disk_bytes) {
  // Clamped so an overcharge leaves 0 instead of wrapping to a huge allowance.
  write_bytes_left -= std::min(write_bytes_left, disk_bytes);
}

RecordSource::Key RecordSource::KeyOf(const PatchRecord& record) {
  // Only a gump's decoding reads its extra value; every other kind decodes
  // from its bytes alone, whatever the entries' extra values.
  const RecordKind kind = KindOf(record);
  // The kind is part of the key, so one extent that two entries would decode as different kinds is
  // not shared.
  return {record.offset, record.length, kind == RecordKind::kGump ? record.extra : 0, kind};
}

// Only the first kMaxDiffRecords entries are counted, and empty records are skipped, so any other
// entry finds no key in Load and is read on its own.
RecordSource::RecordSource(PatchFile* file, DecodeBudget* budget, Pictures pictures)
    : file_(file), budget_(budget), pictures_(pictures) {
  // Count the uses of every key; only repeated ones are remembered.
  std::vector<Key> keys;
  keys.reserve(std::min(file->count(), kMaxDiffRecords));
  for (std::uint32_t i = 0; i < file->count() && i < kMaxDiffRecords; ++i) {
    const PatchRecord r = file->Record(i);
    if (r.length > 0) keys.push_back(KeyOf(r));
  }
  // Sorting puts equal keys next to each other, so each run's length is that key's number of uses.
  // Keys A, B, A, A sort to A, A, A, B; A gets uses_left 3 and B is not stored.
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    if (j - i > 1) shared_[keys[i]].uses_left = static_cast<std::uint32_t>(j - i);
    i = j;
  }
}

std::string RecordSource::PastDataBudget(std::uint32_t length) {
  return Format("too large to show: its %u bytes pass this run's budget of record data", length);
}

// Draws on the budget that all sources of the run share, so each read counts once across every
// file.
bool RecordSource::Spend(std::uint64_t n) {
  if (n > budget_->bytes_left) return false;
  budget_->bytes_left -= n;
  return true;
}

RecordData RecordSource::Load(std::uint32_t index, bool decode) {
  return Load(index, file_->Record(index), decode);
}

// A key used once is filled straight into `data`. A shared key is filled only when its slot holds
// nothing yet, or holds just bytes while decoding is asked. A bytes-only first use followed by a
// decoding use therefore reads, and charges, the data twice.
RecordData RecordSource::Load(std::uint32_t index, const PatchRecord& record, bool decode) {
  RecordData data;
  data.index = index;
  data.record = record;
  data.kind = KindOf(record);
  auto it = shared_.find(KeyOf(record));
  if (it == shared_.end()) {
    Fill(&data, decode);
    return data;
  }
  Shared& shared = it->second;
  const bool reused = shared.loaded && (!decode || shared.decoded);
  if (!reused) {
    // The slot's old holding is taken off before the refill, so cached_bytes_ counts only what the
    // slots hold now.
    cached_bytes_ -= shared.held;
    shared.data = data;
    Fill(&shared.data, decode);
    shared.loaded = true;
    shared.decoded = decode;
    shared.held = HeldBytes(shared.data);
    cached_bytes_ += shared.held;
  }
  // The copy shares the slot's pointers, so the caller keeps the bytes and picture even after the
  // slot is erased or cleared below.
  data.bytes = shared.data.bytes;
  data.decoded = decode ? shared.data.decoded : nullptr;
  data.fault = shared.data.fault;
  data.problem = shared.data.problem;
  // Each use of a shared picture is drawn or compared again: it counts.
  if (reused && data.picture()) {
    const std::uint64_t pixels = data.picture()->pixels.size();
    if (pixels > budget_->pixels_left) {
      data.decoded = nullptr;
      data.fault = Fault::kTooLarge;
      data.problem = Format("too large to show: its %llu pixels pass this run's decoding budget",
                            static_cast<unsigned long long>(pixels));
    } else {
      budget_->pixels_left -= pixels;
    }
  }
  // After the last use the slot is dropped. Otherwise, past the cache cap, its data is cleared:
  // the next use reads it again and charges the byte budget again.
  if (--shared.uses_left == 0) {
    cached_bytes_ -= shared.held;
    shared_.erase(it);
  } else if (cached_bytes_ > kMaxCachedBytes) {
    // Too much held at once: this key is read again at its next use.
    cached_bytes_ -= shared.held;
    shared.held = 0;
    shared.loaded = shared.decoded = false;
    shared.data = {};
  }
  return data;
}

// Checks run in order: inside the file, within kMaxRecordData, within the budget, then the read.
// Each failure sets a fault and leaves `bytes` null. A read that comes back short keeps its budget
// charge and is reported as kOutside.
void RecordSource::Fill(RecordData* data, bool decode) {
  const PatchRecord& r = data->record;
  if (!file_->DataInside(r)) {
    data->fault = Fault::kOutside;
    data->problem = Format("data at %u, %u bytes long, ends past the end of the file (%llu bytes)",
                           r.offset, r.length, static_cast<unsigned long long>(file_->size()));
    return;
  }
  if (r.length > kMaxRecordData) {
    data->fault = Fault::kTooLong;
    data->problem = Format("data of %u bytes is longer than the %u bytes read at once", r.length,
                           kMaxRecordData);
    return;
  }
  if (!Spend(r.length)) {
    data->fault = Fault::kTooLarge;
    data->problem = PastDataBudget(r.length);
    return;
  }
  auto bytes = std::make_shared<Bytes>(r.length);
  if (file_->ReadAt(r.offset, bytes->data(), bytes->size()) != bytes->size()) {
    data->fault = Fault::kOutside;
    data->problem = "data cannot be read";
    return;
  }
  data->bytes = std::move(bytes);
  if (decode) Decode(data);
}

// A Decoded is assigned only on reaching the end. Every early return leaves `decoded` null. A
// kOther record outside the art file reaches the end with an empty Decoded.
void RecordSource::Decode(RecordData* data) {
  const Bytes& bytes = *data->bytes;
  auto decoded = std::make_shared<Decoded>();
  auto fail = [data](Fault fault, std::string problem) {
    data->fault = fault;
    data->problem = std::move(problem);
  };
  switch (data->kind) {
    case RecordKind::kArtTile:
    case RecordKind::kLandTile:
    case RecordKind::kGump:
    case RecordKind::kOther: {
      // kOther records of the art file are tried as art tiles. When they are too large or do not
      // decode, no fault is set: they stay plain records without a picture.
      const bool art_below_tiles =
          data->kind == RecordKind::kOther && data->record.file == kFileArt;
      if (data->kind == RecordKind::kOther && !art_below_tiles) break;
      // Pictures are measured before they are decoded, so a small record
      // that claims millions of pixels costs nothing.
      const std::optional<std::uint64_t> pixels = ClaimedPixels(*data);
      // The per-picture cap is checked before the run's remaining pixels. A nullopt claim skips
      // both checks.
      if (pixels && *pixels > budget_->picture_pixels) {
        if (!art_below_tiles) {
          fail(Fault::kTooLarge,
               Format("too large to show: a picture of %llu pixels, more than the %llu shown",
                      static_cast<unsigned long long>(*pixels),
                      static_cast<unsigned long long>(budget_->picture_pixels)));
        }
        return;
      }
      if (pixels && *pixels > budget_->pixels_left) {
        if (!art_below_tiles) {
          fail(Fault::kTooLarge,
               Format("too large to show: its %llu pixels pass this run's decoding budget",
                      static_cast<unsigned long long>(*pixels)));
        }
        return;
      }
      std::string problem;
      // In checked mode a land tile is still decoded in full. Other pictures are only checked, so
      // their Decoded stays empty and picture() is null.
      if (pictures_ == Pictures::kChecked && data->kind != RecordKind::kLandTile) {
        // The pixels a drawing would take are charged all the same, so that
        // a check stops where a drawing would.
        const bool decodes = data->kind == RecordKind::kGump
                                 ? CheckGump(bytes, data->record.extra, &problem)
                                 : CheckArtTile(bytes, &problem);
        if (!decodes) {
          if (!art_below_tiles) fail(Fault::kUndecodable, problem);
          return;
        }
        // The claimed pixels are charged here, clamped so pixels_left never wraps. A short art
        // record with no claim charges nothing.
        budget_->pixels_left -= std::min<std::uint64_t>(budget_->pixels_left, pixels.value_or(0));
        break;
      }
      if (data->kind == RecordKind::kGump) {
        decoded->picture = DecodeGump(bytes, data->record.extra, &problem);
      } else if (data->kind == RecordKind::kLandTile) {
        decoded->picture = DecodeLandTile(bytes, &problem);
      } else {
        decoded->picture = DecodeArtTile(bytes, &problem);
      }
      if (!decoded->picture) {
        if (!art_below_tiles) fail(Fault::kUndecodable, problem);
        return;
      }
      // A drawn picture is charged its actual pixel count, which the decoder produced, rather than
      // the claim.
      budget_->pixels_left -=
          std::min<std::uint64_t>(budget_->pixels_left, decoded->picture->pixels.size());
      break;
    }
    case RecordKind::kLandBlock:
    case RecordKind::kItemBlock:
    case RecordKind::kHueBlock:
      // A block must have its exact size. A hue block of any other length is kWrongLength and is
      // not decoded.
      if (bytes.size() != BlockSize(data->kind)) {
        return fail(Fault::kWrongLength, Format("%s of %zu bytes, not %zu", BlockNoun(data->kind),
                                                bytes.size(), BlockSize(data->kind)));
      }
      if (data->kind == RecordKind::kLandBlock) decoded->land = DecodeLandBlock(bytes);
      if (data->kind == RecordKind::kItemBlock) decoded->item = DecodeItemBlock(bytes);
      if (data->kind == RecordKind::kHueBlock) decoded->hues = DecodeHuePatch(bytes);
      break;
    case RecordKind::kInformation:
      // The text stops at the first zero byte, or runs to the end of the data when there is none.
      decoded->text = std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
      break;
  }
  data->decoded = std::move(decoded);
}

// --- Pairing -----------------------------------------------------------------

namespace {

struct IndexEntry {
  PatchRecord record;
  // The entry's place in its file, kept because sorting reorders the entries.
  std::uint32_t index;
};

bool KeyLess(const IndexEntry& a, const IndexEntry& b) {
  // Only file and block form the pairing key. Offsets, lengths and extra values are compared
  // later, in Comparer.
  return std::tie(a.record.file, a.record.block) < std::tie(b.record.file, b.record.block);
}

std::vector<IndexEntry> SortedIndex(PatchFile* file) {
  std::vector<IndexEntry> entries;
  entries.reserve(std::min(file->count(), kMaxDiffRecords));
  for (std::uint32_t i = 0; i < file->count() && i < kMaxDiffRecords; ++i) {
    entries.push_back({file->Record(i), i});
  }
  // The stable sort keeps equal keys in index order, so the n-th occurrence of a key is its n-th
  // entry in the file.
  std::stable_sort(entries.begin(), entries.end(), KeyLess);
  return entries;
}

// The part of a record's data that lies inside its file.
PatchRecord Readable(const PatchFile& file, PatchRecord record) {
  // Clamps the length to what the file holds. In a 1,000-byte file, offset 900 with length 500
  // gives 100, and an offset at or past the end gives 0.
  const std::uint64_t room = record.offset < file.size() ? file.size() - record.offset : 0;
  record.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(record.length, room));
  return record;
}

// Whether two records' data agree, each pair of extents compared once
// however many entries share them; nothing (not compared) when the budget
// does not hold the bytes both sides would read.
class Comparer {
 public:
  Comparer(PatchFile* old_file, PatchFile* new_file, DecodeBudget* budget)
      : old_(old_file), new_(new_file), budget_(budget) {}

  // Stated lengths and extra values must match first, then the clamped lengths. Results are
  // remembered by both offsets and the clamped length. A refusal by the budget is not remembered.
  std::optional<bool> Same(const PatchRecord& a, const PatchRecord& b) {
    if (a.length != b.length || a.extra != b.extra) return false;
    const PatchRecord x = Readable(*old_, a), y = Readable(*new_, b);
    if (x.length != y.length) return false;
    const auto key = std::make_tuple(x.offset, y.offset, x.length);
    auto it = known_.find(key);
    if (it != known_.end()) return it->second;
    if (!budget_->SpendComparing(2 * std::uint64_t{x.length})) return std::nullopt;
    const bool same = SameData(old_, x, new_, y);
    known_.emplace(key, same);
    return same;
  }

 private:
  PatchFile* old_;
  PatchFile* new_;
  DecodeBudget* budget_;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, bool> known_;
};

}  // namespace

const char* PairStateName(PairState state) {
  switch (state) {
    case PairState::kAdded:
      return "added";
    case PairState::kRemoved:
      return "removed";
    case PairState::kChanged:
      return "changed";
    case PairState::kUnchanged:
      return "unchanged";
  }
  // Reached only for a value outside the enumerators.
  return "unchanged";
}

std::vector<RecordPair> PairRecords(PatchFile* old_file, PatchFile* new_file,
                                    DecodeBudget* budget) {
  const std::vector<IndexEntry> a = SortedIndex(old_file);
  const std::vector<IndexEntry> b = SortedIndex(new_file);
  Comparer comparer(old_file, new_file, budget);
  std::vector<RecordPair> pairs;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // Takes the smaller front key of the two indexes, or whichever side still has entries. The
    // inner loops then run over every entry equal to it.
    const IndexEntry& key = j == b.size() || (i < a.size() && KeyLess(a[i], b[j])) ? a[i] : b[j];
    std::size_t i_end = i, j_end = j;
    while (i_end < a.size() && !KeyLess(key, a[i_end])) ++i_end;
    while (j_end < b.size() && !KeyLess(key, b[j_end])) ++j_end;
    const auto old_repeats = static_cast<std::uint32_t>(i_end - i);
    const auto new_repeats = static_cast<std::uint32_t>(j_end - j);
    // Equal keys pair up by occurrence. If OLD holds a key twice and NEW once, occurrence 0 is
    // compared and occurrence 1 is removed.
    for (std::uint32_t n = 0; n < std::max(old_repeats, new_repeats); ++n) {
      RecordPair pair;
      pair.occurrence = n;
      pair.old_repeats = old_repeats;
      pair.new_repeats = new_repeats;
      if (n < old_repeats) {
        pair.old_index = a[i + n].index;
        pair.old_record = a[i + n].record;
      }
      if (n < new_repeats) {
        pair.new_index = b[j + n].index;
        pair.new_record = b[j + n].record;
      }
      if (!pair.new_index) {
        pair.state = PairState::kRemoved;
      } else if (!pair.old_index) {
        pair.state = PairState::kAdded;
      } else {
        const std::optional<bool> same = comparer.Same(pair.old_record, pair.new_record);
        pair.compared = same.has_value();
        // A pair the budget left uncompared counts as changed, with `compared` false.
        pair.state = same.value_or(false) ? PairState::kUnchanged : PairState::kChanged;
      }
      pairs.push_back(pair);
    }
    i = i_end;
    j = j_end;
  }
  return pairs;
}

void MarkMoves(std::vector<RecordPair>* pairs) {
  // The pairs in OLD's order; those on a longest run whose NEW positions
  // ascend keep their order, every other one moved.
  std::vector<std::size_t> both;
  for (std::size_t k = 0; k < pairs->size(); ++k) {
    if ((*pairs)[k].old_index && (*pairs)[k].new_index) both.push_back(k);
  }
  // Pairs present in both files, put in OLD's order. Their NEW positions are distinct, so the
  // longest strictly ascending run is taken.
  std::sort(both.begin(), both.end(), [&](std::size_t a, std::size_t b) {
    return *(*pairs)[a].old_index < *(*pairs)[b].old_index;
  });
  auto new_at = [&](std::size_t i) { return *(*pairs)[both[i]].new_index; };
  // tails[l]: the run of length l + 1 that ends on the smallest NEW position
  // seen so far, by its last element; before[i]: the element ahead of i.
  std::vector<std::size_t> tails;
  std::vector<std::size_t> before(both.size(), SIZE_MAX);
  for (std::size_t i = 0; i < both.size(); ++i) {
    // Patience search: i replaces the first tail whose NEW position is not below its own, or
    // extends the longest run. For NEW positions 2, 0, 1, the tails become [0], then [1], then [1,
    // 2].
    const auto at =
        std::lower_bound(tails.begin(), tails.end(), i,
                         [&](std::size_t t, std::size_t) { return new_at(t) < new_at(i); });
    if (at != tails.begin()) before[i] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  for (std::size_t k : both) (*pairs)[k].moved = true;
  // Walks the longest run back from its last element; only its members stay unmoved. In the
  // example the pair at NEW position 2 is moved.
  for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = before[i]) {
    (*pairs)[both[i]].moved = false;
  }
}

bool HeaderOnlyChange(PatchFile* old_file, PatchFile* new_file, const RecordPair& pair,
                      DecodeBudget* budget) {
  // Only compared, changed pairs of the three block kinds qualify. Uncompared pairs are never
  // header-only.
  if (pair.state != PairState::kChanged || !pair.compared) return false;
  const PatchRecord& a = pair.old_record;
  const PatchRecord& b = pair.new_record;
  const RecordKind kind = KindOf(b);
  if (kind != RecordKind::kLandBlock && kind != RecordKind::kItemBlock &&
      kind != RecordKind::kHueBlock) {
    return false;
  }
  if (a.length != b.length || a.length < kBlockHeaderSize || !old_file->DataInside(a) ||
      !new_file->DataInside(b)) {
    return false;
  }
  auto header_is_extra = [](PatchFile* file, const PatchRecord& record) {
    std::uint8_t header[kBlockHeaderSize];
    // The first bytes of each header, read as a 32-bit value, must equal that entry's own extra.
    // Only then are the header and extra taken as the whole difference.
    return file->ReadAt(record.offset, header, sizeof header) == sizeof header &&
           DecodeFixed32(header) == record.extra;
  };
  if (!header_is_extra(old_file, a) || !header_is_extra(new_file, b)) return false;
  auto body = [](PatchRecord record) {
    record.offset += kBlockHeaderSize;
    record.length -= kBlockHeaderSize;
    return record;
  };
  // The bodies are charged on both sides; when the budget refuses, the pair is not header only.
  return budget->SpendComparing(2 * std::uint64_t{body(a).length}) &&
         SameData(old_file, body(a), new_file, body(b));
}

std::string TooManyRecordsText(const PatchFile& file, const char* who) {
  // Ends with a newline, ready to be written to the error stream as it stands.
  return Format("zolk-inspect: %s: %u records, more than the %u that %s\n", file.path().c_str(),
                file.count(), kMaxDiffRecords, who);
}

}  // namespace zolk::inspect
