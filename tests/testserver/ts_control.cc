/*
 * Accepts clients on a local socket, cuts what they send into lines, runs each line as a command
 * against the test control server and writes the returned text back. A ts_control_conn buffers one
 * client's bytes and calls ts_control::command, which chooses by the first word and either hands
 * the remaining words to a part of the server or works on the server's state directly. Ended
 * clients stay in conns_ until the next accept event or the destructor removes them.
 */
#include "testserver/ts_control.h"

#include "common/log.h"
#include "common/text_forms.h"
#include "platform/socket.h"
#include "stack/io_tcp_pipe.h"
#include "testserver/test_server.h"
#include "testserver/ts_hex.h"

#include <cstdlib>
#include <sstream>

// One client of the control socket: reads lines, writes the answers.
class ts_control_conn : public io_pipe_cb {
public:
    ts_control_conn(ts_control& control, int fd, evl& loop) : control_(control), io_(tcp_pipe_create(fd, loop))
    {
        io_->open(this);
    }
    ~ts_control_conn() override { close(); }

    bool open() const { return io_ != nullptr; }
    void close()
    {
        // Cleared first, so an on_io_close raised from within close() does not close the pipe a
        // second time.
        io_pipe* io = io_;
        io_ = nullptr;
        if (io)
            io->close();
    }

    void on_io_ready() override {}
    void on_io_read(bytes& data) override
    {
        in_ += data;
        // A read may hold part of a line or several: "clear\nrec" runs one command and keeps "rec"
        // for the next read. The loop tests io_ each time, so lines left after the connection
        // ended are not run.
        for (size_t nl; io_ && (nl = in_.find('\n')) != std::string::npos;) {
            std::string line = in_.substr(0, nl);
            in_.erase(0, nl + 1);
            bytes answer = control_.command(line);
            if (io_)
                io_->write(answer);
        }
    }
    void on_io_close() override { close(); }
    void on_io_error(const char*, int32_t) override { close(); }

private:
    ts_control& control_;
    io_pipe* io_;
    std::string in_;
};

ts_control::ts_control(test_control_server& server, evl& loop) : evl_cb(loop), server_(server) {}

ts_control::~ts_control()
{
    conns_.clear();
    // The socket is taken off the loop before its listener is torn down, so the loop never watches
    // a dead descriptor.
    if (reg_.sock >= 0)
        loop().sock_unwatch(reg_);
    local_unlisten(listener_);
}

bool ts_control::listen(const std::string& path)
{
    int err = local_listen(path, nullptr, listener_);
    if (err) {
        log_printf("tsv: cannot listen on %s: %d\n", path.c_str(), err);
        return false;
    }
    reg_.sock = listener_.fd;
    reg_.interest = EVL_read;
    loop().sock_watch(reg_);
    log_printf("tsv: control socket %s\n", path.c_str());
    return true;
}

void ts_control::on_event(evl_sock& reg, uint32_t)
{
    // Ended connections are deleted here and not in their own callbacks, where the object would be
    // destroyed while its method is still running.
    std::erase_if(conns_, [](const std::unique_ptr<ts_control_conn>& c) { return !c->open(); });
    // One event can stand for several waiting clients, so accepting goes on until it fails.
    for (;;) {
        int fd = -1;
        if (sk_accept(reg.sock, fd) != 0)
            return;
        conns_.push_back(std::make_unique<ts_control_conn>(*this, fd, loop()));
    }
}

std::string ts_control::command(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "send") {
        std::string hex;
        bytes payload;
        if (!(in >> hex) || !bytes_of_hex(hex, payload) || payload.empty())
            return "error send needs a payload in hex\n";
        // Counted before sending, so a connection that ends during send_all is still in the
        // answer.
        size_t sent = server_.open_connections();
        server_.send_all(payload);
        return "ok " + std::to_string(sent) + "\n";
    }
    if (word == "net") {
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        std::vector<ts_delivery> out;
        // The command fills out with messages for clients; they are handed to the server before
        // the answer returns, so a test that has read the answer knows this was done.
        std::string answer = server_.networks.command(words, out);
        server_.deliver_net(out);
        return answer;
    }
    if (word == "link") {
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        return server_.broker.command(words);
    }
    if (word == "mobile") {
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        std::vector<ts_delivery> out;
        std::string answer = server_.mobile.command(words, out);
        server_.deliver(out);
        return answer;
    }
    if (word == "probe") {
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        return server_.probes.command(words);
    }
    if (word == "script") {
        std::string rule;
        // Takes the rest of the line with its spaces, as a rule may have several words. Text that
        // yields no rule or more than one is refused.
        std::getline(in, rule);
        ts_script s;
        std::string error;
        if (!s.load(rule, error) || s.rules.size() != 1)
            return "error bad rule\n";
        server_.script.add_first(s.rules[0]);
        return "ok\n";
    }
    if (word == "received") {
        // -1 selects every message. A word that is not a number becomes 0 through atoi and so
        // selects type 0.
        int type = -1;
        std::string t;
        if (in >> t)
            type = std::atoi(t.c_str());
        std::string out;
        for (const ts_received& m : server_.received) {
            if (type >= 0 && m.type() != type)
                continue;
            out += std::to_string(m.conn) + " " + std::to_string(m.type()) + " " + hex_of(m.payload) + "\n";
        }
        // The closing "ok" marks the end of the list; without a match it is the whole answer.
        return out + "ok\n";
    }
    if (word == "clear") {
        server_.received.clear();
        return "ok\n";
    }
    if (word == "account") {
        std::string id, pass;
        if (!(in >> id >> pass))
            return "error account needs an id and a password\n";
        server_.login.accounts.add(id, pass);
        return "ok\n";
    }
    if (word == "nick") {
        std::string id, nick;
        ts_account* a = nullptr;
        // The lookup runs only after both words were read, and a null result means the account is
        // unknown.
        if (!(in >> id >> nick) || !(a = server_.login.accounts.find(id)))
            return "error nick needs a known account and a nickname\n";
        // Clients learn it from their next information request about it.
        a->nickname = nick;
        return "ok\n";
    }
    if (word == "bits") {
        std::string id, hex;
        ts_account* a = nullptr;
        if (!(in >> id >> hex) || !(a = server_.login.accounts.find(id)))
            return "error bits needs a known account and hex bits\n";
        // Read as base 16, so "1f" gives 31; text without a leading hex number gives 0.
        a->bits = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
        // The client hears of its new bits at once; its peers when they
        // next ask about it.
        server_.deliver({{a->id, ts_login::info_of(*a, a->id)}});
        return "ok\n";
    }
    return "error unknown command\n";
}
