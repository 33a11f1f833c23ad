// Small pieces of HTML text for the report page: escaping, texts taken from
// patch data, and data URIs that carry a picture inside the page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zolk::inspect {

// UTF-8 `text` safe inside an element or a quoted attribute.
std::string HtmlEscape(std::string_view text);

// A text from patch data, which may hold any bytes, as UTF-8: each byte is
// the Latin-1 character of its value, and a control byte (below 0x20, or
// 0x7F to 0x9F), which has no printable form, is U+FFFD.
std::string DataText(std::string_view bytes);

// Standard base64 with padding.
std::string Base64(std::span<const std::uint8_t> bytes);

// A data URI of PNG bytes, for an <img> that needs nothing fetched.
std::string PngDataUri(std::span<const std::uint8_t> png);

}  // namespace zolk::inspect
