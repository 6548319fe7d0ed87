#include "client2/ui/png/inflate.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace rfc1951 {

namespace {

// zlib names a damaged stream only by its message text; these are the texts
// of its inflater and the decoder's codes for them.
struct message_code {
    const char* message;
    inflate_result code;
};

constexpr message_code message_codes[] = {
    {"invalid block type", INFLATE_bad_block_type},
    {"invalid stored block lengths", INFLATE_bad_stored_length},
    {"too many length or distance symbols", INFLATE_too_many_codes},
    {"invalid code lengths set", INFLATE_bad_code_lengths},
    {"invalid bit length repeat", INFLATE_repeat_first},
    {"invalid code -- missing end-of-block", INFLATE_bad_literal_code},
    {"invalid literal/lengths set", INFLATE_bad_literal_code},
    {"invalid distances set", INFLATE_bad_distance_code},
    {"invalid literal/length code", INFLATE_bad_symbol},
    {"invalid distance code", INFLATE_bad_symbol},
    {"invalid distance too far back", INFLATE_distance_too_far},
};

inflate_result code_of(const char* message)
{
    if (message)
        for (const message_code& m : message_codes)
            if (strcmp(message, m.message) == 0)
                return m.code;
    return INFLATE_bad_symbol;
}

// One zlib inflater for the length of a call.
class raw_stream {
public:
    raw_stream() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~raw_stream()
    {
        if (ok_)
            inflateEnd(&z_);
    }
    raw_stream(const raw_stream&) = delete;
    raw_stream& operator=(const raw_stream&) = delete;

    bool ok() const { return ok_; }
    z_stream& z() { return z_; }

private:
    z_stream z_{};
    bool ok_ = false;
};

} // namespace

inflate_result inflate(uint8_t* dst, uint32_t& dst_len, const uint8_t* src, uint32_t& src_len)
{
    raw_stream s;
    if (!s.ok())
        return INFLATE_output_full;
    z_stream& z = s.z();
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = src_len;

    // Without a destination the output goes through a scratch buffer; zlib
    // keeps its own window for the back references, so the chunks may reuse
    // it. When the limit is reached one more byte of scratch room tells
    // whether the stream wanted more output (1) or more input (2).
    uint8_t scratch[4096];
    const uint32_t limit = dst_len;
    uint32_t produced = 0;
    for (;;) {
        bool probing = produced == limit;
        uint32_t room;
        if (probing) {
            z.next_out = scratch;
            room = 1;
        } else if (dst) {
            z.next_out = dst + produced;
            room = limit - produced;
        } else {
            z.next_out = scratch;
            room = std::min<uint32_t>(sizeof scratch, limit - produced);
        }
        z.avail_out = room;
        // All of the input is here: Z_FINISH spares zlib its sliding window
        // when the stream ends within this call.
        int r = ::inflate(&z, Z_FINISH);
        uint32_t written = room - z.avail_out;
        if (probing && written > 0)
            return INFLATE_output_full;
        produced += written;
        if (r == Z_STREAM_END) {
            dst_len = produced;
            src_len = src_len - z.avail_in;
            return INFLATE_ok;
        }
        if (r == Z_DATA_ERROR) {
            dst_len = produced;
            src_len = src_len - z.avail_in;
            return code_of(z.msg);
        }
        if (r == Z_MEM_ERROR)
            return INFLATE_output_full;
        // Z_OK or Z_BUF_ERROR: with room left over, the input is what ran out.
        if (z.avail_out > 0)
            return INFLATE_need_input;
    }
}

} // namespace rfc1951
