#include "script/script_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/files.h"
#include "common/records.h"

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

LineNumber ScriptReader::ScanLineLengths(
    const std::function<void(LineNumber)>& on_long_line) const {
  LineNumber line = 1;
  std::size_t length = 0;  // every character but '\r' counts
  bool open = false;       // the current line holds a character
  auto scan = [&](const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') {
        ++line;
        length = 0;
        open = false;
        continue;
      }
      open = true;
      if (bytes[i] != '\r' && ++length == kMaxLine + 1) on_long_line(line);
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
  return std::max<LineNumber>(1, open ? line : line - 1);
}

bool ScriptReader::ReadLine() {
  for (;;) {
    if (pos_ - chunk_start_ >= chunk_.size() && !Refill()) return false;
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
    if (line.empty() || line[0] == '{' || line.compare(0, 2, "//") == 0) continue;
    return true;
  }
}

std::string ScriptReader::SectionMissing(const std::string& name) {
  return Format("FATAL ERROR: Did not find script section %s\n", name.c_str());
}

std::string ScriptReader::ScriptEnded(const std::string& section) {
  return Format("FATAL ERROR: Unexpected end of script in section %s\n", section.c_str());
}

std::string ScriptReader::HueStartMissing() { return "FATAL ERROR: Did not find HUESTART\n"; }

bool ScriptReader::SeekSection(const std::string& name) {
  const std::string wanted = "SECTION " + name;
  Rewind();
  while (ReadLine() && line != "EOF") {
    if (line == wanted) return true;
  }
  return false;
}

void ScriptReader::FindSection(const std::string& name) {
  if (!SeekSection(name)) throw Error(SectionMissing(name));
}

bool ScriptReader::SeekHueStart() {
  Rewind();
  while (ReadLine() && line != "EOF") {
    if (line == "HUESTART") return true;
  }
  return false;
}

void ScriptReader::FindHueStart() {
  if (!SeekHueStart()) throw Error(HueStartMissing());
}

std::int32_t ScriptReader::NextHueSection() {
  while (ReadLine() && line != "EOF") {
    if (line.compare(0, 11, "SECTION HUE") == 0) {
      // The number starts after "SECTION HUE" and one more character.
      return ParseHueNumber(line.size() > 12 ? line.c_str() + 12 : "");
    }
  }
  return -1;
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

// Numbers are converted as 64-bit values and cut to their low 32 bits, so a
// number beyond the 32-bit range reads the same whatever the C library does
// with an out-of-range 32-bit conversion.
std::int32_t Low32(long long value) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<unsigned long long>(value)));
}
std::uint32_t Low32(unsigned long long value) { return static_cast<std::uint32_t>(value); }

// sscanf's count of converted fields; its EOF result means none.
int FieldsConverted(int scanned) { return scanned < 0 ? 0 : scanned; }

}  // namespace

bool ScriptReader::ReadColourLine() {
  if (!ReadLine()) return false;
  if (line[0] == '}') {
    colour_line.index = kEndOfPoints;
    colour_line.fields_converted = 0;
    return true;
  }
  long long values[4] = {colour_line.index, colour_line.red, colour_line.green, colour_line.blue};
  colour_line.fields_converted = FieldsConverted(std::sscanf(
      line.c_str(), "%lli %lli %lli %lli", &values[0], &values[1], &values[2], &values[3]));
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
  unsigned long long id = id_value_;
  long long width = b.width, height = b.height;
  b.fields_converted = FieldsConverted(
      std::sscanf(line.c_str(), "%llx %s %lli %lli", &id, b.file_name, &width, &height));
  id_value_ = id;
  b.id = static_cast<std::uint16_t>(id);
  b.width = Low32(width);
  b.height = Low32(height);
  return ListRead::kLine;
}

ListRead ScriptReader::ReadItemLine() {
  ItemLine& item = item_line;
  for (auto& word : item.name_words) std::memset(word, 0, sizeof word);
  if (!ReadLine()) return ListRead::kEndOfFile;
  if (line[0] == '}') return ListRead::kEndOfList;
  unsigned long long id = item.id, animation = item.animation;
  unsigned long long flags[4] = {item.flag_values[0], item.flag_values[1], item.flag_values[2],
                                 item.flag_values[3]};
  long long weight = item.weight, layer = item.layer, height = item.height;
  int rest = -1;
  item.fields_converted = FieldsConverted(std::sscanf(
      line.c_str(), "%llx %llx %llx %llx %llx %lli %lli %llx %lli %s %s %s %s%n", &id, &flags[0],
      &flags[1], &flags[2], &flags[3], &weight, &layer, &animation, &height, item.name_words[0],
      item.name_words[1], item.name_words[2], item.name_words[3], &rest));
  item.rest_position = item.fields_converted == ItemLine::kFields ? rest : -1;
  item.id = Low32(id);
  for (int i = 0; i < 4; ++i) {
    item.flag_values[i] = flags[i];
    item.flags[i] = static_cast<std::uint8_t>(flags[i]);
  }
  item.weight = Low32(weight);
  item.layer = Low32(layer);
  item.animation = Low32(animation);
  item.height = Low32(height);
  return ListRead::kLine;
}

std::optional<long long> ScriptReader::ModeNumber() const {
  long long mode = 0;
  if (std::sscanf(line.c_str(), "%lli", &mode) != 1) return std::nullopt;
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
