// The frame builders checked by an independent dissector: tshark reads the
// frames with IP and UDP checksum validation on.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "builder_samples.h"
#include "pcap_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

bool have_tshark()
{
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (access((dir + "/tshark").c_str(), X_OK) == 0)
            return true;
    return false;
}

// One line per frame: IP, UDP and ICMPv6 checksum status (1 good, 0 bad),
// DHCP type, ICMPv6 type, and the malformed and expert marks (empty when
// the dissector found nothing wrong).
std::vector<std::string> dissect(const std::string& pcap)
{
    std::string out;
    run_tool({"tshark", "-r", pcap, "-o", "ip.check_checksum:TRUE", "-o", "udp.check_checksum:TRUE", "-T",
                 "fields", "-E", "separator=,", "-e", "ip.checksum.status", "-e", "udp.checksum.status", "-e",
                 "icmpv6.checksum.status", "-e", "dhcp.option.dhcp", "-e", "icmpv6.type", "-e", "_ws.malformed",
                 "-e", "_ws.expert.severity"},
        "", out);
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

frame build(dhcp_data d)
{
    size_t size = 1514;
    frame buf(size);
    if (!dhcp_build_frame(&d, buf.data(), &size))
        return {};
    buf.resize(size);
    return buf;
}

frame build(icmp6_data d)
{
    size_t size = 1514;
    frame buf(size);
    if (!icmp6_build_frame(&d, buf.data(), &size))
        return {};
    buf.resize(size);
    return buf;
}

TEST(tshark, accepts_built_frames_with_checksums_checked)
{
    if (!have_tshark())
        GTEST_SKIP() << "tshark is not installed; the built frames are not checked by a dissector";
    const dhcp_option end_only[] = {{255}};
    dhcp_data bare = sample_offer();
    bare.options = end_only;
    frame minimal = build(bare);
    ASSERT_EQ(minimal.size(), 283u);
    // A broken UDP checksum proves the check is on.
    frame broken = build(sample_discover());
    broken[40] ^= 1;

    temp_dir dir;
    std::string path = dir.file("built.pcap");
    ASSERT_TRUE(pcap_write(path, {build(sample_discover()), build(sample_offer()), minimal,
                                  build(sample_advertisement()), broken}));
    std::vector<std::string> expected = {
        "1,1,,1,,,",
        "1,1,,2,,,",
        "1,1,,,,,", // no message type option: tshark reads it as plain BOOTP
        ",,1,,136,,",
        "1,0,,1,,,8388608", // a warning for the bad checksum
    };
    std::vector<std::string> got = dissect(path);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size() - 1; ++i)
        EXPECT_EQ(got[i], expected[i]) << "frame " << i + 1;
    EXPECT_EQ(got.back().substr(0, 4), "1,0,") << got.back();
}

} // namespace
