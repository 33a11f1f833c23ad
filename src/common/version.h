// The tool's version, shown in the banner of `zolk`, by `zolk-inspect
// --version`, and written into the first information record.
#pragma once

namespace zolk {

inline constexpr const char* kVersion = "0.17z";

}  // namespace zolk
