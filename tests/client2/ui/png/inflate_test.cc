/*
 * Checks the raw DEFLATE decoder against zlib from two sides. Small streams are written bit by
 * bit, with bit_writer for the bits and canonical for the Huffman codes of dynamic blocks, and
 * must give a set result code while zlib reports a set message for the same bytes. Larger inputs
 * are compressed by zlib and must come back unchanged with exact counts. The calls in the table
 * and the round trips go through run, which passes the buffer sizes in and gets the produced and
 * consumed counts back in the same variables.
 */
#include "client2/ui/png/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "client2/ui/png_fixture.h"

namespace {

using namespace rfc1951;

// DEFLATE bits, low bit of each byte first; Huffman codes go most
// significant bit first, as RFC 1951 writes them.
class bit_writer {
public:
    // Low bit first, the order for header fields and extra bits. Huffman codes need code()
    // instead; swapping the two yields a different stream without any error here.
    void bits(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            put((v >> i) & 1);
    }
    void code(uint32_t c, int len)
    {
        for (int i = len - 1; i >= 0; --i)
            put((c >> i) & 1);
    }
    // Computes the fixed code from the start of its range. 'A' is 65, so 0x30 + 65 = 0x71 in 8
    // bits; 256, the end of block, is seven zero bits; 286 becomes 0xC0 + 6 = 0xC6, which can be
    // written although it is no valid length.
    void fixed_symbol(int s)
    {
        if (s < 144)
            code(0x30 + s, 8);
        else if (s < 256)
            code(0x190 + s - 144, 9);
        else if (s < 280)
            code(s - 256, 7);
        else
            code(0xC0 + s - 280, 8);
    }
    std::string bytes() const { return out_; }

private:
    // A new zero byte is started at every eighth bit, so the unused high bits of the last byte
    // remain 0 and a stream needs no explicit flush.
    void put(int bit)
    {
        if (n_ % 8 == 0)
            out_ += '\0';
        out_.back() = char(out_.back() | bit << (n_ % 8));
        ++n_;
    }
    std::string out_;
    size_t n_ = 0;
};

// Canonical codes of a set of code lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> canonical(const std::vector<int>& lengths)
{
    int count[16] = {};
    for (int l : lengths)
        ++count[l];
    // Length 0 means that a symbol has no code. If these were counted, the first one-bit code
    // would be shifted away from 0.
    count[0] = 0;
    uint32_t next[16] = {}, c = 0;
    // The first code of each length follows from the shorter ones. Lengths {2, 1, 3, 3} give first
    // codes 0, 2 and 6, so the symbols get 10, 0, 110 and 111. Nothing checks that a set fits,
    // which is what lets the tests describe over-subscribed ones.
    for (int b = 1; b < 16; ++b) {
        c = (c + count[b - 1]) << 1;
        next[b] = c;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i])
            codes[i] = next[lengths[i]]++;
    return codes;
}

// A complete code-length code: 0 and 18 two bits, 1 to 15 five, 16 and 17 six.
const std::vector<int> cl_lengths = [] {
    // The shares add up to exactly one: 2/4 + 15/32 + 2/64 = 1. Changing one length without
    // another makes the set incomplete or over-subscribed, and the dynamic streams would then fail
    // before the part they are meant to test.
    std::vector<int> l(19, 5);
    l[0] = l[18] = 2;
    l[16] = l[17] = 6;
    return l;
}();
// Must stay below cl_lengths, since objects in one source file are initialised in order of
// definition.
const std::vector<uint32_t> cl_codes = canonical(cl_lengths);
// The order in which a block header carries these lengths. A header with only four of them
// therefore describes 16, 17, 18 and 0.
constexpr int cl_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

void cl_symbol(bit_writer& w, int s) { w.code(cl_codes[size_t(s)], cl_lengths[size_t(s)]); }

