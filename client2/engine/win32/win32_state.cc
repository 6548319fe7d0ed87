/*
 * Binds the VByte2 key to vbyte2, kept as a decimal.
 */
#include "client2/engine/win32/win32_state.h"

win32_state::win32_state(const shared_config& config) : engine_state(config)
{
    table["VByte2"] = cfg_bind_u64(vbyte2);
}

win32_state::~win32_state() = default;
