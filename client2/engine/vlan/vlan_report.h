#pragma once

// The local adapter report (vlan_report.cc), a part of the virtual LAN with
// its own state: after a member's domain came up renumbered, the next
// change of local addresses lists the computer's IPv4 adapters to the
// servers, once per domain. The virtual LAN owns the part and reaches it
// through `vlan::report()`. Loop thread only.

#include <string>

class vlan;
struct engine_ctx;

class vlan_report {
public:
    explicit vlan_report(vlan& v) : v_(v) {}
    vlan_report(const vlan_report&) = delete;
    vlan_report& operator=(const vlan_report&) = delete;
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }

    // The domain named `name` came up renumbered: it waits to be reported.
    void wait_for(const std::string& name) { report_waiting_ = name; }
    void send_msg_t21_log_nat();
    // The name of the domain that waits to be reported.
    const std::string& report_waiting() const { return report_waiting_; }

private:
    vlan& v_;
    engine_ctx* ctx_ = nullptr;
    std::string report_waiting_;
    std::string report_last_;
};