// A dynamic block's header with HLIT and HDIST as given and the code-length
// code above; the lengths themselves follow from the caller.
void dynamic_header(bit_writer& w, int nlit, int ndist)
{
    w.bits(1, 1);
    w.bits(2, 2);
    // The counts are stored less their minimum, in five bits. 287 literal/length codes become 30
    // and 31 distance codes also 30, so counts above the permitted ones can still be written.
    w.bits(uint32_t(nlit - 257), 5);
    w.bits(uint32_t(ndist - 1), 5);
    w.bits(19 - 4, 4);
    for (int s : cl_order)
        w.bits(uint32_t(cl_lengths[size_t(s)]), 3);
}

// The lengths of both codes, runs of 11 or more zeros as symbol 18.
void dynamic_lengths(bit_writer& w, const std::vector<int>& lengths)
{
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 0;
        // 138 is the longest run symbol 18 can express, 11 plus the 127 of its seven extra bits.
        // The 254 zeros between symbols 1 and 256 go out as 138 and 116. Runs shorter than 11 are
        // written as single zeros.
        while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138)
            ++run;
        if (run >= 11) {
            cl_symbol(w, 18);
            w.bits(uint32_t(run - 11), 7);
            i += run;
        } else {
            cl_symbol(w, lengths[i]);
            ++i;
        }
    }
}

struct dynamic_codes {
    std::vector<int> lit, dist;
};

// A final dynamic block with these lengths (257 or more literal/length
// lengths, then the distance lengths), followed by the symbols as codes.
std::string dynamic_block(const dynamic_codes& c, const std::vector<int>& literals)
{
    bit_writer w;
    dynamic_header(w, int(c.lit.size()), int(c.dist.size()));
    // Both sets form one list in the format, so a run of zeros may cross from the literal lengths
    // into the distance lengths.
    std::vector<int> all = c.lit;
    all.insert(all.end(), c.dist.begin(), c.dist.end());
    dynamic_lengths(w, all);
    // The callers with an over-subscribed literal set pass no symbols, so codes that do not fit
    // their length are never written.
    std::vector<uint32_t> codes = canonical(c.lit);
    for (int s : literals)
        w.code(codes[size_t(s)], c.lit[size_t(s)]);
    return w.bytes();
}

std::vector<int> lengths(size_t n, std::initializer_list<std::pair<int, int>> set)
{
    std::vector<int> l(n, 0);
    for (auto [symbol, length] : set)
        l[size_t(symbol)] = length;
    return l;
}

struct outcome {
    inflate_result code;
    uint32_t produced;
    uint32_t consumed;
    std::string out;
};

outcome run(const std::string& in, uint32_t limit, bool count_only = false)
{
    std::string out(limit, '\0');
    // Both are in and out: capacity and input size before the call, bytes produced and consumed
    // after it. With count_only the output pointer is null and dl still limits the count.
    uint32_t dl = limit, sl = uint32_t(in.size());
    inflate_result r = inflate(count_only ? nullptr : reinterpret_cast<uint8_t*>(out.data()), dl,
                               reinterpret_cast<const uint8_t*>(in.data()), sl);
    return {r, dl, sl, out.substr(0, std::min<size_t>(dl, limit))};
}

