// A mobile client through the test control server: the server announces
// its link (71), carries its frames (72) and its address request (70). The
// engine logs in for real; the server plays the mobile client with frames
// it builds.

#include "client2/engine/engine.h"
#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "client2/shared/server_msg_types.h"
#include "../recording_parts.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/temp_root.h"
#include "testserver/test_server.h"
#include "testserver/ts_hex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

const std::string mobile_id = "900-000-777";
// The digits of mobile_id as a number. In hex it is 35a4ec09, the form found in the log line and
// the raw messages below.
constexpr uint32_t mobile_number = 900000777;

// Counts over the whole log since the fixture was built, so tests compare with an earlier count.
// The search resumes one character on, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t count(const log_capture& logs, const std::string& needle)
{
    const std::string text = logs.text();
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

class mobile_links : public testing::Test {
protected:
    mobile_links() : st(cfg)
    {
        server_loop.init();
        // ASSERT cannot be used in a constructor, so the result is kept for
        // online_with_mobile_peer to check.
        loop_ok = loop.init();
        options.server_key = ts_test_server_key();
        server = std::make_unique<test_control_server>(options, ts_script::login(), server_loop);
        EXPECT_TRUE(server->start());
        server->login.accounts.add(mobile_id, "pw").bits = 0x8;
        cfg.config_dir = dir.path();
        // The engine gets the public half of the key that the server was given above; the two must
        // belong together for the login to work.
        cfg.server_pub = options.server_key->pub;
        cfg.lb_mask = 0;
        cfg.conn_mask = CONN_native;
        cfg.srv_addr = "127.0.0.1";
        cfg.srv_port = server->port(ts_kind::native);
        cfg.conn_timeout = 60000;
        cfg.disable_upnp = true;
        eng = std::make_unique<engine>(loop, cfg, st, rec.parts());
        eng->ses().set_conn_mgr(std::make_unique<conn_mgr_dummy>(&eng->ses(), loop));
        // Peers are placed in "Null", which takes no frames.
        eng->vpn().add_vpn_domain(vpn_null_domain, false);
    }
    ~mobile_links() override
    {
        // The engine goes first, while both loops and the server still exist; the server then
        // needs turns of its loop to notice the closed connection.
        eng.reset();
        turn_until([&] { return server->open_connections() == 0; }, 5);
    }

    // Engine and server share this thread, so neither moves unless its loop is turned here. The
    // condition is tested before the clock, so one that already holds passes without a turn; false
    // means the time ran out.
    bool turn_until(const std::function<bool()>& done, int seconds = 20)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            for (evl* l : {&server_loop, &loop})
                l->run_once(2);
        }
        return true;
    }
    // For checks that something does not happen: there is no condition to wait for, so both loops
    // get a fixed number of turns.
    void turns(int n = 20)
    {
        for (int i = 0; i < n; i++)
            for (evl* l : {&server_loop, &loop})
                l->run_once(1);
    }

    // The first word chooses the handler, "net" for networks and anything else for mobile, and is
    // not passed on. An "ok\n" means that the server took the command; the engine sees the
    // resulting messages only once the loops turn, so callers wait for the effect.
    std::string command(std::vector<std::string> words)
    {
        std::vector<ts_delivery> out;
        std::string answer = words[0] == "net" ? server->networks.command({words.begin() + 1, words.end()}, out)
                                               : server->mobile.command({words.begin() + 1, words.end()}, out);
        server->deliver(out);
        return answer;
    }

    // The engine is online with the mobile client as a peer in a network.
    void online_with_mobile_peer()
    {
        ASSERT_TRUE(loop_ok);
        ASSERT_TRUE(eng->ses().connmgr_go_online(true));
        ASSERT_TRUE(turn_until([&] { return st.state == STATE_online && st.step_done; })) << logs.text();
        // The fixture sets no username, so the engine's own id is read only after the login is
        // done.
        me = cfg.username;
        ASSERT_EQ(command({"net", "add", "900-000-001", "mobiles", me}), "ok\n");
        ASSERT_EQ(command({"net", "member", "900-000-001", mobile_id}), "ok\n");
        ASSERT_EQ(command({"net", "online", "900-000-001", me, "1"}), "ok\n");
        ASSERT_EQ(command({"net", "online", "900-000-001", mobile_id, "1"}), "ok\n");
        // The commands take effect in the engine later and step by step: the peer may be unknown
        // at first, or known but not yet placed in a domain.
        ASSERT_TRUE(turn_until([&] {
            peer* p = eng->ros().find_peer(mobile_id);
            return p && p->mobile() && p->vpn;
        })) << logs.text();
    }

    // Null until the engine knows the peer, so the callers that look into it need
    // online_with_mobile_peer first.
    peer* mobile() { return eng->ros().find_peer(mobile_id); }
    size_t mobile_link_count()
    {
        size_t n = 0;
        for (const auto& l : mobile()->tun.links)
            n += l->kind == LINK_T_mobile;
        return n;
    }

    // The order of these members matters: st is built from cfg and rec from loop, and destruction
    // in reverse takes the engine and the server before the loops they run on. The log capture
    // goes last and so covers the teardown.
    log_capture logs;
    temp_root root;
    evl server_loop;
    ts_options options;
    std::unique_ptr<test_control_server> server;
    evl loop;
    bool loop_ok = false;
    temp_dir dir;
    win32_config cfg;
    win32_state st;
    recording_parts rec{loop};
    std::unique_ptr<engine> eng;
    std::string me;
};

} // namespace

