#include "script/script_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/error.h"
#include "platform/files.h"

namespace zolk {

std::string LineTooLongMessage(LineNumber line) {
  return Format("ERROR: Script line %lld is longer than 1023 characters.\n", line);
}

namespace {

[[noreturn]] void LineTooLong(LineNumber line) { throw Error(LineTooLongMessage(line)); }

}  // namespace

ScriptReader ScriptReader::Open(const std::string& name) {
  std::unique_ptr<InputFile> file = InputFile::Open(name);
  if (!file) throw Error(Format("ERROR: Script file %s not found...\n", name.c_str()));
  return ScriptReader(std::move(file));
}

ScriptReader::ScriptReader(std::string text) : size_(text.size()), chunk_(std::move(text)) {}

ScriptReader::ScriptReader(std::unique_ptr<InputFile> file)
    : file_(std::move(file)), size_(file_->size()) {}

bool ScriptReader::Refill() {
  if (pos_ >= size_ || !file_) return false;
  chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size_ - pos_)));
  chunk_.resize(file_->ReadAt(pos_, chunk_.data(), chunk_.size()));
  chunk_start_ = pos_;
  if (chunk_.empty()) size_ = pos_;  // the file ended early: it ends here
  return !chunk_.empty();
}

void ScriptReader::CheckLineLengths() const {
  ScanLineLengths([](LineNumber line) { LineTooLong(line); });
}

LineNumber ScriptReader::ScanLineLengths(const std::function<void(LineNumber)>& on_long_line,
                                         bool* eof_line) const {
  LineNumber line = 1;
  std::size_t length = 0;  // every character but '\r' counts
  bool open = false;       // the current line holds a character
  // The line's first four characters but '\r': enough to tell the line
  // "EOF", whose text may end at a NUL byte.
  char head[4] = {};
  bool found = false;
  const auto ends_eof_line = [&] {
    found = found || (length >= 3 && head[0] == 'E' && head[1] == 'O' && head[2] == 'F' &&
                      (length == 3 || head[3] == '\0'));
  };
  // The characters of one line between two of its ends (or a chunk's).
  const auto take = [&](const char* piece, std::size_t n) {
    if (n == 0) return;
    open = true;
    if (std::memchr(piece, '\r', n) == nullptr) {
      // The usual line: every character counts, and only the first few are
      // looked at one by one.
      for (std::size_t k = 0; k < n && length + k < sizeof head; ++k) head[length + k] = piece[k];
      if (length <= kMaxLine && length + n > kMaxLine) on_long_line(line);
      length += n;
      return;
    }
    for (std::size_t k = 0; k < n; ++k) {
      const char c = piece[k];
      if (c == '\r') continue;
      if (length < sizeof head) head[length] = c;
      if (++length == kMaxLine + 1) on_long_line(line);
    }
  };
  auto scan = [&](const char* bytes, std::size_t n) {
    const char* const end = bytes + n;
    while (bytes < end) {
      const auto* newline = static_cast<const char*>(std::memchr(bytes, '\n', end - bytes));
      const char* stop = newline != nullptr ? newline : end;
      take(bytes, static_cast<std::size_t>(stop - bytes));
      if (newline == nullptr) return;
      ends_eof_line();
      ++line;
      length = 0;
      open = false;
      bytes = newline + 1;
    }
  };
  if (!file_) {
    scan(chunk_.data(), chunk_.size());
  } else {
    std::string piece(kChunkBytes, '\0');
    for (std::uint64_t at = 0; at < size_;) {
      std::size_t got = file_->ReadAt(at, piece.data(), piece.size());
      if (got == 0) break;
      scan(piece.data(), got);
      at += got;
    }
  }
  ends_eof_line();  // a last line without '\n'
  if (eof_line != nullptr) *eof_line = found;
  return std::max<LineNumber>(1, open ? line : line - 1);
}

