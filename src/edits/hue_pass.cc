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

constexpr std::int32_t kEndOfPoints = 255;  // the index "}" stands for

// Reads the next colour line of the section being applied; only indexes that
// lie within the hue's colours, or the end value, are accepted.
void ReadColourLine(ScriptReader* script, int hue) {
  if (!script->read4()) {
    throw Error(Format("FATAL ERROR: Unexpected end of script in hue section 0x%x\n", hue));
  }
  if ((script->cc < 0 || script->cc >= kHueColours) && script->cc != kEndOfPoints) {
    throw Error(Format("ERROR: Bad colour index %d in hue section 0x%x\n", script->cc, hue));
  }
}

// Edits one hue entry (88 bytes) from the section the script stands in.
void EditHue(ScriptReader* script, int hue, std::uint8_t* entry) {
  if (!script->read2()) {
    throw Error(Format("FATAL ERROR: Unexpected end of script in hue section 0x%x\n", hue));
  }
  if (script->script1 != "NAME") {
    throw Error(Format("ERROR: Bad script format in hue section 0x%x\n", hue));
  }
  const std::string& name = script->script2;
  std::size_t length = std::min(name.size(), kNameSize);
  std::memcpy(entry + kHueName, name.data(), length);
  if (length < kNameSize) entry[kHueName + length] = 0;

  // The ramp starts at index 0 with the colour (0, 0, 10).
  std::int32_t lc = 0, lr = 0, lg = 0, lb = 10;
  ReadColourLine(script, hue);
  while (script->cc != kEndOfPoints) {
    const std::int32_t cc = script->cc, cr = script->cr, cg = script->cg, cb = script->cb;
    for (std::int32_t x = lc; x <= cc; ++x) {
      std::uint16_t colour = cc == lc ? rgb(cr, cg, cb)
                                      : rgb(interp(x, lc, lr, cc, cr), interp(x, lc, lg, cc, cg),
                                            interp(x, lc, lb, cc, cb));
      EncodeFixed16(entry + 2 * x, colour);
    }
    // The next segment starts one index further, from this point's colour.
    lc = cc + 1;
    lr = cr;
    lg = cg;
    lb = cb;
    ReadColourLine(script, hue);
  }
}

}  // namespace

std::int8_t interp(int i, int i1, int x1, int i2, int x2) {
  const std::int32_t si = static_cast<std::int8_t>(i), si1 = static_cast<std::int8_t>(i1),
                     sx1 = static_cast<std::int8_t>(x1), si2 = static_cast<std::int8_t>(i2),
                     sx2 = static_cast<std::int8_t>(x2);
  return static_cast<std::int8_t>((si - si1) * (sx2 - sx1) / (si2 - si1) + sx1);
}

void huepass(const RunContext& context, InputFile* hues) {
  std::fputs("Hues\n", context.console);
  ScriptReader* script = context.script;
  script->hsfind();
  auto nh = static_cast<std::int16_t>(script->nexthue());
  std::array<std::uint8_t, kHueBlockSize> block;
  std::array<std::uint8_t, kHuePatchSize> patch;
  for (std::uint32_t k = 0;; ++k) {
    if (hues->ReadAt(static_cast<std::uint64_t>(k) * kHueBlockSize, block.data(), block.size()) !=
        block.size()) {
      break;
    }
    bool modified = false;
    for (std::uint32_t j = 0; j < kHuesPerBlock; ++j) {
      if (nh != static_cast<std::int64_t>(k) * kHuesPerBlock + j + 1) continue;
      EditHue(script, nh, &block[kBlockHeaderSize + j * kHueEntrySize]);
      modified = true;
      nh = static_cast<std::int16_t>(script->nexthue());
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
    context.writer->addpatch(kFileHues, k, patch, DecodeFixed32(block.data()));
  }
}

}  // namespace zolk
