/*
 * Builds the registry paths of an adapter's settings and reads values under one strict rule of
 * type and size. reg_read_dword relies on reg_read_value for the checks and only decodes the
 * bytes. The log helper adds the adapter layer's prefix.
 */
#include "netdev/netdev_reg.h"

#include <cstdarg>
#include <cstdio>

#include "common/log.h"
#include "netdev/netdev_rec.h"
#include "platform/registry.h"

namespace {

std::string network_key(const std::string& guid)
{
    return std::string("System\\CurrentControlSet\\Control\\Network\\") + netdev_class_guid + "\\" + guid;
}

} // namespace

std::string netdev_driver_key(const std::string& guid) { return std::string(netdev_class_key) + "\\" + guid; }
std::string netdev_connection_key(const std::string& guid) { return network_key(guid) + "\\Connection"; }
std::string netdev_bindings_key(const std::string& guid) { return network_key(guid) + "\\Bindings"; }

std::string netdev_tcpip_key(const std::string& guid)
{
    return "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + guid;
}

bool reg_read_value(const std::string& key, const std::string& name, uint32_t type, std::string& out)
{
    uint32_t found = 0;
    std::string data;
    // Exactly 2048 bytes still pass, 2049 do not. `out` is written only after all checks, so a
    // refused value leaves it unchanged.
    if (!reg_get_value(reg_root::local_machine, key, name, found, data, false) || data.size() > 2048)
        return false;
    if (found != type || (type == REG_dword && data.size() != 4))
        return false;
    if (type != REG_sz && type != REG_multi_sz && type != REG_dword)
        return false;
    out = std::move(data);
    return true;
}

bool reg_read_dword(const std::string& key, const std::string& name, uint32_t& out)
{
    std::string data;
    if (!reg_read_value(key, name, REG_dword, data))
        return false;
    out = 0;
    // Starts at the most significant byte, the last one: bytes 10 27 00 00 (hex) give 0x2710, or
    // 10000. The cast stops a negative char from spreading its sign bits.
    for (int i = 3; i >= 0; --i)
        out = out << 8 | static_cast<uint8_t>(data[size_t(i)]);
    return true;
}

void tap_log_w(const char* format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // The text is already formatted and goes through "%s", so a percent sign in it is not read as
    // a format again.
    log_printf("tap: %s", buf);
}
