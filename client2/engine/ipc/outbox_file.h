#pragma once

// The file in the engine's folder (t2-engine.unread) that holds the hub's
// store of chat lines and system messages (chat_outbox.h), so that what no
// user interface has kept outlives the engine: a stop, a crash or a power
// loss. The hub appends each line as it comes and syncs the file before a
// text is answered kept to its sender and before the line is written to an
// interface; a receipt appends a record that lets lines go; the file is
// written anew (a temporary renamed over it, the folder synced) when what
// was let go outweighs what is held, and at every start.
//
// A chat text is kept as it came, and a peer chose its every byte. So, as
// the interface's file of unread messages does, each file chooses two
// random values when it is written anew, kept in its header and never
// seen by a peer: a mark of 8 bytes that starts every record, and a key of
// 32 bytes under which every record ends in an HMAC-SHA-256 (its first 16
// bytes) of its type, length and payload. A record that checks is one this
// engine wrote into this file; after damage the read goes on at the next
// mark, never inside a text.
//
// Header: "T2keptv1", the mark, the key, and 4 bytes of the HMAC of the
// name and mark under the key (against damage only). A record: the mark, a
// type byte, a big-endian u32 length, the payload and the tag. Payloads:
// the run (its id, the number through which lines were let go before the
// file was written, the next number), a line (its number, 8 bytes of an
// HMAC of its event's head, which names its chat, and its event as the
// interfaces get it), a letting go (every line through a number, then
// spans of numbers [first, last] behind it: the lines let go while those of
// chats an interface could not keep stayed before them). A line
// whose record is damaged names its chat only while that head checks.
// Loop thread only.

#include "client2/engine/ipc/chat_outbox.h"
#include "common/msg.h"
#include "crypto/hmac_sha256_batch.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char outbox_file_name[] = "t2-engine.unread";

// What a start read back.
struct outbox_restored {
    uint64_t run_id = 0; // 0: the file held no run
    uint64_t next = 1;
    // The lines held, numbers growing, each past every letting go.
    std::vector<std::pair<uint64_t, bytes>> lines;
    // The file was damaged or could not be read: some lines were lost.
    bool damaged = false;
    std::string why;       // what was wrong, for the log and the user
    std::string aside;     // the name it was moved to; empty: it stayed
    size_t lost = 0;       // lines known lost by their numbers
    std::set<std::string> lost_chats; // the chats of lost lines, as far as their records still say
};

class outbox_file {
public:
    explicit outbox_file(std::string path);
    ~outbox_file();
    outbox_file(const outbox_file&) = delete;
    outbox_file& operator=(const outbox_file&) = delete;

    const std::string& path() const { return path_; }

    // Reads the file at the start; `limit`: the most it reads. A file that
    // is damaged, too large, not of this form or unreadable gets a second
    // name, `aside` (never removed: it may not be the engine's), and the
    // next rewrite takes its name; where no second name can be made it is
    // moved there.
    outbox_restored load(size_t limit);

    // Writes the file anew with every line the store holds, under a new
    // mark and key, and opens it for appending. False when it could not:
    // the old file, if any, is as it was.
    bool rewrite(const chat_outbox& box);
    // The next write must be a rewrite: the file may hold half a record.
    bool needs_rewrite() const { return fd_ < 0 || broken_; }
    // A damaged file that could not be moved aside: never written over.
    bool blocked() const { return blocked_; }

    // Records to append at the next write.
    void add_line(uint64_t seq, const bytes& event);
    // `lines` went, of `event_bytes`: every line through `through` (0:
    // none more), and those in `spans` ([first, last] each) behind it.
    void add_let_go(uint64_t through, const std::vector<std::pair<uint64_t, uint64_t>>& spans, size_t lines,
                    uint64_t event_bytes);
    bool has_pending() const { return !pending_.empty(); }
    bool has_pending_lines() const { return pending_lines_; }
    // Appends what waits; with `sync` the file's data then reaches the
    // disk. False when a step failed (the file then needs a rewrite).
    bool write_pending(bool sync);

    // Whether enough was let go that the file should be written anew:
    // at least 1 MiB, and as much as it holds or its size past `bound`.
    bool wants_compaction(size_t bound) const;
    uint64_t file_bytes() const { return live_ + dead_; }

    // The bytes a line takes in the file.
    static size_t line_record_size(size_t event_size);

private:
    void seal(size_t from);
    void put_record(std::string& out, uint8_t type, const bytes& payload);
    bool tag_checks(const std::string& data, size_t at, size_t& size) const;
    void new_key();
    void close_fd();

    std::string path_;
    int fd_ = -1;
    bool broken_ = false;
    bool blocked_ = false; // a file not moved aside stays: never written over
    std::string mark_;
    std::string key_;
    hmac_sha256_key mac_;
    std::string pending_;
    bool pending_lines_ = false;
    uint64_t live_ = 0; // bytes of the header, the run and the lines held
    uint64_t dead_ = 0; // bytes of lines let go and their records
};
