#pragma once

// One user interface's end of the engine's control socket in a test that
// turns the engine's loop itself: framed messages, read without blocking,
// at most `max_bytes` a take, so that a test can read as slowly as it
// likes.

#include "common/msg.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

struct ui_end {
    int fd = -1;
    std::string in;
    bool closed = false;

    ~ui_end()
    {
        if (fd >= 0)
            close(fd);
    }
    void put(const bytes& msg)
    {
        uint32_t n = uint32_t(msg.size());
        std::string framed{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        framed += msg;
        ASSERT_EQ(send(fd, framed.data(), framed.size(), MSG_NOSIGNAL), ssize_t(framed.size()));
    }
    // What the socket holds now, up to `max_bytes`; the whole messages
    // among what was read.
    std::vector<bytes> take(size_t max_bytes = std::numeric_limits<size_t>::max())
    {
        char buf[1 << 16];
        for (size_t got = 0; got < max_bytes;) {
            size_t want = max_bytes - got < sizeof buf ? max_bytes - got : sizeof buf;
            ssize_t n = recv(fd, buf, want, MSG_DONTWAIT);
            if (n > 0) {
                in.append(buf, size_t(n));
                got += size_t(n);
                continue;
            }
            closed |= n == 0;
            break;
        }
        std::vector<bytes> msgs;
        size_t pos = 0;
        while (in.size() - pos >= 4) {
            const auto* b = reinterpret_cast<const uint8_t*>(in.data() + pos);
            size_t len = size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3];
            if (in.size() - pos - 4 < len)
                break;
            msgs.emplace_back(in, pos + 4, len);
            pos += 4 + len;
        }
        in.erase(0, pos);
        return msgs;
    }
    // Ends the connection from this side.
    void end()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};
