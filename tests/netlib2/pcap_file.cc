#include "pcap_file.h"

#include "support/test_paths.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

uint32_t get32(const uint8_t* p, bool swap)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

void put16(std::string& out, uint16_t v)
{
    out.append(reinterpret_cast<const char*>(&v), 2);
}

void put32(std::string& out, uint32_t v)
{
    out.append(reinterpret_cast<const char*>(&v), 4);
}

} // namespace

std::vector<frame> pcap_read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t size = s.size();
    if (size < 24)
        return {};
    uint32_t magic;
    memcpy(&magic, p, 4);
    // Microsecond and nanosecond files, in either byte order.
    bool swap;
    if (magic == 0xa1b2c3d4 || magic == 0xa1b23c4d)
        swap = false;
    else if (magic == 0xd4c3b2a1 || magic == 0x4d3cb2a1)
        swap = true;
    else
        return {};
    if (get32(p + 20, swap) != 1) // LINKTYPE_ETHERNET
        return {};
    std::vector<frame> frames;
    for (size_t at = 24; at + 16 <= size;) {
        uint32_t caplen = get32(p + at + 8, swap);
        at += 16;
        if (caplen > size - at)
            return {};
        frames.emplace_back(p + at, p + at + caplen);
        at += caplen;
    }
    return frames;
}

std::vector<frame> pcap_fixture(const std::string& name)
{
    return pcap_read(std::string(test_paths::source_dir) + "/tests/netlib2/fixtures/" + name);
}

bool pcap_write(const std::string& path, const std::vector<frame>& frames)
{
    std::string out;
    // Native byte order, version 2.4, no time zone, Ethernet frames.
    put32(out, 0xa1b2c3d4);
    put16(out, 2);
    put16(out, 4);
    for (uint32_t v : {0u, 0u, 65535u, 1u})
        put32(out, v);
    uint32_t sec = 1;
    for (const frame& f : frames) {
        for (uint32_t v : {sec++, 0u, uint32_t(f.size()), uint32_t(f.size())})
            put32(out, v);
        out.append(reinterpret_cast<const char*>(f.data()), f.size());
    }
    std::ofstream o(path, std::ios::binary);
    o << out;
    return bool(o);
}
