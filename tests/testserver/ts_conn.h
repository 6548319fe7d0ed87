#pragma once

// One client connection of the test control server: it takes the frames
// off the connection's pipe stack, records each message, checks its form
// against the message table and answers it from the scenario script.
//
// Frames are as the engine writes them: a 4-byte big-endian length of the
// payload plus 4, a 4-byte word 0, then the payload (type byte and fields).
// A connection that sends nothing for `silence_ms` (the server's keep-alive
// limit; 0: none) is ended by the server's side, as the servers drop a
// client that stopped sending keep-alives. Whichever side ends it, the
// server hears of it once (its session ends then).
// Loop thread only. The server owns its connections; a connection that
// ended stays until the server drops it outside its callbacks.

#include "common/msg.h"
#include "events/evl.h"
#include "stack/io_pipe.h"

#include <cstdint>
#include <memory>

class msg_crypto;

class test_control_server;

enum class ts_kind { native, tls, redirect };

const char* ts_kind_name(ts_kind kind);

class ts_conn : public io_pipe_cb, public evl_cb {
public:
    // Takes over the creator's reference to `top` and opens it.
    ts_conn(test_control_server& server, uint32_t id, ts_kind kind, io_pipe* top, evl& loop, uint32_t silence_ms);
    ~ts_conn() override;
    ts_conn(const ts_conn&) = delete;
    ts_conn& operator=(const ts_conn&) = delete;

    // Sends one message (type byte and fields) in a frame; false once the
    // connection ended or the pipe refused it.
    bool send(const bytes& payload);
    // Ends the connection (a TCP close from the server's side).
    void close();
    bool open() const { return io_ != nullptr; }
    // Puts the message protection on the connection: every later message
    // either way passes through it.
    void protect(std::unique_ptr<msg_crypto> protection);
    bool is_protected() const { return protected_; }

    void on_io_ready() override {}
    void on_io_read(bytes& frame) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;
    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

    const uint32_t id;
    const ts_kind kind;
    uint32_t remote_ip = 0; // the client's address (host order)

private:
    // Closes the pipe; false when it was closed already.
    bool shut();

    test_control_server& server_;
    io_pipe* io_;
    bool protected_ = false;
    const uint32_t silence_ms_;
    evl_timer silence_{this};
};

// The frame around a payload.
bytes ts_frame(const bytes& payload);
