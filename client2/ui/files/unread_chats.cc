#include "client2/ui/files/unread_chats.h"

#include "client2/ui/files/unread_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "platform/file_move.h"

namespace {

constexpr uint8_t unread_chat_version = 1;
// A message that came numbered from the engine: version 1's fields, then
// the engine's run id and the line's number (u64 each).
constexpr uint8_t numbered_chat_version = 2;
constexpr uint8_t seen_version = 1;
constexpr uint8_t mark_version = 1;

constexpr size_t header_size = unread_header_size;

enum : uint8_t {
    record_add = 1,
    record_seen = 2,
    record_lost = 3,
    record_mark = 4,
};

constexpr size_t record_overhead = unread_record_overhead;

// A record as unread_journal.h frames it; its mark and tag are the file's,
// and the write that puts it there seals it with them.
void put_record(bytes& out, uint8_t type, const bytes& payload) { unread_record_put(out, type, payload); }

bytes add_record(const unread_chat& c)
{
    bytes blob;
    unread_chat_write(c, blob);
    bytes out;
    put_record(out, record_add, blob);
    return out;
}

size_t add_record_size(const unread_chat& c)
{
    bytes blob;
    unread_chat_write(c, blob);
    return record_overhead + blob.size();
}

// A "seen" or a "lost" record: a version byte, the account, the kind and
// the id.
bytes chat_record(uint8_t type, const std::string& account, uint8_t to_network, const std::string& target)
{
    bytes payload;
    msg_put_u8(payload, seen_version);
    msg_put_string(payload, account);
    msg_put_u8(payload, to_network);
    msg_put_string(payload, target);
    bytes out;
    put_record(out, type, payload);
    return out;
}

bytes seen_record(const unread_chat_target& chat, const std::string& account)
{
    return chat_record(record_seen, account, chat.first, chat.second);
}

bytes lost_record(const unread_lost_chat& c) { return chat_record(record_lost, c.account, c.to_network, c.target); }

// A "mark" record: a version byte, the engine's run id and the number
// through which every line of that run is kept (u64 each).
bytes mark_record(uint64_t run, uint64_t through)
{
    bytes payload;
    msg_put_u8(payload, mark_version);
    msg_put_u64(payload, run);
    msg_put_u64(payload, through);
    bytes out;
    put_record(out, record_mark, payload);
    return out;
}

constexpr size_t mark_record_size = record_overhead + 1 + 8 + 8;

} // namespace

void unread_chat_write(const unread_chat& c, bytes& out)
{
    const bool numbered = c.run != 0;
    msg_put_u8(out, numbered ? numbered_chat_version : unread_chat_version);
    msg_put_string(out, c.account);
    msg_put_u8(out, c.to_network);
    msg_put_string(out, c.target);
    msg_put_string(out, c.msg.from);
    msg_put_u32(out, c.msg.time);
    msg_put_string(out, c.msg.text);
    if (numbered) {
        msg_put_u64(out, c.run);
        msg_put_u64(out, c.seq);
    }
}

bool unread_chat_read(unread_chat& c, parser& p)
{
    const uint8_t version = msg_get_u8(p);
    if (version == 0)
        return false;
    c.account = msg_get_string(p);
    c.to_network = msg_get_u8(p);
    c.target = msg_get_string(p);
    c.msg.from = msg_get_string(p);
    c.msg.time = msg_get_u32(p);
    c.msg.text = msg_get_string(p);
    if (version >= numbered_chat_version) {
        c.run = msg_get_u64(p);
        c.seq = msg_get_u64(p);
    }
    return c.to_network <= 1 && !c.target.empty();
}

unread_chats::unread_chats(size_t file_limit) : limit_(file_limit), live_bytes_(header_size) {}