// zlib's own verdict on a raw stream: its message, or "" when it has none.
std::string zlib_message(const std::string& in, uint32_t limit)
{
    z_stream z{};
    // Negative window bits make zlib expect raw DEFLATE, without its header and checksum.
    inflateInit2(&z, -MAX_WBITS);
    // One byte above the limit, so zlib has room to write even when the limit is 0.
    std::string out(limit + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    ::inflate(&z, Z_NO_FLUSH);
    // msg stays null unless zlib finds the data invalid. Running out of input or output is not
    // such an error, which is why those rows expect an empty message.
    std::string m = z.msg ? z.msg : "";
    inflateEnd(&z);
    return m;
}

// Every result code from a small stream of its own, with zlib's message for
// it; the message column pins the mapping to the zlib the program runs on.
TEST(inflate, result_codes_from_hand_built_streams)
{
    // parts are plain fields such as the block header, symbols use the fixed code, and tail holds
    // Huffman codes written high bit first, such as five-bit distance codes.
    auto fixed = [](std::initializer_list<std::pair<uint32_t, int>> parts, std::initializer_list<int> symbols,
                    std::initializer_list<std::pair<uint32_t, int>> tail) {
        bit_writer w;
        for (auto [v, n] : parts)
            w.bits(v, n);
        for (int s : symbols)
            w.fixed_symbol(s);
        for (auto [v, n] : tail)
            w.code(v, n);
        return w.bytes();
    };
    // The length 5 is given because the header contains zero bytes. The text is a separate
    // literal, as "abc" directly after \xFF would be read as more hex digits.
    const std::string stored_abc = std::string("\x01\x03\x00\xFC\xFF", 5) + "abc";
    // A literal 'A', then length 3 at distance 1 (repeating it), then the end.
    bit_writer ok2;
    ok2.bits(1, 1);
    ok2.bits(1, 2);
    ok2.fixed_symbol('A');
    ok2.fixed_symbol(257);
    // Distance 1 is shorter than the length of 3, so the copy reads bytes it has just written. One
    // literal and three copies make the four bytes of "AAAA", one more than the row with limit 3
    // allows.
    ok2.code(0, 5);
    ok2.fixed_symbol(256);

    // Rows with an empty stream are filled in below by name. A null out means that the output is
    // not compared.
    struct row {
        const char* name;
        std::string stream;
        uint32_t limit;
        inflate_result code;
        const char* zlib;
        const char* out;
    } rows[] = {
        {"empty stored block", std::string("\x01\x00\x00\xFF\xFF", 5), 16, INFLATE_ok, "", ""},
        {"stored block", stored_abc, 3, INFLATE_ok, "", "abc"},
        {"fixed block with a back reference", ok2.bytes(), 16, INFLATE_ok, "", "AAAA"},
        {"stored block past the input", stored_abc.substr(0, 6), 16, INFLATE_need_input, "", nullptr},
        {"stored block header cut", stored_abc.substr(0, 3), 16, INFLATE_need_input, "", nullptr},
        {"stored block past the output", stored_abc, 2, INFLATE_output_full, "", nullptr},
        {"back reference past the output", ok2.bytes(), 3, INFLATE_output_full, "", nullptr},
        {"block type 3", fixed({{1, 1}, {3, 2}}, {}, {}), 16, INFLATE_bad_block_type, "invalid block type", nullptr},
        {"stored length against its complement", std::string("\x01\x05\x00\x00\x00", 5), 16,
         INFLATE_bad_stored_length, "invalid stored block lengths", nullptr},
        {"287 literal/length codes", "", 16, INFLATE_too_many_codes, "too many length or distance symbols", nullptr},
        {"31 distance codes", "", 16, INFLATE_too_many_codes, "too many length or distance symbols", nullptr},
        {"over-subscribed code-length code", "", 16, INFLATE_bad_code_lengths, "invalid code lengths set", nullptr},
        {"repeat with no previous length", "", 16, INFLATE_repeat_first, "invalid bit length repeat", nullptr},
        {"repeat past the lengths (zlib: one message)", "", 16, INFLATE_repeat_first, "invalid bit length repeat",
         nullptr},
        {"over-subscribed literal/length code", "", 16, INFLATE_bad_literal_code, "invalid literal/lengths set",
         nullptr},
        {"literal/length code without end of block (zlib refuses)", "", 16, INFLATE_bad_literal_code,
         "invalid code -- missing end-of-block", nullptr},
        {"over-subscribed distance code", "", 16, INFLATE_bad_distance_code, "invalid distances set", nullptr},
        {"one distance code of two bits (zlib refuses)", "", 16, INFLATE_bad_distance_code, "invalid distances set",
         nullptr},
        {"one distance code of one bit", "", 16, INFLATE_ok, "", "\x01"},
        {"bits that are no code", "", 16, INFLATE_bad_symbol, "invalid literal/length code", nullptr},
        {"length symbol 286", fixed({{1, 1}, {1, 2}}, {286}, {}), 16, INFLATE_bad_symbol,
         "invalid literal/length code", nullptr},
        {"distance symbol 30", fixed({{1, 1}, {1, 2}}, {'A', 257}, {{30, 5}}), 16, INFLATE_bad_symbol,
         "invalid distance code", nullptr},
        {"first symbol a length at distance 1", fixed({{1, 1}, {1, 2}}, {257}, {{0, 5}}), 16,
         INFLATE_distance_too_far, "invalid distance too far back", nullptr},
    };

    // The dynamic rows' streams.
    auto set = [&rows](const char* name, std::string s) {
        // Matched by the text of the name, so both spellings must agree. A name that matches no
        // row is dropped silently, and the ASSERT on an empty stream in the loop below then
        // catches the row left unfilled.
        for (row& r : rows)
            if (strcmp(r.name, name) == 0)
                r.stream = std::move(s);
    };
    // A valid set with one-bit codes 0 and 1, so in the streams that use it the distance lengths
    // alone decide the result.
    const std::vector<int> two_literals = lengths(257, {{1, 1}, {256, 1}});
    {
        bit_writer w;
        // The stream ends after the header's code-length code. The count must be refused before
        // the lengths are read, or the result would be a request for more input.
        dynamic_header(w, 287, 1);
        set("287 literal/length codes", w.bytes());
    }
    {
        bit_writer w;
        dynamic_header(w, 257, 31);
        set("31 distance codes", w.bytes());
    }
    {
        bit_writer w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(0, 4); // four code-length lengths: 16, 17, 18 and 0, each of one bit
        for (int i = 0; i < 4; ++i)
            w.bits(1, 3);
        set("over-subscribed code-length code", w.bytes());
    }
    {
        bit_writer w;
        dynamic_header(w, 257, 1);
        // Symbol 16 repeats the length before it, and here it comes first, with nothing to repeat.
        cl_symbol(w, 16);
        w.bits(0, 2);
        set("repeat with no previous length", w.bytes());
    }
    {
        bit_writer w;
        dynamic_header(w, 257, 1);
        for (int i = 0; i < 2; ++i) {
            cl_symbol(w, 18);
            w.bits(127, 7); // 138 zeros, twice: past the 258 lengths
        }
        set("repeat past the lengths (zlib: one message)", w.bytes());
    }
    set("over-subscribed literal/length code",
        dynamic_block({lengths(257, {{0, 1}, {1, 1}, {256, 1}}), {1}}, {}));
    set("literal/length code without end of block (zlib refuses)", dynamic_block({lengths(257, {{0, 1}, {1, 1}}), {1}}, {}));
    set("over-subscribed distance code", dynamic_block({two_literals, {1, 1, 1}}, {}));
    set("one distance code of two bits (zlib refuses)", dynamic_block({two_literals, {2}}, {1, 256}));
    set("one distance code of one bit", dynamic_block({two_literals, {1}}, {1, 256}));
    {
        // A literal/length code of the one symbol 256 (code 0): bit 1 is no code.
        bit_writer w;
        dynamic_header(w, 257, 1);
        // The header announces 257 + 1 lengths, so the single distance length is appended to the
        // list. Leaving it out would make the decoder take the following bit as part of the
        // lengths.
        dynamic_lengths(w, [] {
            std::vector<int> l = lengths(257, {{256, 1}});
            l.push_back(1);
            return l;
        }());
        w.bits(1, 1);
        set("bits that are no code", w.bytes());
    }

    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(r.stream.empty());
        outcome o = run(r.stream, r.limit);
        EXPECT_EQ(o.code, r.code);
        EXPECT_EQ(zlib_message(r.stream, r.limit), r.zlib);
        // The positive codes are the two unfinished results, need input and output full. For
        // these, both counts must come back as they were passed in.
        if (r.code > 0) {
            // Nothing is reported for an unfinished stream.
            EXPECT_EQ(o.produced, r.limit);
            EXPECT_EQ(o.consumed, r.stream.size());
        }
        if (r.out) {
            EXPECT_EQ(o.out, r.out);
            EXPECT_EQ(o.consumed, r.stream.size());
        }
    }
}

