#include "client2/ui/files/unread_chats.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <zlib.h>

#include "common/log.h"

namespace {

constexpr uint8_t unread_chat_version = 1;
constexpr uint8_t seen_version = 1;

const char journal_header[] = "T2unread";
constexpr size_t header_size = sizeof journal_header - 1;

enum : uint8_t {
    record_add = 1,
    record_seen = 2,
};

// The type byte, the length and the checksum around a payload.
constexpr size_t record_overhead = 1 + 4 + 4;

uint32_t checksum(const char* data, size_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data), uInt(size)));
}

uint32_t get_be32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

void put_record(bytes& out, uint8_t type, const bytes& payload)
{
    const size_t at = out.size();
    msg_put_u8(out, type);
    msg_put_u32(out, uint32_t(payload.size()));
    out += payload;
    msg_put_u32(out, checksum(out.data() + at, out.size() - at));
}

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

bytes seen_record(const unread_chat_target& chat, const std::string& account)
{
    bytes payload;
    msg_put_u8(payload, seen_version);
    msg_put_string(payload, account);
    msg_put_u8(payload, chat.first);
    msg_put_string(payload, chat.second);
    bytes out;
    put_record(out, record_seen, payload);
    return out;
}

} // namespace

void unread_chat_write(const unread_chat& c, bytes& out)
{
    msg_put_u8(out, unread_chat_version);
    msg_put_string(out, c.account);
    msg_put_u8(out, c.to_network);
    msg_put_string(out, c.target);
    msg_put_string(out, c.msg.from);
    msg_put_u32(out, c.msg.time);
    msg_put_string(out, c.msg.text);
}

bool unread_chat_read(unread_chat& c, parser& p)
{
    if (msg_get_u8(p) == 0)
        return false;
    c.account = msg_get_string(p);
    c.to_network = msg_get_u8(p);
    c.target = msg_get_string(p);
    c.msg.from = msg_get_string(p);
    c.msg.time = msg_get_u32(p);
    c.msg.text = msg_get_string(p);
    return c.to_network <= 1 && !c.target.empty();
}

unread_chats::unread_chats(size_t file_limit) : limit_(file_limit), live_bytes_(header_size) {}

void unread_chats::load(const std::string& path)
{
    path_ = path;
    entries_.clear();
    live_bytes_ = header_size;
    file_bytes_ = 0;
    pending_bytes_ = 0;
    tail_known_ = false;
    rewrite_due_ = false;
    unusable_ = false;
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
    } else if (data.compare(0, header_size, journal_header) == 0) {
        read_journal(data);
    } else {
        read_older_form(data);
    }
    // Read only: a second copy of the program loads before it learns that
    // the first one runs and writes. The next commit or flush rewrites it
    // when it is due.
    log_printf("chat: %zu unread messages loaded\n", entries_.size());
}

void unread_chats::read_journal(const std::string& data)
{
    size_t at = header_size;
    size_t index = 0;
    tail_known_ = true;
    while (at < data.size()) {
        ++index;
        const size_t left = data.size() - at;
        const size_t length = left >= record_overhead ? get_be32(data.data() + at + 1) : 0;
        if (left < record_overhead || length > left - record_overhead ||
            checksum(data.data() + at, 5 + length) != get_be32(data.data() + at + 5 + length)) {
            // A kill during an append leaves its record cut short; damage
            // anywhere ends what can be trusted.
            log_printf("chat: [%s] cut short: record %zu at byte %zu of %zu unfinished or damaged, the rest "
                       "dropped\n",
                       path_.c_str(), index, at, data.size());
            tail_known_ = false;
            rewrite_due_ = true;
            break;
        }
        const uint8_t type = uint8_t(data[at]);
        const size_t record_size = record_overhead + length;
        parser p(data.data() + at + 5, length);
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
            e.bytes = record_size;
            live_bytes_ += e.bytes;
            entries_.push_back(std::move(e));
            continue;
        }
        // Any other record is left out by the rewrite that follows.
        rewrite_due_ = true;
        if (type != record_seen) {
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
            log_printf("chat: record %zu of [%s] damaged, skipped\n", index, path_.c_str());
            continue;
        }
        std::erase_if(entries_, [&](const entry& e) {
            if (!same_chat(e, account, to_network, target))
                return false;
            live_bytes_ -= e.bytes;
            return true;
        });
    }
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
            live_bytes_ += e.bytes;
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
                                      const std::vector<im_record>& list)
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
        e.handed_back = true;
        e.bytes = add_record_size(e.chat);
        added += e.bytes;
        made.push_back(std::move(e));
    }
    if (live_bytes_ + added > limit_) {
        log_printf("chat: %zu unread messages of [%s] not kept: the file of unread messages holds at most %zu "
                   "bytes\n",
                   list.size(), target.c_str(), limit_);
        return taken::over_limit;
    }
    for (entry& e : made)
        entries_.push_back(std::move(e));
    live_bytes_ += added;
    pending_bytes_ += added;
    return taken::kept;
}

bool unread_chats::write_pending() const { return pending_bytes_ > 0 || rewrite_due_; }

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
        return true;
    }
    if (!rewrite_due_ && tail_known_ && file_bytes_ + pending_bytes_ <= limit_)
        return append_pending();
    return rewrite();
}

bool unread_chats::append_pending()
{
    bytes out;
    for (const entry& e : entries_)
        if (!e.on_disk)
            out += add_record(e.chat);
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
    note_written();
    return true;
}

bool unread_chats::rewrite()
{
    bytes out(journal_header, header_size);
    for (const entry& e : entries_)
        out += add_record(e.chat);
    ASSERT(out.size() == live_bytes_);
    // Replaced whole: a failure leaves the old file as it was.
    if (!os_replace_file(path_, out.data(), out.size(), 0600)) {
        log_printf("chat: cannot write [%s]: %s\n", path_.c_str(), strerror(errno));
        rewrite_due_ = true;
        return false;
    }
    file_bytes_ = out.size();
    pending_bytes_ = 0;
    tail_known_ = true;
    rewrite_due_ = false;
    note_written();
    return true;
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
        live_bytes_ -= e.bytes;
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
    forget([&](const entry& e) {
        if (e.chat.account != account || known(e.chat.to_network, e.chat.target))
            return false;
        log_printf("chat: unread message of [%s], which the account no longer has, dropped\n",
                   e.chat.target.c_str());
        return true;
    });
}

std::vector<unread_chat> unread_chats::messages() const
{
    std::vector<unread_chat> out;
    for (const entry& e : entries_)
        out.push_back(e.chat);
    return out;
}