void unread_chats::load(const std::string& path)
{
    path_ = path;
    entries_.clear();
    lost_.clear();
    live_bytes_ = header_size;
    chat_bytes_.clear();
    entry_bytes_ = 0;
    file_bytes_ = 0;
    pending_bytes_ = 0;
    tail_known_ = false;
    rewrite_due_ = false;
    aside_due_ = false;
    unusable_ = false;
    key_ = {};
    mark_run_ = mark_through_ = 0;
    mark_pending_ = false;
    uint64_t size = 0;
    const path_kind kind = os_path_kind(path, &size);
    // No file yet: the first commit writes it whole.
    if (kind == path_kind::missing)
        return;
    std::string data;
    if (kind == path_kind::file && size == 0) {
        // Nothing in it to lose: it is written anew.
        log_printf("chat: [%s] is empty; it is written anew\n", path.c_str());
        rewrite_due_ = true;
    } else if (!os_read_file(path, data, limit_)) {
        // Replacing it would lose what it holds: it stays as it is, and
        // this run keeps its unread messages in its windows only.
        log_printf("chat: cannot read [%s] (no access, or larger than the %zu bytes that the file of unread "
                   "messages holds); it stays as it is and unread messages are not kept in it\n",
                   path.c_str(), limit_);
        unusable_ = true;
        return;
    } else {
        read_file(data);
    }
    // Read only: a second copy of the program loads before it learns that
    // the first one runs and writes. The next commit or flush rewrites it
    // when it is due.
    log_printf("chat: %zu unread messages loaded\n", entries_.size());
}

void unread_chats::read_file(const std::string& data)
{
    unread_journal_key key;
    switch (unread_journal_key::read_header(data, key)) {
    case unread_journal_key::header_state::sound:
        key_ = key;
        read_journal(data, &key_);
        if (data.compare(0, unread_header_name_size, unread_header_name) != 0) {
            // Only its name was damaged: the CRC says the rest is as
            // written.
            log_printf("chat: the name at the start of [%s] is damaged; it is written anew\n", path_.c_str());
            rewrite_due_ = true;
        }
        return;
    case unread_journal_key::header_state::damaged:
        distrust(data, key);
        return;
    case unread_journal_key::header_state::other:
        break;
    }
    // The forms that earlier versions wrote, read once and written anew
    // in this one, so that the unread messages of a user who upgrades are
    // not lost: the last release's journal, and before it a count (a
    // big-endian u32 below 2^24, as every file of that form was) and the
    // messages. Their reads stay only for that upgrade: nothing in them
    // tells this program's records from bytes a peer sent, so the file
    // they read is never appended to, and what they could not read is not
    // looked for further.
    if (data.compare(0, unread_v1_header_size, unread_v1_header) == 0)
        read_journal(data, nullptr);
    else if (data[0] == '\0')
        read_older_form(data);
    else
        distrust(data, key);
}

void unread_chats::distrust(const std::string& data, const unread_journal_key& key)
{
    // Without its mark and key nothing in the file can be checked, and any
    // of its records could be a peer's text: none is read. The file is
    // kept aside rather than replaced (at the first write: a load writes
    // nothing), and the chats whose records the mark it names still shows
    // are told of their loss.
    log_printf("chat: [%s] cannot be checked (its header is damaged, or it is of no form this version reads): "
               "none of its messages is read, and it is kept aside at the next write\n",
               path_.c_str());
    rewrite_due_ = true;
    aside_due_ = true;
    note_lost(data, std::min(data.size(), header_size), data.size(), &key);
}

size_t unread_chats::resume_at(const std::string& data, size_t at, const unread_journal_key& key)
{
    // Only this program's records start at the mark: the first one after
    // the damage that checks, or that a kill cut short at the end.
    for (size_t q = key.start_at(data, at + 1); q != std::string::npos; q = key.start_at(data, q + 1)) {
        size_t size = 0;
        const unread_record_state state = key.record_at(data, q, size);
        if (state == unread_record_state::sound ||
            (state == unread_record_state::cut_short && key.start_at(data, q + 1) == std::string::npos))
            return q;
    }
    return std::string::npos;
}

