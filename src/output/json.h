// Minimal JSON text output for the verbs' --json modes: the verbs print
// their own structure; this only gets strings right.
#pragma once

#include "common/json_text.h"

namespace zolk::inspect {

using ::zolk::JsonString;

}  // namespace zolk::inspect
