// The record model every verb presents: one function reads a record's data
// through the bounded reader, picks its decoder and words its problem; one
// pairing compares two files. The verbs keep only what they show.
//
// Cost stays in proportion to the input: data that several index entries
// share is read and decoded once, and every run has a decoding budget (see
// DecodeBudget) past which records are "too large to show".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bitmap/picture.h"
#include "common/patch_index.h"
#include "inspect/blocks.h"
#include "inspect/patch_file.h"
#include "patchfile/record_kind.h"

namespace zolk::inspect {

using Bytes = std::vector<std::uint8_t>;

// What one run may spend on decoding. Record data read (to decode, compare
// or copy) counts against `bytes_left`, pixels of decoded pictures against
// `pixels_left`; a picture larger than `picture_pixels` is never decoded.
// Data compared between two files when they are paired counts against
// `compare_bytes_left` (both sides), so entries whose data overlap without
// being the same extent cannot make the pairing read the same bytes again
// and again.
//
// Files a verb writes count against `write_bytes_left`, each as the whole
// disk blocks it takes (a file of 0 bytes takes one): thousands of tiny
// records cannot make thousands of files, nor a few bytes of input a
// picture's megabytes.
struct DecodeBudget {
  std::uint64_t picture_pixels = 0;
  std::uint64_t pixels_left = 0;
  std::uint64_t bytes_left = 0;
  std::uint64_t compare_bytes_left = 0;
  std::uint64_t write_bytes_left = 0;

  // Charges `n` bytes to `compare_bytes_left`; false (charging nothing)
  // when it does not hold them.
  bool SpendComparing(std::uint64_t n);

  // Charges `n` pixels to `pixels_left`; false (charging nothing) when it
  // does not hold them.
  bool SpendPixels(std::uint64_t n);

  // Whether files of `disk_bytes` (see DiskBytes) still fit the budget of
  // written files.
  bool CanWrite(std::uint64_t disk_bytes) const { return disk_bytes <= write_bytes_left; }
  // Charges `disk_bytes` to it; past its end, what is left.
  void ChargeWriting(std::uint64_t disk_bytes);

  // The budget of a verb that only looks at records (check, diff): pictures
  // up to kReadPicturePixels, as many plus kPixelsPerInputByte per input
  // byte in all.
  static DecodeBudget ForReading(std::uint64_t input_bytes);
  // The budget of a verb that draws and writes pictures (export, report):
  // pictures up to kDrawnPicturePixels, as many plus kPixelsPerInputByte per
  // input byte in all. A picture that several entries share counts at each
  // use, since each use is drawn. Files of kWrittenPerInputByte per input
  // byte, plus room for the largest picture drawn (kWriteAllowance).
  static DecodeBudget ForDrawing(std::uint64_t input_bytes);
};

// A disk block: the least a file takes on disk.
inline constexpr std::uint64_t kDiskBlock = 4096;
// The bytes a file of `size` bytes takes on disk: whole blocks, at least one.
inline constexpr std::uint64_t DiskBytes(std::uint64_t size) {
  return size <= kDiskBlock ? kDiskBlock : (size + kDiskBlock - 1) / kDiskBlock * kDiskBlock;
}

// The sizes of what the verbs decode and draw.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzz builds run the same code over smaller pictures: at the sizes below a
// fuzzer spent most of each input allocating, drawing and compressing large
// pictures, and little on the structure of the file, where faults hide. Every
// path stays reachable: pictures are still drawn, written and refused as "too
// large to show".
inline constexpr std::uint64_t kReadPicturePixels = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kDrawnPicturePixels = std::uint64_t{1} << 14;
inline constexpr std::uint64_t kPixelsPerInputByte = 2;
inline constexpr std::uint32_t kSwatchCellWidth = 1;
inline constexpr std::uint32_t kSwatchCellHeight = 2;
#else
// Pictures that check and diff decode: up to the decoders' own limit (16M).
inline constexpr std::uint64_t kReadPicturePixels = kMaxPicturePixels;
// Pictures that export and report draw: up to 1M pixels.
inline constexpr std::uint64_t kDrawnPicturePixels = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kPixelsPerInputByte = 16;
// The cells of export's hue swatch, one row of them per hue, one per colour:
// 17,408 pixels for a hue block of 1,240 bytes (with its index entry), under
// the pixels the budget allows its bytes.
inline constexpr std::uint32_t kSwatchCellWidth = 8;
inline constexpr std::uint32_t kSwatchCellHeight = 8;
#endif
// Files a drawing verb writes per input byte: a drawn picture's BMP (3 bytes
// a pixel) and PNG at the pixels the budget allows a byte.
inline constexpr std::uint64_t kWrittenPerInputByte = 64;
// And room for one largest picture as BMP and PNG (at most about 4 bytes a
// pixel), whatever the input.
inline constexpr std::uint64_t kWriteAllowance = 8 * kDrawnPicturePixels;

// Why a record's data is not (wholly) available.
enum class Fault {
  kNone,
  kOutside,      // the data reaches past the end of the file
  kTooLong,      // longer than kMaxRecordData
  kTooLarge,     // past the decoding budget: "too large to show"
  kWrongLength,  // a block of the wrong length
  kUndecodable,  // the decoder refused the data
};

// What a record's data decodes to, by its kind.
struct Decoded {
  std::optional<Picture> picture;  // art tile, land tile, gump (other art when it decodes)
  std::optional<LandBlock> land;
  std::optional<ItemBlock> item;
  std::optional<HueBlock> hues;
  std::optional<std::string> text;  // information: up to the first zero byte
};

// One record as every verb sees it.
struct RecordData {
  std::uint32_t index = 0;
  PatchRecord record;
  RecordKind kind = RecordKind::kOther;
  std::shared_ptr<const Bytes> bytes;      // null unless read
  std::shared_ptr<const Decoded> decoded;  // null unless the data decodes
  Fault fault = Fault::kNone;
  std::string problem;  // says the fault; "" for kNone

