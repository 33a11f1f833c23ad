#include "edits/hue_pass.h"

#include <array>
#include <cstring>
#include <optional>

#include "common/block_layout.h"
#include "common/coding.h"
#include "common/colour.h"
#include "common/error.h"
#include "common/header_generator.h"
#include "common/hue_layout.h"
#include "common/patch_index.h"
#include "patchfile/patch_writer.h"
#include "script/script_reader.h"

namespace zolk {
namespace {

// Reads the next colour line of the section being applied; only indexes that
// lie within the hue's colours, or the end value, are accepted, and a point
// only with components of 5 bits: a value of a paint program's 0 to 255
// would silently become another colour.
void ReadColourPoint(const RunContext& context, int hue) {
  ScriptReader* script = context.script;
  if (!script->ReadColourLine()) throw Error(HueSectionEnded(hue));
  const ColourLine& point = script->colour_line;
  if (script->line[0] != '}') Warn(context, script->line_number(), ColourLineWarning(*script));
  if (point.index == kEndOfPoints) return;
  if (context.provenance != nullptr) {
    // The point, and the lines whose values it keeps for the fields it lacks.
    context.provenance->NoteLine(script->line_number());
    for (const LineNumber source : point.sources) context.provenance->NoteLine(source);
  }
  if (point.index < 0 || point.index >= kHueColours) throw Error(BadColourIndex(point.index, hue));
  for (const std::int32_t component : {point.red, point.green, point.blue}) {
    if (component < 0 || component > kMaxColourComponent)
      throw Error(BadColourComponent(component, hue));
  }
}

// Edits one hue entry (88 bytes) from the section the script stands in.
void EditHue(const RunContext& context, int hue, std::uint8_t* entry) {
  ScriptReader* script = context.script;
  if (!script->ReadKeywordLine()) throw Error(HueSectionEnded(hue));
  if (script->keyword_line.word != "NAME") throw Error(HueSectionWithoutName(hue));
  if (context.provenance != nullptr) context.provenance->NoteLine(script->line_number());
  const std::string& name = script->keyword_line.text;
  std::size_t length = std::min(name.size(), kNameSize);
  std::memcpy(entry + kHueName, name.data(), length);
  if (length < kNameSize) entry[kHueName + length] = 0;

  // Each segment of the ramp runs from `from` to the next colour point `to`;
  // the first starts at index 0 with the colour (0, 0, 10).
  ColourLine from;
  from.blue = 10;
  ReadColourPoint(context, hue);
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
    ReadColourPoint(context, hue);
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

std::string BadColourComponent(std::int32_t component, int hue) {
  return Format("ERROR: Bad colour component %d in hue section 0x%x\n", component, hue);
}

std::int8_t Interpolate(int i, int i1, int x1, int i2, int x2) {
  const std::int32_t si = static_cast<std::int8_t>(i), si1 = static_cast<std::int8_t>(i1),
                     sx1 = static_cast<std::int8_t>(x1), si2 = static_cast<std::int8_t>(i2),
                     sx2 = static_cast<std::int8_t>(x2);
  return static_cast<std::int8_t>((si - si1) * (sx2 - sx1) / (si2 - si1) + sx1);
}

HueSectionFate FateOfHueSection(std::int16_t hue, std::int16_t last_applied,
                                std::uint64_t hue_blocks) {
  if (hue <= 0) return HueSectionFate::kNumberNotPositive;
  if (hue <= last_applied) return HueSectionFate::kNotAscending;
  if (static_cast<std::uint64_t>(hue - 1) / kHuesPerBlock >= hue_blocks)
    return HueSectionFate::kPastHuesFile;
  return HueSectionFate::kApplied;
}

void RunHuePass(const RunContext& context, InputFile* hues) {
  Progress(context.console, "Hues\n");
  ScriptReader* script = context.script;
  script->FindHueStart();
  const std::uint64_t hue_blocks = hues->size() / kHueBlockSize;
  std::array<std::uint8_t, kHueBlockSize> block;
  std::array<std::uint8_t, kHuePatchSize> patch;
  // Every block with an edited entry becomes one patch, written once the
  // sections move on to a later block; ascending sections never come back.
  std::optional<std::uint32_t> edited_block;
  const auto write_patch = [&](std::uint32_t k) {
    EncodeFixed32(block.data(), context.headers->NextHeader());
    // The patch layout puts 64 zero bytes after each entry.
    patch.fill(0);
    std::memcpy(patch.data(), block.data(), kBlockHeaderSize);
    for (std::size_t e = 0; e < kHuesPerBlock; ++e) {
      std::memcpy(&patch[kBlockHeaderSize + e * (kHueEntrySize + kHuePatchPadding)],
                  &block[kBlockHeaderSize + e * kHueEntrySize], kHueEntrySize);
    }
    context.writer->AddPatch(kFileHues, k, patch, DecodeFixed32(block.data()));
  };
  ReadWindow blocks(hues);  // sections come in ascending order
  for (std::int16_t applied = 0;;) {
    // The pass takes the low 16 bits of a section's number, as signed.
    const auto hue = static_cast<std::int16_t>(script->NextHueSection());
    if (FateOfHueSection(hue, applied, hue_blocks) != HueSectionFate::kApplied) break;
    const auto k = static_cast<std::uint32_t>((hue - 1) / kHuesPerBlock);
    if (edited_block != k) {
      if (edited_block) write_patch(*edited_block);
      edited_block.reset();
      // A hues.mul cut short since it was opened ends the pass like a short one.
      if (blocks.ReadAt(static_cast<std::uint64_t>(k) * kHueBlockSize, block.data(),
                        block.size()) != block.size()) {
        break;
      }
      edited_block = k;
    }
    // The section's own line, which the reader still stands at.
    if (context.provenance != nullptr) context.provenance->NoteLine(script->line_number());
    EditHue(context, hue, &block[kBlockHeaderSize + (hue - 1) % kHuesPerBlock * kHueEntrySize]);
    applied = hue;
  }
  if (edited_block) write_patch(*edited_block);
}

}  // namespace zolk
