#pragma once

// Applies a message protection (msg_crypto) to every message that passes:
// each message written is protected in place before it goes down, each
// message read is checked and decrypted before it goes up. It works on whole
// messages, so it sits above the framing pipe (dgm_pipe with the header
// flag); each message starts with 8 bytes of header space that the
// protection fills in.
//
// The connection is a stream, so the messages of each direction are
// numbered from 0 without gaps. A received message that fails the check, or
// whose number is not the one after the last (a replayed, reordered or
// dropped message), is reported once as `on_io_error`("decrypt", 0) and the
// pipe is dead from then on: it delivers nothing more and writes take 0
// bytes.
//
// A write that the pipe below refuses (0 bytes) leaves no trace: the
// caller's message is given back unprotected and its sequence number is not
// used up, so the caller may write the same message again after
// `on_io_ready`. The pipe below must take a message whole or not at all
// (afw_pipe under the framing does).
//
// Owns its protection, which goes with the pipe. Reference counted (see
// io_filter_pipe.h): a close from inside any callback, also one that comes
// while a write is under way, is safe. Loop thread only.

#include <memory>

#include "stack/io_filter_pipe.h"

class msg_crypto;

class crypto_pipe : public io_filter_pipe {
public:
    crypto_pipe(io_pipe* lower, std::unique_ptr<msg_crypto> protection);

    // Opened once only: a second open is refused (an assertion).
    void open(io_pipe_cb* _cb) override;
    // Messages of 8 bytes or less are refused (an assertion; 0 bytes taken).
    int32_t write(bytes& msg) override;

    void on_io_read(bytes& msg) override;
    void on_io_error(const char* text, int32_t code) override;

private:
    ~crypto_pipe() override;

    std::unique_ptr<msg_crypto> mc_;
    uint32_t next_rseq_ = 0;  // the number the next received message must carry
    bool dead_ = false;
    bytes plain_;             // the message being written, until it is taken
};
