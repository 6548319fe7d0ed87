#pragma once

// For the unbuilt_* files: the product links them until the subsystem that
// owns an operation is built. Each logs that its part is missing and
// reports failure; none pretends to succeed.

#include "common/log.h"

#define UNBUILT(area, what) log_printf("%s: %s is not built\n", area, what)
