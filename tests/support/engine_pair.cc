/*
 * Builds a small test network out of real programs, a server and two engines in separate network
 * namespaces, and drives them from outside. The server starts first, because its port and public
 * key go into the settings each engine reads at its own start. After that an engine is steered by
 * one-shot command-line clients and watched over a lasting interface connection. The waits take
 * events off that one connection and drop those that don't match, so a test has to wait for things
 * in the order they happen. Failures come back as return values, with program output collected for
 * the message.
 */
#include "support/engine_pair.h"

#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/shared_member.h"
#include "common/msg.h"
#include "support/engine_program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// Asks `ready` again every `step` until it holds or `limit` has passed;
// whether it came to hold.
bool poll_until(const std::function<bool()>& ready, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(100))
{
    // The condition is asked before the clock, so it gets at least one try even with a limit of
    // zero. A slow last try may end after the limit and still count.
    const auto deadline = clock_type::now() + limit;
    for (;;) {
        if (ready())
            return true;
        if (clock_type::now() > deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}

std::string hex_bits(uint32_t v)
{
    // Eight digits and the terminator are the longest result, so 16 bytes hold it. There is no 0x
    // prefix: 0x20 becomes "20".
    char text[16];
    snprintf(text, sizeof text, "%x", v);
    return text;
}

} // namespace

long number_after(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    // The digits must follow the key directly: "port 4711\n" with key "port " gives 4711, while
    // another space in between gives -1. When the digits run to the end of the text, `end` is npos
    // and substr cuts the count to what is left.
    at += key.size();
    size_t end = text.find_first_not_of("0123456789", at);
    return end == at ? -1 : std::stol(text.substr(at, end - at));
}

testserver_program::testserver_program(const std::string& program, const netns& ns, const std::string& address,
                                       const std::vector<std::string>& extra)
    : ctl(dir.path() + "/ctl"), ns_(ns)
{
    // Only the command line is put together here. `dir` is declared before `ctl`, so its path
    // exists when the initialiser above uses it, and the namespace is held by reference and must
    // outlive this object.
    argv_ = {program, "--address", address, "--server-key", dir.path() + "/key", "--server-pub",
        dir.path() + "/pub", "--control", ctl};
    argv_.insert(argv_.end(), extra.begin(), extra.end());
}

bool testserver_program::start()
{
    // Started here, not when made: a pair makes its server before it gives
    // the server's namespace its address, and a server that binds first
    // fails with EADDRNOTAVAIL.
    process_ = std::make_unique<child_process>(ns_.exec(argv_));
    // Its key pair is made at the start, which takes a while on a busy machine.
    if (!process_->wait_for("tsv: ready\n", 30000))
        return false;
    // Both values are read only after the ready line, when the port line is in the collected
    // output and the key file is written. Until then `port` is -1 and `pub` is empty, and an
    // engine made from them could not reach the server.
    port = number_after(process_->output(), "tsv: native port ");
    pub = temp_dir::read(dir.path() + "/pub");
    return port > 0 && !pub.empty();
}

engine_box::engine_box(const std::string& program, const netns& ns, const std::string& server_addr,
                       const std::string& pub_key, long port, const std::string& extra)
    : program_path(program), ns(ns)
{
    // `root` is the box's own temporary folder, so engines don't share settings, identity or
    // control socket.
    cfg_dir = root.path() + "/cfg";
    std::filesystem::create_directories(cfg_dir);
    // The web site's name goes to a closed port of the loopback: an
    // interface of the test (which runs outside the namespaces) would
    // otherwise look the product's name up in the host's DNS for its
    // notifications and pages.
    add_settings("Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr " + server_addr + "\nConn.SrvPort " + std::to_string(port)
        + "\nWS.HomeSite 127.0.0.1:9\n" + extra);
    temp_dir::write(cfg_dir + "/t2-server.key", pub_key);
}

void engine_box::add_settings(const std::string& lines) const
{
    // The engine rewrites its settings file without the keys it does not
    // save (Conn.LbMask, Conn.KaServer and most that tests shorten); the
    // override file, read after it and never written, keeps them for a
    // start after a restart.
    for (const char* name : {"/t2-engine.cfg", "/t2-engine-override.cfg"}) {
        // The old content is read and written back with the new lines behind it, a missing file
        // counting as empty. Each call's lines must end in a newline, or the next call's first
        // line would join the last one.
        const std::string path = cfg_dir + name;
        temp_dir::write(path, (temp_dir::exists(path) ? temp_dir::read(path) : std::string()) + lines);
    }
}

bool engine_box::add_tap(const std::string& name) const
{
    // A time-out gives -1 and so counts as failure; the tool, if it still runs, is ended when
    // `add` goes out of scope.
    child_process add(ns.exec({program_path, "--add-tap", name}), {"TARNELL_ROOT=" + root.path()});
    return child_process::exit_code(add.wait_exit(20000)) == 0;
}

bool engine_box::start()
{
    // The shell gets the host name as $0 and the engine's command as "$@", so neither needs
    // quoting. The new UTS namespace keeps the change away from the machine's own name, and exec
    // puts the engine in the shell's place, so terminate() signals the engine and sees its exit
    // status. The new process starts before the assignment destroys the old one, so an earlier
    // engine must have ended by now.
    if (hostname.empty())
        program = engine_program_start(program_path, ns, root.path(), cfg_dir);
    else
        program = std::make_unique<child_process>(ns.exec({"unshare", "--uts", "sh", "-c",
            "hostname \"$0\" && exec \"$@\"", hostname, program_path, "-c", cfg_dir, "-a"}),
            std::vector<std::string>{"TARNELL_ROOT=" + root.path()});
    // The control socket is open only once the running line is printed, so connecting waits for
    // it.
    return program->wait_for(engine_running_line, 30000) && connect_ui();
}

bool engine_box::connect_ui()
{
    return ui.connect(root.path() + "/run/tarnell-2/Tarnell2.Rpc") && ui.handshake(false);
}

std::string engine_box::cli(const std::vector<std::string>& words) const
{
    // The client runs outside the engine's namespace; TARNELL_ROOT alone tells it which engine to
    // talk to.
    std::vector<std::string> argv{program_path, "--cli"};
    argv.insert(argv.end(), words.begin(), words.end());
    // The engine takes one change a second from command-line clients and
    // says "busy" to the next: ask again until it takes it, with a deadline.
    auto deadline = clock_type::now() + std::chrono::seconds(10);
    for (;;) {
        child_process p(argv, {"TARNELL_ROOT=" + root.path()});
        p.wait_exit(20000);
        // The exit status is ignored, so callers judge by the text. Past the deadline the last
        // "busy" answer is returned as it is. The deadline is looked at between tries, so one slow
        // client can overrun it.
        if (p.output().find("failed, busy") == std::string::npos || clock_type::now() > deadline)
            return p.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string engine_box::id() const
{
    std::string text = temp_dir::read(cfg_dir + "/t2-engine.id");
    // Anything before the first digit is skipped and at most 11 characters are kept, so a line end
    // or other text behind them is dropped.
    size_t at = text.find_first_of("0123456789");
    return at == std::string::npos ? "" : text.substr(at, 11);
}

std::string engine_box::own_address() const
{
    // With no words the client prints the engine's status. The value runs from the key to the next
    // space or newline, so a key with nothing behind it gives an empty string, as a missing key
    // does.
    const std::string status = cli({});
    const std::string key = "address    : ";
    size_t at = status.find(key);
    if (at == std::string::npos)
        return {};
    at += key.size();
    return status.substr(at, status.find_first_of(" \n", at) - at);
}

bool engine_box::wait_event(const std::function<bool(uint8_t type, parser& p)>& found, int seconds)
{
    auto end = clock_type::now() + std::chrono::seconds(seconds);
    bytes m;
    while (clock_type::now() < end) {
        // One read waits up to a second, so the whole wait may overrun `seconds` by about that
        // much. The empty check comes first because the type is taken from byte 0.
        if (!ui.read(m, 1000) || m.empty())
            continue;
        parser p(m);
        // Skips the type byte, so `found` starts at the first field. Each message gets a new
        // parser, and one whose fields can't be read counts as no match instead of ending the
        // wait.
        p.take(1);
        try {
            if (found(uint8_t(m[0]), p))
                return true;
        } catch (const parser::err&) {
        }
    }
    // The caller's failure message shows the engine's log up to now.
    if (program)
        program->drain();
    return false;
}

bool engine_box::wait_online_member(const std::string& net, const std::string& peer)
{
    return wait_event([&](uint8_t type, parser& p) {
        // Each msg_get_string takes the next field, so the order of these tests is the order in
        // the message: network, peer, then the member record. Another type stops the test before
        // anything is read.
        if (type != IPC_set_member || msg_get_string(p) != net || msg_get_string(p) != peer)
            return false;
        shared_member r;
        shared_member_read(p, r);
        return r.online == 1;
    });
}

bool engine_box::wait_id_event(uint8_t want, const std::string& id)
{
    return wait_event([&](uint8_t type, parser& p) { return type == want && msg_get_string(p) == id; });
}

bool engine_box::wait_active(const std::string& peer, uint8_t kind, bool tcp, int seconds)
{
    return wait_event([&](uint8_t type, parser& p) {
        if (type != IPC_set_peer)
            return false;
        peer_info r;
        peer_info_read(p, r);
        if (r.peer.id != peer || r.auth_state < 3)
            return false;
        // One and the same link must meet all three conditions: an active UDP link beside an idle
        // TCP one does not satisfy a wait for TCP.
        return std::any_of(r.links.begin(), r.links.end(),
            [&](const shared_link& l) { return l.active && l.kind == kind && l.tcp == tcp; });
    }, seconds);
}

bool engine_box::wait_unlinked(const std::string& peer, int seconds)
{
    return wait_event([&](uint8_t type, parser& p) {
        if (type != IPC_set_peer)
            return false;
        peer_info r;
        peer_info_read(p, r);
        // A peer with an empty link list counts as unlinked too, since none_of holds for an empty
        // range.
        return r.peer.id == peer
            && std::none_of(r.links.begin(), r.links.end(), [](const shared_link& l) { return l.active; });
    }, seconds);
}

bool engine_box::chat(const std::string& peer, const std::string& text)
{
    return chat_result(peer, text) == IPCR_ok;
}

uint8_t engine_box::chat_result(const std::string& peer, const std::string& text, int seconds)
{
    // The result has one entry per text even when sending fails, so at(0) is in range.
    return chat_results(peer, {text}, seconds).at(0);
}

std::vector<uint8_t> engine_box::chat_results(const std::string& target, const std::vector<std::string>& texts,
                                              int seconds, bool to_network)
{
    // One failed send gives 0 for every text, including those already sent.
    if (!send_chats(target, texts, to_network))
        return std::vector<uint8_t>(texts.size(), 0);
    return chat_answers(texts.size(), seconds);
}

bool engine_box::send_chats(const std::string& target, const std::vector<std::string>& texts, bool to_network)
{
    for (const std::string& text : texts) {
        // The layout is type, 1 for a network or 0 for a single peer, target, text. No answer is
        // read in between, so the caller must collect as many answers as it sent texts, or a later
        // chat would take a leftover one as its own.
        bytes m;
        msg_put_u8(m, IPC_im_message);
        msg_put_u8(m, to_network ? 1 : 0);
        msg_put_string(m, target);
        msg_put_string(m, text);
        if (!ui.send(m))
            return false;
    }
    return true;
}

std::vector<uint8_t> engine_box::chat_answers(size_t count, int seconds)
{
    std::vector<uint8_t> out(count, 0);
    // Each answer comes once the peer's engine has kept its text (or
    // refused it): a long text takes a while.
    for (uint8_t& result : out) {
        bytes r;
        // The limit holds for each answer, so three texts at 60 s may take 180 s. The first miss
        // ends the loop and leaves the rest at 0: if the second of three fails, the result is
        // {first, 0, 0}. Answers are matched by order alone.
        if (!ui.wait_event(IPC_im_message, r, seconds * 1000) || r.size() < 2)
            break;
        result = uint8_t(r[1]);
    }
    return out;
}

bool engine_box::wait_chat(const std::string& peer, const std::string& text, int seconds)
{
    return wait_event([&](uint8_t type, parser& p) {
        // Sixteen bytes before the sender's id are passed over, and `text` is then searched for in
        // the raw bytes of all that follows.
        if (type != IPC_ev_im_message || !p.take(16) || msg_get_string(p) != peer)
            return false;
        const std::string_view rest(reinterpret_cast<const char*>(p.data()), p.size());
        return rest.find(text) != std::string_view::npos;
    }, seconds);
}

// Member order matters: the server keeps a reference to `ns_s`, so the namespace is made first.
// Destruction runs the other way, so the engines and the server end before the switch and
// namespaces go.
engine_pair::engine_pair(const std::string& engine_program, const std::string& server_program,
                         const engine_pair_options& options)
    : options(options),
      server_addr(options.subnet + ".1"),
      addr_a(options.subnet + ".2"),
      addr_b(options.subnet + ".3"),
      ns_s(options.tag + "s"),
      ns_a(options.tag + "a"),
      ns_b(options.tag + "b"),
      sw(options.tag + "w"),
      server(server_program, ns_s, server_addr,
             options.server_keepalive_limit_ms
                 ? std::vector<std::string>{"--keepalive-limit", std::to_string(options.server_keepalive_limit_ms)}
                 : std::vector<std::string>{}),
      engine_program_(engine_program)
{
}

bool engine_pair::start(std::string& error)
{
    if (!ns_s.ok() || !ns_a.ok() || !ns_b.ok() || !sw.ok() || !sw.plug(ns_s, "e0", server_addr + "/24")
        || !sw.plug(ns_a, "e0", addr_a + "/24") || !sw.plug(ns_b, "e0", addr_b + "/24")) {
        error = "namespaces and switch";
        return false;
    }
    if (!server.start() || !control.connect(server.ctl)) {
        // server.start() creates the process before it can fail, so its output can be read here in
        // either case.
        error = "test server:\n" + server.process().output();
        return false;
    }
    for (auto* e : {&a, &b}) {
        // The boxes are made here and not in the constructor because the server's key and port are
        // known only now. Settings, host name and tap must all be in place before box.start().
        const netns& ns = e == &a ? ns_a : ns_b;
        *e = std::make_unique<engine_box>(engine_program_, ns, server_addr, server.pub, server.port);
        engine_box& box = **e;
        if (options.settings)
            box.add_settings(options.settings(box.root.path()));
        if (e == &a)
            box.hostname = options.hostname_a;
        if (options.taps && !box.add_tap("Tarnell")) {
            error = "tarnell-2 --add-tap Tarnell";
            return false;
        }
        if (!box.start()) {
            error = "engine start:\n" + box.program->output();
            return false;
        }
    }
    for (engine_box* e : {a.get(), b.get()}) {
        std::string login = e->cli({"login"});
        // Both engines run before either logs in. The ids are read after this, as the id file has
        // none before the enrolment.
        if (!login.ends_with(". ok\n")) {
            error = "login: " + login + e->program->output();
            return false;
        }
    }
    id_a = a->id();
    id_b = b->id();
    if (options.account_bits) {
        for (const std::string& id : {id_a, id_b}) {
            std::string answer = control.command("bits " + id + " " + hex_bits(options.account_bits));
            if (answer != "ok\n") {
                error = "bits: " + answer;
                return false;
            }
        }
    }
    std::string created = a->cli({"create", "office", "pw4321"});
    // Joining is tried only when the network was created; otherwise `joined` stays empty and the
    // one check below catches both failures.
    std::string joined = created.find(" ok\n") == std::string::npos ? "" : b->cli({"join", "office", "pw4321"});
    if (joined.find(" ok\n") == std::string::npos) {
        error = "create and join: " + created + joined + server.process().output();
        return false;
    }
    // Both online in the network: the broker finds the pair. The server
    // tells only when asked.
    std::string members;
    // The lambda keeps the latest answer in `members`, so a time-out can report what the server
    // last said.
    if (!poll_until([&] { return (members = control.command("net list")).find(id_b + "+online") != std::string::npos; },
                    std::chrono::seconds(20))) {
        error = "the joined engine never shows online: " + members;
        return false;
    }
    return true;
}

bool engine_pair::stop(std::string& error)
{
    bool ok = true;
    for (engine_box* e : {a.get(), b.get()}) {
        if (!e || !e->program || !e->program->started())
            continue; // ended already, as a test had it
        // A failure of A does not keep B from being stopped, and `error` is added to, not
        // replaced. The number reported is the raw wait status: an exit code of 1 shows as 256, a
        // time-out as -1.
        int status = e->program->terminate(20000);
        if (child_process::exit_code(status) != 0) {
            error += "exit " + std::to_string(status) + ":\n" + e->program->output();
            ok = false;
        }
    }
    return ok;
}

run_result run_in(const netns& ns, const std::vector<std::string>& argv, int timeout_ms)
{
    child_process p(ns.exec(argv));
    run_result r;
    // A time-out or a signal gives -1, with the output collected until then.
    r.status = child_process::exit_code(p.wait_exit(timeout_ms));
    r.output = p.output();
    return r;
}

std::string wait_ip(const netns& ns, const std::vector<std::string>& args, const std::string& want)
{
    // The address comes from the engine inside the namespace, which says
    // nothing outside it: ask ip until it shows.
    std::string out;
    // The last output is returned whether or not `want` appeared, so the caller must look for it
    // again.
    poll_until([&] { return (out = netns_ip_output(ns, args)).find(want) != std::string::npos; },
               std::chrono::seconds(20));
    return out;
}