TEST(inflate, empty_stored_block_consumes_five_bytes_and_writes_nothing)
{
    // Filled with 'x' so that any write shows. The zero-filled buffer in run would hide a stray
    // zero byte.
    std::string out(4, 'x');
    uint32_t dl = 4, sl = 5;
    EXPECT_EQ(inflate(reinterpret_cast<uint8_t*>(out.data()), dl,
                      reinterpret_cast<const uint8_t*>("\x01\x00\x00\xFF\xFF"), sl),
              INFLATE_ok);
    EXPECT_EQ(dl, 0u);
    EXPECT_EQ(sl, 5u);
    EXPECT_EQ(out, "xxxx");
}

// zlib's deflate as the oracle: its streams inflate back with the right
// counts, an output one byte short gives 1 and an input one byte short 2.
TEST(inflate, zlib_output_inflates_back_at_every_level_and_strategy)
{
    std::vector<std::string> inputs;
    std::vector<uint8_t> random = noise(40000, 7);
    inputs.emplace_back(random.begin(), random.end());
    std::string text;
    // Above 65535 bytes, the most one stored block can hold, so level 0 has to produce several
    // blocks. The 100000 letters below do the same.
    for (int i = 0; text.size() < 70000; ++i)
        text += "row " + std::to_string(i % 97) + ": the quick brown fox jumps over the lazy dog\n";
    inputs.push_back(text);
    inputs.push_back(std::string(100000, 'a'));
    inputs.push_back("x");

    auto check = [](const std::string& in, const std::string& raw, const char* what) {
        SCOPED_TRACE(what);
        // The limit is exactly the output size, so the decoder has to read on to the end of the
        // stream with a full buffer and not report it as full.
        outcome o = run(raw, uint32_t(in.size()));
        // Inside a lambda this returns from check alone, so the remaining streams are still tried.
        ASSERT_EQ(o.code, INFLATE_ok);
        EXPECT_EQ(o.produced, in.size());
        EXPECT_EQ(o.consumed, raw.size());
        // Compared as a bool, so a mismatch does not print up to 100000 bytes.
        EXPECT_TRUE(o.out == in);
        outcome counted = run(raw, uint32_t(in.size()), true);
        EXPECT_EQ(counted.code, INFLATE_ok);
        EXPECT_EQ(counted.produced, in.size());
        EXPECT_EQ(counted.consumed, raw.size());
        // For the input "x" the limit is 0 here. The output pointer is still not null, so this
        // does not turn into a counting call.
        EXPECT_EQ(run(raw, uint32_t(in.size() - 1)).code, INFLATE_output_full);
        EXPECT_EQ(run(raw, uint32_t(in.size() - 1), true).code, INFLATE_output_full);
        EXPECT_EQ(run(raw.substr(0, raw.size() - 1), uint32_t(in.size())).code, INFLATE_need_input);
        // Room to spare changes nothing; bytes after the stream are left.
        outcome spare = run(raw + "trailing", uint32_t(in.size() + 100));
        EXPECT_EQ(spare.code, INFLATE_ok);
        EXPECT_EQ(spare.produced, in.size());
        EXPECT_EQ(spare.consumed, raw.size());
    };

    for (const std::string& in : inputs) {
        for (int level = 0; level <= 9; ++level) {
            // Levels go through the zlib wrapper, so its two header bytes and the four checksum
            // bytes at the end are cut off, six in all.
            std::string z = zlib_stream(in, level);
            check(in, z.substr(2, z.size() - 6), ("level " + std::to_string(level)).c_str());
        }
        // These reach block shapes the levels may not: fixed codes throughout, no back references
        // at all, and matches at distance 1 only.
        for (int strategy : {Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED}) {
            z_stream z{};
            ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
            // The bound covers the worst case for these settings, so a single deflate call with
            // Z_FINISH can reach Z_STREAM_END.
            std::string raw(deflateBound(&z, uLong(in.size())), '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            z.avail_in = uInt(in.size());
            z.next_out = reinterpret_cast<Bytef*>(raw.data());
            z.avail_out = uInt(raw.size());
            ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
            // The rest of the bound is unused space. Left in place, it would make raw.size()
            // differ from the consumed count that check expects.
            raw.resize(z.total_out);
            deflateEnd(&z);
            check(in, raw, ("strategy " + std::to_string(strategy)).c_str());
        }
    }
}

} // namespace
