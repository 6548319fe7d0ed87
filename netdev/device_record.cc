/*
 * Keeps adapter records in the registry and answers which GUID and driver key belong to a link.
 * Reading and writing apply the same GUID and link-name checks, and `netdev_devices` is the one
 * reader the other lookups go through. New records get a random GUID, while links without a record
 * get one computed from their name, so nothing has to be stored for them. Nothing is cached: each
 * lookup reads the registry again.
 */
#include "netdev/device_record.h"

#include <cctype>
#include <cstdio>
#include <net/if.h>
#include <strings.h>

#include "common/log.h"
#include "crypto/digest_openssl.h"
#include "crypto/random.h"
#include "netdev/netdev_rec.h"
#include "netdev/netdev_reg.h"
#include "platform/netlink.h"
#include "platform/registry.h"

namespace {

// The namespace of the link-name GUIDs: a random UUID of our own.
const uint8_t name_space[16] = {0x5e, 0x1c, 0x2b, 0x9a, 0x47, 0x0d, 0x4f, 0x83,
                                0x9b, 0x61, 0x2c, 0xe4, 0x8a, 0x37, 0xd0, 0x15};

// Prints the bytes in array order, without swapping any group. The text is 38 characters, so with
// its terminator it fits the buffer of 40.
std::string guid_text(const uint8_t b[16])
{
    char buf[40];
    snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

// A REG_sz value of the record, by the library's read rule.
bool read_text(const std::vector<reg_entry>& values, const char* name, std::string& out)
{
    // The first value with the name, case ignored, decides. A wrong type, an empty text or more
    // than 2048 bytes is a failure, and `out` then stays unchanged.
    for (auto& v : values) {
        if (strcasecmp(v.name.c_str(), name) != 0)
            continue;
        if (v.type != REG_sz || v.data.empty() || v.data.size() > 2048)
            return false;
        out = v.data;
        return true;
    }
    return false;
}

} // namespace

bool netdev_guid_valid(const std::string& text)
{
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    for (size_t i = 1; i < 37; ++i) {
        // With the opening brace at index 0, groups of 8, 4, 4, 4 and 12 digits put the dashes at
        // 9, 14, 19 and 24 and the closing brace at 37.
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != '-' : !isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// Hashes the namespace and then the name, so the same name gives the same GUID on every run.
// Changing either the namespace bytes or their order would change the GUID of every link without a
// record.
std::string netdev_name_guid(const std::string& kernel_name)
{
    auto ctx = alg_sha1.create();
    ctx->update(name_space, sizeof name_space);
    ctx->update(kernel_name.data(), kernel_name.size());
    uint8_t h[20];
    ctx->final(h);
    // Sets the UUID version to 5 and the variant bits to binary 10, keeping the other bits: 0xA7
    // becomes 0x57 and 0xFF becomes 0xBF. Only the first 16 of the 20 hash bytes are used.
    h[6] = static_cast<uint8_t>((h[6] & 0x0F) | 0x50);
    h[8] = static_cast<uint8_t>((h[8] & 0x3F) | 0x80);
    return guid_text(h);
}

void netdev_devices(std::vector<netdev_device>& out)
{
    out.clear();
    std::vector<std::string> keys;
    // No class key yet: no product adapter was ever installed.
    if (!reg_enum_subkeys(reg_root::local_machine, netdev_class_key, keys))
        return;
    for (auto& sub : keys) {
        // One read of the file per record: the listing runs on the loop thread.
        std::vector<reg_entry> values;
        reg_enum_values(reg_root::local_machine, std::string(netdev_class_key) + "\\" + sub, values);
        netdev_device d;
        // A driver key without a component is an ordinary link's.
        if (!read_text(values, "ComponentId", d.component_id))
            continue;
        // The GUID inside the record must also match the name of its key, case ignored, because
        // the key is later rebuilt from the GUID.
        if (!read_text(values, "NetCfgInstanceId", d.guid) || !netdev_guid_valid(d.guid)
            || strcasecmp(d.guid.c_str(), sub.c_str()) != 0 || !read_text(values, "IfName", d.kernel_name)
            || !netlink_name_valid(d.kernel_name) || !read_text(values, "DriverDesc", d.display_name)) {
            log_printf("tap: device record [%s] unreadable, ignored\n", sub.c_str());
            continue;
        }
        out.push_back(std::move(d));
    }
}

bool netdev_device_write(const netdev_device& d)
{
    if (!netdev_guid_valid(d.guid) || !netlink_name_valid(d.kernel_name)) {
        log_printf("tap: device record [%s, %s] refused\n", d.guid.c_str(), d.kernel_name.c_str());
        return false;
    }
    std::string key = netdev_driver_key(d.guid);
    // Stops at the first value that fails. The component comes last on purpose of order: a new
    // record cut short before it has none, and `netdev_devices` passes it over as an ordinary
    // link's.
    return reg_set_value(reg_root::local_machine, key, "NetCfgInstanceId", REG_sz, d.guid)
        && reg_set_value(reg_root::local_machine, key, "IfName", REG_sz, d.kernel_name)
        && reg_set_value(reg_root::local_machine, key, "DriverDesc", REG_sz, d.display_name)
        && reg_set_value(reg_root::local_machine, key, "ComponentId", REG_sz, d.component_id);
}

bool netdev_device_new(const std::string& kernel_name, netdev_device& out)
{
    std::vector<netdev_device> all;
    netdev_devices(all);
    netdev_device d;
    uint8_t b[16];
    random_bytes(b, sizeof b);
    // Marks the random bytes as a version 4 UUID with the standard variant, which also keeps them
    // distinct from the version 5 GUIDs derived from names.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    d.guid = guid_text(b);
    d.kernel_name = kernel_name;
    d.component_id = tapdev_component_id;
    // Takes the lowest free number, so gaps are filled: with the plain name and " #3" in use, the
    // new adapter gets " #2". The loop ends because the records are finite.
    for (int n = 1;; ++n) {
        d.display_name = tapdev_display_name;
        if (n > 1)
            d.display_name += " #" + std::to_string(n);
        bool taken = false;
        for (auto& o : all)
            taken = taken || o.display_name == d.display_name;
        if (!taken)
            break;
    }
    if (!netdev_device_write(d))
        return false;
    out = d;
    return true;
}

// Links and records both count as taken: with a link tnl0 and a record for tnl1 the answer is
// tnl2. The name is not reserved, so a second call before the link or record is made returns the
// same one.
std::string netdev_next_tap_name()
{
    std::vector<netlink_link> links;
    netlink_links(links);
    std::vector<netdev_device> devices;
    netdev_devices(devices);
    for (int n = 0;; ++n) {
        std::string name = "tnl" + std::to_string(n);
        bool taken = false;
        for (auto& l : links)
            taken = taken || l.name == name;
        for (auto& d : devices)
            taken = taken || d.kernel_name == name;
        if (!taken)
            return name;
    }
}

// Judges the form alone, without looking for a link or record. "tnl0" and "tnl007" pass; "tnl"
// without digits and "tnl1a" do not.
bool netdev_tap_name_ours(const std::string& kernel_name)
{
    if (kernel_name.size() <= 3 || kernel_name.compare(0, 3, "tnl") != 0)
        return false;
    for (size_t i = 3; i < kernel_name.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(kernel_name[i])))
            return false;
    return true;
}

// Records are searched before links, so a product adapter gets the key of its recorded GUID and
// not one derived from its name. The result is the key's path; nothing is held open.
std::optional<std::string> open_netdev_driver_key(const std::string& device_id)
{
    std::vector<netdev_device> devices;
    netdev_devices(devices);
    for (auto& d : devices)
        if (strcasecmp(d.kernel_name.c_str(), device_id.c_str()) == 0)
            return netdev_driver_key(d.guid);
    std::vector<netlink_link> links;
    if (netlink_links(links) == 0)
        for (auto& l : links)
            if (!(l.flags & IFF_LOOPBACK) && strcasecmp(l.name.c_str(), device_id.c_str()) == 0)
                return netdev_driver_key(netdev_name_guid(l.name));
    log_printf("tap: device not found\n");
    return std::nullopt;
}
