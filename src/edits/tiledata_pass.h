// The tiledata pass: every land and item block of "tiledata.mul", replaced by
// its existing patch when there is one, with the godwalk changes (client mode)
// and the ITEMS lines applied, becomes a patch when it was carried over or
// changed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "edits/run_context.h"
#include "platform/files.h"
#include "script/script_reader.h"

namespace zolk {

// The block states.
inline constexpr int kUntouched = 0;
inline constexpr int kCarriedOver = 1;
inline constexpr int kChanged = 2;

void RunLandPass(const RunContext& context, InputFile* tiledata);
void RunItemPass(const RunContext& context, InputFile* tiledata);

// Applies the godwalk rules to the four flag bytes of one tile; true when
// they changed the tile.
bool ApplyGodwalk(std::uint8_t* flags);

// Appends one blank and `word` to `name`, both 20 bytes, as far as the 20
// bytes reach. A name that fills its 20 bytes takes no more words.
void AppendNameWord(std::uint8_t* name, const std::uint8_t* word);

// How a reading of the ITEMS section ended.
enum class ItemSectionRead { kComplete, kSectionMissing, kScriptEnded };

// Reads the ITEMS section once from its top, as the item pass does: after each
// line has been read, `on_line` sees the reader with that line's values.
// Stops when the section is missing or the file ends before its "}".
ItemSectionRead ReadItemSection(ScriptReader* script,
                                const std::function<void(const ScriptReader&)>& on_line);

// The run's message for an ITEMS reading that did not complete.
std::string ItemSectionFailure(ItemSectionRead read);

// The 20-byte name the current ITEMS line gives its tile: each word cut to 19
// characters, the words joined with one blank as far as 20 bytes reach; no
// zero byte when the name fills them.
void JoinItemName(const ItemLine& line, std::uint8_t* name);

}  // namespace zolk
