#pragma once

// The control socket of tarnell-testserver (--control PATH): a Unix-domain
// stream socket through which a test that runs the server as a process
// steers it. One command a line, answered with zero or more lines and then
// "ok" or "error <why>"; hex without spaces:
//
//   send HEX              sends the payload (type byte and fields, malformed
//                         ones too) to every open connection; "ok <count>"
//   script RULE           puts a scripted rule (ts_script.h's text form,
//                         e.g. "on 2 reply 0205") before the others
//   received [TYPE]       one line "<conn> <type> <hex>" per message the
//                         engine sent, oldest first, all or of one type
//   clear                 forgets the received messages
//   account ID PASS       adds an account for the password method
//   bits ID HEX           sets the account's bits (0x20 IPv6 on) and sends
//                         its logged-in client the information about
//                         itself; its peers get them with their next
//                         information request about it
//   net WORDS             the network model's commands (ts_networks.h),
//                         e.g. "net list", "net show 900-000-001"
//   link WORDS            the connection broker's commands (ts_broker.h),
//                         e.g. "link path relayed", "link stats"
//   probe WORDS           the probes of the clients (ts_probes.h), e.g.
//                         "probe udp-ping 1 7", "probe icmp 10.0.0.2 ab",
//                         "probe tcp-echo 0x1234 0xabcd", "probe tcp"
//   mobile WORDS          a mobile client's messages (ts_mobile.h), e.g.
//                         "mobile link 900-000-001 900-000-002 add"
//
// Loop thread only; the server outlives its control.

#include "events/evl.h"
#include "platform/local_socket.h"

#include <memory>
#include <string>
#include <vector>

class test_control_server;
class ts_control_conn;

class ts_control : public evl_cb {
public:
    ts_control(test_control_server& server, evl& loop);
    ~ts_control() override;
    ts_control(const ts_control&) = delete;
    ts_control& operator=(const ts_control&) = delete;

    // False (with a log line) when the socket cannot be made.
    bool listen(const std::string& path);
    // Answers one command line (without its line feed).
    std::string command(const std::string& line);

    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}

private:
    test_control_server& server_;
    local_listener listener_;
    evl_sock reg_{this};
    std::vector<std::unique_ptr<ts_control_conn>> conns_;
};
