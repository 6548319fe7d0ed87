#include "stack/io_obf_pipe.h"

#include <algorithm>

#include "common/log.h"
#include "crypto/random.h"

gauge obf_pipe_gauge("obf_pipe");

namespace {

uint8_t* u8(bytes& s) { return reinterpret_cast<uint8_t*>(s.data()); }

} // namespace

obf_pipe* obf_pipe_create(io_pipe* lower, const obf_params& params)
{
    return new obf_pipe(lower, params);
}

obf_pipe::obf_pipe(io_pipe* lower, const obf_params& params) : io_filter_pipe(lower), params_(params)
{
    if (!obf_params_usable(params_)) {
        log_printf("obf: unusable constants, using the defaults\n");
        params_ = obf_default_params;
    }
    tx_.multiplier = rx_.multiplier = params_.multiplier;
}

uint32_t obf_pipe::draw_seed()
{
    for (int i = 0; i < 16; i++) {
        uint32_t seed;
        random_bytes(&seed, sizeof seed);
        seed &= 0x0FFFFFFF;
        if (seed)
            return seed;
    }
    return 0;
}

void obf_pipe::open(io_pipe_cb* _cb)
{
    // Opened again by the same user when a layer is put on top of a live
    // stack (the login's message protection); the streams go on as they are.
    if (ASSERT(!cb_ || cb_ == _cb))
        io_filter_pipe::open(_cb);
}

int32_t obf_pipe::write(bytes& data)
{
    if (!io_)
        return 0;
    hold self(this);
    if (plain_)
        return io_->write(data);

    const obf_stream before = tx_;
    const uint8_t owed_before = tx_owed_;
    bool first = tx_.state == 0;
    size_t raw = tx_owed_;  // leading bytes that go out untransformed
    if (first) {
        uint32_t seed = draw_seed();
        if (!seed) {
            if (cb_)
                cb_->on_io_error("obf.oseed", 0);
            return 0;
        }
        tx_.state = seed;
        tx_.count = 0;
        uint32_t h = obf_header(seed, params_);
        const char hb[4] = {char(h >> 24), char(h >> 16), char(h >> 8), char(h)};
        data.insert(0, hb, 4);
        raw = 4;
    }
    raw = std::min(raw, data.size());
    const obf_stream start = tx_;
    tx_.apply(u8(data) + raw, data.size() - raw);

    int32_t took = io_->write(data);
    size_t n = took > 0 ? static_cast<size_t>(took) : 0;
    if (n >= data.size()) {
        tx_owed_ = 0;
        return took;
    }
    if (n == 0 && first) {
        // Nothing went out: take the header back, so the next write starts
        // the stream afresh.
        obf_stream undo = start;
        undo.apply(u8(data) + raw, data.size() - raw);
        data.erase(0, 4);
        tx_ = before;
        tx_owed_ = owed_before;
        return 0;
    }
    // Stop the key after what was taken and give the rest back in plain.
    size_t raw_taken = std::min(n, raw);
    size_t keyed_taken = n - raw_taken;
    tx_owed_ = static_cast<uint8_t>(raw - raw_taken);
    tx_ = start;
    tx_.skip(keyed_taken);
    obf_stream undo = tx_;
    undo.apply(u8(data) + raw + keyed_taken, data.size() - raw - keyed_taken);
    return took;
}

bool obf_pipe::room(uint32_t count)
{
    return io_ ? io_->room(count) : false;
}

void obf_pipe::on_io_read(bytes& data)
{
    hold self(this);
    if (!cb_)
        return;
    if (plain_) {
        cb_->on_io_read(data);
        return;
    }
    if (hdr_.size() == 4) {
        rx_.apply(u8(data), data.size());
        cb_->on_io_read(data);
        return;
    }
    size_t need = 4 - hdr_.size();
    if (data.size() < need) {
        hdr_ += data;
        return;
    }
    size_t held = hdr_.size();
    hdr_.append(data, 0, need);
    auto h8 = reinterpret_cast<const uint8_t*>(hdr_.data());
    uint32_t h = uint32_t(h8[0]) << 24 | uint32_t(h8[1]) << 16 | uint32_t(h8[2]) << 8 | h8[3];
    if (h < 65536) {
        // The peer sends plain: these bytes are the start of its first frame.
        plain_ = true;
        if (held)
            data.insert(0, hdr_, 0, held);
        cb_->on_io_read(data);
        return;
    }
    data.erase(0, need);
    rx_.state = obf_seed(h, params_);
    rx_.count = 0;
    rx_.apply(u8(data), data.size());
    cb_->on_io_read(data);
}
