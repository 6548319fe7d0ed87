#pragma once

// The engine's process-wide state object: engine_state with the second
// value of the host's operating-system upgrade check.

#include "client2/engine/store/engine_state.h"

#include <cstdint>

class win32_state : public engine_state {
public:
    explicit win32_state(const shared_config& config);
    ~win32_state() override;

    uint64_t vbyte2 = 0;                // VByte2, in the host's own encoding
};