bool ScriptReader::ReadLine() {
  for (;;) {
    if (pos_ - chunk_start_ >= chunk_.size() && !Refill()) return false;
    const bool fresh = pos_ == frontier_;  // no read went past this line yet
    line_number_ = next_line_number_;
    line.clear();
    bool cut = false;  // the text ends at a NUL byte
    std::size_t length = 0;
    // The line's bytes chunk by chunk, each piece up to a '\r' or NUL byte
    // taken at once.
    for (;;) {
      if (pos_ - chunk_start_ >= chunk_.size() && !Refill()) break;
      const char* begin = chunk_.data() + (pos_ - chunk_start_);
      const char* end = chunk_.data() + chunk_.size();
      const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
      const char* stop = newline != nullptr ? newline : end;
      for (const char* p = begin; p < stop;) {
        const char* piece = p;
        while (p < stop && *p != '\r' && *p != '\0') ++p;
        length += static_cast<std::size_t>(p - piece);
        if (!cut) line.append(piece, p);
        if (p == stop) break;
        if (*p == '\0') {
          ++length;
          cut = true;
        }
        ++p;  // a '\r' counts for nothing
      }
      if (length > kMaxLine) LineTooLong(line_number_);
      pos_ += static_cast<std::uint64_t>(stop - begin);
      if (newline != nullptr) {
        ++pos_;
        ++next_line_number_;
        break;
      }
    }
    const bool significant = !(line.empty() || line[0] == '{' || line.compare(0, 2, "//") == 0);
    if (fresh) {
      frontier_ = pos_;
      frontier_line_ = next_line_number_;
      if (significant && Remembered(line)) Remember();
    }
    if (significant) return true;
  }
}

bool ScriptReader::Remembered(const std::string& text) {
  return text == "EOF" || text == "HUESTART" ||
         (text.starts_with("SECTION ") && !text.starts_with("SECTION HUE"));
}

void ScriptReader::Remember() {
  for (const Mark& mark : marks_) {
    if (mark.text == line) return;  // only the first counts
  }
  if (marks_.size() >= kMaxMarks) {
    marks_complete_ = false;
    return;
  }
  marks_.push_back({line, pos_, line_number_, next_line_number_});
}

const ScriptReader::Mark* ScriptReader::FindMark(const std::string& text) const {
  for (const Mark& mark : marks_) {
    if (mark.text == text) return &mark;
  }
  return nullptr;
}

bool ScriptReader::ScanFor(const std::string& wanted) {
  while (ReadLine() && line != "EOF") {
    if (line == wanted) return true;
  }
  return false;
}

bool ScriptReader::Seek(const std::string& wanted) {
  Rewind();
  if (marks_complete_ && Remembered(wanted)) {
    const Mark* found = FindMark(wanted);
    const Mark* eof = FindMark("EOF");
    if (found != nullptr && (eof == nullptr || found->end < eof->end)) {
      pos_ = found->end;
      next_line_number_ = found->next_line;
      line_number_ = found->line_number;
      line = wanted;
      return true;
    }
    if (found == nullptr && eof == nullptr) {
      // Not before the frontier: the search goes on from there.
      pos_ = frontier_;
      next_line_number_ = frontier_line_;
      if (ScanFor(wanted)) return true;
      Rewind();
    }
  }
  // The search in full, which leaves the reader exactly as it ends.
  return ScanFor(wanted);
}

std::string ScriptReader::SectionMissing(const std::string& name) {
  return Format("FATAL ERROR: Did not find script section %s\n", name.c_str());
}

std::string ScriptReader::ScriptEnded(const std::string& section) {
  return Format("FATAL ERROR: Unexpected end of script in section %s\n", section.c_str());
}

std::string ScriptReader::NoId(LineNumber line, const std::string& section) {
  return Format("ERROR: Script line %lld in section %s has no ID.\n", line, section.c_str());
}

std::string ScriptReader::HueStartMissing() { return "FATAL ERROR: Did not find HUESTART\n"; }

bool ScriptReader::SeekSection(const std::string& name) { return Seek("SECTION " + name); }

void ScriptReader::FindSection(const std::string& name) {
  if (!SeekSection(name)) throw Error(SectionMissing(name));
}

bool ScriptReader::SeekHueStart() { return Seek("HUESTART"); }

void ScriptReader::FindHueStart() {
  if (!SeekHueStart()) throw Error(HueStartMissing());
}

std::int32_t ScriptReader::NextHueSection() {
  while (ReadLine() && line != "EOF") {
    if (line.compare(0, 11, "SECTION HUE") == 0) return HueSectionNumber(line);
  }
  return -1;
}

std::int32_t ScriptReader::HueSectionNumber(const std::string& line) {
  // A blank at the end of the line cannot be seen, and read as a digit it
  // would move the number to another hue (and every later section past it).
  std::size_t end = line.size();
  while (end > 12 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  // The number starts after "SECTION HUE" and one more character.
  return end > 12 ? ParseHueNumber(line.substr(12, end - 12).c_str()) : 0;
}

std::int32_t ScriptReader::ParseHueNumber(const char* text) {
  std::uint32_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    n *= 16;  // every character shifts, digit or not
    if (*p >= '0' && *p <= '9')
      n += static_cast<std::uint32_t>(*p - '0');
    else if (*p >= 'A' && *p <= 'F')
      n += static_cast<std::uint32_t>(*p - 'A' + 10);
    else if (*p >= 'a' && *p <= 'f')
      n += static_cast<std::uint32_t>(*p - 'a' + 10);
  }
  if (text[0] == '-') n = 0u - n;
  return static_cast<std::int32_t>(n);
}

