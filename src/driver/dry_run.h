// The dry run: a whole run that writes nothing, and what it tells: the
// records the output would hold, in output order, each with where it comes
// from, and how they compare with a previous output.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "driver/run.h"

namespace zolk {

// Runs every pass over the workspace in `folder` (empty: the current
// folder) and returns the records its output would hold. With `against`,
// compares them with that previous output. Progress lines go to `console`,
// warnings to `warnings` (null: none). Creates and writes no file; throws
// Error with the run's message where a real run would stop before writing
// its files.
PlannedOutput PlanRun(const std::string& folder, const std::string& against = "",
                      std::FILE* console = nullptr, std::FILE* warnings = nullptr);

// The origins of the records of `file`, a patch file made from the workspace
// in `folder`, when a dry run of the workspace gives exactly its records:
// `records`, the file's index, with the same file ids, blocks, offsets,
// lengths, extra values and data, in the same order. Otherwise nothing, and
// `why` says what differs, or the run's message when it fails.
std::optional<std::vector<RecordOrigin>> OriginsFromWorkspace(
    const std::string& folder, const std::string& file, const std::vector<PatchRecord>& records,
    std::string* why);

// The listing, in ASCII: a heading, one line per record (with a previous
// output also what it does to each record, then the records removed), the
// records and bytes per kind, and with a previous output the counts of the
// changes.
std::string PlanListing(const PlannedOutput& plan);

// The same as one JSON document (docs/dry-run.schema.json).
std::string PlanJson(const PlannedOutput& plan);

}  // namespace zolk
