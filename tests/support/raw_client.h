#pragma once

// A test's own end of the engine's control socket, written from the wire
// format and not from the engine's code: the hello byte, then messages
// framed with a 4-byte big-endian length. Blocking with time limits; every
// wait fails the read instead of hanging the test. A test whose loop must
// turn while it waits (a server in the same process) sets `idle`, which then
// runs between short waits.

#include "common/msg.h"

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>

class raw_client {
public:
    raw_client() = default;
    ~raw_client();
    raw_client(const raw_client&) = delete;
    raw_client& operator=(const raw_client&) = delete;

    bool connect(const std::string& path);
    // Ends the connection, as a user interface that closes does.
    void close();
    bool send_raw(const bytes& data);
    // Frames msg with its length.
    bool send(const bytes& msg);
    // Exactly n bytes, or false after timeout_ms / at the end of the stream.
    bool read_raw(size_t n, bytes& out, int timeout_ms = 5000);
    // One framed message without its length; first those that wait_event
    // kept.
    bool read(bytes& out, int timeout_ms = 5000);
    // The next message of `type`, read past the others, which are kept for
    // the later reads in their order; false after timeout_ms.
    bool wait_event(uint8_t type, bytes& out, int timeout_ms = 5000);
    // The engine closed the connection with nothing more to read.
    bool at_eof(int timeout_ms = 5000);
    // The hello byte and its answer; the answer byte, or -1.
    int greet();
    // Greeting, hello and sync, as a user interface (cli false) or the
    // command-line client; false when any step fails. The sync answer is
    // left in `sync_answer`.
    bool handshake(bool cli);

    bytes sync_answer;
    int fd = -1;
    std::function<void()> idle;
    std::deque<bytes> kept; // read past by wait_event, not yet read

private:
    bool readable(int timeout_ms);
};

bytes msg_of(uint8_t type);
// A message of `type` and the given strings.
bytes texts(uint8_t type, std::initializer_list<std::string> fields);
bytes with_text(uint8_t type, const std::string& text);
// m with one more field.
bytes with_u8(bytes m, uint8_t v);
bytes with_u32(bytes m, uint32_t v);
// The answer [type][rc][u32 0] of a request.
bytes result(uint8_t type, uint8_t rc);