TEST_F(mobile_links, the_link_carries_bare_frames_both_ways_and_is_counted)
{
    online_with_mobile_peer();
    ASSERT_EQ(command({"mobile", "link", me, mobile_id, "add"}), "ok\n");
    ASSERT_TRUE(turn_until([&] { return mobile_link_count() == 1; })) << logs.text();
    ASSERT_EQ(command({"mobile", "link", me, mobile_id, "add"}), "ok\n");
    ASSERT_TRUE(turn_until([&] { return logs.text().find("set link [mobile via_server 35a4ec09]") != std::string::npos; }))
        << logs.text();
    EXPECT_EQ(mobile_link_count(), 1u) << "a second add sets the same link";
    // This reference keeps the link readable after the server has removed it; the last checks read
    // its counters then.
    ref_ptr<struct link> l = mobile()->tun.links.at(0);
    EXPECT_EQ(l->tid, mobile_number);
    EXPECT_TRUE(l->active);
    EXPECT_FALSE(mobile()->tun.need_ka) << "a mobile client sends no keep-alives";

    // 60 bytes in: counted once on the link and the tunnel, though the
    // domain (not up here) takes nothing.
    const uint64_t packets = l->stats.packets_in.total, payload = l->stats.payload_in.total;
    const uint64_t wire = l->stats.wire_in.total, tunnel_payload = mobile()->tun.stats.payload_in.total;
    // The frame is given in hex, so 120 digits make 60 bytes of 0xaa.
    ASSERT_EQ(command({"mobile", "frame", me, mobile_id, std::string(120, 'a')}), "ok\n");
    ASSERT_TRUE(turn_until([&] { return l->stats.packets_in.total == packets + 1; })) << logs.text();
    EXPECT_EQ(l->stats.payload_in.total, payload + 60);
    // Wire and payload grow by the same 60 bytes: the type and number that message 72 puts in
    // front are not counted.
    EXPECT_EQ(l->stats.wire_in.total, wire + 60);
    EXPECT_EQ(mobile()->tun.stats.payload_in.total, tunnel_payload + 60);
    // A packet that the server builds: IPv4 and UDP headers and two bytes.
    ASSERT_EQ(command({"mobile", "udp", me, mobile_id, "10.0.0.9", "5000", "0102"}), "ok\n");
    ASSERT_TRUE(turn_until([&] { return l->stats.packets_in.total == packets + 2; })) << logs.text();
    // 20 bytes of IPv4 header, 8 of UDP header and the 2 bytes of data make 30, on top of the 60
    // before.
    EXPECT_EQ(l->stats.payload_in.total, payload + 60 + 30);

    // Out: bare in 72 under the client's number, as many as the link's rate
    // lets through in one moment (bits per second, 1000-byte packets).
    const bytes packet(1000, 'x');
    const uint32_t rate = l->mobile_limiter.rate;
    // One packet is 8000 bits, so a rate of 1000000 would let 125 through. The bounds make sure
    // that at least one packet passes and that the limiter, not the end of the 300 sends, sets the
    // count.
    ASSERT_GT(rate, 8000u);
    ASSERT_LT(rate / 8000, 300u);
    for (int i = 0; i < 300; i++)
        eng->tun().vpn_send_frame(*mobile(), reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 1, 0);
    // One type byte, four bytes of number and the 1000 bytes as they are, with no length between:
    // 1005 bytes in all.
    bytes want;
    msg_put_u8(want, msg_mobile_pkt);
    msg_put_u32(want, mobile_number);
    want += packet;
    ASSERT_TRUE(turn_until([&] { return server->of_type(msg_mobile_pkt).size() == rate / 8000; })) << logs.text();
    // More turns would bring out packets that were merely late; the count has to stay where it is.
    turns();
    EXPECT_EQ(server->of_type(msg_mobile_pkt).size(), rate / 8000);
    EXPECT_EQ(server->of_type(msg_mobile_pkt).at(0).payload, want);

    // Remove: the link goes; a second remove finds none and changes nothing.
    ASSERT_EQ(command({"mobile", "link", me, mobile_id, "remove"}), "ok\n");
    ASSERT_TRUE(turn_until([&] { return mobile()->tun.links.empty(); })) << logs.text();
    // Taken after the first remove, whose own reset must not be counted against the second.
    const size_t resets = count(logs, "tunnel reset");
    ASSERT_EQ(command({"mobile", "link", me, mobile_id, "remove"}), "ok\n");
    // The log line shows that the second remove has been handled; comparing the resets earlier
    // would prove nothing.
    ASSERT_TRUE(turn_until([&] {
        return logs.text().find("ses: msg_mobile_links removes no mobile link of [" + mobile_id + "], dropped\n")
               != std::string::npos;
    })) << logs.text();
    EXPECT_EQ(count(logs, "tunnel reset"), resets);

    // A frame for a link that no longer exists is dropped without a word.
    const std::string before = logs.text();
    ASSERT_EQ(command({"mobile", "frame", me, mobile_id, "00"}), "ok\n");
    turns();
    EXPECT_EQ(l->stats.packets_in.total, packets + 2);
    // The log only grows, so cutting off the earlier length leaves what was written since the
    // frame was sent.
    const std::string after = logs.text().substr(before.size());
    EXPECT_EQ(after.find("\nses:"), std::string::npos) << after;
    EXPECT_EQ(after.find("\ntun:"), std::string::npos) << after;
}

