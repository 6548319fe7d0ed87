#include "client2/engine/ipc/outbox_file.h"

#include "client2/shared/ipc_types.h"
#include "common/log.h"
#include "crypto/random.h"
#include "platform/file.h"
#include "platform/file_move.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char outbox_header_name[] = "T2keptv1";
constexpr size_t outbox_name_size = sizeof outbox_header_name - 1;
constexpr size_t outbox_mark_size = 8;
constexpr size_t outbox_key_size = 32;
constexpr size_t outbox_check_size = 4;
constexpr size_t outbox_header_size = outbox_name_size + outbox_mark_size + outbox_key_size + outbox_check_size;
constexpr size_t outbox_tag_size = 16;
constexpr size_t outbox_payload_at = outbox_mark_size + 1 + 4;
constexpr size_t outbox_record_overhead = outbox_payload_at + outbox_tag_size;
constexpr size_t outbox_head_tag_size = 8;
// A line's record beyond its event: the number and its head's tag.
constexpr size_t outbox_line_extra = outbox_record_overhead + 8 + outbox_head_tag_size;

constexpr uint8_t outbox_rec_run = 1;
constexpr uint8_t outbox_rec_line = 2;
constexpr uint8_t outbox_rec_let_go = 3;

constexpr uint64_t outbox_mib = uint64_t(1) << 20;

// No run gives out a number near the top of its range: a record with one
// past this is not this engine's, and read as damage, so that the next
// number never wraps to those an interface has.
constexpr uint64_t outbox_seq_max = uint64_t(1) << 62;

uint64_t outbox_get_seq(parser& p)
{
    const uint64_t n = msg_get_u64(p);
    if (n > outbox_seq_max)
        throw parser::err{};
    return n;
}

uint32_t outbox_be32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

// The head of a line's event that names its chat: type, run and number,
// and for a chat line its target and kind.
size_t outbox_event_head(const char* event, size_t size)
{
    if (size < 17)
        return size;
    if (uint8_t(event[0]) != IPC_ev_im_message)
        return 17;
    try {
        parser p(event + 17, size - 17);
        msg_get_string(p);
        msg_get_u8(p);
        return 17 + p.pos();
    } catch (parser::err&) {
        return size;
    }
}

// A line's record holds, ahead of its event, a tag of the event's head
// alone, so that a record damaged elsewhere still names its chat, and one
// damaged there names none.
void outbox_put_head_tag(const hmac_sha256_key& mac, const bytes& event, bytes& out)
{
    uint8_t tag[outbox_head_tag_size];
    hmac_sha256(mac, event.data(), outbox_event_head(event.data(), event.size()), tag, outbox_head_tag_size);
    out.append(reinterpret_cast<const char*>(tag), outbox_head_tag_size);
}

// The chat of a damaged line record, when its head's tag still checks.
void outbox_note_chat(const hmac_sha256_key& mac, const std::string& data, size_t at, size_t end,
                      std::set<std::string>& chats)
{
    const size_t tag_at = at + outbox_payload_at + 8;
    const size_t ev = tag_at + outbox_head_tag_size;
    if (end > data.size())
        end = data.size();
    if (ev + 17 > end)
        return;
    const size_t head = outbox_event_head(data.data() + ev, end - ev);
    uint8_t want[outbox_head_tag_size];
    hmac_sha256(mac, data.data() + ev, head, want, outbox_head_tag_size);
    if (memcmp(want, data.data() + tag_at, outbox_head_tag_size) != 0)
        return;
    if (uint8_t(data[ev]) == IPC_sm_message) {
        chats.insert("the system messages");
        return;
    }
    if (uint8_t(data[ev]) != IPC_ev_im_message)
        return;
    try {
        parser p(data.data() + ev + 17, head - 17);
        const std::string target = msg_get_string(p);
        const uint8_t net = msg_get_u8(p);
        chats.insert(net ? "the network " + target : target);
    } catch (parser::err&) {
    }
}

bool outbox_all_zero(const std::string& data, size_t from)
{
    for (size_t i = from; i < data.size(); ++i)
        if (data[i] != '\0')
            return false;
    return true;
}

} // namespace

