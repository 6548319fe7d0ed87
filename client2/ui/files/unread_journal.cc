#include "client2/ui/files/unread_journal.h"

#include <cstring>

#include <zlib.h>

#include "common/log.h"
#include "common/msg.h"
#include "crypto/random.h"

namespace {

constexpr const char* header_name = unread_header_name;
constexpr size_t header_name_size = unread_header_name_size;

uint32_t journal_be32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

void journal_put_be32(char* p, uint32_t v)
{
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

uint32_t journal_crc(uint32_t crc, const char* data, size_t size)
{
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data), uInt(size)));
}

// The CRC of a header: of the name as it should be, and of the mark and
// key as they stand.
uint32_t header_crc(const std::string& data)
{
    uint32_t crc = journal_crc(uint32_t(crc32(0L, Z_NULL, 0)), header_name, header_name_size);
    return journal_crc(crc, data.data() + header_name_size, unread_mark_size + unread_key_size);
}

// The end of the record at `at` with an `overhead` and its length field at
// `at` + `length_at`, when it lies whole in the data; 0 when it is cut
// short.
size_t record_end(const std::string& data, size_t at, size_t overhead, size_t length_at)
{
    const size_t left = data.size() - at;
    if (left < overhead)
        return 0;
    const size_t length = journal_be32(data.data() + at + length_at);
    return length > left - overhead ? 0 : at + overhead + length;
}

} // namespace

void unread_record_put(std::string& out, uint8_t type, const std::string& payload)
{
    out.append(unread_mark_size, '\0');
    msg_put_u8(out, type);
    msg_put_u32(out, uint32_t(payload.size()));
    out += payload;
    out.append(unread_tag_size, '\0');
}

unread_journal_key unread_journal_key::make()
{
    unread_journal_key k;
    random_string(k.mark_, unread_mark_size);
    random_string(k.key_, unread_key_size);
    k.mac_.set(k.key_.data(), k.key_.size());
    return k;
}

unread_journal_key::header_state unread_journal_key::read_header(const std::string& data, unread_journal_key& key)
{
    const bool named = data.compare(0, header_name_size, header_name) == 0;
    if (data.size() < unread_header_size)
        return named ? header_state::damaged : header_state::other;
    const bool checks = header_crc(data) == journal_be32(data.data() + unread_header_size - 4);
    if (!named && !checks)
        return header_state::other;
    key.mark_.assign(data, header_name_size, unread_mark_size);
    key.key_.assign(data, header_name_size + unread_mark_size, unread_key_size);
    key.mac_.set(key.key_.data(), key.key_.size());
    return checks ? header_state::sound : header_state::damaged;
}

void unread_journal_key::put_header(std::string& out) const
{
    ASSERT(!empty());
    const size_t at = out.size();
    out.append(header_name, header_name_size);
    out += mark_;
    out += key_;
    out.append(4, '\0');
    journal_put_be32(out.data() + out.size() - 4, header_crc(out.substr(at)));
}

void unread_journal_key::tag(const char* data, size_t size, char* out) const
{
    hmac_sha256(mac_, data, size, reinterpret_cast<uint8_t*>(out), unread_tag_size);
}

void unread_journal_key::seal(std::string& out, size_t from) const
{
    if (!ASSERT(!empty()))
        return;
    for (size_t at = from; at < out.size();) {
        const size_t end = record_end(out, at, unread_record_overhead, unread_mark_size + 1);
        if (!ASSERT(end != 0))
            return;
        memcpy(out.data() + at, mark_.data(), unread_mark_size);
        tag(out.data() + at + unread_mark_size, end - unread_tag_size - at - unread_mark_size,
            out.data() + end - unread_tag_size);
        at = end;
    }
}

unread_record_state unread_journal_key::record_at(const std::string& data, size_t at, size_t& size) const
{
    if (data.size() - at < unread_record_overhead)
        return unread_record_state::cut_short;
    if (empty() || data.compare(at, unread_mark_size, mark_) != 0)
        return unread_record_state::damaged;
    const size_t end = record_end(data, at, unread_record_overhead, unread_mark_size + 1);
    if (end == 0)
        return unread_record_state::cut_short;
    char want[unread_tag_size];
    tag(data.data() + at + unread_mark_size, end - unread_tag_size - at - unread_mark_size, want);
    if (memcmp(want, data.data() + end - unread_tag_size, unread_tag_size) != 0)
        return unread_record_state::damaged;
    size = end - at;
    return unread_record_state::sound;
}

size_t unread_journal_key::start_at(const std::string& data, size_t from) const
{
    if (empty() || from >= data.size())
        return std::string::npos;
    return data.find(mark_, from);
}

unread_record_state unread_v1_record_at(const std::string& data, size_t at, size_t& size)
{
    const size_t end = record_end(data, at, unread_v1_record_overhead, 1);
    if (end == 0)
        return unread_record_state::cut_short;
    size = end - at;
    return journal_crc(uint32_t(crc32(0L, Z_NULL, 0)), data.data() + at, size - 4) ==
                   journal_be32(data.data() + end - 4)
               ? unread_record_state::sound
               : unread_record_state::damaged;
}

uint32_t unread_v1_record_length(const std::string& data, size_t at) { return journal_be32(data.data() + at + 1); }