bool ScriptReader::ReadKeywordLine() {
  if (!ReadLine()) return false;
  keyword_line.word.clear();
  keyword_line.text.clear();
  std::size_t blank = line.find(' ');
  keyword_line.word = line.substr(0, std::min(blank, kMaxKeyword));
  if (blank != std::string::npos && keyword_line.word[0] != '}') {
    keyword_line.text = line.substr(blank + 1, kMaxKeyword);
  }
  return true;
}

namespace {

// The conversions of the C library's formatted input ("%lli", "%llx", "%s"),
// as the script's line formats use them, in the "C" locale: each skips
// blanks first, and a failed one ends the line's conversion. Written out
// because the library's general scanner cost more than all the rest of
// reading an ITEMS section, and so that every system reads a line alike.
class LineScanner {
 public:
  explicit LineScanner(const char* text) : p_(text), start_(text) {}

  // "%lli": an optional sign, then a "0x" hexadecimal, "0" octal or decimal
  // number; beyond the 64-bit range, the nearest end of it.
  bool Signed(long long* value) {
    unsigned long long magnitude;
    bool negative, overflow;
    if (!Number(/*base=*/0, &magnitude, &negative, &overflow)) return false;
    constexpr unsigned long long kLimit = 1ull << 63;  // the magnitude of the lowest value
    if (negative) {
      *value = overflow || magnitude >= kLimit ? std::numeric_limits<long long>::min()
                                               : -static_cast<long long>(magnitude);
    } else {
      *value = overflow || magnitude >= kLimit ? std::numeric_limits<long long>::max()
                                               : static_cast<long long>(magnitude);
    }
    return true;
  }

  // "%llx": an optional sign, an optional "0x", hexadecimal digits; a
  // negative number wraps around, one beyond the 64-bit range reads as the
  // largest value.
  bool Hex(unsigned long long* value) {
    unsigned long long magnitude;
    bool negative, overflow;
    if (!Number(/*base=*/16, &magnitude, &negative, &overflow)) return false;
    if (overflow)
      *value = std::numeric_limits<unsigned long long>::max();
    else
      *value = negative ? 0 - magnitude : magnitude;
    return true;
  }

  // "%s": the next run of non-blank characters, NUL-terminated in `word`,
  // which holds the whole line.
  bool Word(char* word) {
    SkipBlanks();
    if (*p_ == '\0') return false;
    while (*p_ != '\0' && !IsBlank(*p_)) *word++ = *p_++;
    *word = '\0';
    return true;
  }

  // "%n": the characters consumed so far.
  int position() const { return static_cast<int>(p_ - start_); }

 private:
  static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }
  void SkipBlanks() {
    while (IsBlank(*p_)) ++p_;
  }
  static int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
  }

  // Base 0 takes the base from the prefix. A "0x" is consumed even when no
  // hexadecimal digit follows: its "0" is then the number. In base 8 a digit
  // 8 or 9 ends the number, as any other character does.
  bool Number(int base, unsigned long long* magnitude, bool* negative, bool* overflow) {
    SkipBlanks();
    *negative = *p_ == '-';
    if (*p_ == '-' || *p_ == '+') ++p_;
    bool digits = false;
    if (*p_ == '0') {
      ++p_;
      digits = true;
      if (*p_ == 'x' || *p_ == 'X') {
        if (base == 0) base = 16;
        if (base == 16) ++p_;
      } else if (base == 0) {
        base = 8;
      }
    }
    if (base == 0) base = 10;
    *magnitude = 0;
    *overflow = false;
    const auto b = static_cast<unsigned long long>(base);
    // The largest magnitude that takes one more digit, and the largest digit
    // it then takes.
    constexpr unsigned long long kMax = std::numeric_limits<unsigned long long>::max();
    const unsigned long long limit = kMax / b;
    const auto last = static_cast<int>(kMax % b);
    for (int d; (d = DigitValue(*p_)) < base; ++p_) {
      digits = true;
      if (*magnitude > limit || (*magnitude == limit && d > last)) *overflow = true;
      *magnitude = *magnitude * b + static_cast<unsigned long long>(d);
    }
    return digits;
  }

  const char* p_;
  const char* start_;
};