void unread_chats::read_journal(const std::string& data, const unread_journal_key* key)
{
    // `key` is null for the last release's form, which is read as far as
    // its records follow each other from the start and then written anew:
    // anyone can make a record that passes its CRC, so a read that looked
    // for records past damage could take a peer's text for one.
    const size_t overhead = key ? record_overhead : unread_v1_record_overhead;
    const size_t payload_at = key ? unread_payload_offset : unread_v1_payload_offset;
    size_t at = key ? header_size : unread_v1_header_size;
    size_t index = 0;
    file_bytes_ = at;
    tail_known_ = key != nullptr;
    rewrite_due_ = rewrite_due_ || key == nullptr;
    while (at < data.size()) {
        ++index;
        size_t record_size = 0;
        const unread_record_state state =
            key ? key->record_at(data, at, record_size) : unread_v1_record_at(data, at, record_size);
        if (state != unread_record_state::sound) {
            rewrite_due_ = true;
            // A record cut short at the end (a kill during an append,
            // before the tray told of its messages) ends what is read:
            // nothing after it starts a record. Damage in the middle is
            // crossed to the next record that checks, so that one bad
            // record does not take every later message with it, and ends
            // what is read when none does.
            const bool cut_at_end = state == unread_record_state::cut_short &&
                                    (!key || key->start_at(data, at + 1) == std::string::npos);
            const size_t next = cut_at_end || !key ? std::string::npos : resume_at(data, at, *key);
            if (next == std::string::npos) {
                log_printf("chat: [%s] cut short: record %zu at byte %zu of %zu unfinished or damaged, the rest "
                           "dropped\n",
                           path_.c_str(), index, at, data.size());
                tail_known_ = false;
                if (!cut_at_end)
                    note_lost(data, at, data.size(), key);
                break;
            }
            log_printf("chat: [%s] damaged: record %zu at byte %zu of %zu, %zu bytes skipped, the records after "
                       "them read\n",
                       path_.c_str(), index, at, data.size(), next - at);
            note_lost(data, at, next, key);
            at = next;
            continue;
        }
        const uint8_t type = uint8_t(data[at + payload_at - 5]);
        parser p(data.data() + at + payload_at, record_size - overhead);
        at += record_size;
        file_bytes_ = at;
        if (type == record_add) {
            entry e;
            bool ok;
            try {
                ok = unread_chat_read(e.chat, p);
            } catch (const parser::err&) {
                ok = false;
            }
            if (!ok) {
                log_printf("chat: unread message in record %zu of [%s] damaged, dropped\n", index, path_.c_str());
                rewrite_due_ = true;
                continue;
            }
            e.on_disk = true;
            // What a rewrite writes of it: a later version's longer record
            // is written as version 1.
            e.bytes = add_record_size(e.chat);
            count_in(e);
            entries_.push_back(std::move(e));
            continue;
        }
        if (type == record_mark) {
            uint64_t run = 0, through = 0;
            try {
                if (msg_get_u8(p) == 0)
                    throw parser::err();
                run = msg_get_u64(p);
                through = msg_get_u64(p);
                if (run == 0)
                    throw parser::err();
            } catch (const parser::err&) {
                rewrite_due_ = true;
                log_printf("chat: record %zu of [%s] damaged, skipped\n", index, path_.c_str());
                continue;
            }
            // The last one counts; a rewrite keeps only it.
            if (mark_run_ == 0)
                live_bytes_ += mark_record_size;
            mark_run_ = run;
            mark_through_ = through;
            continue;
        }
        if (type != record_seen && type != record_lost) {
            // Left out by the rewrite that follows.
            rewrite_due_ = true;
            log_printf("chat: record %zu of [%s] of type %u skipped\n", index, path_.c_str(), unsigned(type));
            continue;
        }
        std::string account, target;
        uint8_t to_network = 0;
        try {
            if (msg_get_u8(p) == 0)
                throw parser::err();
            account = msg_get_string(p);
            to_network = msg_get_u8(p);
            target = msg_get_string(p);
        } catch (const parser::err&) {
            rewrite_due_ = true;
            log_printf("chat: record %zu of [%s] damaged, skipped\n", index, path_.c_str());
            continue;
        }
        if (type == record_lost) {
            add_lost({account, to_network, target});
            continue;
        }
        // Left out by the rewrite that follows.
        rewrite_due_ = true;
        std::erase_if(entries_, [&](const entry& e) {
            if (!same_chat(e, account, to_network, target))
                return false;
            count_out(e);
            return true;
        });
        // Messages lost before it had been seen already.
        drop_lost({account, to_network, target});
    }
}

