#pragma once

// The string ids that the settings items and their validators answer with
// (an error balloon's text) or show (the yes and no of a check item). The
// page looks the text up with lng_text(1, id, 0). The constants come from
// the generated lng_ids.h (lng_symbols.txt).

#include "client2/ui/lng_ids.h"

#include <cstdint>

