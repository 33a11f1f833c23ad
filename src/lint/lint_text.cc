#include "lint/lint_text.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"
#include "output/text.h"

namespace zolk::inspect::lint {

// The text of a run's error message in a finding: without its "ERROR: " or
// "FATAL ERROR: " prefix and its newline. The run has escaped the control
// bytes of the names it quotes already; what is left outside printable
// ASCII is escaped as findings escape it, and a backslash stays one, so
// that an escape the run made is not escaped again.
std::string RunMessage(std::string message) {
  for (const char* prefix : {"FATAL ERROR: ", "ERROR: "}) {
    if (message.rfind(prefix, 0) == 0) {
      message.erase(0, std::strlen(prefix));
      break;
    }
  }
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = message.find('\\'); at != std::string::npos;
       at = message.find('\\', from)) {
    out += EscapedText(std::string_view(message).substr(from, at - from)) + "\\";
    from = at + 1;
  }
  return out + EscapedText(std::string_view(message).substr(from));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A line that only a section search should meet: a list that reads one has
// lost its "}".
bool IsSectionLike(const std::string& line) {
  return line == "EOF" || line == "HUESTART" || StartsWith(line, "SECTION ");
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks trimmed and collapsed to one, letters in capitals: what a section
// line looks like to a reader who does not count blanks or case.
std::string Normalized(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (IsBlank(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string HueLabel(std::int64_t number) {
  return number < 0 ? Format("-0x%llX", static_cast<unsigned long long>(-number))
                    : Format("0x%llX", static_cast<unsigned long long>(number));
}

// " 0x10", "s 0x10 and 0x33", "s 0x1, 0x2, ... and 12 more": the IDs a
// sentence names after a singular or plural noun.
std::string IdList(const std::set<std::uint32_t>& ids) {
  constexpr std::size_t kShown = 8;
  std::string out = ids.size() == 1 ? " " : "s ";
  std::size_t shown = 0;
  for (std::uint32_t id : ids) {
    if (shown == kShown) break;
    if (shown > 0) out += shown + 1 == std::min(ids.size(), kShown + 1) ? " and " : ", ";
    out += Format("0x%X", id);
    ++shown;
  }
  if (ids.size() > kShown) out += Format(" and %zu more", ids.size() - kShown);
  return out;
}

// Whether every byte of `text` is printable ASCII, the only bytes a name
// shows alike in every client and on every system.
bool PrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The number of single-letter edits (insert, delete, replace, swap two
// neighbours) that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The section name a misspelt one most likely means; empty when none is
// close enough to guess.
std::string NearestSection(std::string_view name) {
  if (name.size() > 32) return "";
  std::string best;
  std::size_t best_distance = 0;
  for (const char* line : kSectionLines) {
    if (!StartsWith(line, "SECTION ")) continue;
    const std::string_view candidate = std::string_view(line).substr(8);
    const std::size_t distance = EditDistance(name, candidate);
    if (distance <= std::max<std::size_t>(2, candidate.size() / 3) &&
        (best.empty() || distance < best_distance)) {
      best = line;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace zolk::inspect::lint
