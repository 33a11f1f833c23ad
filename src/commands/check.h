// The checks of `check`, for reuse by other verbs: structure first (the index
// and every record's data inside the file; for files written by `zolk`, data
// in record order behind the index with neither overlaps nor gaps), then each
// record's data by its kind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "inspect/patch_file.h"

namespace zolk::inspect {

struct Finding {
  bool note = false;                    // a note (not a problem): overlaps and gaps of other files
  std::optional<std::uint32_t> record;  // the record it concerns, if one
  std::string text;                     // what is wrong, e.g. "row 3 ends past the record"
};

// Records whose data layout is checked for overlaps and gaps in files not
// written by `zolk` (that check sorts the records, so it is bounded).
inline constexpr std::uint32_t kMaxLayoutRecords = 1u << 20;

// Runs every check on `file`, handing each finding to `report` as it is
// found: file-wide ones first, then record by record, then the layout notes.
void CheckPatchFile(PatchFile* file, const std::function<void(const Finding&)>& report);

}  // namespace zolk::inspect
