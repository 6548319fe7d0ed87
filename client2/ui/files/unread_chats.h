#pragma once

// The chat messages that came while their chat window was out of sight and
// that the user has not seen yet. The engine hands a message to the user
// interface that is connected and keeps only those that come while none
// is, so once handed over the interface holds the only copy: this keeps
// each one in the file "t2-ui-unread.ini" of the settings folder (0600),
// replaced whole (temporary file, flushed, renamed) at every change of the
// set, so that a message the tray has announced is on the disk even if the
// program is killed the next moment. Messages wait under the account that
// took them (the engine's Core.Username), and another account's stay in
// the file for that account's next start.
//
// The file: a big-endian u32 count, then per message a blob framed by its
// varint length: a version byte (1), the account, the kind (0 a peer's
// chat, 1 a network's), the peer's or network's id, the sender's id, the
// time (u32, seconds since 1970) and the text; strings are varint-framed.
// A later version reads as version 1 (fields it appends are skipped).
//
// Owned by the UI state (ui_state.h); GUI thread only. Message texts are
// private: nothing here logs them.

#include "client2/shared/chat_records.h"
#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct unread_chat {
    std::string account;    // the account that took the message
    uint8_t to_network = 0; // 0 a peer's chat, 1 a network's
    std::string target;     // the peer's or the network's id
    im_record msg;

    bool operator==(const unread_chat&) const = default;
};

// A chat of an account: its kind (0 peer, 1 network) and the id.
using unread_chat_target = std::pair<uint8_t, std::string>;

class unread_chats {
public:
    // The most the file may hold: what the file reader takes (1 MiB), so
    // that every file written reads back whole.
    static constexpr size_t file_limit = os_read_file_limit;

    // Reads the file at `path`, which every later write replaces. A missing
    // file keeps nothing. A damaged message is dropped, a file cut short
    // keeps the messages before the damage; both are logged. A file there
    // that does not read (too large, no access) is never replaced: this
    // run keeps nothing in it.
    void load(const std::string& path);

    // Keeps the messages of one chat, in the order they came, and writes
    // the file. They count as handed back to the user already: this run's
    // windows hold them. False, logged, when they are not on the disk:
    // refused whole when the file would pass file_limit (the log names the
    // limit) or does not read; kept when the write failed, which the next
    // change or flush tries again.
    bool add(const std::string& account, uint8_t to_network, const std::string& target,
             const std::vector<im_record>& list);

    // The user has seen the chat: its messages go and the file is written
    // when there were any. False when that write failed (logged; the next
    // change tries again).
    bool seen(const std::string& account, uint8_t to_network, const std::string& target);

    // The chats of `account` that hold messages this run has not handed
    // back yet, in the order of their first such message.
    std::vector<unread_chat_target> waiting(const std::string& account) const;
    // The chat's messages that this run has not handed back yet, in the
    // order they came; from now on they count as handed back (they stay
    // kept until seen).
    std::vector<im_record> take_back(const std::string& account, uint8_t to_network, const std::string& target);

    // Drops the messages of `account` whose peer or network `known` does
    // not know (once the engine's picture is complete): they can never be
    // shown. Logged; the file is written when any went.
    using known_fn = std::function<bool(uint8_t to_network, const std::string& id)>;
    void drop_unknown(const std::string& account, const known_fn& known);

    // Writes the file when a change has not reached it yet (its write
    // failed); true when the file holds every change.
    bool flush();
    bool write_pending() const { return write_pending_; }

    size_t size() const { return entries_.size(); }
    // The messages as they are kept, in the order they came.
    std::vector<unread_chat> messages() const;

private:
    struct entry {
        unread_chat chat;
        bool handed_back = false;
        size_t bytes = 0; // its share of the file
    };

    bool write();
    static bool same_chat(const entry& e, const std::string& account, uint8_t to_network, const std::string& target);

    std::string path_;
    std::vector<entry> entries_;
    size_t file_bytes_ = 4; // the count, then the messages
    bool write_pending_ = false;
    bool unusable_ = false;
};

// One message's blob as the file holds it (version 1).
void unread_chat_write(const unread_chat& c, bytes& out);
// Reads a blob of any version; false for version 0, a kind other than 0
// or 1, or an empty id. Throws parser::err when a field is missing.
bool unread_chat_read(unread_chat& c, parser& p);
