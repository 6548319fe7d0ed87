/*
 * Looks up the proxy script location that a DHCP client has already received, from either of two
 * independent sources. The NetworkManager path walks the bus objects from the manager to its
 * active connections, on to each one's DHCPv4 configuration and its options, and stops at the
 * first usable text. The lease path reads numbered files in a folder and decodes a hex line from
 * them. Both trim the text and treat an empty result as not found, and both leave the caller's url
 * untouched unless they return true.
 */
#include "platform/dhcp_wpad.h"

#include "platform/file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <systemd/sd-bus.h>
#include <vector>

namespace {

const char* const nm_dest = "org.freedesktop.NetworkManager";
// NetworkManager is local and answers at once; a hung one must not take the
// discovery's whole time.
constexpr uint64_t nm_call_timeout_us = 3000000;

// Gives 0 to 15, or -1 for anything else; 'F' is lowered to 'f' and gives 15. The cast to unsigned
// char matters because tolower must not get a negative value.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A DHCP server often ends a text option with a zero byte.
void trim(std::string& s)
{
    // Zero bytes and white space may be mixed at the end, so both are removed in one loop. At the
    // front only white space goes.
    while (!s.empty() && (s.back() == '\0' || isspace(static_cast<unsigned char>(s.back()))))
        s.pop_back();
    size_t start = 0;
    while (start < s.size() && isspace(static_cast<unsigned char>(s[start])))
        ++start;
    s.erase(0, start);
}

// Each call waits at most its own bound and never past the caller's
// deadline; false when that has passed already.
bool nm_call_bound(sd_bus* bus, std::chrono::steady_clock::time_point deadline)
{
    // Must be called again before each bus call, because the time left shrinks as the calls run.
    // With 1 s left the timeout is 1 s; with 10 s left it is the 3 s bound.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    sd_bus_set_method_call_timeout(bus, std::min<uint64_t>(nm_call_timeout_us, static_cast<uint64_t>(left.count())));
    return true;
}

// Reads one object path property. The bus has no null path, so "/" stands for no object and counts
// as a failure, as does an empty path.
bool get_object(sd_bus* bus, const char* path, const char* iface, const char* name, std::string& out)
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_get_property(bus, nm_dest, path, iface, name, &err, &reply, "o");
    const char* p = nullptr;
    if (r >= 0)
        r = sd_bus_message_read(reply, "o", &p);
    // `p` points into the reply, so the text is copied before the reply is released.
    if (r > 0 && p)
        out = p;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return r > 0 && !out.empty() && out != "/";
}

// Appends to `out`, which keeps the primary connection at the front. An error ends the reading
// quietly, and the paths read so far stay.
void get_objects(sd_bus* bus, const char* path, const char* iface, const char* name, std::vector<std::string>& out)
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_get_property(bus, nm_dest, path, iface, name, &err, &reply, "ao");
    if (r >= 0)
        r = sd_bus_message_enter_container(reply, 'a', "o");
    const char* p = nullptr;
    while (r > 0 && (r = sd_bus_message_read(reply, "o", &p)) > 0)
        out.push_back(p);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
}

// The "wpad" entry of a DHCP4Config object's Options (a{sv}, the values
// texts).
bool options_wpad(sd_bus* bus, const std::string& config, std::string& url)
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_get_property(bus, nm_dest, config.c_str(), "org.freedesktop.NetworkManager.DHCP4Config",
                                "Options", &err, &reply, "a{sv}");
    bool found = false;
    if (r >= 0)
        r = sd_bus_message_enter_container(reply, 'a', "{sv}");
    // Each round enters one dictionary entry, reads its key, skips the value and leaves the entry.
    // The reader is sequential: without the skip, the entry could not be left and the next one not
    // reached.
    while (r > 0 && !found && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(reply, "s", &key);
        if (r > 0 && std::string(key) == "wpad") {
            const char* value = nullptr;
            // A value that is not a string fails this read and counts as no entry.
            if (sd_bus_message_read(reply, "v", "s", &value) > 0 && value) {
                std::string text = value;
                trim(text);
                if (!text.empty()) {
                    url = text;
                    found = true;
                }
            }
            // Keys are unique in a dictionary, so nothing is searched after "wpad", even when its
            // text was empty.
            break;
        }
        if (r > 0)
            r = sd_bus_message_skip(reply, "v");
        if (r >= 0)
            r = sd_bus_message_exit_container(reply);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return found;
}

} // namespace

