#include "edits/hue_pass.h"

#include <array>
#include <cstring>

#include "common/coding.h"
#include "common/colour.h"
#include "common/error.h"
#include "common/header_generator.h"
#include "common/records.h"
#include "patchfile/patch_writer.h"
#include "script/script_reader.h"

namespace zolk {
namespace {

// Reads the next colour line of the section being applied; only indexes that
// lie within the hue's colours, or the end value, are accepted.
void ReadColourPoint(ScriptReader* script, int hue) {
  if (!script->ReadColourLine()) throw Error(HueSectionEnded(hue));
  if ((script->colour_line.index < 0 || script->colour_line.index >= kHueColours) &&
      script->colour_line.index != kEndOfPoints) {
    throw Error(BadColourIndex(script->colour_line.index, hue));
  }
}

// Edits one hue entry (88 bytes) from the section the script stands in.
void EditHue(ScriptReader* script, int hue, std::uint8_t* entry) {
  if (!script->ReadKeywordLine()) throw Error(HueSectionEnded(hue));
  if (script->keyword_line.word != "NAME") throw Error(HueSectionWithoutName(hue));
  const std::string& name = script->keyword_line.text;
  std::size_t length = std::min(name.size(), kNameSize);
  std::memcpy(entry + kHueName, name.data(), length);
  if (length < kNameSize) entry[kHueName + length] = 0;

  // Each segment of the ramp runs from `from` to the next colour point `to`;
  // the first starts at index 0 with the colour (0, 0, 10).
  ColourLine from;
  from.blue = 10;
  ReadColourPoint(script, hue);
  while (script->colour_line.index != kEndOfPoints) {
    const ColourLine& to = script->colour_line;
    for (std::int32_t x = from.index; x <= to.index; ++x) {
      std::uint16_t colour =
          to.index == from.index
              ? PackOpaqueColour(to.red, to.green, to.blue)
              : PackOpaqueColour(Interpolate(x, from.index, from.red, to.index, to.red),
                                 Interpolate(x, from.index, from.green, to.index, to.green),
                                 Interpolate(x, from.index, from.blue, to.index, to.blue));
      EncodeFixed16(entry + 2 * x, colour);
    }
    // The next segment starts one index further, from this point's colour.
    from = to;
    from.index = to.index + 1;
    ReadColourPoint(script, hue);
  }
}

}  // namespace

std::string HueSectionEnded(int hue) {
  return Format("FATAL ERROR: Unexpected end of script in hue section 0x%x\n", hue);
}

std::string HueSectionWithoutName(int hue) {
  return Format("ERROR: Bad script format in hue section 0x%x\n", hue);
}

std::string BadColourIndex(std::int32_t index, int hue) {
  return Format("ERROR: Bad colour index %d in hue section 0x%x\n", index, hue);
}

std::int8_t Interpolate(int i, int i1, int x1, int i2, int x2) {
  const std::int32_t si = static_cast<std::int8_t>(i), si1 = static_cast<std::int8_t>(i1),
                     sx1 = static_cast<std::int8_t>(x1), si2 = static_cast<std::int8_t>(i2),
                     sx2 = static_cast<std::int8_t>(x2);
  return static_cast<std::int8_t>((si - si1) * (sx2 - sx1) / (si2 - si1) + sx1);
}

void RunHuePass(const RunContext& context, InputFile* hues) {
  std::fputs("Hues\n", context.console);
  ScriptReader* script = context.script;
  script->FindHueStart();
  auto next_hue = static_cast<std::int16_t>(script->NextHueSection());
  std::array<std::uint8_t, kHueBlockSize> block;
  std::array<std::uint8_t, kHuePatchSize> patch;
  for (std::uint32_t k = 0;; ++k) {
    // Sections are applied in ascending order only: once the next one's
    // number lies below this block (none is left, or it stepped back), no
    // later block can change, and the rest of hues.mul is never read.
    if (next_hue < static_cast<std::int64_t>(k) * kHuesPerBlock + 1) break;
    if (hues->ReadAt(static_cast<std::uint64_t>(k) * kHueBlockSize, block.data(), block.size()) !=
        block.size()) {
      break;
    }
    bool modified = false;
    for (std::uint32_t j = 0; j < kHuesPerBlock; ++j) {
      if (next_hue != static_cast<std::int64_t>(k) * kHuesPerBlock + j + 1) continue;
      EditHue(script, next_hue, &block[kBlockHeaderSize + j * kHueEntrySize]);
      modified = true;
      next_hue = static_cast<std::int16_t>(script->NextHueSection());
    }
    if (!modified) continue;
    EncodeFixed32(block.data(), context.headers->NextHeader());
    // The patch layout puts 64 zero bytes after each entry.
    patch.fill(0);
    std::memcpy(patch.data(), block.data(), kBlockHeaderSize);
    for (std::size_t e = 0; e < kHuesPerBlock; ++e) {
      std::memcpy(&patch[kBlockHeaderSize + e * (kHueEntrySize + kHuePatchPadding)],
                  &block[kBlockHeaderSize + e * kHueEntrySize], kHueEntrySize);
    }
    context.writer->AddPatch(kFileHues, k, patch, DecodeFixed32(block.data()));
  }
}

}  // namespace zolk
