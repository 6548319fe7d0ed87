#include "client2/ui/files/unread_journal.h"

#include <vector>

#include <zlib.h>

namespace {

uint32_t journal_be32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

// The end of the record at `at` when it lies whole in the data; 0 when it
// is cut short.
size_t record_end(const std::string& data, size_t at)
{
    const size_t left = data.size() - at;
    if (left < unread_record_overhead)
        return 0;
    const size_t length = journal_be32(data.data() + at + 1);
    return length > left - unread_record_overhead ? 0 : at + unread_record_overhead + length;
}

// The checksum of any stretch of the data from `base` on, from the
// checksums of the data up to every step-th byte: CRC-32 is linear, so the
// checksum of [from, to) is that up to `to` less that up to `from` moved
// on by to - from bytes (zlib's crc32_combine with an empty second part).
class stretch_checksums {
public:
    stretch_checksums(const std::string& data, size_t base) : data_(data), base_(base)
    {
        uint32_t crc = uint32_t(crc32(0L, Z_NULL, 0));
        marks_.push_back(crc);
        for (size_t at = base; at + step <= data.size(); at += step) {
            crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), uInt(step)));
            marks_.push_back(crc);
        }
    }

    uint32_t of(size_t from, size_t to) const
    {
        return up_to(to) ^ uint32_t(crc32_combine(up_to(from), 0, z_off_t(to - from)));
    }

private:
    static constexpr size_t step = 64;

    uint32_t up_to(size_t at) const
    {
        const size_t mark = (at - base_) / step;
        const size_t from = base_ + mark * step;
        return uint32_t(
            crc32(marks_[mark], reinterpret_cast<const Bytef*>(data_.data() + from), uInt(at - from)));
    }

    const std::string& data_;
    size_t base_;
    std::vector<uint32_t> marks_;
};

enum : uint8_t {
    scan_chains = 1,  // the lengths from here lead to the end or to a record cut short
    scan_cut = 2,     // a record cut short starts here
    scan_checked = 4, // scan_sound says whether every checksum from here on checks
    scan_sound = 8,
};

} // namespace

uint32_t unread_record_checksum(const char* data, size_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data), uInt(size)));
}

uint32_t unread_record_length(const std::string& data, size_t at) { return journal_be32(data.data() + at + 1); }

unread_record_state unread_record_at(const std::string& data, size_t at, size_t& size)
{
    const size_t end = record_end(data, at);
    if (end == 0)
        return unread_record_state::cut_short;
    size = end - at;
    return unread_record_checksum(data.data() + at, size - 4) == journal_be32(data.data() + end - 4)
               ? unread_record_state::sound
               : unread_record_state::damaged;
}

size_t unread_resync(const std::string& data, size_t at)
{
    const size_t base = at + 1;
    const size_t n = data.size();
    if (base >= n)
        return std::string::npos;
    // First by the lengths alone, from the end backwards: which offsets
    // start a chain at all. The end itself is the chain's end.
    std::vector<uint8_t> mark(n - base + 1, 0);
    auto mark_of = [&](size_t p) -> uint8_t& { return mark[p - base]; };
    mark_of(n) = scan_chains | scan_checked | scan_sound;
    for (size_t p = n; p-- > base;) {
        const size_t end = record_end(data, p);
        if (end == 0)
            mark_of(p) = scan_chains | scan_cut | scan_checked | scan_sound;
        else if (mark_of(end) & scan_chains)
            mark_of(p) = scan_chains;
    }
    // Then the checksums, of the chains that start before the others, each
    // record's once.
    const stretch_checksums crcs(data, base);
    std::vector<size_t> path;
    for (size_t q = base; q < n; ++q) {
        if ((mark_of(q) & (scan_chains | scan_cut)) != scan_chains)
            continue;
        path.clear();
        for (size_t p = q; !(mark_of(p) & scan_checked); p = record_end(data, p))
            path.push_back(p);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const size_t end = record_end(data, *it);
            const bool ok = (mark_of(end) & scan_sound) && crcs.of(*it, end - 4) == journal_be32(data.data() + end - 4);
            mark_of(*it) |= ok ? scan_checked | scan_sound : scan_checked;
        }
        if (mark_of(q) & scan_sound)
            return q;
    }
    return std::string::npos;
}