bool dhcp_wpad_from_network_manager(std::string& url, std::chrono::steady_clock::time_point deadline)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return false;
    const char* nm_path = "/org/freedesktop/NetworkManager";
    const char* nm_iface = "org.freedesktop.NetworkManager";
    std::vector<std::string> active;
    std::string primary;
    // Without NetworkManager on the bus the first call fails and so does
    // the second, each at once.
    if (nm_call_bound(bus, deadline) && get_object(bus, nm_path, nm_iface, "PrimaryConnection", primary))
        active.push_back(primary);
    if (nm_call_bound(bus, deadline))
        get_objects(bus, nm_path, nm_iface, "ActiveConnections", active);
    bool found = false;
    for (size_t i = 0; i < active.size() && !found; ++i) {
        // The list of active connections normally names the primary one again; it was asked first,
        // at index 0.
        if (i > 0 && active[i] == primary)
            continue;
        std::string config;
        // The deadline is checked before both calls. Once it has passed, the remaining connections
        // go by without a bus call.
        if (nm_call_bound(bus, deadline) &&
            get_object(bus, active[i].c_str(), "org.freedesktop.NetworkManager.Connection.Active", "Dhcp4Config",
                config) &&
            nm_call_bound(bus, deadline))
            found = options_wpad(bus, config, url);
    }
    sd_bus_flush_close_unref(bus);
    return found;
}

bool dhcp_lease_wpad(const std::string& text, std::string& url)
{
    static const std::string key = "OPTION_252=";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        // Compared at the start of a line only, so the key inside another line's value does not
        // match. The key has no newline, so a match also ensures that the length computed below
        // cannot go under zero.
        if (text.compare(pos, key.size(), key) == 0) {
            std::string hex = text.substr(pos + key.size(), end - pos - key.size());
            trim(hex);
            // Two digits make one byte, so an odd count is malformed. The first line with the key
            // decides: a bad one ends the search and no later line is tried.
            if (hex.empty() || hex.size() % 2 != 0)
                return false;
            std::string value;
            for (size_t i = 0; i < hex.size(); i += 2) {
                int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
                if (hi < 0 || lo < 0)
                    return false;
                // "68" gives 6 * 16 + 8 = 104, the letter 'h'.
                value.push_back(static_cast<char>(hi * 16 + lo));
            }
            trim(value);
            if (value.empty())
                return false;
            url = value;
            return true;
        }
        // After a last line without a newline this is one past the text's size, which ends the
        // loop.
        pos = end + 1;
    }
    return false;
}

bool dhcp_wpad_from_leases(const std::string& folder, std::string& url)
{
    DIR* d = opendir(folder.c_str());
    if (!d)
        return false;
    std::vector<long> links;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long index = strtol(e->d_name, &end, 10);
        // Takes only names that are a positive number to their last character: "2" passes, while
        // "..", "2.tmp" and "0" do not.
        if (end != e->d_name && *end == '\0' && index > 0)
            links.push_back(index);
    }
    closedir(d);
    // Sorted as numbers, so link 2 comes before link 10, and the result does not depend on the
    // folder's order.
    std::sort(links.begin(), links.end());
    for (long index : links) {
        std::string text;
        // An unreadable or empty file, or one without a usable option, just passes the turn to the
        // next link.
        if (os_read_file(folder + "/" + std::to_string(index), text) && dhcp_lease_wpad(text, url))
            return true;
    }
    return false;
}
