#include "script/script_reader.h"

#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/files.h"

namespace zolk {

ScriptReader ScriptReader::openscript(const std::string& name) {
  std::unique_ptr<InputFile> file = InputFile::Open(name);
  if (!file) throw Error(Format("ERROR: Script file %s not found...\n", name.c_str()));
  return ScriptReader(file->ReadAll());
}

void ScriptReader::CheckLineLengths() const {
  int line = 1;
  std::size_t length = 0;
  for (char c : text_) {
    if (c == '\n') {
      ++line;
      length = 0;
    } else if (c != '\r' && ++length > kMaxLine) {
      throw Error(Format("ERROR: Script line %d is longer than 1023 characters.\n", line));
    }
  }
}

bool ScriptReader::readscript() {
  for (;;) {
    if (pos_ >= text_.size()) return false;
    temp.clear();
    bool cut = false;  // the text ends at a NUL byte
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '\n') break;
      if (c == '\r') continue;
      if (c == '\0') cut = true;
      if (!cut) temp.push_back(c);
    }
    if (temp.empty() || temp[0] == '{' || temp.compare(0, 2, "//") == 0) continue;
    return true;
  }
}

void ScriptReader::findsection(const std::string& name) {
  const std::string wanted = "SECTION " + name;
  pos_ = 0;
  while (readscript() && temp != "EOF") {
    if (temp == wanted) return;
  }
  throw Error(Format("FATAL ERROR: Did not find script section %s\n", name.c_str()));
}

void ScriptReader::hsfind() {
  pos_ = 0;
  while (readscript() && temp != "EOF") {
    if (temp == "HUESTART") return;
  }
  throw Error("FATAL ERROR: Did not find HUESTART\n");
}

std::int32_t ScriptReader::nexthue() {
  while (readscript() && temp != "EOF") {
    if (temp.compare(0, 11, "SECTION HUE") == 0) {
      // The number starts after "SECTION HUE" and one more character.
      return hstr2num(temp.size() > 12 ? temp.c_str() + 12 : "");
    }
  }
  return -1;
}

std::int32_t ScriptReader::hstr2num(const char* text) {
  std::uint32_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    n *= 16;  // every character shifts, digit or not
    if (*p >= '0' && *p <= '9') n += static_cast<std::uint32_t>(*p - '0');
    else if (*p >= 'A' && *p <= 'F') n += static_cast<std::uint32_t>(*p - 'A' + 10);
    else if (*p >= 'a' && *p <= 'f') n += static_cast<std::uint32_t>(*p - 'a' + 10);
  }
  if (text[0] == '-') n = 0u - n;
  return static_cast<std::int32_t>(n);
}

bool ScriptReader::read2() {
  if (!readscript()) return false;
  script1.clear();
  script2.clear();
  std::size_t blank = temp.find(' ');
  script1 = temp.substr(0, std::min(blank, kMaxKeyword));
  if (blank != std::string::npos && script1[0] != '}') {
    script2 = temp.substr(blank + 1, kMaxKeyword);
  }
  return true;
}

bool ScriptReader::read4() {
  if (!readscript()) return false;
  if (temp[0] == '}') {
    cc = 255;
  } else {
    std::sscanf(temp.c_str(), "%i %i %i %i", &cc, &cr, &cg, &cb);
  }
  return true;
}

// The word buffers hold any word of a line within the length limit; a longer
// line (a reader whose text skipped CheckLineLengths) is cut to fit them.
void ScriptReader::FitWordBuffers() {
  if (temp.size() >= kWordBuffer) temp.resize(kWordBuffer - 1);
}

bool ScriptReader::read5() {
  if (!readscript()) return false;
  FitWordBuffers();
  if (temp[0] == '}') {
    stop = true;
  } else {
    std::sscanf(temp.c_str(), "%x %s %i %i", &hex_value_, name1, &w1, &h1);
    hex1 = static_cast<std::uint16_t>(hex_value_);
  }
  return true;
}

bool ScriptReader::read6() {
  if (!readscript()) return false;
  FitWordBuffers();
  if (temp[0] == '}') {
    stop = true;
  } else {
    std::sscanf(temp.c_str(), "%x %x %x %x %x %i %i %x %i %s %s %s %s", &iID, &flag_values_[0],
                &flag_values_[1], &flag_values_[2], &flag_values_[3], &wght, &lyr, &anim, &hght,
                iName[0], iName[1], iName[2], iName[3]);
    for (int i = 0; i < 4; ++i) flgs[i] = static_cast<std::uint8_t>(flag_values_[i]);
  }
  return true;
}

}  // namespace zolk
