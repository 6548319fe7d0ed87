#pragma once

// The chat messages that came while their chat window was out of sight and
// that the user has not seen yet. The engine keeps a line until the
// interface sends it a receipt, and the interface receipts a line for a
// chat out of sight only once it is here: this keeps each one in the file
// "t2-ui-unread.ini" of the settings folder (0600), so that a message the
// tray has announced is on the disk even if the program is killed the next
// moment. A line this file cannot take is not receipted: it stays in the
// engine until the file has room. Messages wait under the account that took
// them (the engine's Core.Username), and another account's stay in the file
// for that account's next start.
//
// A burst of messages must not cost a write per message: add() only takes
// a message in, and commit() puts everything taken since the last one on
// the disk at once, by appending it to the file and flushing it (the
// caller commits once per turn of its event loop, and tells the user of
// the messages after that). The file is a journal (unread_journal.h): a
// header that holds the file's random mark and key, then records, each the
// mark, a type byte, a big-endian u32 length, the payload and a tag under
// the key, which no peer knows, so that a peer's text never reads back as
// a record. An "add" record (type 1) holds one
// message's blob: a version byte (1), the account, the kind (0 a peer's
// chat, 1 a network's), the peer's or network's id, the sender's id, the
// time (u32, seconds since 1970) and the text, strings varint-framed; a
// later version reads as version 1 (fields it appends are skipped);
// version 2 appends the engine's run id and the line's number (u64 each)
// of a line that came numbered. A "seen" record (type 2: a version byte, the account, the kind and the id)
// takes away every message of that chat before it. A "lost" record (type
// 3, the same fields) says that damage took messages of the chat, until
// the user has been told. A "mark" record (type 4: a version byte, the
// engine's run id and a line number, u64 each) says that every line of
// that run through that number is kept (in this file, in a window, in the
// tray): it goes with each write that keeps lines, before the interface
// sends the engine its receipt, and the last one read counts, so that the
// lines the engine sends again after a kill are dropped by number. A
// record of another type is skipped. The file
// is rewritten whole (temporary file, flushed, renamed; with a new mark
// and key) with only the
// messages not seen yet whenever messages were seen or dropped, so that no
// text the user has read stays in it; after a load that found seen
// records, damage or an older form; and when an append would pass the
// limit or the last one failed. A record cut short at the end
// (a kill during an append, before the tray told of its messages) ends
// what is read. A damaged record (no mark, a tag that does not check, a
// length that does not fit) is skipped to the next record that checks,
// and ends what is read when none does; the chats whose messages it held,
// as far as the records' marks and payloads in its bytes still say, are
// kept as lost (in "lost" records, so that another account's start tells
// them too) until the user has been told. A record of a later version
// loads its version-1 fields and is counted as the rewrite writes it. A
// file whose header does not check cannot be trusted: none of its
// messages is read, the chats its records still name are told as lost,
// and the first write moves it aside (to "t2-ui-unread.ini.damaged", or
// "-2" to "-9", never over one there) before it writes the new file.
//
// The forms that earlier versions wrote are read once and written anew:
// the last release's journal (header "T2unread", records with a CRC-32 in
// place of the mark and tag), as far as its records follow each other
// from its start (anyone can make a record that passes a CRC, so it is
// never searched past damage, whose chats are kept as lost); and before
// it a big-endian u32 count, then per message the same blob framed by its
// varint length.
//
// Owned by the UI state (ui_state.h); GUI thread only. Message texts are
// private: nothing here logs them.

#include "client2/shared/chat_records.h"
#include "client2/ui/files/unread_journal.h"
#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct unread_chat {
    std::string account;    // the account that took the message
    uint8_t to_network = 0; // 0 a peer's chat, 1 a network's
    std::string target;     // the peer's or the network's id
    im_record msg;
    // The engine's run id and the line's number when it came numbered
    // (0: it did not), so that a line that comes again is known.
    uint64_t run = 0;
    uint64_t seq = 0;

    bool operator==(const unread_chat&) const = default;
};

// A chat of an account: its kind (0 peer, 1 network) and the id.
using unread_chat_target = std::pair<uint8_t, std::string>;

// A chat whose unread messages damage in the file took.
struct unread_lost_chat {
    std::string account;
    uint8_t to_network = 0;
    std::string target;

    bool operator==(const unread_lost_chat&) const = default;
};

