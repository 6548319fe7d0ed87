/*
 * Ties the stored members to named rows of a table, which the load and save functions hand to the
 * settings file code; a member without a row is not kept across a restart. Network states share
 * one list row, whose callbacks turn each map entry into a line and back. With no configuration
 * folder, load does nothing and still succeeds, while save reports failure.
 */
#include "client2/engine/store/engine_state.h"

#include "client2/engine/store/line_scan.h"
#include "client2/shared/cfg_escape.h"
#include "client2/shared/cfg_file.h"

namespace {

constexpr const char* file_state = "t2-engine.ini";

} // namespace

bool net_state_line_parse(const std::string& value, net_state_map& map)
{
    // Searched before unescaping, since an escaped comma belongs to the id and would look like the
    // separator afterwards.
    size_t comma = find_unescaped(value, ',');
    if (comma == std::string::npos)
        return false;
    int first, second;
    line_scan s(value, comma + 1);
    if (!s.scan("%d", {&first}) || (first != 0 && first != 1))
        return false;
    // "a, 1, 0" gives online 1 and wanted 0; "a, 1" has no further comma, so both become 1.
    size_t next = find_unescaped(value, ',', s.pos());
    if (next == std::string::npos) {
        second = first;
    } else {
        line_scan t(value, next + 1);
        if (!t.scan("%d", {&second}) || (second != 0 && second != 1))
            return false;
    }
    std::string id = value.substr(0, comma);
    cfg_unescape(id);
    // Reached only after every check, so a refused line adds no entry. A repeated id overwrites
    // the earlier one.
    net_state& e = map[id];
    e.online = first != 0;
    e.wanted = second != 0;
    e.work = 0;
    return true;
}

std::string net_state_line_format(const std::string& id, const net_state& s)
{
    return cfg_escape(id) + ", " + (s.online ? "1" : "0") + ", " + (s.wanted ? "1" : "0");
}

// The list callbacks capture this object, so a copy of the table would still work on the
// original's net_states.
engine_state::engine_state(const shared_config& config) : config_(config)
{
    table["Reconnect"] = cfg_bind_bool(reconnect);
    table["Conn.Last"] = cfg_bind_u32(conn.last);
    table["CreateAcc"] = cfg_bind_bool(create_acc);
    table["Nickname"] = cfg_bind_string(nickname);
    table["VIP4Addr"] = cfg_bind_u32(vip4_addr, CFGF_ip);
    table["VIP4Mask"] = cfg_bind_u32(vip4_mask, CFGF_ip);
    table["NetState"] = cfg_bind_list(
        [this](const std::string& value) { net_state_line_parse(value, net_states); },
        [this](uint32_t index, std::string& out) {
            // The index is a position in the map's order; false says that there is no entry at it.
            if (index >= net_states.size())
                return false;
            auto it = std::next(net_states.begin(), index);
            out = net_state_line_format(it->first, it->second);
            return true;
        });
    table["Bits"] = cfg_bind_u32(bits, CFGF_hex);
    table["Bits2"] = cfg_bind_u32(bits2, CFGF_hex);
    table["ZqxEmail"] = cfg_bind_string(email);
    table["HostSent"] = cfg_bind_string(host_sent);
    table["IPv6Cfg"] = cfg_bind_u8(ipv6_cfg);
    table["RetryDisc"] = cfg_bind_u32(retry_disc);
    table["VByte"] = cfg_bind_u64(vbyte);
    table["CU.Date"] = cfg_bind_u32(cu_date);
    table["CU.Used"] = cfg_bind_bool(cu_used);
}

engine_state::~engine_state() = default;

std::string engine_state::file_path() const
{
    return config_.config_dir + "/" + file_state;
}

bool engine_state::load()
{
    if (!config_.config_dir.empty())
        cfg_file_load(file_path(), table);
    return true;
}

bool engine_state::save()
{
    if (config_.config_dir.empty())
        return false;
    // A new account that the identity file does not hold yet is none that
    // the next start could log in with: until it is written, the file keeps
    // asking for an enrolment, as it did before this one.
    const bool create_acc_now = create_acc;
    if (status & STATUS_account_unsaved)
        create_acc = true;
    const bool saved = cfg_file_save(file_path(), table);
    // Put back whether or not the write succeeded: the override is meant for the file alone, and
    // the running engine goes on with its own value.
    create_acc = create_acc_now;
    return saved;
}
