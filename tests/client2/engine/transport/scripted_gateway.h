/*
 * One background thread plays the gateway: it polls a UDP socket and a TCP listener in turn and
 * answers from data the test has set up. A search datagram gets the canned answers, which can
 * point the client at the listener; each HTTP connection then carries one request, which is
 * recorded before it is answered. The thread reads the script fields without a lock, so they must
 * be filled in before run(). While it runs, tests look at its work through seen(), count() and the
 * atomic search counter.
 */
#pragma once

// A scripted gateway on loopback for the port-mapping tests.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipe_test_util.h"

namespace scripted {

// Gives an empty string when `a` is missing, and everything after `a` when `b` is, since substr
// cuts the oversized length at the end.
inline std::string between(const std::string& s, const std::string& a, const std::string& b)
{
    size_t i = s.find(a);
    if (i == std::string::npos)
        return {};
    i += a.size();
    return s.substr(i, s.find(b, i) - i);
}

inline std::string http_reply(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A scripted gateway on loopback: answers each M-SEARCH with `answers`
// ("PORT" stands for its HTTP port), serves a description and a mapping
// table, and records every HTTP request it was sent.
struct gateway {
    struct entry {
        std::string desc;
        uint16_t port;
        std::string proto;
    };
    // Each string goes out as a datagram of its own for every search, so an empty list makes a
    // gateway that stays silent.
    std::vector<std::string> answers = {"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                                        "LOCATION: http://127.0.0.1:PORT/desc.xml\r\n\r\n"};
    // Two services are listed, so a client that takes the first controlURL gets /l3 instead of the
    // WANIPConnection's /ctl.
    std::string description = "<root><device><serviceList>"
                              "<service><serviceType>urn:schemas-upnp-org:service:Layer3:1</serviceType>"
                              "<controlURL>/l3</controlURL></service>"
                              "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
                              "<controlURL>/ctl</controlURL></service>"
                              "</serviceList></device></root>";
    bool endless = false; // the description's body never ends
    std::vector<entry> table;

    int udp = -1;
    uint16_t udp_port = 0;
    loopback_listener http;
    std::mutex mu;
    std::vector<std::string> requests;
    std::atomic<int> searches{0};
    std::atomic<bool> stop{false};
    // Connections left open by an endless description, kept so the destructor can close them.
    std::vector<int> held;
    std::thread th;

    gateway()
    {
        EXPECT_EQ(sk_udp_create(udp), 0);
        EXPECT_EQ(sk_bind(udp, ip4_loopback, 0), 0);
        uint32_t ip;
        EXPECT_EQ(sk_getsockname(udp, ip, udp_port), 0);
    }
    ~gateway()
    {
        // The thread must be joined before the sockets close, because it still polls and appends
        // to `held` until it sees `stop`.
        stop = true;
        if (th.joinable())
            th.join();
        for (int fd : held)
            sk_close(fd);
        sk_close(udp);
    }
    void run()
    {
        th = std::thread([this] { serve(); });
    }
    std::vector<std::string> seen()
    {
        // Returns a copy, so the caller can walk it while the thread appends more requests.
        std::lock_guard<std::mutex> g(mu);
        return requests;
    }
    size_t count(const std::string& what)
    {
        size_t n = 0;
        // A request counts once, however often it contains `what`.
        for (auto& r : seen())
            n += r.find(what) != std::string::npos;
        return n;
    }

private:
    void serve()
    {
        while (!stop) {
            pollfd p[2] = {{udp, POLLIN, 0}, {http.fd, POLLIN, 0}};
            // The 20 ms timeout lets the loop notice `stop` when no traffic arrives.
            if (poll(p, 2, 20) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                char buf[1500];
                uint32_t ip;
                uint16_t port;
                int err;
                if (sk_recvfrom(udp, buf, sizeof buf, ip, port, err) > 0) {
                    ++searches;
                    // Each answer is copied, so the placeholder survives for the next search.
                    for (auto a : answers) {
                        size_t i = a.find("PORT");
                        if (i != std::string::npos)
                            a.replace(i, 4, std::to_string(http.port));
                        sk_sendto(udp, a.data(), a.size(), ip, port, err);
                    }
                }
            }
            if (p[1].revents & POLLIN)
                answer_one();
        }
    }
    void answer_one()
    {
        int c = -1;
        if (sk_accept(http.fd, c) != 0 || c < 0)
            return;
        // Reads must block, or a request arriving in pieces would be cut short; the two-second
        // timeout keeps a stalled client from holding the thread forever.
        fcntl(c, F_SETFL, fcntl(c, F_GETFL) & ~O_NONBLOCK);
        timeval tv{2, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string req;
        char buf[4096];
        for (;;) {
            size_t head = req.find("\r\n\r\n");
            if (head != std::string::npos) {
                std::string len = between(req, "Content-Length: ", "\r\n");
                // With the blank line at offset 100 and a Content-Length of 20, the request is
                // complete at 124 bytes; without that header it ends at 104.
                if (req.size() >= head + 4 + (len.empty() ? 0 : std::stoul(len)))
                    break;
            }
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            req.append(buf, size_t(n));
        }
        {
            // Recorded before the reply is written, so a client that has its answer will find its
            // request in seen().
            std::lock_guard<std::mutex> g(mu);
            requests.push_back(req);
        }
        std::string out;
        bool keep = false;
        if (req.rfind("GET ", 0) == 0) {
            if (endless) {
                out = "HTTP/1.0 200 OK\r\n\r\n<root>";
                keep = true;
            } else {
                out = http_reply("200 OK", description);
            }
        } else if (req.find("#GetGenericPortMappingEntry") != std::string::npos) {
            size_t i = std::stoul(between(req, "<NewPortMappingIndex>", "<"));
            // Indexes count from 0: with two entries, 0 and 1 are answered and 2 gets the error
            // that ends the listing.
            if (i < table.size())
                out = "HTTP/1.0 200 OK\r\n\r\n<NewRemoteHost></NewRemoteHost><NewExternalPort>" +
                      std::to_string(table[i].port) + "</NewExternalPort><NewProtocol>" + table[i].proto +
                      "</NewProtocol><NewPortMappingDescription>" + table[i].desc + "</NewPortMappingDescription>";
            else
                out = http_reply("500 Internal Server Error", "<errorDescription>Invalid NewPortMappingIndex"
                                                              "</errorDescription>");
        } else {
            // Any other request succeeds and leaves `table` unchanged.
            out = http_reply("200 OK", "<ok/>");
        }
        (void)!write(c, out.data(), out.size());
        // The HTTP/1.0 replies carry no length, so closing the connection is what ends their body.
        if (keep)
            held.push_back(c);
        else
            sk_close(c);
    }
};

} // namespace scripted