void unread_chats::note_lost(const std::string& data, size_t from, size_t to, const unread_journal_key* key)
{
    // Whose messages they were, where a damaged stretch still says it: a
    // record's chat is read from the start of its payload whatever its
    // tag. Records start at the file's mark, and nowhere else: one whose
    // mark is damaged says nothing. In the last release's form its length
    // leads from the first to the next while it fits.
    const size_t overhead = key ? record_overhead : unread_v1_record_overhead;
    const size_t payload_at = key ? unread_payload_offset : unread_v1_payload_offset;
    size_t found = 0;
    size_t at = key ? key->start_at(data, from) : from;
    while (at != std::string::npos && at + overhead <= to) {
        unread_chat c;
        bool ok = false;
        if (uint8_t(data[at + payload_at - 5]) == record_add) {
            parser p(data.data() + at + payload_at, to - at - payload_at);
            try {
                ok = unread_chat_read(c, p);
            } catch (const parser::err&) {
                ok = false;
            }
        }
        if (ok) {
            ++found;
            if (add_lost({c.account, c.to_network, c.target}))
                log_printf("chat: unread messages of [%s] lost to the damage\n", c.target.c_str());
        }
        if (key) {
            at = key->start_at(data, at + 1);
            continue;
        }
        const size_t length = unread_v1_record_length(data, at);
        if (length > to - at - overhead)
            break;
        at += overhead + length;
    }
    if (found == 0)
        log_printf("chat: the damage does not say whose unread messages it held\n");
}

void unread_chats::read_older_form(const std::string& data)
{
    // Rewritten as a journal once read.
    rewrite_due_ = true;
    parser p(data);
    uint32_t count = 0;
    uint32_t i = 0;
    try {
        count = msg_get_u32(p);
        for (; i < count; i++) {
            const std::string blob = msg_get_string(p);
            entry e;
            bool ok;
            try {
                parser b(blob);
                ok = unread_chat_read(e.chat, b);
            } catch (const parser::err&) {
                ok = false;
            }
            if (!ok) {
                log_printf("chat: unread message %u of [%s] damaged, dropped\n", i + 1, path_.c_str());
                continue;
            }
            e.on_disk = true;
            e.bytes = add_record_size(e.chat);
            count_in(e);
            entries_.push_back(std::move(e));
        }
    } catch (const parser::err&) {
        log_printf("chat: [%s] cut short: %u of %u unread messages read\n", path_.c_str(), i, count);
    }
}

bool unread_chats::same_chat(const entry& e, const std::string& account, uint8_t to_network,
                             const std::string& target)
{
    return e.chat.to_network == to_network && e.chat.target == target && e.chat.account == account;
}

unread_chats::taken unread_chats::add(const std::string& account, uint8_t to_network, const std::string& target,
                                      const std::vector<im_record>& list, uint64_t run, uint64_t seq)
{
    if (list.empty())
        return taken::kept;
    if (unusable_) {
        log_printf("chat: %zu unread messages of [%s] not kept: the file of unread messages is not readable\n",
                   list.size(), target.c_str());
        return taken::file_unusable;
    }
    std::vector<entry> made;
    size_t added = 0;
    for (const im_record& m : list) {
        entry e;
        e.chat = {account, to_network, target, m};
        if (list.size() == 1) {
            e.chat.run = run;
            e.chat.seq = seq;
        }
        e.handed_back = true;
        e.bytes = add_record_size(e.chat);
        added += e.bytes;
        made.push_back(std::move(e));
    }
    // A chat that holds messages already stays within its share, so that
    // one chat that floods leaves room for the others.
    const size_t held = chat_bytes(account, to_network, target);
    if (held != 0 && held + added > chat_share(account, to_network, target)) {
        log_printf("chat: %zu unread messages of [%s] not kept: the chat holds %zu bytes of the file of unread "
                   "messages, and its share is %zu of the %zu bytes that the file holds\n",
                   list.size(), target.c_str(), held, chat_share(account, to_network, target), limit_);
        return taken::over_share;
    }
    // The mark of the lines kept goes with the write that keeps these: a
    // file without one keeps its room, or the mark would take the file
    // past the limit that the next start reads it with.
    if (live_bytes_ + added + mark_room() > limit_) {
        log_printf("chat: %zu unread messages of [%s] not kept: the file of unread messages holds at most %zu "
                   "bytes\n",
                   list.size(), target.c_str(), limit_);
        return taken::over_limit;
    }
    for (entry& e : made) {
        count_in(e);
        entries_.push_back(std::move(e));
    }
    pending_bytes_ += added;
    return taken::kept;
}

