#include "client2/shared/shared_state.h"

#include "support/hex.h"

#include <gtest/gtest.h>

namespace {

std::string len_text(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

// Every member set apart from its default, in wire order.
shared_state busy_state()
{
    shared_state r;
    r.create_acc = false;
    r.client_id = 0x11223344;
    r.state = 17;
    r.step_done = false;
    r.reconnect = true;
    r.conn = {1, 2, 3, 4, "srv", 0x0A000001, 443, "pxy", 0x0A000002, 8080};
    r.error = 5;
    r.error_detail = 6;
    r.retryable = true;
    r.last_server_msg = 7;
    r.server_code = 8;
    r.session_byte = 9;
    r.session_number = 10;
    r.session_bytes = hex_bytes("00 FF");
    r.nickname = "nick";
    r.vip4_addr = 0x0B000001;
    r.vip4_mask = 0xFF000000;
    r.own_ip4 = 0xC0A80001;
    r.fourth_ip4 = 0x01020304;
    r.vip6_addr[0] = 0xFD;
    r.vip6_addr[15] = 0x01;
    r.addr_byte = 11;
    r.bits = 0x80000000;
    r.bits_mask = 12;
    r.bits2 = 0x180;
    r.email = "a@b";
    r.account_flag = false;
    r.account_number = 13;
    r.net_states["net-b"] = {true, false, 0};
    r.net_states["net-a"] = {false, true, 0};
    r.update_state = 2;
    r.update_result = 1;
    r.update_version = "2.3.1.0";
    r.update_changes = "c";
    r.update_package = "p";
    r.update_n1 = 14;
    r.update_n2 = 15;
    r.update_auto = true;
    r.status = 1;
    r.ipv6_level = 3;
    r.ipv6_cfg = 2;
    r.status_client = 16;
    r.update_requester = 17;
    r.last_error = 0x1FF;    // only the low byte travels
    r.error_source = 0x203;
    r.source_detail = 18;
    return r;
}

const std::string busy_state_wire =
    hex_bytes("00 11223344 11 00 01 11223344"
              " 00000001 00000002 00000003 00000004") + len_text("srv") + hex_bytes("0A000001 01BB") + len_text("pxy")
    + hex_bytes("0A000002 1F90"
                " 00000005 00000006 01 00000007 00000008"
                " 00 09 0000000A 02 00FF") + len_text("nick")
    + hex_bytes("0B000001 FF000000 C0A80001 01020304 FD000000000000000000000000000001 0B"
                " 80000000 0000000C 00000180") + len_text("a@b")
    + hex_bytes("00 0000000D"
                " 02") + len_text("net-a") + hex_bytes("00 01") + len_text("net-b") + hex_bytes("01 00")
    + hex_bytes("02 01") + len_text("2.3.1.0") + len_text("c") + len_text("p")
    + hex_bytes("0000000E 0000000F 01 01 03 02 00000010 00000011 FF 03 00000012");

} // namespace

TEST(shared_state, fresh_record)
{
    bytes out;
    shared_state_write(out, shared_state());
    EXPECT_EQ(to_hex(out),
              to_hex(hex_bytes("01 00000000 02 01 00 00000000"
                               " 00000000 00000000 00000000 00000000 00 00000000 0000 00 00000000 0000"
                               " 00000000 00000000 00 00000000 00000000"
                               " 01 00 00000000 00 00"
                               " 00000000 00000000 00000000 00000000 00000000000000000000000000000000 00"
                               " 00000000 00000000 00000000 00 01 00000000"
                               " 00"
                               " 00 00 00 00 00 00000000 00000000 00 00 00 00 00000000 00000000 00 00 00000000")));
}

TEST(shared_state, every_member_has_its_place)
{
    bytes out;
    shared_state_write(out, busy_state());
    EXPECT_EQ(to_hex(out), to_hex(busy_state_wire));

    shared_state back;
    parser p(out);
    shared_state_read(p, back);
    EXPECT_TRUE(p.at_end());
    shared_state want = busy_state();
    want.last_error = 0xFF;
    want.error_source = 0x03;
    EXPECT_EQ(back, want);
}

TEST(shared_state, later_copy_of_a_doubled_member_wins)
{
    bytes wire = busy_state_wire;
    wire[0] = 1;                 // first CreateAcc says true, the second false
    wire[3] = 0x55;              // the first client id differs
    wire[4] = 0x66;
    shared_state r;
    parser p(wire);
    shared_state_read(p, r);
    EXPECT_FALSE(r.create_acc);
    EXPECT_EQ(r.client_id, 0x11223344u);
}

TEST(shared_state, malformed_records)
{
    shared_state r;
    // A network listed twice.
    bytes dup = busy_state_wire;
    size_t at = dup.find(len_text("net-b"));
    dup.replace(at, 6, len_text("net-a"));
    parser p(dup);
    EXPECT_THROW(shared_state_read(p, r), parser::err);
    // Any cut.
    for (size_t n = 0; n < busy_state_wire.size(); n += 7) {
        bytes cut = busy_state_wire.substr(0, n);
        parser q(cut);
        EXPECT_THROW(shared_state_read(q, r), parser::err) << n;
    }
}
