// The receive path's replay check at the moment a new SA takes over.

#include "crypto/cipher.h"
#include "support/log_capture.h"
#include "tunnel_pair.h"

#include <cstring>

// Found in review: a packet numbered 0, the first under a new SA, was
// accepted, dispatched and promoted the SA, because the promotion skips the
// replay check and a fresh window takes 0. No sender numbers a packet 0
// under an SA, so one that arrives is a replay (or forged from one).
TEST_F(tunnel_pair, number_0_is_never_fresh_not_even_first_under_a_new_sa)
{
    link_up();
    key_tunnel();
    tunnel& tb = b.other->tun;
    struct link* lb = tb.links[0].get();
    ASSERT_EQ(tb.link_sa, 1u) << "the new SA waits for its first packet";

    // Sealed under a's outbound SA as a's own packets are, MAC and all.
    const tun_sa& sa = *a.other->tun.sec_o.c;
    bytes clear(16, 'x');
    clear[0] = static_cast<char>(0x84);
    clear[15] = 1; // one byte of padding
    std::vector<uint8_t> pkt(10 + clear.size() + 16 + 32);
    pkt[3] = 0xB1;                      // b's tid; bytes 4-7, the number, stay 0
    pkt[8] = uint8_t(sa.spi >> 8), pkt[9] = uint8_t(sa.spi);
    std::memcpy(pkt.data() + 10, clear.data(), clear.size());
    uint8_t* iv = pkt.data() + 10 + clear.size();
    std::memset(iv, 7, 16);
    sa.cipher->cbc_encrypt(pkt.data() + 10, pkt.data() + 10, clear.size() / 16, iv);
    sa.mac.compute(pkt.data(), pkt.size() - 32, pkt.data() + pkt.size() - 32);

    {
        log_capture log;
        b.eng.tun().receiver().on_link_packet(pkt.data(), pkt.size(), lb);
        EXPECT_TRUE(log.contains("tun: duplicate seqno !!")) << log.text();
        EXPECT_FALSE(log.contains("tun: promoting new sa")) << log.text();
    }
    EXPECT_EQ(b.received(), 0u);
    EXPECT_EQ(tb.link_sa, 1u) << "not promoted";
    EXPECT_TRUE(tb.links[0]->sa_in) << "the link SAs stay";

    // The sender's own first packet, numbered 1, promotes it.
    bytes payload(16, 'y');
    payload[0] = static_cast<char>(0x84);
    ASSERT_TRUE(send(a, payload, true));
    ASSERT_TRUE(run_until([&] { return b.received() == 1; }));
    EXPECT_EQ(tb.link_sa, 0u);
}
