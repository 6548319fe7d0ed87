/*
 * Wraps zlib's one-shot calls, passing them a local length so that the caller's is written only on
 * success.
 */
#include "crypto/compress.h"

#include <zlib.h>

constinit const compress_zlib alg_zlib;

bool compress_zlib::compress(const void* in, uint32_t in_len, void* out, uint32_t* out_len) const
{
    // zlib's length type may be wider than 32 bits, so `out_len` cannot be passed directly.
    uLongf n = *out_len;
    if (compress2(static_cast<Bytef*>(out), &n, static_cast<const Bytef*>(in), in_len, Z_BEST_COMPRESSION) != Z_OK)
        return false;
    *out_len = uint32_t(n);
    return true;
}

bool compress_zlib::decompress(const void* in, uint32_t in_len, void* out, uint32_t* out_len) const
{
    uLongf n = *out_len;
    if (uncompress(static_cast<Bytef*>(out), &n, static_cast<const Bytef*>(in), in_len) != Z_OK)
        return false;
    *out_len = uint32_t(n);
    return true;
}