size_t unread_chats::mark_room() const { return mark_run_ == 0 ? mark_record_size : 0; }

void unread_chats::count_in(const entry& e)
{
    live_bytes_ += e.bytes;
    entry_bytes_ += e.bytes;
    chat_bytes_[{e.chat.account, e.chat.to_network, e.chat.target}] += e.bytes;
}

void unread_chats::count_out(const entry& e)
{
    live_bytes_ -= e.bytes;
    entry_bytes_ -= e.bytes;
    auto it = chat_bytes_.find({e.chat.account, e.chat.to_network, e.chat.target});
    if (it != chat_bytes_.end() && (it->second -= e.bytes) == 0)
        chat_bytes_.erase(it);
}

size_t unread_chats::chat_bytes(const std::string& account, uint8_t to_network, const std::string& target) const
{
    auto it = chat_bytes_.find({account, to_network, target});
    return it == chat_bytes_.end() ? 0 : it->second;
}

size_t unread_chats::chat_share(const std::string& account, uint8_t to_network, const std::string& target) const
{
    // The room for messages (the limit less the header, the "lost" records
    // and the mark), shared by the chats that hold messages, this one
    // among them, and one more: a chat that starts always finds room.
    const size_t fixed = live_bytes_ - entry_bytes_ + mark_room();
    const size_t room = limit_ > fixed ? limit_ - fixed : 0;
    const size_t chats = chat_bytes_.size() + (chat_bytes(account, to_network, target) == 0 ? 1 : 0);
    return room / (chats + 1);
}

bool unread_chats::write_pending() const { return pending_bytes_ > 0 || rewrite_due_ || mark_pending_; }

void unread_chats::set_mark(uint64_t run, uint64_t through)
{
    // A file that does not read is never written.
    if (unusable_ || (run == mark_run_ && through == mark_through_))
        return;
    if (mark_run_ == 0)
        live_bytes_ += mark_record_size;
    mark_run_ = run;
    mark_through_ = through;
    mark_pending_ = true;
}

bool unread_chats::holds(uint64_t run, uint64_t seq) const
{
    // Newest last: a line that comes again is one of the last kept.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->chat.run == run && it->chat.seq == seq)
            return true;
    return false;
}

uint64_t unread_chats::first_unwritten(uint64_t run) const
{
    uint64_t first = 0;
    for (const entry& e : entries_)
        if (!e.on_disk && e.chat.run == run && e.chat.seq != 0 && (first == 0 || e.chat.seq < first))
            first = e.chat.seq;
    return first;
}

void unread_chats::hand_back_later(uint64_t run, uint64_t seq)
{
    for (entry& e : entries_)
        if (e.chat.run == run && e.chat.seq == seq)
            e.handed_back = false;
}

bool unread_chats::commit()
{
    if (!write_pending())
        return true;
    // Without a file (a state that was never loaded) the set lives in
    // memory only.
    if (path_.empty()) {
        for (entry& e : entries_)
            e.on_disk = true;
        pending_bytes_ = 0;
        rewrite_due_ = false;
        mark_pending_ = false;
        return true;
    }
    if (!rewrite_due_ && tail_known_ && file_bytes_ + pending_bytes_ + (mark_pending_ ? mark_record_size : 0) <= limit_)
        return append_pending();
    return rewrite();
}

bool unread_chats::append_pending()
{
    bytes out;
    for (const entry& e : entries_)
        if (!e.on_disk)
            out += add_record(e.chat);
    // In the same write as the lines it covers.
    if (mark_pending_)
        out += mark_record(mark_run_, mark_through_);
    key_.seal(out, 0);
    if (!os_append_file(path_, out.data(), out.size())) {
        log_printf("chat: cannot write [%s]: %s\n", path_.c_str(), strerror(errno));
        // Part of it may be there: only a whole new file is sure to read.
        // That may go where the append did not (the file was removed).
        tail_known_ = false;
        rewrite_due_ = true;
        return rewrite();
    }
    file_bytes_ += out.size();
    pending_bytes_ = 0;
    mark_pending_ = false;
    note_written();
    return true;
}

