// The report of the computer's local IPv4 adapters to the servers, sent
// once after a gateway network member's domain came up with its renumbered
// address: which kinds of private networks the computer sits in, so that
// the servers can pick virtual addresses that clash with none.

#include "client2/engine/vlan/vlan_report.h"

#include "client2/engine/vlan/vlan.h"

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/vlan/vlan_server_cb.h"
#include "client2/engine/store/engine_state.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"
#include "common/msg.h"

namespace {

// The summary bits of the report.
enum : uint32_t {
    report_net10 = 0x1,
    report_net172 = 0x2,
    report_net192 = 0x4,
    report_other = 0x8,
    report_net10_whole = 0x10, // a 10.0.0.0/8 adapter with mask 255.0.0.0
    report_vpn_prefix = 0x20,  // a domain adapter in the virtual networks' range
};

// Least significant octet first, unlike the other fields of server messages.
void put_reversed(bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

uint32_t ordinary_bits(const ip4_adapter& a)
{
    if ((a.address & 0xFF000000) == 0x0A000000)
        return a.mask == 0xFF000000 ? report_net10 | report_net10_whole : uint32_t(report_net10);
    if ((a.address & 0xFFF00000) == 0xAC100000)
        return report_net172;
    if ((a.address & 0xFFFF0000) == 0xC0A80000)
        return report_net192;
    return report_other;
}

} // namespace

void vlan_report::send_msg_t21_log_nat()
{
    if (report_waiting_.empty() || report_waiting_ == report_last_)
        return;
    std::vector<ip4_adapter> adapters;
    if (!ctx_->adp.list_ip4_adapters(adapters) || adapters.empty())
        return;
    uint32_t flags = 0;
    bytes records;
    for (const ip4_adapter& a : adapters) {
        // The domain's adapter has not got its address yet: the report
        // waits for the next change.
        if (a.name == report_waiting_ && a.address == 0)
            return;
        const bool vpn = v_.domains_.count(a.name) != 0;
        if (vpn) {
            if ((a.address & 0xFF000000) == (ctx_->st.tuning[0] & 0xFF000000))
                flags |= report_vpn_prefix;
        } else {
            flags |= ordinary_bits(a);
        }
        records.push_back(vpn ? 1 : 0);
        put_reversed(records, a.address);
        put_reversed(records, a.mask);
    }
    log_printf("ses: << msg_t21_log_nat (%08X, %d) ..\n", flags, static_cast<int>(records.size()));
    bytes m;
    msg_put_u8(m, msg_t21_log_nat);
    msg_put_u32(m, flags);
    put_len(m, static_cast<uint32_t>(records.size()));
    m += records;
    ctx_->vlan_server.send_to_servers(m);
    report_last_ = report_waiting_;
    report_waiting_.clear();
}
