// The bitmap imports of a run: each TILES or GUMPS line's BMP file becomes
// one art tile or gump patch.
#pragma once

#include <cstdint>
#include <string>

#include "edits/run_context.h"

namespace zolk {

// Imports `file_name` as art tile `tile`: one patch for art entry
// kArtTileBase + tile.
void ImportArtTile(const RunContext& context, std::uint16_t tile, const std::string& file_name,
                   std::int32_t width, std::int32_t height);

// Imports `file_name` as gump `gump`, with the extra value
// width * 65536 + stored height.
void ImportGump(const RunContext& context, std::uint16_t gump, const std::string& file_name,
                std::int32_t width, std::int32_t height);

}  // namespace zolk