TEST_F(mobile_links, address_requests_are_answered_with_zeros_or_kept_pending)
{
    online_with_mobile_peer();
    // Nobody the engine knows: answered at once with the number and zeros.
    ASSERT_EQ(command({"mobile", "ip", me, "999-999-999"}), "ok\n");
    ASSERT_TRUE(turn_until([&] { return server->of_type(msg_mobile_vpn_ip).size() == 1; })) << logs.text();
    bytes zeros;
    msg_put_u8(zeros, msg_mobile_vpn_ip);
    msg_put_u32(zeros, 999999999);
    // Five numbers of four bytes: the address, two DNS servers, the gateway and the mask. The
    // empty domain name follows.
    zeros += bytes(20, '\0');
    msg_put_string(zeros, "");
    EXPECT_EQ(server->of_type(msg_mobile_vpn_ip).at(0).payload, zeros);

    // A known client whose domain has no address pool waits, listed once.
    ASSERT_EQ(command({"mobile", "ip", me, mobile_id}), "ok\n");
    ASSERT_EQ(command({"mobile", "ip", me, mobile_id}), "ok\n");
    // Two log lines show that both requests have been handled, so the single entry below is not
    // just the first one seen early.
    ASSERT_TRUE(turn_until([&] { return count(logs, "ses: no ip manager") == 2; })) << logs.text();
    EXPECT_EQ(eng->vpn().gw_dhcp().mobile_ip_requests(), std::vector<std::string>{mobile_id});
    EXPECT_EQ(server->of_type(msg_mobile_vpn_ip).size(), 1u);
}

TEST_F(mobile_links, malformed_requests_end_the_session)
{
    online_with_mobile_peer();
    // 71 and 70 with a byte too many, 79 too short.
    for (const char* hex : {"471035a4ec0900", "4635a4ec0900", "4f35a4ec09"}) {
        SCOPED_TRACE(hex);
        bytes m;
        // The first byte is the message number: 0x47 is 71, 0x46 is 70 and 0x4f is 79. Each
        // message also holds the client's number 35a4ec09, so only the length is at odds.
        ASSERT_TRUE(bytes_of_hex(hex, m));
        // Earlier cases have left the same line in the log, so each case waits for one more than
        // it found.
        const size_t before = count(logs, "ses: >> malformed message");
        server->send_all(m);
        ASSERT_TRUE(turn_until([&] { return count(logs, "ses: >> malformed message") == before + 1; })) << logs.text();
        EXPECT_TRUE(turn_until([&] { return server->open_connections() == 0; })) << "the session ended";
        // The bad message ended the session, so the next case needs a new login before the server
        // can send to the engine again.
        ASSERT_TRUE(eng->ses().connmgr_go_online(true));
        ASSERT_TRUE(turn_until([&] { return st.state == STATE_online && st.step_done; })) << logs.text();
    }
    // The refused 71 has not left a link behind.
    EXPECT_EQ(mobile_link_count(), 0u);
}
