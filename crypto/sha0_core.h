#pragma once

// The SHA-0 compression function under `digest_ctx_sha0`, with
// interchangeable engines like the AES ones: portable code, and the
// processor's SHA instructions where it has them. SHA-0 shares SHA-1's
// rounds, so the instructions compute them; only the message schedule,
// which SHA-0 builds without rotation, is done by hand.

#include <cstddef>
#include <cstdint>

struct sha0_engine {
    const char* name;
    // Compresses `count` 64-byte blocks into the state.
    void (*compress)(uint32_t h[5], const uint8_t* blocks, size_t count);
};

extern const sha0_engine sha0_engine_portable;

// Null when the processor lacks the SHA instructions.
const sha0_engine* sha0_engine_shani();

// The fastest engine this processor runs, chosen once.
const sha0_engine& sha0_engine_best();
