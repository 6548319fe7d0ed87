#include "netlib2/dns_msg.h"

#include <gtest/gtest.h>

#include <string>

#include "netlib2/nbtdg_msg.h"
#include "frames.h"
#include "pcap_file.h"

namespace {

// Flags byte 2 carries the opcode in bits 3-6.
frame header(int opcode, uint16_t qd, uint16_t an = 0, uint16_t ns = 0, uint16_t ar = 0)
{
    frame h = hex("12 34 00 00");
    h[2] = uint8_t(opcode << 3);
    for (uint16_t n : {qd, an, ns, ar}) {
        h.push_back(uint8_t(n >> 8));
        h.push_back(uint8_t(n));
    }
    return h;
}

frame name(const std::string& dotted)
{
    frame out;
    size_t at = 0;
    while (at < dotted.size()) {
        size_t dot = dotted.find('.', at);
        if (dot == std::string::npos)
            dot = dotted.size();
        out.push_back(uint8_t(dot - at));
        out.insert(out.end(), dotted.begin() + long(at), dotted.begin() + long(dot));
        at = dot + 1;
    }
    out.push_back(0);
    return out;
}

frame dns_frame(const frame& payload, uint16_t port = 53)
{
    return eth(0x0800, ip4(17, udp(port, port, payload)));
}

// A record: name, type, class, TTL 60 and the data.
frame record(const frame& owner, uint16_t type, uint16_t cls, const frame& data)
{
    frame f = hex("00 00 00 00 00 00 00 3c 00 00");
    f[0] = uint8_t(type >> 8);
    f[1] = uint8_t(type);
    f[2] = uint8_t(cls >> 8);
    f[3] = uint8_t(cls);
    f[8] = uint8_t(data.size() >> 8);
    f[9] = uint8_t(data.size());
    return cat({owner, f, data});
}

const frame question_a = cat({name("host.test"), hex("00 01 00 01")});
const frame pointer = hex("c0 0c");

struct dns_case {
    const char* name;
    frame payload;
    uint16_t dns_status;
    uint16_t nbtns_status;
};

std::vector<dns_case> dns_cases()
{
    frame truncated_name = cat({header(0, 1), name("host.test")});
    truncated_name.resize(truncated_name.size() - 1);
    return {
        {"query", cat({header(0, 1), question_a}), DNS_ok, DNS_ok},
        {"11 bytes", frame(11), DNS_short, DNS_short},
        {"label byte 0x40", cat({header(0, 1), hex("40 00 01 00 01")}), DNS_bad_label, DNS_bad_label},
        {"label byte 0x80", cat({header(0, 1), hex("04 74 65 73 74 80 00 01 00 01")}), DNS_bad_label,
         DNS_bad_label},
        {"name without its end", truncated_name, DNS_name_overrun, DNS_name_overrun},
        {"label past the end", cat({header(0, 1), hex("05 61 62")}), DNS_name_overrun, DNS_name_overrun},
        {"pointer cut short", cat({header(0, 1), hex("c0")}), DNS_name_overrun, DNS_name_overrun},
        {"question without type and class", cat({header(0, 1), name("a"), hex("00 01 00")}),
         DNS_bad_record, DNS_bad_record},
        {"more questions than bytes", cat({header(0, 2), question_a}), DNS_name_overrun, DNS_name_overrun},
        {"record fixed part cut short", cat({header(0, 1, 1), question_a, pointer, hex("00 01 00 01 00")}),
         DNS_bad_record, DNS_bad_record},
        {"record data cut short", cat({header(0, 1, 1), question_a, pointer, hex("00 01 00 01 00 00 00 3c 00 04 c0")}),
         DNS_bad_record, DNS_bad_record},
        {"a in of 6 bytes", cat({header(0, 1, 1), question_a, record(pointer, 1, 1, filler(6))}), DNS_bad_record,
         DNS_bad_record},
        {"a in of 4 bytes", cat({header(0, 1, 1), question_a, record(pointer, 1, 1, filler(4))}), DNS_ok, DNS_ok},
        // mDNS marks the class with its cache-flush bit; the record is still IN.
        {"a in with cache flush of 2 bytes", cat({header(0, 0, 1), record(name("x"), 1, 0x8001, filler(2))}),
         DNS_bad_record, DNS_ok},
        {"a none of 0 bytes", cat({header(5, 0, 0, 1), record(name("x"), 1, 254, {})}), DNS_ok, DNS_ok},
        {"a none of 2 bytes", cat({header(5, 0, 0, 1), record(name("x"), 1, 254, filler(2))}), DNS_bad_record,
         DNS_ok},
        {"a chaos of 2 bytes", cat({header(0, 0, 1), record(name("x"), 1, 3, filler(2))}), DNS_ok, DNS_ok},
        {"nb of 6 bytes", cat({header(0, 0, 1), record(name("x"), 0x20, 1, filler(6))}), DNS_ok, DNS_ok},
        {"nb of 7 bytes", cat({header(0, 0, 1), record(name("x"), 0x20, 1, filler(7))}), DNS_ok, DNS_bad_record},
        {"nb of 7 bytes waiting for an ack", cat({header(7, 0, 1), record(name("x"), 0x20, 1, filler(7))}),
         DNS_ok, DNS_ok},
        // Only DNS stops at an opcode it does not read: the record is never looked at.
        {"status opcode", cat({header(2, 0, 1), record(name("x"), 1, 1, filler(6))}), DNS_ok, DNS_bad_record},
    };
}

TEST(dns_msg, statuses_of_both_flavours)
{
    dns_msg dns, nbt;
    for (const dns_case& c : dns_cases()) {
        SCOPED_TRACE(c.name);
        parsed p(dns_frame(c.payload));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(netlib_parse_dns(&p.h, &dns), c.dns_status);
        EXPECT_EQ(dns.status, c.dns_status);
        EXPECT_EQ(netlib_parse_nbtns(&p.h, &nbt), c.nbtns_status);
        EXPECT_EQ(nbt.status, c.nbtns_status);
    }
}

TEST(dns_msg, spans_of_names_and_records)
{
    frame payload = cat({header(0, 1, 1, 0, 1), question_a, record(pointer, 1, 1, hex("c0 00 02 07")),
                         record(name("x.test"), 16, 1, hex("03 61 62 63"))});
    parsed p(dns_frame(payload));
    dns_msg m;
    ASSERT_EQ(netlib_parse_dns(&p.h, &m), DNS_ok);
    uint8_t* base = p.h.data.p;
    EXPECT_EQ(m.header, base);
    ASSERT_EQ(m.questions.size(), 1u);
    EXPECT_EQ(m.questions[0].name, base + 12);
    EXPECT_EQ(m.questions[0].name_end - m.questions[0].name, 11);
    EXPECT_EQ(m.questions[0].fixed, m.questions[0].name_end);
    ASSERT_EQ(m.answers.size(), 1u);
    EXPECT_TRUE(m.authority.empty());
    ASSERT_EQ(m.additional.size(), 1u);
    const dns_record& a = m.answers[0];
    EXPECT_EQ(a.name_end - a.name, 2); // the compression pointer, not followed
    EXPECT_EQ(a.fixed, a.name_end);
    EXPECT_EQ(a.rdata, a.fixed + 10);
    EXPECT_EQ(a.rdata_end - a.rdata, 4);
    EXPECT_EQ(a.rdata[3], 7);
    EXPECT_EQ(m.additional[0].rdata_end, p.h.data.e);
}

TEST(dns_msg, other_opcodes_leave_the_lists_empty)
{
    parsed full(dns_frame(cat({header(0, 1), question_a})));
    parsed status(dns_frame(cat({header(2, 1), question_a})));
    dns_msg m;
    ASSERT_EQ(netlib_parse_dns(&full.h, &m), DNS_ok);
    ASSERT_EQ(m.questions.size(), 1u);
    ASSERT_EQ(netlib_parse_dns(&status.h, &m), DNS_ok);
    EXPECT_EQ(m.header, status.h.data.p);
    EXPECT_TRUE(m.questions.empty());
}

// The header counts are the sender's word: a 12-byte message that claims
// 65535 entries in every section must not make the parser reserve them.
TEST(dns_msg, counts_beyond_the_bytes_reserve_nothing)
{
    parsed p(dns_frame(hex("00 00 00 00 ff ff ff ff ff ff ff ff")));
    dns_msg m;
    EXPECT_EQ(netlib_parse_dns(&p.h, &m), DNS_name_overrun);
    EXPECT_LE(m.questions.capacity(), 1u);
    EXPECT_EQ(m.answers.capacity(), 0u);
    EXPECT_EQ(netlib_parse_nbtns(&p.h, &m), DNS_name_overrun);
    EXPECT_LE(m.questions.capacity(), 1u);
}

TEST(dns_msg, captured_lookup)
{
    std::vector<frame> frames = pcap_fixture("dns.pcap");
    ASSERT_EQ(frames.size(), 4u);
    int a = 0, aaaa = 0;
    for (const frame& f : frames) {
        parsed p(f);
        ASSERT_TRUE(p.ok);
        dns_msg m;
        ASSERT_EQ(netlib_parse_dns(&p.h, &m), DNS_ok);
        ASSERT_EQ(m.questions.size(), 1u);
        frame qname(m.questions[0].name, m.questions[0].name_end);
        EXPECT_EQ(qname, name("host.fixture.test"));
        for (const dns_record& r : m.answers) {
            uint16_t type = uint16_t(r.fixed[0] << 8 | r.fixed[1]);
            if (type == 1) {
                ++a;
                EXPECT_EQ(frame(r.rdata, r.rdata_end), hex("c0 00 02 07"));
            } else if (type == 28) {
                ++aaaa;
                EXPECT_EQ(r.rdata_end - r.rdata, 16);
            }
        }
    }
    EXPECT_EQ(a, 1);
    EXPECT_EQ(aaaa, 1);
}

TEST(nbtdg_msg, header_and_payload)
{
    parsed shortp(dns_frame(filler(9), 138));
    parsed exact(dns_frame(filler(10), 138));
    parsed longer(dns_frame(filler(14), 138));
    nbtdg_msg m;
    EXPECT_EQ(netlib_parse_nbtdg(&shortp.h, &m), NBTDG_short);
    EXPECT_EQ(m.header, nullptr);
    EXPECT_EQ(netlib_parse_nbtdg(&exact.h, &m), NBTDG_ok);
    EXPECT_EQ(m.header, exact.h.data.p);
    EXPECT_EQ(m.payload.p, m.payload.e);
    EXPECT_EQ(netlib_parse_nbtdg(&longer.h, &m), NBTDG_ok);
    EXPECT_EQ(m.payload.p, longer.h.data.p + 10);
    EXPECT_EQ(m.payload.e - m.payload.p, 4);
}

} // namespace
