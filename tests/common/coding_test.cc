#include "common/coding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/colour.h"

namespace zolk::test {
namespace {

TEST(Coding, LowByteFirst) {
  std::uint8_t buf[4] = {};
  EncodeFixed32(buf, 0x04030201);
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(buf[1], 0x02);
  EXPECT_EQ(buf[2], 0x03);
  EXPECT_EQ(buf[3], 0x04);
  EncodeFixed16(buf, 0x0201);
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(buf[1], 0x02);

  std::vector<std::uint8_t> out;
  Put32(&out, 0x04030201);
  Put16(&out, 0xFEFF);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE}));

  // The top bit of each byte must survive decoding (no sign extension).
  const std::uint8_t high[4] = {0x80, 0x81, 0x82, 0x83};
  EXPECT_EQ(DecodeFixed16(high), 0x8180u);
  EXPECT_EQ(DecodeFixed32(high), 0x83828180u);
}

TEST(Coding, RoundTrip) {
  std::uint8_t buf[4];
  for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
    EncodeFixed16(buf, static_cast<std::uint16_t>(v));
    ASSERT_EQ(DecodeFixed16(buf), v);
  }
  // Walk the 32-bit range with a stride that reaches every byte position.
  for (std::uint64_t v = 0; v <= 0xFFFFFFFFu; v += 0x01010101u / 7) {
    EncodeFixed32(buf, static_cast<std::uint32_t>(v));
    ASSERT_EQ(DecodeFixed32(buf), static_cast<std::uint32_t>(v)) << v;
  }
  EncodeFixed32(buf, 0xFFFFFFFFu);
  EXPECT_EQ(DecodeFixed32(buf), 0xFFFFFFFFu);
}

TEST(Colour, PacksLowFiveBits) {
  struct Case {
    int r, g, b;
    std::uint16_t PackColour;
  };
  const Case cases[] = {
      {0, 0, 0, 0x0000},          {31, 31, 31, 0x7FFF}, {1, 0, 0, 0x0400}, {0, 1, 0, 0x0020},
      {0, 0, 1, 0x0001},          {32, 33, 34, 0x0022},  // only the low five bits count
      {0xFF, 0xFF, 0xFF, 0x7FFF},                        // never reaches bit 15
      {-1, 0, 0, 0x7C00},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(PackColour(c.r, c.g, c.b), c.PackColour) << i;
    EXPECT_EQ(PackOpaqueColour(c.r, c.g, c.b), c.PackColour == 0 ? 1 : c.PackColour) << i;
  }
  // Components that are zero in their low bits are transparent for PackColour but
  // never for rgb.
  EXPECT_EQ(PackColour(32, 64, 96), 0);
  EXPECT_EQ(PackOpaqueColour(32, 64, 96), 1);
}

}  // namespace
}  // namespace zolk::test