// Numbers are converted as 64-bit values and cut to their low 32 bits, as
// the C library's 32-bit conversions store them on a system with 64-bit
// longs.
std::int32_t Low32(long long value) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<unsigned long long>(value)));
}
std::uint32_t Low32(unsigned long long value) { return static_cast<std::uint32_t>(value); }

}  // namespace

bool ScriptReader::ReadColourLine() {
  if (!ReadLine()) return false;
  if (line[0] == '}') {
    colour_line.index = kEndOfPoints;
    colour_line.fields_converted = 0;
    colour_line.sources[0] = line_number_;
    return true;
  }
  long long values[4] = {colour_line.index, colour_line.red, colour_line.green, colour_line.blue};
  LineScanner scan(line.c_str());
  int n = 0;
  while (n < 4 && scan.Signed(&values[n])) ++n;
  colour_line.fields_converted = n;
  std::fill_n(colour_line.sources, n, line_number_);
  colour_line.index = Low32(values[0]);
  colour_line.red = Low32(values[1]);
  colour_line.green = Low32(values[2]);
  colour_line.blue = Low32(values[3]);
  return true;
}

ListRead ScriptReader::ReadBitmapLine() {
  if (!ReadLine()) return ListRead::kEndOfFile;
  if (line[0] == '}') return ListRead::kEndOfList;
  BitmapLine& b = bitmap_line;
  long long width = b.width, height = b.height;
  LineScanner scan(line.c_str());
  b.fields_converted = !scan.Hex(&id_value_)     ? 0
                       : !scan.Word(b.file_name) ? 1
                       : !scan.Signed(&width)    ? 2
                       : !scan.Signed(&height)   ? 3
                                                 : 4;
  std::fill_n(b.sources, b.fields_converted, line_number_);
  b.id = static_cast<std::uint16_t>(id_value_);
  b.width = Low32(width);
  b.height = Low32(height);
  return ListRead::kLine;
}

ListRead ScriptReader::ReadItemLine() {
  ItemLine& item = item_line;
  for (auto& word : item.name_words) word[0] = '\0';
  if (!ReadLine()) return ListRead::kEndOfFile;
  if (line[0] == '}') return ListRead::kEndOfList;
  unsigned long long id = item.id, animation = item.animation;
  long long weight = item.weight, layer = item.layer, height = item.height;
  LineScanner scan(line.c_str());
  // The fields in line order: ID, four flags, weight, layer, animation,
  // height, four name words.
  auto convert = [&](int field) {
    switch (field) {
      case 0:
        return scan.Hex(&id);
      case 1:
      case 2:
      case 3:
      case 4:
        return scan.Hex(&item.flag_values[field - 1]);
      case 5:
        return scan.Signed(&weight);
      case 6:
        return scan.Signed(&layer);
      case 7:
        return scan.Hex(&animation);
      case 8:
        return scan.Signed(&height);
      default:
        return scan.Word(item.name_words[field - 9]);
    }
  };
  int n = 0;
  while (n < ItemLine::kFields && convert(n)) ++n;
  item.fields_converted = n;
  std::fill_n(item.sources, std::min(n, ItemLine::kNumberFields), line_number_);
  item.rest_position = n == ItemLine::kFields ? scan.position() : -1;
  item.id = Low32(id);
  for (int i = 0; i < 4; ++i) item.flags[i] = static_cast<std::uint8_t>(item.flag_values[i]);
  item.weight = Low32(weight);
  item.layer = Low32(layer);
  item.animation = Low32(animation);
  item.height = Low32(height);
  return ListRead::kLine;
}

std::optional<long long> ScriptReader::ModeNumber() const {
  long long mode = 0;
  if (!LineScanner(line.c_str()).Signed(&mode)) return std::nullopt;
  return mode;
}

std::int8_t ScriptReader::ModeValue() const {
  // A line that holds no number leaves client mode.
  const long long mode = ModeNumber().value_or(0);
  return static_cast<std::int8_t>(static_cast<unsigned long long>(mode) & 0xFF);
}

void ScriptReader::Rewind() {
  pos_ = 0;
  // The bytes in memory stay: a script that fits one chunk is read once.
  if (chunk_start_ != 0) chunk_.clear();
  chunk_start_ = 0;
  next_line_number_ = 1;
}

}  // namespace zolk
