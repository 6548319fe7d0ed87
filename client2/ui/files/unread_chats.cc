#include "client2/ui/files/unread_chats.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/log.h"

namespace {

constexpr uint8_t unread_chat_version = 1;

// What one message adds to the file: its blob and the blob's frame.
size_t framed_size(const unread_chat& c)
{
    bytes blob;
    unread_chat_write(c, blob);
    bytes framed;
    msg_put_string(framed, blob);
    return framed.size();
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

void unread_chats::load(const std::string& path)
{
    path_ = path;
    entries_.clear();
    file_bytes_ = 4;
    write_pending_ = false;
    unusable_ = false;
    if (os_path_kind(path) == path_kind::missing)
        return;
    std::string data;
    if (!os_read_file(path, data)) {
        // Replacing it would lose what it holds: it stays as it is, and
        // this run keeps its unread messages in its windows only.
        log_printf("chat: cannot read [%s]; it stays as it is and unread messages are not kept in it\n",
                   path.c_str());
        unusable_ = true;
        return;
    }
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
                log_printf("chat: unread message %u of [%s] damaged, dropped\n", i + 1, path.c_str());
                continue;
            }
            e.bytes = framed_size(e.chat);
            file_bytes_ += e.bytes;
            entries_.push_back(std::move(e));
        }
    } catch (const parser::err&) {
        log_printf("chat: [%s] cut short: %u of %u unread messages read\n", path.c_str(), i, count);
    }
    log_printf("chat: %zu unread messages loaded\n", entries_.size());
}

bool unread_chats::same_chat(const entry& e, const std::string& account, uint8_t to_network,
                             const std::string& target)
{
    return e.chat.to_network == to_network && e.chat.target == target && e.chat.account == account;
}

bool unread_chats::add(const std::string& account, uint8_t to_network, const std::string& target,
                       const std::vector<im_record>& list)
{
    if (list.empty())
        return true;
    if (unusable_) {
        log_printf("chat: %zu unread messages of [%s] not kept: the file of unread messages is not readable\n",
                   list.size(), target.c_str());
        return false;
    }
    std::vector<entry> made;
    size_t added = 0;
    for (const im_record& m : list) {
        entry e;
        e.chat = {account, to_network, target, m};
        e.handed_back = true;
        e.bytes = framed_size(e.chat);
        added += e.bytes;
        made.push_back(std::move(e));
    }
    if (file_bytes_ + added > file_limit) {
        log_printf("chat: %zu unread messages of [%s] not kept: the file of unread messages holds at most %zu "
                   "bytes\n",
                   list.size(), target.c_str(), file_limit);
        return false;
    }
    for (entry& e : made)
        entries_.push_back(std::move(e));
    file_bytes_ += added;
    if (!write())
        return false;
    log_printf("chat: %zu unread messages of [%s] kept\n", list.size(), target.c_str());
    return true;
}

bool unread_chats::seen(const std::string& account, uint8_t to_network, const std::string& target)
{
    const size_t before = entries_.size();
    std::erase_if(entries_, [&](const entry& e) {
        if (!same_chat(e, account, to_network, target))
            return false;
        file_bytes_ -= e.bytes;
        return true;
    });
    if (entries_.size() == before)
        return true;
    log_printf("chat: %zu unread messages of [%s] seen\n", before - entries_.size(), target.c_str());
    return write();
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
    const size_t before = entries_.size();
    std::erase_if(entries_, [&](const entry& e) {
        if (e.chat.account != account || known(e.chat.to_network, e.chat.target))
            return false;
        log_printf("chat: unread message of [%s], which the account no longer has, dropped\n",
                   e.chat.target.c_str());
        file_bytes_ -= e.bytes;
        return true;
    });
    if (entries_.size() != before)
        write();
}

bool unread_chats::flush() { return !write_pending_ || write(); }

std::vector<unread_chat> unread_chats::messages() const
{
    std::vector<unread_chat> out;
    for (const entry& e : entries_)
        out.push_back(e.chat);
    return out;
}

bool unread_chats::write()
{
    // Without a file (a state that was never loaded) the set lives in
    // memory only; a file that did not read is never replaced.
    if (path_.empty() || unusable_)
        return !unusable_;
    bytes out;
    msg_put_u32(out, uint32_t(entries_.size()));
    for (const entry& e : entries_) {
        bytes blob;
        unread_chat_write(e.chat, blob);
        msg_put_string(out, blob);
    }
    if (!os_replace_file(path_, out.data(), out.size(), 0600)) {
        log_printf("chat: cannot write [%s]: %s\n", path_.c_str(), strerror(errno));
        write_pending_ = true;
        return false;
    }
    write_pending_ = false;
    return true;
}