bool unread_chats::rewrite()
{
    // Each file written anew has a mark and key of its own; the old ones
    // serve appends to the old file until it is replaced.
    const unread_journal_key key = unread_journal_key::make();
    bytes out;
    key.put_header(out);
    for (const entry& e : entries_)
        out += add_record(e.chat);
    for (const unread_lost_chat& c : lost_)
        out += lost_record(c);
    if (mark_run_ != 0)
        out += mark_record(mark_run_, mark_through_);
    ASSERT(out.size() == live_bytes_);
    // Only what an earlier form read can pass the limit (its records are
    // shorter): written so, the file would not read at the next start,
    // which reads at most the limit. It stays as it is, and is written
    // once seen chats have made room.
    if (out.size() > limit_) {
        log_printf("chat: [%s] not written: its unread messages take %zu bytes in this version's form, past the %zu "
                   "bytes that the file holds; it stays as it is until chats seen make room\n",
                   path_.c_str(), out.size(), limit_);
        rewrite_due_ = true;
        return false;
    }
    key.seal(out, header_size);
    if (aside_due_ && !keep_aside()) {
        rewrite_due_ = true;
        return false;
    }
    // Replaced whole: a failure leaves the old file as it was.
    if (!os_replace_file(path_, out.data(), out.size(), 0600)) {
        log_printf("chat: cannot write [%s]: %s\n", path_.c_str(), strerror(errno));
        rewrite_due_ = true;
        return false;
    }
    key_ = key;
    file_bytes_ = out.size();
    pending_bytes_ = 0;
    tail_known_ = true;
    rewrite_due_ = false;
    mark_pending_ = false;
    note_written();
    return true;
}

bool unread_chats::keep_aside()
{
    // Never over a file kept aside before: each holds what its own damage
    // left.
    for (int i = 1; i <= keep_aside_names; ++i) {
        const std::string to = path_ + ".damaged" + (i == 1 ? std::string() : "-" + std::to_string(i));
        const int err = os_move_file(path_, to);
        if (err == 0)
            log_printf("chat: [%s], which cannot be checked, is kept as [%s]\n", path_.c_str(), to.c_str());
        if (err == 0 || err == ENOENT) {
            aside_due_ = false;
            return true;
        }
        if (err != EEXIST) {
            log_printf("chat: cannot keep [%s] aside as [%s]: %s; it stays, and unread messages are not written "
                       "to it\n",
                       path_.c_str(), to.c_str(), strerror(err));
            return false;
        }
    }
    log_printf("chat: cannot keep [%s] aside: [%s.damaged] to [%s.damaged-%d] are taken; it stays, and unread "
               "messages are not written to it\n",
               path_.c_str(), path_.c_str(), path_.c_str(), keep_aside_names);
    return false;
}

void unread_chats::note_written()
{
    std::vector<std::pair<unread_chat_target, size_t>> chats;
    for (entry& e : entries_) {
        if (e.on_disk)
            continue;
        e.on_disk = true;
        unread_chat_target t{e.chat.to_network, e.chat.target};
        auto it = std::find_if(chats.begin(), chats.end(), [&](const auto& c) { return c.first == t; });
        if (it == chats.end())
            chats.emplace_back(std::move(t), 1);
        else
            it->second++;
    }
    for (const auto& [chat, count] : chats)
        log_printf("chat: %zu unread messages of [%s] kept\n", count, chat.second.c_str());
}

