#pragma once

// Test helpers for the end-to-end tests that run tarnell-testserver and
// engine programs in network namespaces of their own.
//
//   testserver_program  tarnell-testserver in a namespace, with its key
//                       pair and control socket in a folder of its own
//   engine_box          one engine program with its own $TARNELL_ROOT and
//                       settings pointing at that server, observed through
//                       a user interface of the test's (raw_client) and
//                       steered with the command-line client
//   engine_pair         the whole set-up: the server and engines A and B in
//                       three namespaces on one switch, logged in, A's
//                       network "office" joined by B, both online in it
//
// Every wait has a time limit; nothing sleeps for a fixed time.

#include "support/child_process.h"
#include "support/netns.h"
#include "support/netns_links.h"
#include "support/raw_client.h"
#include "support/temp_dir.h"
#include "support/testserver_control.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class parser;

// The decimal number right after `key` in `text`; -1 when there is none.
long number_after(const std::string& text, const std::string& key);

class testserver_program {
public:
    // `extra` are more options of the program (--keepalive-limit MS).
    testserver_program(const std::string& program, const netns& ns, const std::string& address,
                       const std::vector<std::string>& extra = {});
    // Starts the server in its namespace (which must hold `address` by
    // then) and waits until it is ready; false when it did not start.
    bool start();
    // The server's process; only after start().
    child_process& process() { return *process_; }

    temp_dir dir;
    std::string ctl;   // its control socket
    long port = -1;    // the native port
    std::string pub;   // its public key as the engine's t2-server.key

private:
    const netns& ns_;
    std::vector<std::string> argv_;
    std::unique_ptr<child_process> process_;
};

// What a command run inside a namespace ended with.
struct run_result {
    int status = -1;
    std::string output;
};

// Runs argv inside `ns` to its end (at most `timeout_ms`).
run_result run_in(const netns& ns, const std::vector<std::string>& argv, int timeout_ms = 30000);

// What `ip -n <ns> args` prints once `want` is in it; after 20 s whatever
// it prints then.
std::string wait_ip(const netns& ns, const std::vector<std::string>& args, const std::string& want);

class engine_box {
public:
    // Settings that point at the server at `server_addr`:`port` over
    // native connections, plus `extra` lines.
    engine_box(const std::string& program, const netns& ns, const std::string& server_addr,
               const std::string& pub_key, long port, const std::string& extra = "");

    // Settings lines for the engine's next start; they stay for later
    // starts too.
    void add_settings(const std::string& lines) const;
    // `tarnell-2 --add-tap NAME` in the engine's namespace and root; true
    // when it exits with 0.
    bool add_tap(const std::string& name) const;
    // Starts the program and connects the user interface. With `hostname`
    // set the program runs in a UTS namespace of its own under that host
    // name (the computer name it answers to). Again after the program
    // ended, it starts it anew on the same folders.
    bool start();
    // The command-line client's output; a command answered "busy" (one
    // change a second from command-line clients) is given again.
    std::string cli(const std::vector<std::string>& words) const;
    // The client id from t2-engine.id; empty before the enrolment.
    std::string id() const;
    // The engine's own virtual IPv4 address as the command-line client
    // shows it; empty while it has none.
    std::string own_address() const;

    // Reads the user interface's events until `found` holds for one;
    // false after `seconds`.
    bool wait_event(const std::function<bool(uint8_t type, parser& p)>& found, int seconds = 20);
    // set_member of `peer` in `net` with the online flag.
    bool wait_online_member(const std::string& net, const std::string& peer);
    // An event of type `want` whose first field is `id`.
    bool wait_id_event(uint8_t want, const std::string& id);
    // A set_peer of `peer` with its tunnel keyed (level 3 or more) and an
    // active link of `kind` over TCP or UDP.
    bool wait_active(const std::string& peer, uint8_t kind, bool tcp, int seconds = 45);
    // A set_peer of `peer` without an active link.
    bool wait_unlinked(const std::string& peer, int seconds = 30);
    // Connects the user interface again after ui.close().
    bool connect_ui();
    // Sends a chat text as the user interface does; true when it was
    // answered sent.
    bool chat(const std::string& peer, const std::string& text);
    // The same, with the engine's answer (0: none within `seconds`).
    uint8_t chat_result(const std::string& peer, const std::string& text, int seconds = 60);
    // Sends the texts one right after the other, as several interfaces may,
    // and then waits for their answers, in the order they come (0: none
    // within `seconds`); a paste reaches the peer as one burst. To a
    // network's chat with `to_network`.
    std::vector<uint8_t> chat_results(const std::string& target, const std::vector<std::string>& texts,
                                      int seconds = 60, bool to_network = false);
    // Sends the texts without waiting for answers; false when the link
    // failed.
    bool send_chats(const std::string& target, const std::vector<std::string>& texts, bool to_network = false);
    // Waits for `count` more answers to chat texts (0: none within `seconds`).
    std::vector<uint8_t> chat_answers(size_t count, int seconds = 60);
    // A received chat of `peer` that carries `text`.
    bool wait_chat(const std::string& peer, const std::string& text, int seconds = 30);

    const std::string program_path;
    const netns& ns;
    std::string hostname;
    temp_dir root;
    std::string cfg_dir;
    std::unique_ptr<child_process> program;
    raw_client ui;
};

struct engine_pair_options {
    // Namespaces "<tag>s" (server), "<tag>a", "<tag>b" and the switch
    // "<tag>w"; at most 4 characters.
    std::string tag;
    // The switch's /24, as "10.214.0": the server .1, A .2, B .3.
    std::string subnet;
    // More settings for both engines, given each engine's root.
    std::function<std::string(const std::string& root)> settings;
    // `tarnell-2 --add-tap Tarnell` in each engine's namespace first.
    bool taps = false;
    // The account bits the server gives both clients after their login
    // (0x20 turns their virtual IPv6 addresses on); 0 leaves them.
    uint32_t account_bits = 0;
    // A fixed host name for engine A; empty: the machine's.
    std::string hostname_a;
    // The server's keep-alive limit (ms); 0 leaves its default.
    uint32_t server_keepalive_limit_ms = 0;
};

class engine_pair {
public:
    engine_pair(const std::string& engine_program, const std::string& server_program,
                const engine_pair_options& options);
    // Builds everything; false with `error` saying which step failed and
    // the logs that tell why.
    bool start(std::string& error);
    // Stops both engines (those still running); false when one did not
    // exit with 0.
    bool stop(std::string& error);

    const engine_pair_options options;
    const std::string server_addr, addr_a, addr_b;
    netns ns_s, ns_a, ns_b;
    netns_switch sw;
    testserver_program server;
    testserver_control control;
    std::unique_ptr<engine_box> a, b;
    std::string id_a, id_b;

private:
    const std::string engine_program_;
};