  const Picture* picture() const {
    return decoded && decoded->picture ? &*decoded->picture : nullptr;
  }
};

// Reads and decodes the records of one file. Entries that share their data
// (same offset, length and kind, and for gumps, whose extra value gives their
// size, the same extra value) share one read and decode.
class RecordSource {
 public:
  // What Load gives of an art tile or gump: the picture, or only whether
  // it decodes (RecordData::problem says why not), which costs no memory
  // for its pixels and no time to draw them.
  enum class Pictures { kDrawn, kChecked };

  // `budget` is shared by every source of the run.
  RecordSource(PatchFile* file, DecodeBudget* budget, Pictures pictures = Pictures::kDrawn);

  // What entries that share their data have in common: offset, length,
  // extra value (0 but for gumps) and kind.
  using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, RecordKind>;
  static Key KeyOf(const PatchRecord& record);

  PatchFile* file() const { return file_; }

  // Record `index`: its data read and, when `decode`, decoded by its kind.
  RecordData Load(std::uint32_t index, bool decode = true);
  RecordData Load(std::uint32_t index, const PatchRecord& record, bool decode = true);

  // Charges `n` bytes of record data to the budget; false (charging
  // nothing) when the budget does not hold them.
  bool Spend(std::uint64_t n);
  // The problem of a record of `length` bytes that Spend refused.
  static std::string PastDataBudget(std::uint32_t length);

 private:
  struct Shared {
    std::uint32_t uses_left = 0;
    bool loaded = false;
    bool decoded = false;
    std::uint64_t held = 0;  // bytes of memory `data` holds
    RecordData data;
  };
  void Fill(RecordData* data, bool decode);
  void Decode(RecordData* data);

  PatchFile* file_;
  DecodeBudget* budget_;
  Pictures pictures_;
  // Keys used by more than one entry, with the uses still to come; dropped
  // after their last use.
  std::map<Key, Shared> shared_;
  std::uint64_t cached_bytes_ = 0;
};

// --- Pairing two files -------------------------------------------------------

enum class PairState { kAdded, kRemoved, kChanged, kUnchanged };

// "added", "removed", "changed", "unchanged".
const char* PairStateName(PairState state);

// One record of OLD and/or NEW under one key. Where a key repeats, the n-th
// record of the key in OLD is paired with the n-th in NEW.
struct RecordPair {
  PairState state = PairState::kUnchanged;
  std::optional<std::uint32_t> old_index;  // record number in OLD, if there
  std::optional<std::uint32_t> new_index;  // record number in NEW, if there
  PatchRecord old_record;                  // valid when old_index is set
  PatchRecord new_record;                  // valid when new_index is set
  std::uint32_t occurrence = 0;            // 0 for the key's first record in each file
  std::uint32_t old_repeats = 0;           // records with this key in OLD
  std::uint32_t new_repeats = 0;           // records with this key in NEW
  // False when the data were not compared, the budget being spent: the pair
  // then counts as changed.
  bool compared = true;
  // Set by MarkMoves: the record's place in the order of records differs.
  bool moved = false;

  // The record that names the pair: NEW's where there is one.
  const PatchRecord& record() const { return new_index ? new_record : old_record; }
};

// Files with more records are not compared: pairing holds both indexes.
inline constexpr std::uint32_t kMaxDiffRecords = 1u << 20;

// The complaint about a file past kMaxDiffRecords: "zolk-inspect: PATH: N
// records, more than the M that WHO", where `who` is e.g. "diff compares".
std::string TooManyRecordsText(const PatchFile& file, const char* who);

// Pairs the records of the two files, in key order (file id, block,
// occurrence). A pair is changed when the lengths, extra values or data
// bytes differ; data reaching past the end of a file is compared as far as
// the file holds it. Positions and data offsets are not compared: a record
// that only moved is unchanged. Comparisons of data shared by several pairs
// are made once, and every comparison counts against the budget's
// `compare_bytes_left`.
// REQUIRES: both counts are at most kMaxDiffRecords.
std::vector<RecordPair> PairRecords(PatchFile* old_file, PatchFile* new_file, DecodeBudget* budget);

// Marks the pairs present in both files whose records stand in another
// order: the fewest pairs without which the others come in the same order in
// OLD and in NEW. Records added or removed move nothing. O(n log n).
void MarkMoves(std::vector<RecordPair>* pairs);

// Whether a changed pair of tiledata or hue blocks differs only in the
// block's header (and with it the extra value, which repeats it). zolk draws
// a new header for every block it changes from one sequence, so a rebuilt
// file gives such blocks other headers than the file it rebuilds. The
// bodies compared count against the budget's `compare_bytes_left`; past
// it, the pair is not header only.
bool HeaderOnlyChange(PatchFile* old_file, PatchFile* new_file, const RecordPair& pair,
                      DecodeBudget* budget);

}  // namespace zolk::inspect
