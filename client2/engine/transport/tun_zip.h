#pragma once

// Compression of tunnel payloads: zlib at level 9 over one payload at a
// time, each compressed and inflated on its own as zlib's one-call
// functions do, but on two streams made once and reset per payload, so a
// packet allocates nothing. One per transport, loop thread only.

#include <cstddef>
#include <cstdint>
#include <memory>

class tun_zip {
public:
    tun_zip();
    ~tun_zip();
    tun_zip(const tun_zip&) = delete;
    tun_zip& operator=(const tun_zip&) = delete;

    // Compresses `len` bytes into at most `cap` bytes at `out`; false when
    // the result does not fit (or zlib fails). `out_len` gets the length.
    bool compress(const uint8_t* in, size_t len, uint8_t* out, size_t cap, size_t& out_len);
    // Inflates into at most `cap` bytes; false for damaged input or a
    // result that does not fit.
    bool inflate(const uint8_t* in, size_t len, uint8_t* out, size_t cap, size_t& out_len);

private:
    struct streams;
    std::unique_ptr<streams> z_;
};
