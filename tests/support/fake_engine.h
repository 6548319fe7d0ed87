#pragma once

// A stand-in engine for the tests of the engine's clients (the command-line
// client and the user interface's link): it listens on a Unix-domain
// socket, answers the one-byte greeting, speaks the framed protocol (4-byte
// big-endian lengths) and answers the handshake with its records (in the
// command-line client's form or the user interface's, as the sync request's
// flags ask), then hands every further request to the test's script, which
// sends back whatever frames the test wants: malformed ones, several in one
// write, or a length beyond any limit.
//
// It serves one connection on a thread of its own with blocking I/O, so the
// client under test can run its own loop on the test's thread. Every frame
// it received is kept for the test to look at after `finish`.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_state.h"
#include "common/msg.h"

class fake_engine {
public:
    // What a script may do with the connection.
    class link {
    public:
        explicit link(int fd) : fd_(fd) {}
        // One frame: the length, then the message.
        void send(const bytes& msg);
        // Several frames in one write, so that they arrive together.
        void send_burst(const std::vector<bytes>& msgs);
        // Bytes as they are, no framing.
        void send_raw(const bytes& data);
        // Ends the connection after this script step.
        void close() { closed_ = true; }
        bool closed() const { return closed_; }

    private:
        int fd_;
        bool closed_ = false;
    };
    using script = std::function<void(const bytes& msg, link& l)>;

    // Binds and listens at `path` at once (making its folder).
    explicit fake_engine(const std::string& path);
    ~fake_engine();
    fake_engine(const fake_engine&) = delete;
    fake_engine& operator=(const fake_engine&) = delete;

    // The greeting's answer; none: close without answering.
    std::optional<uint8_t> greeting = 0;
    // The records of the handshake.
    uint8_t protocol = ipc_protocol_version;
    uint32_t version[4] = {2, 3, 1, 0};
    uint32_t conn_id = 7;
    uint32_t pid = 4321;
    shared_config config;
    shared_state state;
    // Every request after the handshake.
    script on_request;
    // When set, every message, the handshake's included; `standard` answers
    // a hello or sync the usual way.
    script on_message;

    bytes hello_reply() const;
    // The command-line client's answer carries the engine's pid first.
    bytes sync_reply(bool cli = true) const;
    void standard(const bytes& msg, link& l);

    // Serves one connection on the engine's thread.
    void start();
    // Waits until the connection has ended (the client closed it, or the
    // script did); false when it did not end within `timeout_ms`.
    bool finish(int timeout_ms = 10000);
    std::vector<bytes> received();
    // The pid of the connected client, from the kernel.
    int peer_pid() const { return peer_pid_; }

private:
    void serve();

    std::string path_;
    int listen_fd_ = -1;
    int stop_fd_ = -1; // eventfd that wakes the thread to stop
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<bytes> received_;
    bool done_ = false;
    int peer_pid_ = 0;
};

// The messages the tests send most.
bytes msg_of(std::initializer_list<int> bytes_list);
bytes state_msg(const shared_state& s);
