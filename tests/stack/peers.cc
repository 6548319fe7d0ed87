/*
 * Starts the network peers that tests connect to, and computes a reference PRF in a separate
 * Python process. A constructor publishes a nonzero port only once its peer has reported that it
 * is listening, so a port still at 0 is how a failed start shows. The two external programs differ
 * in how they get that port: openssl picks its own and the number is parsed from its output, while
 * tinyproxy is given one found by a short-lived probe socket. The echo peer needs no process,
 * because one thread polls the listening socket and its connections until the destructor stops it.
 */
#include "peers.h"

#include "support/hex.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Returns a listening descriptor that the caller must close, or -1 with `port` left unchanged.
int loopback_listen(uint16_t& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zeroed sin_port makes bind choose a free port, and getsockname then writes the chosen
    // one back into `a`. The short-circuit order keeps each call from running after an earlier
    // failure.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

tls_rev_server::tls_rev_server(const std::string& cipher)
{
    std::string conf = dir.file("empty.cnf");
    temp_dir::write(conf, "");
    proc = std::make_unique<child_process>(
        std::vector<std::string>{"openssl", "s_server", "-tls1", "-cipher", cipher, "-nocert", "-rev", "-accept",
            "127.0.0.1:0", "-keylogfile", dir.file("keylog")},
        std::vector<std::string>{"OPENSSL_CONF=" + conf});
    if (!proc->wait_for("ACCEPT 127.0.0.1:") || !proc->wait_for("\n"))
        return;
    std::string out = proc->output();
    size_t at = out.find("ACCEPT 127.0.0.1:") + 17;
    port = uint16_t(std::stoul(out.substr(at, out.find('\n', at) - at)));
}

std::string tls_rev_server::master_secret(const std::string& client_random) const
{
    std::ifstream in(dir.file("keylog"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string label, random, master;
        // The log holds hex text, so the raw random is converted for the comparison and the secret
        // is converted back to raw bytes.
        if (fields >> label >> random >> master && label == "CLIENT_RANDOM" && random == lower_hex(client_random))
            return hex_bytes(master.c_str());
    }
    return "";
}

http_proxy::http_proxy(const std::vector<std::string>& lines)
{
    // tinyproxy wants a fixed port: take a free one from the kernel and hand
    // it over, trying again should another program grab it in between.
    for (int attempt = 0; attempt < 5 && port == 0; attempt++) {
        uint16_t p = 0;
        int fd = loopback_listen(p);
        if (fd < 0)
            continue;
        close(fd);
        std::string conf = "Port " + std::to_string(p) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n" +
            "LogLevel Info\n";
        for (const std::string& l : lines)
            conf += l + "\n";
        std::string path = dir.file("tinyproxy.conf");
        temp_dir::write(path, conf);
        proc = std::make_unique<child_process>(std::vector<std::string>{"tinyproxy", "-d", "-c", path});
        // Setting the port also ends the loop; after a failed start it stays 0 and the next
        // attempt probes for a new one.
        if (proc->wait_for("Accepting connections"))
            port = p;
    }
}

echo_server::echo_server()
{
    listen_fd = loopback_listen(port);
    if (listen_fd >= 0)
        thread = std::thread([this] { serve(); });
}

echo_server::~echo_server()
{
    // The thread must be joined before the listening socket is closed, since it still polls that
    // descriptor. The 50 ms poll timeout lets an idle thread notice the flag.
    stop = true;
    if (thread.joinable())
        thread.join();
    if (listen_fd >= 0)
        close(listen_fd);
}

void echo_server::serve()
{
    std::vector<pollfd> fds{{listen_fd, POLLIN, 0}};
    char buf[65536];
    while (!stop) {
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        // Walking backwards means an erase shifts only entries already handled, and the listener
        // at index 0 appends its new connection last.
        for (size_t i = fds.size(); i-- > 0;) {
            if (!fds[i].revents)
                continue;
            if (i == 0) {
                int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    fds.push_back({c, POLLIN, 0});
                continue;
            }
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            // Zero is the peer's end of stream and a negative value an error; both drop the
            // connection.
            bool ok = n > 0;
            for (ssize_t off = 0; ok && off < n;) {
                ssize_t w = write(fds[i].fd, buf + off, size_t(n - off));
                ok = w > 0;
                off += w;
            }
            if (!ok) {
                close(fds[i].fd);
                fds.erase(fds.begin() + long(i));
            }
        }
    }
    for (size_t i = 1; i < fds.size(); i++)
        close(fds[i].fd);
}

std::string python_tls10_prf(const std::string& secret, const std::string& label, const std::string& seed,
    size_t length)
{
    temp_dir dir;
    std::string script = dir.file("prf.py");
    // An odd-length secret shares its middle byte between the halves: with 5 bytes, half is 3, so
    // MD5 gets bytes 0 to 2 and SHA-1 bytes 2 to 4.
    temp_dir::write(script,
        "import hmac, hashlib, sys\n"
        "secret, label, seed, n = bytes.fromhex(sys.argv[1]), sys.argv[2].encode(), bytes.fromhex(sys.argv[3]), "
        "int(sys.argv[4])\n"
        "def p_hash(h, k, s):\n"
        "    out, a = b'', s\n"
        "    while len(out) < n:\n"
        "        a = hmac.new(k, a, h).digest()\n"
        "        out += hmac.new(k, a + s, h).digest()\n"
        "    return out[:n]\n"
        "half = (len(secret) + 1) // 2\n"
        "m = p_hash(hashlib.md5, secret[:half], label + seed)\n"
        "s = p_hash(hashlib.sha1, secret[len(secret) - half:], label + seed)\n"
        "print(bytes(x ^ y for x, y in zip(m, s)).hex())\n");
    child_process py({"python3", script, lower_hex(secret), label, lower_hex(seed), std::to_string(length)});
    if (!py.wait_for("\n", helper_start_limit_ms))
        return "";
    std::string out = py.output();
    return hex_bytes(out.substr(0, out.find('\n')).c_str());
}
