/*
 * Compresses and inflates single payloads on two long-lived zlib streams. Each call resets its
 * stream first, so no payload depends on an earlier one, even one that failed. A stream that could
 * not be made turns its calls into plain failures.
 */
#include "client2/engine/transport/tun_zip.h"

#include "common/log.h"

#include <zlib.h>

struct tun_zip::streams {
    z_stream def{};
    z_stream inf{};
    bool def_ok = false;
    bool inf_ok = false;
};

tun_zip::tun_zip() : z_(std::make_unique<streams>())
{
    z_->def_ok = deflateInit(&z_->def, 9) == Z_OK;
    z_->inf_ok = inflateInit(&z_->inf) == Z_OK;
    if (!z_->def_ok || !z_->inf_ok)
        log_printf("tun: zlib streams could not be made\n");
}

tun_zip::~tun_zip()
{
    if (z_->def_ok)
        deflateEnd(&z_->def);
    if (z_->inf_ok)
        inflateEnd(&z_->inf);
}

bool tun_zip::compress(const uint8_t* in, size_t len, uint8_t* out, size_t cap, size_t& out_len)
{
    z_stream& z = z_->def;
    if (!z_->def_ok || deflateReset(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(len);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(cap);
    // Z_STREAM_END means all input was taken and the ending written; when `cap` is too small zlib
    // returns another code, and `out_len` stays unset.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        return false;
    out_len = cap - z.avail_out;
    return true;
}

bool tun_zip::inflate(const uint8_t* in, size_t len, uint8_t* out, size_t cap, size_t& out_len)
{
    z_stream& z = z_->inf;
    if (!z_->inf_ok || inflateReset(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(len);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(cap);
    // The leading :: reaches zlib's function instead of this method. Input cut short also misses
    // Z_STREAM_END and fails.
    if (::inflate(&z, Z_FINISH) != Z_STREAM_END)
        return false;
    out_len = cap - z.avail_out;
    return true;
}
