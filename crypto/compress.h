#pragma once

// Payload compression for the tunnels behind a small interface with one
// implementation over zlib (RFC 1950 format). Both operations write into the
// caller's buffer: `out_len` holds its size on entry and the produced length
// on success; on any failure (the buffer too small, damaged or truncated
// input, memory) the result is false and `out_len` is unchanged. The
// instance has no state; any thread may use it.

#include <cstdint>

class comp_alg {
public:
    constexpr comp_alg() = default;
    virtual ~comp_alg() = default;
    comp_alg(const comp_alg&) = delete;
    comp_alg& operator=(const comp_alg&) = delete;

    virtual bool compress(const void* in, uint32_t in_len, void* out, uint32_t* out_len) const = 0;
    virtual bool decompress(const void* in, uint32_t in_len, void* out, uint32_t* out_len) const = 0;
};

// zlib's one-call functions, compressing at level 9.
class compress_zlib final : public comp_alg {
public:
    constexpr compress_zlib() = default;
    bool compress(const void* in, uint32_t in_len, void* out, uint32_t* out_len) const override;
    bool decompress(const void* in, uint32_t in_len, void* out, uint32_t* out_len) const override;
};

extern constinit const compress_zlib alg_zlib;
