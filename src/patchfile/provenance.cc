/*
 * Collects and formats where each output record came from. The passes note lines, kept and base
 * records, godwalk and bitmaps into a pending origin, and StartRecord files it under the record
 * being started. The free functions turn an origin into console text or JSON fields; the line
 * label depends on the record's kind.
 */
#include "patchfile/provenance.h"

#include <algorithm>
#include <utility>

#include "common/error.h"
#include "common/information_format.h"
#include "common/json_text.h"
#include "patchfile/record_kind.h"

namespace zolk {

void Provenance::StartRecord() {
  std::vector<LineNumber>& lines = pending_.lines;
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  // exchange moves the notes out and leaves an empty origin for the next record.
  origins_.push_back(std::exchange(pending_, RecordOrigin{}));
}

std::string LineRanges(const std::vector<LineNumber>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i;
    while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(lines[i]);
    if (j > i) text += "-" + std::to_string(lines[j]);
    i = j + 1;
  }
  return text;
}

namespace {

// What the lines behind a record of this kind are.
const char* LinesKind(const PatchRecord& record) {
  switch (KindOf(record)) {
    case RecordKind::kLandBlock:
    case RecordKind::kItemBlock:
      return "ITEMS";
    case RecordKind::kHueBlock:
      return "hue section";
    case RecordKind::kArtTile:
      return "TILES";
    case RecordKind::kGump:
      return "GUMPS";
    case RecordKind::kInformation:
      return record.block == Tag("INFO") ? "GODWALK" : "SCRIPTINFO";
    case RecordKind::kLandTile:  // only ever kept from verdata.mul
    case RecordKind::kOther:
      break;
  }
  // Land tiles and unknown kinds fall through to a generic label.
  return "script";
}

}  // namespace

std::string AsciiText(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // A tab becomes "\x09".
      out += Format("\\x%02X", c);
    }
  }
  return out;
}

std::string DescribeOrigin(const PatchRecord& record, const RecordOrigin& origin) {
  std::string text;
  const auto add = [&](const std::string& part) {
    if (!text.empty()) text += "; ";
    text += part;
  };
  if (origin.kept) add(Format("verdata.mul record %u", *origin.kept));
  if (!origin.lines.empty()) {
    add(std::string(LinesKind(record)) + (origin.lines.size() == 1 ? " line " : " lines ") +
        LineRanges(origin.lines));
    // The bitmap joins the lines part with a comma rather than starting a new part, so it appears
    // only when lines do.
    if (!origin.bitmap.empty()) text += ", " + AsciiText(origin.bitmap);
  }
  if (origin.godwalk) add("godwalk changes");
  if (origin.base) add(Format("on verdata.mul record %u", *origin.base));
  return text;
}

std::string OriginJsonFields(const RecordOrigin& origin) {
  // Lines are always written, as [] when there are none; kept and base are written as null when
  // absent, and bitmap is left out when empty.
  std::string fields = "\"lines\": [";
  for (std::size_t i = 0; i < origin.lines.size(); ++i) {
    if (i > 0) fields += ", ";
    fields += std::to_string(origin.lines[i]);
  }
  fields += "], \"godwalk\": ";
  fields += origin.godwalk ? "true" : "false";
  fields += ", \"kept\": " + (origin.kept ? std::to_string(*origin.kept) : std::string("null"));
  fields += ", \"base\": " + (origin.base ? std::to_string(*origin.base) : std::string("null"));
  if (!origin.bitmap.empty()) fields += ", \"bitmap\": " + JsonString(origin.bitmap);
  return fields;
}

}  // namespace zolk
