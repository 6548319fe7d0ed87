#pragma once

// Unpacks a raw DEFLATE stream (RFC 1951, no zlib header or checksum) into
// a buffer of fixed size, for the PNG decoder: zlib does the work, this
// layer keeps the decoder's contract of byte counts and result codes. Plain
// functions, safe on any thread.
//
// The name lives in a namespace of its own so that it never meets zlib's C
// function of the same name.

#include <cstdint>

namespace rfc1951 {

enum inflate_result : int {
    INFLATE_need_input = 2,           // the input ended before the last block was complete
    INFLATE_output_full = 1,          // the output limit came before the last block was complete
    INFLATE_ok = 0,                   // the block marked last was decoded
    INFLATE_bad_block_type = -1,      // a block of the reserved type 3
    INFLATE_bad_stored_length = -2,   // a stored block's length and its complement differ
    INFLATE_too_many_codes = -3,      // more than 286 literal/length or 30 distance codes
    INFLATE_bad_code_lengths = -4,    // the code-length code is incomplete or over-subscribed
    INFLATE_repeat_first = -5,        // a repeat with no previous length
    INFLATE_repeat_too_long = -6,     // a repeat past the number of lengths
    INFLATE_bad_literal_code = -7,    // the literal/length code cannot be built
    INFLATE_bad_distance_code = -8,   // the distance code cannot be built
    INFLATE_bad_symbol = -9,          // bits that are no code, or a length symbol 286 or 287
    INFLATE_distance_too_far = -10,   // a distance before the start of the output
};

// Decodes the stream in src[0, src_len) into dst[0, dst_len); with a null
// dst the output is only counted, up to dst_len bytes. On results 0 and
// below dst_len and src_len become the bytes produced and the bytes
// consumed (a partly used last byte counts as consumed); on 1 and 2 they
// stay as they were.
//
// zlib refuses three kinds of stream that a decoder of the bare format reads
// on, and tells two failures apart by no more than one message; the
// nearest code is returned for each:
// - a repeat with no previous length and a repeat past the end share one
//   message: both give INFLATE_repeat_first;
// - a literal/length code without the end-of-block symbol 256 is refused when
//   it is built: INFLATE_bad_literal_code;
// - a code of one symbol whose length is above one bit is refused as
//   incomplete: INFLATE_bad_literal_code or INFLATE_bad_distance_code.
inflate_result inflate(uint8_t* dst, uint32_t& dst_len, const uint8_t* src, uint32_t& src_len);

} // namespace rfc1951
