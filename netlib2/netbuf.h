#pragma once

// A view of bytes that the caller owns: the packet library reads frames and
// rewrites them in place through views, and never copies or frees them.

#include <cstddef>
#include <cstdint>

struct netbuf {
    uint8_t* p = nullptr; // first byte
    uint8_t* e = nullptr; // one past the last byte
};

// Bytes between p and e; 0 (after an assertion) for a missing or inverted view.
size_t netbuf_len(const netbuf* b);
