#include "netlib2/dns_msg.h"

#include <algorithm>

#include "netlib2/msg_check.h"
#include "netlib2/netbuf.h"
#include "netlib2/wire.h"

namespace {

// The smallest question is the root name and its type and class; the
// smallest record adds TTL and data length.
constexpr size_t min_question = 1 + 4;
constexpr size_t min_record = 1 + 10;

enum class flavour { dns, nbtns };

class dns_walk {
public:
    dns_walk(dns_msg& m, flavour f) : m_(m), f_(f) {}

    uint16_t run(const nethdr* hdr)
    {
        if (!msg_check_entry(hdr))
            return DNS_short;
        cur_ = hdr->data.p;
        end_ = hdr->data.e;
        if (left() < 12)
            return DNS_short;
        m_.header = cur_;
        opcode_ = (cur_[2] >> 3) & 0x0F;
        if (f_ == flavour::dns && opcode_ != 0 && opcode_ != 5)
            return DNS_ok;
        uint16_t counts[4];
        for (int i = 0; i < 4; ++i)
            counts[i] = wire_get16(cur_ + 4 + 2 * i);
        cur_ += 12;
        // The header counts come from the sender. Room is reserved only for
        // the entries that the remaining bytes could hold, so a short message
        // with large counts cannot make us allocate; a count that the bytes
        // cannot fill fails below anyway.
        m_.questions.reserve(std::min<size_t>(counts[0], left() / min_question));
        for (unsigned i = 0; i < counts[0]; ++i)
            if (uint16_t st = question())
                return st;
        std::vector<dns_record>* lists[3] = {&m_.answers, &m_.authority, &m_.additional};
        for (int s = 0; s < 3; ++s) {
            lists[s]->reserve(std::min<size_t>(counts[s + 1], left() / min_record));
            for (unsigned i = 0; i < counts[s + 1]; ++i)
                if (uint16_t st = record(*lists[s]))
                    return st;
        }
        return DNS_ok;
    }

private:
    size_t left() const { return static_cast<size_t>(end_ - cur_); }

    uint16_t name(uint8_t*& start, uint8_t*& stop)
    {
        start = cur_;
        for (;;) {
            if (left() < 1)
                return DNS_name_overrun;
            uint8_t b = cur_[0];
            switch (b & 0xC0) {
            case 0x00:
                if (left() - 1 < b)
                    return DNS_name_overrun;
                cur_ += 1 + b;
                if (b == 0) {
                    stop = cur_;
                    return DNS_ok;
                }
                break;
            case 0xC0:
                if (left() < 2)
                    return DNS_name_overrun;
                cur_ += 2;
                stop = cur_;
                return DNS_ok;
            default:
                return DNS_bad_label;
            }
        }
    }

    uint16_t question()
    {
        dns_question& q = m_.questions.emplace_back();
        if (uint16_t st = name(q.name, q.name_end))
            return st;
        if (left() < 4)
            return DNS_bad_record;
        q.fixed = cur_;
        cur_ += 4;
        return DNS_ok;
    }

    uint16_t record(std::vector<dns_record>& list)
    {
        dns_record& r = list.emplace_back();
        if (uint16_t st = name(r.name, r.name_end))
            return st;
        if (left() < 10)
            return DNS_bad_record;
        r.fixed = cur_;
        uint16_t type = wire_get16(cur_);
        uint16_t cls = wire_get16(cur_ + 2);
        size_t len = wire_get16(cur_ + 8);
        cur_ += 10;
        if (left() < len)
            return DNS_bad_record;
        r.rdata = cur_;
        r.rdata_end = cur_ + len;
        cur_ += len;
        return length_fits(type, cls, len) ? DNS_ok : DNS_bad_record;
    }

    // The records whose addresses get rewritten in place must carry whole
    // addresses.
    bool length_fits(uint16_t type, uint16_t cls, size_t len) const
    {
        if (f_ == flavour::dns) {
            // mDNS sets the top bit of the class (cache flush) on records
            // that are still of class IN, and those get rewritten too.
            if (type == 1 && (cls & 0x7FFF) == 1)
                return len == 4;
            if (type == 1 && cls == 254)
                return len == 0 || len == 4;
            return true;
        }
        if (cls != 1)
            return true;
        if (type == 1)
            return len == 4;
        // NB entries are 2 flag bytes and an address; a wait-for-ack
        // message (opcode 7) carries other data under that type.
        if (type == 0x20 && opcode_ != 7)
            return len % 6 == 0;
        return true;
    }

    dns_msg& m_;
    flavour f_;
    uint8_t* cur_ = nullptr;
    uint8_t* end_ = nullptr;
    int opcode_ = 0;
};

uint16_t parse(const nethdr* hdr, dns_msg* msg, flavour f)
{
    if (!ASSERT(msg))
        return DNS_short;
    msg->hdr = hdr;
    msg->header = nullptr;
    msg->questions.clear();
    msg->answers.clear();
    msg->authority.clear();
    msg->additional.clear();
    msg->status = dns_walk(*msg, f).run(hdr);
    return msg->status;
}

} // namespace

uint16_t netlib_parse_dns(const nethdr* hdr, dns_msg* msg)
{
    return parse(hdr, msg, flavour::dns);
}

uint16_t netlib_parse_nbtns(const nethdr* hdr, dns_msg* msg)
{
    return parse(hdr, msg, flavour::nbtns);
}