class unread_chats {
public:
    // The most the file holds, and the most that a load reads: a backlog
    // of some thousands of long messages.
    static constexpr size_t default_file_limit = size_t(16) << 20;

    // `file_limit`: the file's limit, at both ends (the tests give a small
    // one).
    explicit unread_chats(size_t file_limit = default_file_limit);

    size_t file_limit() const { return limit_; }

    // Reads the file at `path`, which every later write changes; it writes
    // nothing. A missing file keeps nothing. A damaged message is dropped,
    // a damaged record is skipped when a record after it checks, a file
    // cut short keeps the messages before the damage, a file whose header
    // does not check keeps none (the next write moves it aside); each is
    // logged, and the next commit or flush rewrites the file. A file there
    // that does not read (past the limit, no access) is never replaced:
    // this run keeps nothing in it.
    void load(const std::string& path);

    // What add() did with messages.
    enum class taken {
        kept,         // taken; on the disk once commit() succeeds
        over_share,   // refused: the chat would pass its share (chat_share)
        over_limit,   // refused: the file would pass file_limit()
        file_unusable // refused: the file there does not read
    };
    // Takes in the messages of one chat, in the order they came; they count
    // as handed back to the user already (this run's windows hold them). A
    // list that would make the file pass file_limit() is refused whole, and
    // so is one that would take a chat that holds messages already past its
    // share: one chat that floods cannot fill the file, and the others' lines
    // are still kept (a chat that holds none takes a list of any size
    // that fits).
    // Refusals are logged (the limit in words).
    // `run`, `seq`: the engine's run id and number of a single line that
    // came numbered.
    taken add(const std::string& account, uint8_t to_network, const std::string& target,
              const std::vector<im_record>& list, uint64_t run = 0, uint64_t seq = 0);

    // Every line of the engine's run `run` through `through` is kept: the
    // next write says so. The last mark the file holds (run 0: none).
    void set_mark(uint64_t run, uint64_t through);
    std::pair<uint64_t, uint64_t> mark() const { return {mark_run_, mark_through_}; }
    // Whether a message of that run and number is kept here.
    bool holds(uint64_t run, uint64_t seq) const;
    // The lowest number of the engine's run `run` among the messages
    // taken in and not on the disk yet (a write failed); 0 when none is.
    uint64_t first_unwritten(uint64_t run) const;
    // The message of that run and number, taken in as it came, was never
    // handed back to the user (its link ended before its dispatch): it
    // waits again, as the last run's messages do (waiting, take_back).
    void hand_back_later(uint64_t run, uint64_t seq);

    // Puts every change since the last commit on the disk with one write
    // and one flush. True when the file holds every change; false, logged,
    // when a write failed: the changes stay, and the next commit (or
    // flush) writes them.
    bool commit();
    // The same, for the timed save: a failed write is tried again.
    bool flush() { return commit(); }
    // Changes that have not reached the disk yet.
    bool write_pending() const;

    // The user has seen the chat: its messages go, and the file is
    // rewritten without them when there were any. False when that write
    // failed (logged; a "seen" record keeps them from coming back when it
    // can be appended, and the next commit tries again). `spare_last`: the
    // chat's last messages that stay (taken in as they came, not shown
    // yet); with such, no "seen" record is appended.
    bool seen(const std::string& account, uint8_t to_network, const std::string& target, size_t spare_last = 0);

    // The chats of `account` that hold messages this run has not handed
    // back yet, in the order of their first such message.
    std::vector<unread_chat_target> waiting(const std::string& account) const;
    // The chat's messages that this run has not handed back yet, in the
    // order they came; from now on they count as handed back (they stay
    // kept until seen).
    std::vector<im_record> take_back(const std::string& account, uint8_t to_network, const std::string& target);

    // The chats of `account` that lost unread messages to damage in the
    // file (found by this load or an earlier one), and whose loss the user
    // has not been told of yet.
    std::vector<unread_chat_target> lost(const std::string& account) const;
    // True once for each such chat: from then on the user has been told,
    // and the next write leaves its record out.
    bool take_lost(const std::string& account, uint8_t to_network, const std::string& target);

    // Drops the messages of `account` whose peer or network `known` does
    // not know (once the engine's picture is complete): they can never be
    // shown. Logged; the file is rewritten when any went.
    using known_fn = std::function<bool(uint8_t to_network, const std::string& id)>;
    void drop_unknown(const std::string& account, const known_fn& known);

