// Passwords typed into the interface's dialogs leave no copy behind in its
// memory, nor in the engine's, whatever characters they hold. A dialog's
// text is UTF-16 and goes to the engine as UTF-8; a conversion that let its
// string outgrow its block gave the old block, with the password's start,
// back to the heap as it was: a password of two-byte characters left one
// such block, one of three-byte characters two, an ASCII one none. And the
// edit itself grew its text key by key, moving it to ever larger blocks,
// and gave its last block back as it was when the dialog went.
//
// tarnell-2-ui runs on an X display of the test's own, against the real
// engine logged in to the test server, with a helper library loaded that
// notes every heap block the program gives back still holding a password's
// start (freed_copies.cc): such a block is soon handed out again, and a
// look at the memory later would rarely find it. xdotool types a password
// of each kind into the join or the create dialog as a user types, one key
// at a time; the server holds the request until the test has looked. While
// the dialog waits, the interface's memory, read through /proc as root,
// holds the password in UTF-16 alone (each edit's text and the dialog's own
// copy); once the dialog has gone it holds none, nor does the engine's.

#include "client2/shared/cfg_wstring.h"
#include "support/engine_pair.h"
#include "support/hex.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/x_display.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

size_t count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

bool eventually(const std::function<bool()>& cond, int timeout_ms = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A password of `count` characters drawn from `alphabet` (UTF-8, one
// character each) in an order of its own.
std::string password_of(const std::vector<std::string>& alphabet, size_t count, uint32_t seed)
{
    std::string s;
    uint32_t x = 2463534242u ^ seed;
    for (size_t i = 0; i < count; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s += alphabet[x % alphabet.size()];
    }
    return s;
}

// The start of a password, as a block that held it would hold it.
std::string start_of(const std::string& form) { return form.substr(0, 16); }
// What a block holding the password's start keeps of it once it is free:
// the heap writes its own links over a freed block's first 16 bytes.
std::string start_past_links(const std::string& form) { return form.substr(16, 24); }

std::string utf16_bytes(const std::string& utf8)
{
    std::u16string w;
    EXPECT_TRUE(utf8_to_utf16(utf8, w));
    std::string out;
    for (char16_t c : w) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The code point of a character's UTF-8.
uint32_t code_point(const std::string& utf8)
{
    std::u16string w;
    if (!utf8_to_utf16(utf8, w) || w.empty())
        return 0;
    if (w.size() == 2)
        return 0x10000 + ((uint32_t(w[0]) - 0xD800) << 10 | (uint32_t(w[1]) - 0xDC00));
    return w[0];
}

// Gives each character a key of its own among those the display's keyboard
// leaves unused or gives to the vendor's keys, before the interface starts:
// xdotool would otherwise map each one to a spare key as it types it and
// take the key back at once, and the interface, reading the keyboard's map
// anew after the change, now and then read it after the key was taken back
// and lost the character.
bool bind_characters(const std::string& display, const std::vector<std::string>& chars, std::string& error)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        error = "no connection to " + display;
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    if (!map) {
        xcb_disconnect(c);
        error = "no keyboard map";
        return false;
    }
    const uint8_t per = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    size_t next = 0;
    for (uint32_t k = count; k-- > 0 && next < chars.size();) {
        // A key without symbols, or one of the vendor's (media, launch).
        bool unused = true;
        for (uint8_t i = 0; i < per; i++)
            unused = unused && (syms[k * per + i] == 0 || (syms[k * per + i] & 0xFFFF0000) == 0x10080000);
        if (!unused)
            continue;
        // Latin-1 keeps its own key symbols; every other character has
        // 0x1000000 above its code point.
        const uint32_t cp = code_point(chars[next++]);
        const xcb_keysym_t sym = cp < 0x100 ? cp : 0x1000000 | cp;
        std::vector<xcb_keysym_t> levels(per, sym);
        xcb_change_keyboard_mapping(c, 1, uint8_t(first + k), per, levels.data());
    }
    free(map);
    const bool all = next == chars.size();
    if (!all)
        error = "too few unused keys";
    // A round trip: the server has made every change by its answer.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return all;
}

// A dialog that sends a password, as the keys open and fill it: the Network
// popup's letter, a network's name, then the password (twice where the
// dialog asks for it again).
struct password_dialog {
    const char* title;
    const char* menu_item;
    bool confirms;
    uint8_t request;    // the server message it sends
    const char* answer; // the server's answer that takes it
    const char* log;    // the interface's log line of that answer
};

const password_dialog join = {"Join Network", "j", false, 9, "0901", "ipc: received join_net, rc 1,"};
const password_dialog create = {"Create Network", "c", true, 6, "0601", "ipc: received create_net, rc 1,"};

struct password_case {
    const char* kind;
    std::vector<std::string> alphabet;
    // The dialogs take 64 UTF-16 units; a character beyond the BMP takes
    // two. The conversion's old blocks are the larger, the longer the text.
    size_t count;
    const password_dialog& dialog;
};

const password_case cases[] = {
    {"ascii", {"a", "b", "c", "d", "e", "f", "g", "h", "k", "m", "n", "p", "q", "r", "s", "t", "u", "v", "w", "x",
               "y", "z", "2", "3", "4", "5", "6", "7", "8", "9"},
     50, join},
    {"two-byte", {"é", "ñ", "ü", "ø", "å", "ç", "ß", "ð", "þ", "æ", "ö", "à"}, 50, create},
    // Short, and the same character throughout: the conversion's first
    // block held ten of them.
    {"é × 20", {"é"}, 20, join},
    {"three-byte", {"€", "王", "中", "日", "本", "₩", "あ", "ア"}, 50, join},
    {"four-byte", {"😀", "𝄞", "𐍈", "🎉", "🚀", "𠀋"}, 25, create},
};

class ui_program {
public:
    // `needles` go to the library that watches the blocks given back.
    ui_program(const x_display& x, const netns& ns, const std::string& root, const std::vector<std::string>& needles)
        : x_(x), program_(ns.exec({test_paths::tarnell_2_ui, "-c", cfg_, "--no-splash"}),
                          {"DISPLAY=" + x.name(), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + dir_.path(),
                           "XDG_DATA_HOME=" + dir_.file("data"), "TARNELL_ROOT=" + root,
                           "LD_PRELOAD=" + std::string(test_paths::freed_copies),
                           "FREED_COPIES_NEEDLES=" + hex_list(needles), "FREED_COPIES_LOG=" + freed_log_})
    {
    }

    // How many blocks the program gave back holding each needle.
    std::vector<size_t> freed(size_t needles) const
    {
        std::vector<size_t> count(needles);
        std::istringstream in(temp_dir::exists(freed_log_) ? temp_dir::read(freed_log_) : std::string());
        for (size_t i; in >> i;)
            if (i < needles)
                count[i]++;
        return count;
    }

    pid_t pid() const { return program_.pid(); }
    std::string log() const
    {
        const std::string path = cfg_ + "/t2-ui.log";
        return temp_dir::exists(path) ? temp_dir::read(path) : std::string();
    }
    bool log_shows(const std::string& text) const
    {
        return eventually([&] { return log().find(text) != std::string::npos; });
    }
    // xdotool's output, or nullopt when it failed.
    std::optional<std::string> xdotool(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        child_process p(argv, {"DISPLAY=" + x_.name()});
        if (child_process::exit_code(p.wait_exit(60000)) != 0)
            return std::nullopt;
        return p.output();
    }
    // The id of the visible window of that title, once there is one and it
    // has the keyboard; empty when there is none.
    std::string window(const std::string& title) const
    {
        const auto out = xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
        const std::string id = out ? out->substr(0, out->find('\n')) : std::string();
        return !id.empty() && xdotool({"windowactivate", "--sync", id}) ? id : std::string();
    }
    // Keys to the main window's menu bar: the popup's letter, the item's.
    bool menu(const std::string& popup, const std::string& item) const
    {
        return !window("Tarnell").empty() && xdotool({"key", "--delay", "100", "alt+" + popup, item});
    }
    // Types into the focused control, one key at a time.
    bool type(const std::string& text) const { return bool(xdotool({"type", "--delay", "20", text})); }
    bool key(const std::string& name) const { return bool(xdotool({"key", name})); }
    void stop() { program_.terminate(20000); }
    const child_process& program() const { return program_; }

private:
    static std::string hex_list(const std::vector<std::string>& needles)
    {
        std::string list;
        for (const std::string& n : needles)
            list += (list.empty() ? "" : ",") + lower_hex(n);
        return list;
    }

    const x_display& x_;
    temp_dir dir_;
    std::string cfg_ = dir_.file("cfg");
    std::string freed_log_ = dir_.file("freed");
    child_process program_;
};

TEST(ui_password_memory, a_typed_password_leaves_no_copy_in_either_program)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to read another process's memory";
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's heap stands where the watching library would";
#endif
    x_display x;
    ASSERT_TRUE(x.ok()) << x.error();
    std::vector<std::string> beyond_ascii;
    for (const password_case& c : cases)
        for (const std::string& ch : c.alphabet)
            if (uint8_t(ch[0]) >= 0x80 && std::find(beyond_ascii.begin(), beyond_ascii.end(), ch) == beyond_ascii.end())
                beyond_ascii.push_back(ch);
    std::string error;
    ASSERT_TRUE(bind_characters(x.name(), beyond_ascii, error)) << error;

    // Each case's password, and its start in UTF-8 and in UTF-16 as the
    // needles for the blocks given back.
    std::vector<std::string> passwords, starts;
    for (const password_case& c : cases) {
        passwords.push_back(password_of(c.alphabet, c.count, uint32_t(passwords.size())));
        starts.push_back(start_of(passwords.back()));
        starts.push_back(start_of(utf16_bytes(passwords.back())));
    }
    // And a network's name, which its edit gives back as it is: the watch
    // sees the interface's blocks.
    const std::string watched_name = "watchednetwork";
    starts.push_back(utf16_bytes(watched_name));

    netns ns{"uipwmem"};
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    engine_box box(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(box.start()) << (box.program ? box.program->output() : "");
    const std::string login = box.cli({"login"});
    ASSERT_TRUE(login.ends_with(". ok\n")) << login << box.program->output();

    ui_program ui(x, ns, box.root.path(), starts);
    ASSERT_TRUE(ui.log_shows("sys: started, window mode")) << ui.log() << ui.program().output();

    auto past_links = [](const std::string& password) {
        return std::vector<std::string>{start_past_links(password), start_past_links(utf16_bytes(password))};
    };
    auto check_gone = [&](size_t k) {
        const std::vector<size_t> in_ui = copies_in_memory(ui.pid(), past_links(passwords[k]));
        EXPECT_EQ(in_ui[0], 0u) << cases[k].kind << ": copies in UTF-8 in the interface once the dialog has gone";
        EXPECT_EQ(in_ui[1], 0u) << cases[k].kind << ": copies in UTF-16 in the interface once the dialog has gone";
        EXPECT_EQ(copies_in_memory(box.program->pid(), {past_links(passwords[k])[0]})[0], 0u)
            << cases[k].kind << ": copies in the engine";
    };
    for (size_t k = 0; k < passwords.size(); k++) {
        const password_case& c = cases[k];
        const std::string& password = passwords[k];
        const std::string request = std::to_string(c.dialog.request);
        ASSERT_EQ(control.command("script on " + request + " once"), "ok\n");
        ASSERT_EQ(control.command("clear"), "ok\n");
        const size_t answered = count_of(ui.log(), c.dialog.log);
        ASSERT_TRUE(ui.menu("n", c.dialog.menu_item)) << c.kind;
        // The dialog's window shows only once the last one's handler has
        // returned, its dialog and the request's buffers gone with it.
        ASSERT_FALSE(ui.window(c.dialog.title).empty()) << c.kind << ui.log();
        if (k > 0)
            check_gone(k - 1);

        ASSERT_TRUE(ui.type(watched_name + char('a' + k)) && ui.key("Tab") && ui.type(password)) << c.kind;
        const bool confirmed = !c.dialog.confirms || (ui.key("Tab") && ui.type(password));
        ASSERT_TRUE(confirmed && ui.key("Return")) << c.kind;
        // The request as the server received it: xdotool typed what the
        // test looks for.
        auto received = [&] { return control.command("received " + request); };
        ASSERT_TRUE(eventually([&] { return received().find(lower_hex(password)) != std::string::npos; }))
            << c.kind << ": " << received() << ui.log();
        // Any part of the UTF-8 password past the heap's links; the whole of
        // the UTF-16 password, which each password edit's text and the
        // dialog's copy of it hold.
        const std::vector<size_t> waiting =
            copies_in_memory(ui.pid(), {past_links(password)[0], utf16_bytes(password)});
        EXPECT_EQ(waiting[0], 0u) << c.kind << ": copies in UTF-8 in the interface once it has sent them";
        EXPECT_LE(waiting[1], c.dialog.confirms ? 4u : 2u)
            << c.kind << ": copies in UTF-16 in the interface while the dialog is open";
        ASSERT_EQ(control.command("send " + std::string(c.dialog.answer)), "ok 1\n");
        ASSERT_TRUE(eventually([&] { return count_of(ui.log(), c.dialog.log) > answered; })) << c.kind << ui.log();
    }
    // A last dialog, whose window shows once the last one's has gone.
    ASSERT_TRUE(ui.menu("h", "a"));
    ASSERT_FALSE(ui.window("About Tarnell").empty()) << ui.log();
    check_gone(passwords.size() - 1);

    const std::vector<size_t> freed = ui.freed(starts.size());
    EXPECT_GE(freed.back(), 1u) << "blocks given back holding a network's name";
    for (size_t k = 0; k < passwords.size(); k++) {
        EXPECT_EQ(freed[2 * k], 0u) << cases[k].kind << ": blocks given back holding the password's start in UTF-8";
        EXPECT_EQ(freed[2 * k + 1], 0u) << cases[k].kind
                                        << ": blocks given back holding the password's start in UTF-16";
    }
    ui.stop();
    EXPECT_EQ(child_process::exit_code(box.program->terminate()), 0) << box.program->output();
}

} // namespace