outbox_file::outbox_file(std::string path) : path_(std::move(path)) {}

outbox_file::~outbox_file() { close_fd(); }

void outbox_file::close_fd()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

size_t outbox_file::line_record_size(size_t event_size) { return outbox_line_extra + event_size; }

void outbox_file::new_key()
{
    random_string(mark_, outbox_mark_size);
    random_string(key_, outbox_key_size);
    mac_.set(key_.data(), key_.size());
}

void outbox_file::put_record(std::string& out, uint8_t type, const bytes& payload)
{
    out.append(outbox_mark_size, '\0');
    msg_put_u8(out, type);
    msg_put_u32(out, uint32_t(payload.size()));
    out += payload;
    out.append(outbox_tag_size, '\0');
}

void outbox_file::seal(size_t from)
{
    for (size_t at = from; at < pending_.size();) {
        const size_t end = at + outbox_record_overhead + outbox_be32(pending_.data() + at + outbox_mark_size + 1);
        memcpy(pending_.data() + at, mark_.data(), outbox_mark_size);
        hmac_sha256(mac_, pending_.data() + at + outbox_mark_size, end - outbox_tag_size - at - outbox_mark_size,
                    reinterpret_cast<uint8_t*>(pending_.data() + end - outbox_tag_size), outbox_tag_size);
        at = end;
    }
}

bool outbox_file::tag_checks(const std::string& data, size_t at, size_t& size) const
{
    const size_t left = data.size() - at;
    if (left < outbox_record_overhead)
        return false;
    const size_t length = outbox_be32(data.data() + at + outbox_mark_size + 1);
    if (length > left - outbox_record_overhead)
        return false;
    const size_t end = at + outbox_record_overhead + length;
    uint8_t want[outbox_tag_size];
    hmac_sha256(mac_, data.data() + at + outbox_mark_size, end - outbox_tag_size - at - outbox_mark_size, want,
                outbox_tag_size);
    if (memcmp(want, data.data() + end - outbox_tag_size, outbox_tag_size) != 0)
        return false;
    size = end - at;
    return true;
}

