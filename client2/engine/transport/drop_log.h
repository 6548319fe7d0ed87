#pragma once

// Log lines for dropped packets. A drop is caused by outside traffic, so
// logging every one would let anybody who can send a datagram flood the
// log: each reason is logged at its first drop and then at most once a
// second, with the number of drops left out since. One per transport;
// loop thread only.

#include <cstdint>

enum class drop_reason : uint8_t {
    udp_short,
    udp_unknown_tid,
    total_enc,
    per_tunnel,
    unknown_spi,
    duplicate,
    invalid_mac,
    unchecked,
    too_short,
    invalid_size,
    pad_size,
    pad_byte,
    count_,
};

class drop_log {
public:
    // Logs `format` for `r` unless the reason was logged less than a second
    // before `now_ms`.
    void log(drop_reason r, uint32_t now_ms, const char* format, ...) __attribute__((format(printf, 4, 5)));

private:
    struct entry {
        bool seen = false;
        uint32_t last_ms = 0;
        uint32_t left_out = 0;
    };
    entry e_[static_cast<int>(drop_reason::count_)];
};
