#pragma once

// The string-table ids of the self-diagnosis: its window, its report and
// the texts of its tests. They are constants of the generated lng_ids.h,
// made from the symbols by which the language file names them
// (lng_symbols.txt).

#include "client2/ui/lng_ids.h"

#include <cstdint>