outbox_restored outbox_file::load(size_t limit)
{
    outbox_restored r;
    uint64_t size = 0;
    const path_kind kind = os_path_kind(path_, &size);
    if (kind == path_kind::missing)
        return r;
    std::string data;
    std::string why;
    if (kind == path_kind::unknown)
        why = std::string("it cannot be examined: ") + strerror(errno);
    else if (kind != path_kind::file)
        why = "it is not a regular file";
    else if (size > limit)
        why = "it holds " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) + " read";
    else if (size == 0)
        why = "it is empty";
    else if (!os_read_file(path_, data, limit))
        why = std::string("it cannot be read: ") + strerror(errno);
    else if (data.size() < outbox_header_size || data.compare(0, outbox_name_size, outbox_header_name) != 0)
        why = "it is not a file of this form";
    if (why.empty()) {
        mark_.assign(data, outbox_name_size, outbox_mark_size);
        key_.assign(data, outbox_name_size + outbox_mark_size, outbox_key_size);
        mac_.set(key_.data(), key_.size());
        uint8_t check[32];
        hmac_sha256(mac_, data.data(), outbox_name_size + outbox_mark_size, check, outbox_check_size);
        if (memcmp(check, data.data() + outbox_header_size - outbox_check_size, outbox_check_size) != 0)
            why = "its header is damaged";
    }
    if (!why.empty()) {
        r.damaged = true;
        r.why = why;
    } else {
        // Records in order; damage is passed over to the next mark.
        uint64_t run = 0, through = 0, next = 1, max_seq = 0;
        size_t damaged_lines = 0; // records of lines that start at a mark and do not check
        std::vector<std::pair<uint64_t, bytes>> lines;
        std::vector<std::pair<uint64_t, uint64_t>> spans; // let go behind `through`
        for (size_t at = outbox_header_size; at < data.size();) {
            size_t rec = 0;
            if (data.compare(at, outbox_mark_size, mark_) == 0 && tag_checks(data, at, rec)) {
                const uint8_t type = uint8_t(data[at + outbox_mark_size]);
                parser p(data.data() + at + outbox_payload_at, rec - outbox_record_overhead);
                try {
                    if (type == outbox_rec_run) {
                        run = msg_get_u64(p);
                        through = std::max(through, outbox_get_seq(p));
                        next = std::max(next, outbox_get_seq(p));
                    } else if (type == outbox_rec_line) {
                        const uint64_t seq = outbox_get_seq(p);
                        p.take(outbox_head_tag_size);
                        if (seq > max_seq) {
                            max_seq = seq;
                            lines.emplace_back(seq, bytes(reinterpret_cast<const char*>(p.data() + p.pos()),
                                                          p.remaining()));
                        }
                    } else if (type == outbox_rec_let_go) {
                        through = std::max(through, outbox_get_seq(p));
                        while (!p.at_end()) {
                            const uint64_t from = outbox_get_seq(p);
                            const uint64_t to = outbox_get_seq(p);
                            if (from <= to)
                                spans.emplace_back(from, to);
                        }
                    }
                } catch (parser::err&) {
                    r.damaged = true;
                }
                at += rec;
                continue;
            }
            const size_t again = data.find(mark_, at + 1);
            // A write that a crash cut short, at the end: never synced, so
            // no sender was answered for it and no interface had its lines.
            if (again == std::string::npos) {
                const size_t left = data.size() - at;
                const bool marked = data.compare(at, outbox_mark_size, mark_) == 0;
                const bool cut = left < outbox_record_overhead ||
                                 (marked && outbox_be32(data.data() + at + outbox_mark_size + 1) >
                                                left - outbox_record_overhead);
                if (cut || outbox_all_zero(data, at))
                    break;
            }
            r.damaged = true;
            if (data.compare(at, outbox_mark_size, mark_) == 0 && data.size() - at > outbox_mark_size &&
                uint8_t(data[at + outbox_mark_size]) == outbox_rec_line)
                ++damaged_lines;
            outbox_note_chat(mac_, data, at, again == std::string::npos ? data.size() : again, r.lost_chats);
            if (again == std::string::npos)
                break;
            at = again;
        }
        if (r.damaged)
            r.why = "some of its records are damaged";
        if (run == 0 && !lines.empty() && lines.front().second.size() >= 17) {
            parser p(lines.front().second);
            p.take(1);
            run = msg_get_u64(p);
        }
        r.run_id = run;
        r.next = std::max(next, max_seq + 1);
        // Lines let go out of order stay gone: the spans in order of their
        // starts, walked beside the lines, numbers growing.
        std::sort(spans.begin(), spans.end());
        size_t span = 0;
        uint64_t covered = through; // the last number a span passed so far covers
        for (auto& [seq, event] : lines) {
            if (seq <= through)
                continue;
            for (; span < spans.size() && spans[span].first <= seq; ++span)
                covered = std::max(covered, spans[span].second);
            if (seq > covered)
                r.lines.emplace_back(seq, std::move(event));
        }
        // Lost: the numbers missing among those the file speaks of, or the
        // damaged records of lines, whichever says more.
        if (r.damaged && r.next > through + 1) {
            // Save those let go behind `through`.
            uint64_t let_go = 0, past = through;
            for (const auto& [from, to] : spans) {
                const uint64_t lo = std::max(from, past + 1), hi = std::min(to, r.next - 1);
                if (lo <= hi) {
                    let_go += hi - lo + 1;
                    past = hi;
                }
            }
            const uint64_t missing = r.next - 1 - through - let_go;
            r.lost = missing > r.lines.size() ? size_t(missing - r.lines.size()) : 0;
        }
        r.lost = std::max(r.lost, damaged_lines);
    }
    if (!r.damaged)
        return r;
    // Never removed: what is not this engine's may be someone's. A second
    // name for it first, so that until the new file is renamed over it, a
    // kill finds it where it was, to be read and told again; where the
    // folder takes no second name, it is moved.
    const std::string base = path_ + ".damaged-" + std::to_string(long(time(nullptr)));
    std::string to = base;
    auto aside = [&] {
        if (::link(path_.c_str(), to.c_str()) == 0)
            return 0;
        const int err = errno;
        return err == EEXIST ? EEXIST : os_move_file(path_, to);
    };
    int e = aside();
    for (int i = 2; e == EEXIST && i < 100; ++i) {
        to = base + "-" + std::to_string(i);
        e = aside();
    }
    if (e == 0) {
        r.aside = to;
    } else {
        broken_ = blocked_ = true;
        r.why += std::string("; it could not be moved aside: ") + strerror(e);
    }
    return r;
}