    size_t size() const { return entries_.size(); }
    // Bytes of the chat's messages in the file, and the most it may hold
    // as things stand: the room for messages (the limit less the header,
    // the mark and the "lost" records) over the chats that hold messages,
    // it among them, and one more, so that a chat that starts finds room.
    size_t chat_bytes(const std::string& account, uint8_t to_network, const std::string& target) const;
    size_t chat_share(const std::string& account, uint8_t to_network, const std::string& target) const;
    // The messages as they are kept, in the order they came.
    std::vector<unread_chat> messages() const;

private:
    struct entry {
        unread_chat chat;
        bool handed_back = false;
        bool on_disk = false;
        size_t bytes = 0; // its record's size in the file
    };

    // Removes the entries that `gone` picks and rewrites the file when any
    // was on the disk; false when that did not succeed. A "seen" record
    // stands in for a failed rewrite only when `whole_chats`.
    bool forget(const std::function<bool(const entry&)>& gone, bool whole_chats = true);
    bool append_pending();
    // An entry's record joins (leaves) the counts of live_bytes_,
    // entry_bytes_ and chat_bytes_.
    void count_in(const entry& e);
    void count_out(const entry& e);
    // The room kept for the mark while the file has none.
    size_t mark_room() const;
    bool rewrite();
    // Logs what a successful write put on the disk that was not there.
    void note_written();
    // Reads the file in whichever form it is.
    void read_file(const std::string& data);
    // Reads the records of a journal under its `key`; null for the last
    // release's form.
    void read_journal(const std::string& data, const unread_journal_key* key);
    // Where reading goes on after the record at `at` that does not check.
    static size_t resume_at(const std::string& data, size_t at, const unread_journal_key& key);
    // A file whose header does not check: nothing of it is read.
    void distrust(const std::string& data, const unread_journal_key& key);
    // Moves such a file aside, to a name no file has; false when it cannot
    // (logged), and then nothing may be written in its place.
    bool keep_aside();
    static constexpr int keep_aside_names = 9;
    // Keeps the chats whose records lie in the damaged bytes [from, to).
    void note_lost(const std::string& data, size_t from, size_t to, const unread_journal_key* key);
    // A lost chat joins (false when it is there already) or leaves (false
    // when it was not there); its record counts in live_bytes_.
    bool add_lost(unread_lost_chat c);
    bool drop_lost(const unread_lost_chat& c);
    void read_older_form(const std::string& data);
    static bool same_chat(const entry& e, const std::string& account, uint8_t to_network, const std::string& target);

    size_t limit_;
    std::string path_;
    // The file's mark and key, which appends seal with: the loaded file's,
    // then the last rewrite's.
    unread_journal_key key_;
    std::vector<entry> entries_;
    std::vector<unread_lost_chat> lost_;
    // The header, every message's record and every "lost" record: the size
    // the file has after a rewrite.
    size_t live_bytes_ = 0;
    // Of those, the messages' records: all of them, and each chat's (by
    // account, kind and id; a chat with none has no entry).
    size_t entry_bytes_ = 0;
    std::map<std::tuple<std::string, uint8_t, std::string>, size_t> chat_bytes_;
    // What the file holds now: records of messages kept and of messages
    // gone, "seen" records.
    size_t file_bytes_ = 0;
    // The records of messages that are not on the disk yet.
    size_t pending_bytes_ = 0;
    // The file ends where file_bytes_ says, after a whole record, so that
    // an append stays readable: false after a failed append, a damaged
    // file or one of the older form.
    bool tail_known_ = false;
    // The file holds messages that are gone (seen or dropped) or other
    // records that a rewrite leaves out.
    bool rewrite_due_ = false;
    // The file there cannot be checked: the first write moves it aside.
    bool aside_due_ = false;
    bool unusable_ = false;
    uint64_t mark_run_ = 0;
    uint64_t mark_through_ = 0;
    bool mark_pending_ = false;
};

// One message's blob as the file holds it (version 1).
void unread_chat_write(const unread_chat& c, bytes& out);
// Reads a blob of any version; false for version 0, a kind other than 0
// or 1, or an empty id. Throws parser::err when a field is missing.
bool unread_chat_read(unread_chat& c, parser& p);
