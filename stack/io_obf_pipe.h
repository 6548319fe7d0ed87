#pragma once

// Disguises a byte stream so that it does not show its framing on the wire
// (the engine's native server connection, between afw_pipe and dgm_pipe).
// Each direction starts with a 4-byte header that hides the sender's seed
// and goes on XORed with the keystream of that seed (stack/obf_stream.h).
// A peer whose first 4 bytes read as a number below 65536 sends plain; then
// both directions pass through unchanged, sending from the next write on.
//
// The first write grows the caller's string by the 4-byte header; every
// write is transformed in place. A write that the pipe below refuses leaves
// no trace: the caller's string and the keystream position are put back (a
// refused first write also takes its header back, and the next write draws a
// new seed), so the caller may simply write the same string again after
// `on_io_ready`. When the pipe below takes only part of a write, the key
// position stops after the part taken and the rest of the caller's string is
// given back in plain form, header bytes not taken included.
//
// Loop thread only. Errors and closes from below pass up unchanged; a
// corrupted stream is not detected here but by the framing and protection
// above it.

#include "common/gauge.h"
#include "stack/io_filter_pipe.h"
#include "stack/obf_stream.h"

extern gauge obf_pipe_gauge;

class obf_pipe : public io_filter_pipe {
public:
    // `params` must satisfy obf_params_usable; other values are logged and
    // replaced by the defaults.
    obf_pipe(io_pipe* lower, const obf_params& params);

    // Opened once only: a second open is refused (an assertion).
    void open(io_pipe_cb* _cb) override;
    int32_t write(bytes& data) override;
    bool room(uint32_t count) override;

    void on_io_read(bytes& data) override;

    // The received direction turned out to be plain.
    bool plain() const { return plain_; }

private:
    ~obf_pipe() override = default;
    // A 28-bit seed that is not 0, or 0 when 16 draws gave none.
    static uint32_t draw_seed();

    obf_params params_;
    bool plain_ = false;
    obf_stream tx_;      // state 0 until the header is sent
    uint8_t tx_owed_ = 0; // header bytes of a cut write still to go out as they are
    bytes hdr_;          // the first bytes received, until there are 4
    obf_stream rx_;
    gauged<obf_pipe_gauge> counted_;
};

// Takes over the creator's reference to `lower`; returns the pipe holding the
// caller's reference.
obf_pipe* obf_pipe_create(io_pipe* lower, const obf_params& params = obf_default_params);
