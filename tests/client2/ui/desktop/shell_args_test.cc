/*
 * Checks the rules between the interface and the programs it starts: which links and folders may
 * be opened, the argument vectors for pinging and browsing a peer, and which peers count as
 * reachable. Commands are compared as vectors, one element per argument, so no shell quoting is
 * involved.
 */
#include "client2/ui/desktop/shell_args.h"

#include <gtest/gtest.h>

namespace {

TEST(shell_args, only_web_and_mail_targets_reach_the_shell)
{
    struct row {
        const char* target;
        bool allowed;
    } rows[] = {
        {"https://www.tarnell.example/help", true},
        {"HTTP://a.example", true},
        {"mailto:someone@a.example", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"~/.bashrc", false},
        {"smb://10.0.0.1/", false},
        {"javascript:alert(1)", false},
        {"-e", false},
        {"", false},
        {"https://a.example/\nfile:///x", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(shell_target_allowed(r.target), r.allowed) << r.target;

    // Only the absolute path passes; "--help" could otherwise be read as an option by the program
    // that receives it.
    EXPECT_TRUE(local_folder_allowed("/var/lib/tarnell-2/ui"));
    EXPECT_FALSE(local_folder_allowed("relative/dir"));
    EXPECT_FALSE(local_folder_allowed("--help"));
    EXPECT_FALSE(local_folder_allowed(""));
}

TEST(shell_args, peer_argument_vectors)
{
    EXPECT_EQ(ping_peer_argv("090-123-456.local"),
              (std::vector<std::string>{"x-terminal-emulator", "-e", "ping", "090-123-456.local"}));
    // The IPv6 address needs brackets in the URL, since its colons would otherwise read as a port
    // separator.
    EXPECT_EQ(shell_open_argv(browse_peer_url("fd00::1", false)),
              (std::vector<std::string>{"xdg-open", "smb://[fd00::1]/"}));
    EXPECT_EQ(browse_peer_url("10.1.2.3", true), "smb://10.1.2.3/");

    // "-c1" would reach ping as an option, not a host.
    for (const char* bad : {"", "-c1", "a b", "a;b", "$(id)", "10.0.0.1/x"})
        EXPECT_FALSE(peer_host_allowed(bad)) << bad;
    for (const char* good : {"10.1.2.3", "fd00::1", "090-123-456.local"})
        EXPECT_TRUE(peer_host_allowed(good)) << good;
}

TEST(shell_args, reachable_peers)
{
    // With equal bits and links, state 4 is reachable and state 3 is not.
    struct row {
        uint32_t state, bits;
        size_t links;
        bool want;
    } rows[] = {
        {4, 0, 1, true},
        {3, 0, 1, false},
        {7, TUN_PROBLEM_blocked, 0, false},
        {4, TUN_PROBLEM_ip_mismatch, 1, false},
        {4, TUN_PROBLEM_ip_mismatch, 0, true}, // the mismatch counts only with links
    };
    for (const row& r : rows)
        EXPECT_EQ(peer_reachable(r.state, r.bits, r.links), r.want) << r.state << " " << r.bits << " " << r.links;
}

} // namespace
