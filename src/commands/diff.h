// What `diff` says about a changed pair of records (the pairing itself is
// part of the record model), for reuse by other verbs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/record_model.h"

namespace zolk::inspect {

// One detail of a changed pair: `what` changed from `old_value` to
// `new_value`; both values are empty when `what` says it all.
struct FieldChange {
  std::string what;       // e.g. "item 0x01A3 weight", "hue 0x0009 colours 0-5, 9 changed"
  std::string old_value;  // e.g. "5"
  std::string new_value;  // e.g. "6"
};

// The changes within a changed pair, by kind: the tiles and fields of a
// tiledata block, the names and colours of a hue block's entries, the size
// and opaque pixel count of an art tile or gump, an information text; the
// extra value and length for every kind; for a pair whose data the
// pairing did not compare, only that.
std::vector<FieldChange> DescribeChanges(RecordSource* old_source, RecordSource* new_source,
                                         const RecordPair& pair);

// The changes between two decoded tiledata or hue blocks of `kind` whose
// first tile or hue is `first_id`, as DescribeChanges words them.
std::vector<FieldChange> DescribeBlockChanges(RecordKind kind, const Decoded& a, const Decoded& b,
                                              std::uint64_t first_id);

}  // namespace zolk::inspect
