#pragma once

// The leave check of the selection controls (CxListBox, CxTabCtrl): asked
// with the current index (-1 when none) and the proposed one before the
// current index changes; false keeps the current one. A sheet passes its
// shown page's can_leave, which shows the reason itself when it refuses.

#include <functional>

using cx_leave_check = std::function<bool(int current, int proposed)>;