bool unread_chats::forget(const std::function<bool(const entry&)>& gone, bool whole_chats)
{
    std::vector<std::pair<std::string, unread_chat_target>> chats;
    std::erase_if(entries_, [&](const entry& e) {
        if (!gone(e))
            return false;
        count_out(e);
        if (!e.on_disk) {
            pending_bytes_ -= e.bytes;
            return true;
        }
        std::pair<std::string, unread_chat_target> chat{e.chat.account, {e.chat.to_network, e.chat.target}};
        if (std::find(chats.begin(), chats.end(), chat) == chats.end())
            chats.push_back(std::move(chat));
        return true;
    });
    if (chats.empty() || path_.empty())
        return true;
    // The file is rewritten without them: no text the user has read
    // stays in it.
    rewrite_due_ = true;
    if (rewrite())
        return true;
    // A "seen" record would take the spared ones too.
    if (!whole_chats)
        return false;
    // Until a rewrite succeeds, a record that they went keeps them from
    // coming back at the next start.
    bytes out;
    for (const auto& [account, chat] : chats)
        out += seen_record(chat, account);
    // Never past the limit: the file would no longer read.
    if (tail_known_ && file_bytes_ + out.size() <= limit_) {
        key_.seal(out, 0);
        if (os_append_file(path_, out.data(), out.size())) {
            file_bytes_ += out.size();
        } else {
            log_printf("chat: cannot write [%s]: %s\n", path_.c_str(), strerror(errno));
            tail_known_ = false;
        }
    }
    return false;
}

bool unread_chats::seen(const std::string& account, uint8_t to_network, const std::string& target,
                        size_t spare_last)
{
    const size_t before = entries_.size();
    size_t going = 0;
    for (const entry& e : entries_)
        going += same_chat(e, account, to_network, target);
    going -= std::min(going, spare_last);
    const bool written = forget(
        [&](const entry& e) {
            if (going == 0 || !same_chat(e, account, to_network, target))
                return false;
            --going;
            return true;
        },
        spare_last == 0);
    if (entries_.size() != before)
        log_printf("chat: %zu unread messages of [%s] seen\n", before - entries_.size(), target.c_str());
    return written;
}

std::vector<unread_chat_target> unread_chats::waiting(const std::string& account) const
{
    std::vector<unread_chat_target> out;
    for (const entry& e : entries_) {
        if (e.handed_back || e.chat.account != account)
            continue;
        unread_chat_target t{e.chat.to_network, e.chat.target};
        if (std::find(out.begin(), out.end(), t) == out.end())
            out.push_back(std::move(t));
    }
    return out;
}

std::vector<im_record> unread_chats::take_back(const std::string& account, uint8_t to_network,
                                               const std::string& target)
{
    std::vector<im_record> out;
    for (entry& e : entries_) {
        if (e.handed_back || !same_chat(e, account, to_network, target))
            continue;
        e.handed_back = true;
        out.push_back(e.chat.msg);
    }
    if (!out.empty())
        log_printf("chat: %zu unread messages of [%s] brought back\n", out.size(), target.c_str());
    return out;
}

void unread_chats::drop_unknown(const std::string& account, const known_fn& known)
{
    // A loss in a chat the account no longer has can never be told.
    for (const auto& [to_network, target] : lost(account))
        if (!known(to_network, target) && drop_lost({account, to_network, target}))
            rewrite_due_ = true;
    forget([&](const entry& e) {
        if (e.chat.account != account || known(e.chat.to_network, e.chat.target))
            return false;
        log_printf("chat: unread message of [%s], which the account no longer has, dropped\n",
                   e.chat.target.c_str());
        return true;
    });
}

std::vector<unread_chat_target> unread_chats::lost(const std::string& account) const
{
    std::vector<unread_chat_target> out;
    for (const unread_lost_chat& c : lost_)
        if (c.account == account)
            out.emplace_back(c.to_network, c.target);
    return out;
}

bool unread_chats::take_lost(const std::string& account, uint8_t to_network, const std::string& target)
{
    if (!drop_lost({account, to_network, target}))
        return false;
    // Told: the next write leaves its record out.
    rewrite_due_ = true;
    return true;
}

bool unread_chats::add_lost(unread_lost_chat c)
{
    if (std::find(lost_.begin(), lost_.end(), c) != lost_.end())
        return false;
    live_bytes_ += lost_record(c).size();
    lost_.push_back(std::move(c));
    return true;
}

bool unread_chats::drop_lost(const unread_lost_chat& c)
{
    auto it = std::find(lost_.begin(), lost_.end(), c);
    if (it == lost_.end())
        return false;
    live_bytes_ -= lost_record(c).size();
    lost_.erase(it);
    return true;
}

std::vector<unread_chat> unread_chats::messages() const
{
    std::vector<unread_chat> out;
    for (const entry& e : entries_)
        out.push_back(e.chat);
    return out;
}