bool outbox_file::rewrite(const chat_outbox& box)
{
    if (blocked_)
        return false;
    new_key();
    pending_.clear();
    pending_lines_ = false;
    pending_.append(outbox_header_name, outbox_name_size);
    pending_ += mark_;
    pending_ += key_;
    uint8_t check[32];
    hmac_sha256(mac_, pending_.data(), outbox_name_size + outbox_mark_size, check, outbox_check_size);
    pending_.append(reinterpret_cast<const char*>(check), outbox_check_size);
    bytes run;
    msg_put_u64(run, box.run_id());
    msg_put_u64(run, box.first() - 1);
    msg_put_u64(run, box.next());
    put_record(pending_, outbox_rec_run, run);
    box.each([&](uint64_t seq, const bytes& m) {
        bytes line;
        line.reserve(8 + outbox_head_tag_size + m.size());
        msg_put_u64(line, seq);
        outbox_put_head_tag(mac_, m, line);
        line += m;
        put_record(pending_, outbox_rec_line, line);
    });
    seal(outbox_header_size);
    const uint64_t written = pending_.size();
    const bool replaced = os_replace_file(path_, pending_.data(), pending_.size());
    const int err = errno;
    pending_.clear();
    pending_.shrink_to_fit();
    if (!replaced) {
        log_printf("ipc: cannot write [%s]: %s\n", path_.c_str(), strerror(err));
        broken_ = true;
        return false;
    }
    close_fd();
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
        log_printf("ipc: cannot open [%s] to append: %s\n", path_.c_str(), strerror(errno));
        broken_ = true;
        return false;
    }
    broken_ = false;
    live_ = written;
    dead_ = 0;
    return true;
}

void outbox_file::add_line(uint64_t seq, const bytes& event)
{
    if (needs_rewrite())
        return; // the rewrite takes it from the store
    const size_t from = pending_.size();
    bytes line;
    line.reserve(8 + outbox_head_tag_size + event.size());
    msg_put_u64(line, seq);
    outbox_put_head_tag(mac_, event, line);
    line += event;
    put_record(pending_, outbox_rec_line, line);
    seal(from);
    live_ += pending_.size() - from;
    pending_lines_ = true;
}

void outbox_file::add_let_go(uint64_t through, const std::vector<std::pair<uint64_t, uint64_t>>& spans, size_t lines,
                             uint64_t event_bytes)
{
    const uint64_t gone = event_bytes + lines * outbox_line_extra;
    live_ -= std::min(live_, gone);
    dead_ += gone;
    if (needs_rewrite())
        return;
    const size_t from = pending_.size();
    bytes b;
    msg_put_u64(b, through);
    for (const auto& [from, to] : spans) {
        msg_put_u64(b, from);
        msg_put_u64(b, to);
    }
    put_record(pending_, outbox_rec_let_go, b);
    seal(from);
    dead_ += pending_.size() - from;
}

bool outbox_file::write_pending(bool sync)
{
    if (needs_rewrite())
        return false;
    for (size_t at = 0; at < pending_.size();) {
        const ssize_t n = ::write(fd_, pending_.data() + at, pending_.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            log_printf("ipc: cannot append to [%s]: %s\n", path_.c_str(), n < 0 ? strerror(errno) : "nothing written");
            broken_ = true;
            return false;
        }
        at += size_t(n);
    }
    pending_.clear();
    if (pending_.capacity() > outbox_mib)
        pending_.shrink_to_fit();
    pending_lines_ = false;
    if (sync && ::fdatasync(fd_) != 0) {
        log_printf("ipc: cannot sync [%s]: %s\n", path_.c_str(), strerror(errno));
        broken_ = true;
        return false;
    }
    return true;
}

bool outbox_file::wants_compaction(size_t bound) const
{
    return dead_ >= outbox_mib && (dead_ >= live_ || live_ + dead_ > bound);
}
