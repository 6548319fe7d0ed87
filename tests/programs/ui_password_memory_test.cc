// Passwords typed into the interface's dialogs leave no copy behind in its
// memory, nor in the engine's, whatever characters they hold, in any form:
// six characters of one in UTF-8, UTF-16 or UTF-32, as a string or one
// character in each record of up to 64 bytes (password_forms.h). A
// dialog's text is UTF-16 and goes to the engine as UTF-8; a conversion
// that let its string outgrow its block gave the old block, with the
// password's start, back to the heap as it was. Qt's line edit grew its
// text key by key, moving it to ever larger blocks, and kept each typed
// character in its undo history, one in each 16-byte record, whose arrays
// it gave back as they grew: two or three blocks a password, masked or not.
//
// tarnell-2-ui runs on an X display of the test's own, against the real
// engine logged in to the test server, with a helper library loaded that
// notes every heap block the program gives back still holding a password
// in any of those forms (freed_copies.cc): such a block is soon handed out
// again, and a look at the memory later would rarely find it. A network's
// name, typed into a plain edit, shows that the library finds a character
// in each undo record. xdotool types a password of each kind into the join
// or the create dialog as a user types, one key at a time; the server
// holds the request until the test has looked. While the dialog waits, the
// interface's memory, read through /proc as root, holds the password in
// UTF-16 alone (each edit's own block and the dialog's copy); once the
// dialog has gone it holds none in any form, nor does the engine's.
//
// The login password goes the way a user's goes: the account gets one, it
// changes elsewhere, the power button's login is refused, and the power
// button then asks for it in "Enter Login Password". Once the client is
// online with it, the interface holds it once, in UTF-8, in its settings
// (Login.Pass), which it keeps for the next login and the engine.

#include "client2/shared/cfg_wstring.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_state.h"
#include "support/engine_pair.h"
#include "support/hex.h"
#include "support/password_forms.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/x_display.h"
#include "support/x_selection.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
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
bool bind_characters(const std::string& display, const std::vector<std::string>& chars, std::string& error,
                     const std::vector<xcb_keysym_t>& symbols = {})
{
    // Latin-1 keeps its own key symbols; every other character has
    // 0x1000000 above its code point.
    std::vector<xcb_keysym_t> wanted = symbols;
    for (const std::string& ch : chars) {
        const uint32_t cp = code_point(ch);
        wanted.push_back(cp < 0x100 ? cp : 0x1000000 | cp);
    }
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
    for (uint32_t k = count; k-- > 0 && next < wanted.size();) {
        // A key without symbols, or one of the vendor's (media, launch).
        bool unused = true;
        for (uint8_t i = 0; i < per; i++)
            unused = unused && (syms[k * per + i] == 0 || (syms[k * per + i] & 0xFFFF0000) == 0x10080000);
        if (!unused)
            continue;
        std::vector<xcb_keysym_t> levels(per, wanted[next++]);
        xcb_change_keyboard_mapping(c, 1, uint8_t(first + k), per, levels.data());
    }
    free(map);
    const bool all = next == wanted.size();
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
    // The dialogs take 255 bytes of UTF-8; a character beyond the BMP takes
    // four. The conversion's old blocks are the larger, the longer the text.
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

// The account's login password, which the power button asks for after a
// refused login: twenty "é", and a three-byte character before each four
// of them, so that no part of it reads as the table's "é × 20".
const std::vector<std::string> login_alphabet = {"€", "王", "中", "₩"};
std::string login_password()
{
    std::string s;
    for (size_t i = 0; i < 25; i++)
        s += i % 5 == 0 ? login_alphabet[i / 5 % login_alphabet.size()] : "é";
    return s;
}

// Whether copies in a form are the password's: a password of one character
// over and over reads in every record of whatever array holds that
// character (the keyboard map that the test gave it a key in), so for it
// only the packed forms count.
bool form_counts(size_t form, const std::string& password)
{
    std::u16string w;
    utf8_to_utf16(password, w);
    return password_form_packed(form) || !std::all_of(w.begin(), w.end(), [&](char16_t c) { return c == w[0]; });
}

std::string form_name(size_t form)
{
    const char* names[] = {"UTF-8", "UTF-16", "UTF-32"};
    const std::string name = names[size_t(password_form_encoding(form))];
    return password_form_packed(form) ? name
                                      : name + ", one character every " +
                                            std::to_string(password_form_stride(form)) + " bytes";
}

// Copies of a password by form (password_copies_in_memory): at most
// `utf8` in UTF-8 (the one owner's), none in any other form.
void expect_forms(const std::vector<size_t>& found, size_t utf8, const std::string& what, const std::string& password)
{
    const size_t utf8_form = password_form(password_encoding::utf8, 1);
    EXPECT_LE(found[utf8_form], utf8) << what << ": copies in UTF-8";
    for (size_t form = 0; form < found.size(); form++)
        if (form != utf8_form && form_counts(form, password)) {
            EXPECT_EQ(found[form], 0u) << what << ": copies in " << form_name(form);
        }
}

constexpr uint32_t BITS_login_pass = 0x80000000;
const std::string online_log = "ipc: received set_state, 17,";
const std::string offline_log = "ipc: received set_state, 2,";

class ui_program {
public:
    // `passwords` go to the library that watches the blocks given back,
    // which looks for each of their forms (password_forms.h). The program
    // is given `x` with -display; DISPLAY names `display_var`, or `x`.
    ui_program(const x_display& x, const netns& ns, const std::string& root, const std::vector<std::string>& passwords,
               const std::string& display_var = {})
        : x_(x), program_(ns.exec({test_paths::tarnell_2_ui, "-display", x.name(), "-c", cfg_, "--no-splash"}),
                          {"DISPLAY=" + (display_var.empty() ? x.name() : display_var), "QT_QPA_PLATFORM=xcb",
                           "XDG_RUNTIME_DIR=" + dir_.path(),
                           "XDG_DATA_HOME=" + dir_.file("data"), "TARNELL_ROOT=" + root,
                           "LD_PRELOAD=" + std::string(test_paths::freed_copies),
                           "FREED_COPIES_PASSWORDS=" + hex_list(passwords), "FREED_COPIES_LOG=" + freed_log_})
    {
    }

    // The forms in which the program gave back blocks holding the
    // password of that index: each form (its number, password_forms.h)
    // once for each block.
    std::vector<size_t> freed_forms(size_t password) const
    {
        std::vector<size_t> forms;
        std::istringstream in(temp_dir::exists(freed_log_) ? temp_dir::read(freed_log_) : std::string());
        const std::string tag = "p" + std::to_string(password) + " ";
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(tag))
                forms.push_back(std::stoul(line.substr(tag.size())));
        return forms;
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
    // The ids of the visible windows of that title, as they are now.
    std::vector<std::string> windows(const std::string& title) const
    {
        std::vector<std::string> ids;
        std::istringstream in(xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).value_or(""));
        for (std::string id; std::getline(in, id);)
            if (!id.empty())
                ids.push_back(id);
        return ids;
    }
    // The ids of the program's visible windows, whatever their title (a
    // popup menu has none), as they are now.
    std::vector<std::string> own_windows() const
    {
        std::vector<std::string> ids;
        std::istringstream in(xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid())}).value_or(""));
        for (std::string id; std::getline(in, id);)
            if (!id.empty())
                ids.push_back(id);
        return ids;
    }
    // Keys to the main window's menu bar: the popup's letter, the item's.
    bool menu(const std::string& popup, const std::string& item) const
    {
        return !window("Tarnell").empty() && xdotool({"key", "--delay", "100", "alt+" + popup, item});
    }
    // Clicks `button` at a point of a dialog's template, (x, y) of its
    // width × height dialog units: the units are the same fraction of
    // the window's pixels whatever the font.
    bool click(const std::string& window, int x, int y, int width, int height, int button) const
    {
        const std::string shell = xdotool({"getwindowgeometry", "--shell", window}).value_or("");
        const size_t w = shell.find("WIDTH="), h = shell.find("HEIGHT=");
        if (w == std::string::npos || h == std::string::npos)
            return false;
        const int px = std::stoi(shell.substr(w + 6)) * x / width, py = std::stoi(shell.substr(h + 7)) * y / height;
        return bool(xdotool({"mousemove", "--window", window, std::to_string(px), std::to_string(py), "click",
                             std::to_string(button)}));
    }
    // A right click at a point of a dialog's template (as click), and the
    // id of the context menu that it opens, once the menu shows; empty when
    // none shows.
    std::string context_menu(const std::string& window, int x, int y, int width, int height) const
    {
        const std::vector<std::string> before = own_windows();
        if (!click(window, x, y, width, height, 3))
            return {};
        std::string menu;
        eventually([&] {
            for (const std::string& id : own_windows())
                if (std::find(before.begin(), before.end(), id) == before.end())
                    menu = id;
            return !menu.empty();
        });
        return menu;
    }
    // Types into the focused control, one key at a time.
    bool type(const std::string& text) const { return bool(xdotool({"type", "--delay", "20", text})); }
    bool key(const std::string& name) const { return bool(xdotool({"key", name})); }
    void stop() { program_.terminate(20000); }
    const child_process& program() const { return program_; }

private:
    static std::string hex_list(const std::vector<std::string>& texts)
    {
        std::string list;
        for (const std::string& t : texts)
            list += (list.empty() ? "" : ",") + lower_hex(t);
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
    auto to_bind = [&](const std::vector<std::string>& alphabet) {
        for (const std::string& ch : alphabet)
            if (uint8_t(ch[0]) >= 0x80 && std::find(beyond_ascii.begin(), beyond_ascii.end(), ch) == beyond_ascii.end())
                beyond_ascii.push_back(ch);
    };
    for (const password_case& c : cases)
        to_bind(c.alphabet);
    to_bind(login_alphabet);
    to_bind({"é"});
    std::string error;
    ASSERT_TRUE(bind_characters(x.name(), beyond_ascii, error)) << error;

    // Each case's password, then the login password, for the library that
    // watches the blocks given back; and a network's name, which its edit
    // gives back as it is, in UTF-16 as it grows and one character in each
    // 16-byte record of its undo history: the watch sees the interface's
    // blocks, and finds the strided form where it is.
    std::vector<std::string> passwords;
    for (const password_case& c : cases)
        passwords.push_back(password_of(c.alphabet, c.count, uint32_t(passwords.size())));
    const std::string login_pass = login_password();
    const std::string watched_name = "watchednetwork";
    std::vector<std::string> watched = passwords;
    watched.push_back(login_pass);
    watched.push_back(watched_name);
    const size_t login_index = passwords.size(), name_index = passwords.size() + 1;

    netns ns{"uipwmem"};
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    // No router to ask for a port: each login would wait for the search.
    engine_box box(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port, "Conn.DisableUpnp 1\n");
    ASSERT_TRUE(box.start()) << (box.program ? box.program->output() : "");
    const std::string login = box.cli({"login"});
    ASSERT_TRUE(login.ends_with(". ok\n")) << login << box.program->output();

    ui_program ui(x, ns, box.root.path(), watched);
    ASSERT_TRUE(ui.log_shows("sys: started, window mode")) << ui.log() << ui.program().output();

    auto past_links = [](const std::string& password) {
        return std::vector<std::string>{start_past_links(password), start_past_links(utf16_bytes(password))};
    };

    // The account gets a login password while the client is online; then,
    // offline, the password changes elsewhere, and the next login, with the
    // password that this computer keeps, is refused. The box that says so
    // sends the user to the power button, which asks for the password in
    // "Enter Login Password"; the right one brings the client online, and
    // the interface keeps it in its settings (Login.Pass, in UTF-8) alone.
    const std::string main_window = ui.window("Tarnell");
    ASSERT_FALSE(main_window.empty()) << ui.log();
    const std::string me = box.id();
    ASSERT_EQ(control.command("bits " + me + " 80000000"), "ok\n");
    ASSERT_TRUE(box.wait_event([](uint8_t type, parser& p) {
        shared_state s;
        return type == IPC_set_state && (shared_state_read(p, s), (s.bits & BITS_login_pass) != 0);
    })) << box.program->output();
    const size_t offline_before = count_of(ui.log(), offline_log);
    const std::string logout = box.cli({"logout"});
    ASSERT_TRUE(logout.ends_with(". ok\n")) << logout;
    ASSERT_EQ(control.command("account " + me + " " + login_pass), "ok\n");
    ASSERT_TRUE(eventually([&] { return count_of(ui.log(), offline_log) > offline_before; })) << ui.log();
    // The power button has the keyboard in the main window: it is the
    // first of its controls that takes it.
    auto power = [&] { return bool(ui.xdotool({"windowactivate", "--sync", main_window, "key", "space"})); };
    ASSERT_TRUE(power());
    std::string refusal_box;
    ASSERT_TRUE(eventually([&] {
        for (const std::string& id : ui.windows("Tarnell"))
            if (id != main_window)
                refusal_box = id;
        return !refusal_box.empty();
    })) << ui.log();
    ASSERT_TRUE(ui.xdotool({"windowactivate", "--sync", refusal_box, "key", "Return"}));
    ASSERT_TRUE(eventually([&] { return ui.windows("Tarnell").size() == 1; })) << "the box stays";
    const size_t online_before = count_of(ui.log(), online_log);
    ASSERT_TRUE(power());
    ASSERT_FALSE(ui.window("Enter Login Password").empty()) << ui.log();
    ASSERT_TRUE(ui.type(login_pass) && ui.key("Return"));
    // The prompt ends before the interface sends the password and logs in.
    ASSERT_TRUE(eventually([&] { return count_of(ui.log(), online_log) > online_before; }))
        << ui.log() << box.program->output();
    EXPECT_TRUE(ui.windows("Enter Login Password").empty());
    const std::vector<size_t> kept = copies_in_memory(ui.pid(), past_links(login_pass));
    EXPECT_EQ(kept[0], 1u) << "login password: copies in UTF-8 in the interface beside its settings' own";
    EXPECT_EQ(kept[1], 0u) << "login password: copies in UTF-16 in the interface once the prompt has gone";
    expect_forms(password_copies_in_memory(ui.pid(), login_pass), 1, "login password: in the interface", login_pass);

    auto check_gone = [&](size_t k) {
        const std::vector<size_t> in_ui = copies_in_memory(ui.pid(), past_links(passwords[k]));
        EXPECT_EQ(in_ui[0], 0u) << cases[k].kind << ": copies in UTF-8 in the interface once the dialog has gone";
        EXPECT_EQ(in_ui[1], 0u) << cases[k].kind << ": copies in UTF-16 in the interface once the dialog has gone";
        EXPECT_EQ(copies_in_memory(box.program->pid(), {past_links(passwords[k])[0]})[0], 0u)
            << cases[k].kind << ": copies in the engine";
        const std::string kind = cases[k].kind;
        expect_forms(password_copies_in_memory(ui.pid(), passwords[k]), 0, kind + ": in the interface once gone",
                     passwords[k]);
        expect_forms(password_copies_in_memory(box.program->pid(), passwords[k]), 0, kind + ": in the engine",
                     passwords[k]);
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
        std::vector<size_t> open_forms = password_copies_in_memory(ui.pid(), password);
        // The edits' and the dialog's own, counted above.
        open_forms[password_form(password_encoding::utf16, 2)] = 0;
        expect_forms(open_forms, 0, std::string(c.kind) + ": in the interface while the dialog is open", password);
        ASSERT_EQ(control.command("send " + std::string(c.dialog.answer)), "ok 1\n");
        ASSERT_TRUE(eventually([&] { return count_of(ui.log(), c.dialog.log) > answered; })) << c.kind << ui.log();
    }
    // A last dialog, whose window shows once the last one's has gone.
    ASSERT_TRUE(ui.menu("h", "a"));
    ASSERT_FALSE(ui.window("About Tarnell").empty()) << ui.log();
    check_gone(passwords.size() - 1);

    for (size_t k = 0; k < passwords.size(); k++)
        for (size_t form : ui.freed_forms(k))
            EXPECT_FALSE(form_counts(form, passwords[k])) << cases[k].kind << ": a block given back, in "
                                                          << form_name(form);
    EXPECT_EQ(ui.freed_forms(login_index), std::vector<size_t>{}) << "login password: blocks given back, by form";
    const std::vector<size_t> name_forms = ui.freed_forms(name_index);
    auto has_form = [&](size_t form) {
        return std::find(name_forms.begin(), name_forms.end(), form) != name_forms.end();
    };
    EXPECT_TRUE(has_form(password_form(password_encoding::utf16, 2)))
        << "a network name in UTF-16; forms found: " << testing::PrintToString(name_forms);
    EXPECT_TRUE(has_form(password_form(password_encoding::utf16, 16)))
        << "a network name's characters one in each undo record of its edit; forms found: "
        << testing::PrintToString(name_forms);
    ui.stop();
    EXPECT_EQ(child_process::exit_code(box.program->terminate()), 0) << box.program->output();
}

// The other ways a user puts a password into a dialog, with the real
// interface on X: Ctrl+V of the clipboard and the middle button's paste of
// PRIMARY, both owned by another X client as a password manager owns them
// after a copy; the clipboard again through the Paste of the edit's context
// menu, opened by a right click; and a typed password with a dead key and a
// Backspace over a character typed too many. Qt's read of a selection
// received the text in transfer buffers and gave them back to the heap with
// the pasted password whole in them, and Qt's own menu pasted into its text
// and undo history, line break and all. No form of any of them is in a
// block given back or, once the dialogs have gone, in the interface's
// memory or the engine's; and the display's selections hold what the other
// client put there. The interface is given its display with -display while
// DISPLAY names another, whose selections hold texts of their own: each
// paste reads the display that the interface's windows are on.
TEST(ui_password_memory, a_pasted_or_edited_password_leaves_no_copy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to read another process's memory";
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's heap stands where the watching library would";
#endif
    x_display x;
    ASSERT_TRUE(x.ok()) << x.error();
    constexpr xcb_keysym_t dead_acute = 0xFE51;
    std::string error;
    ASSERT_TRUE(bind_characters(x.name(), {}, error, {dead_acute})) << error;
    x_selection_peer owner(x.name());
    ASSERT_TRUE(owner.ok());
    x_display elsewhere;
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error();
    x_selection_peer elsewhere_owner(elsewhere.name());
    ASSERT_TRUE(elsewhere_owner.ok());
    ASSERT_TRUE(elsewhere_owner.own("CLIPBOARD", "not-this-display") && elsewhere_owner.own("PRIMARY", "nor-this"));

    // The middle button over the password edit, which lies at (62, 25) of
    // the Join dialog's 186 × 79 units, 117 × 12 of them.
    auto middle_click = [](const ui_program& ui, const std::string& dialog) {
        return ui.click(dialog, 62 + 117 / 2, 25 + 6, 186, 79, 2);
    };
    // The right button there, and the menu's Paste by its key once the
    // menu shows; the menu goes as the item runs.
    auto menu_paste = [](const ui_program& ui, const std::string& dialog) {
        const std::string menu = ui.context_menu(dialog, 62 + 117 / 2, 25 + 6, 186, 79);
        return !menu.empty() && ui.key("p") && eventually([&] {
            const std::vector<std::string> now = ui.own_windows();
            return std::find(now.begin(), now.end(), menu) == now.end();
        });
    };
    // Each way a password reaches the Join dialog's password edit, which
    // has the keyboard: the selection that the other client holds it in
    // (none: typed), and the user's actions. 22 bytes each, as a password
    // manager makes them; the typed one ends in a character of the dead key
    // and lost one typed too many. A clipboard's text goes on past a line
    // break, which is no part of the password whichever way it is pasted.
    struct entry_way {
        const char* what;
        const char* selection;
        std::string password;
        std::function<bool(const ui_program& ui, const std::string& dialog)> enter;
        std::string next_line = {};
    };
    const std::string typed_head = "Dk-" + password_of(cases[0].alphabet, 12, 103);
    const std::vector<entry_way> ways = {
        {"pasted by Ctrl+V", "CLIPBOARD", "Cv-" + password_of(cases[0].alphabet, 19, 101),
         [](const ui_program& ui, const std::string&) { return ui.key("ctrl+v"); }, "second line"},
        {"pasted by the middle button", "PRIMARY", "Mb-" + password_of(cases[0].alphabet, 19, 102), middle_click},
        {"pasted by the context menu's Paste", "CLIPBOARD", "Mn-" + password_of(cases[0].alphabet, 19, 104),
         menu_paste, "second line"},
        {"typed with a dead key and Backspace", nullptr, typed_head + "\xC3\xA9" + "xyz",
         [&](const ui_program& ui, const std::string&) {
             return ui.type(typed_head) && ui.xdotool({"key", "--delay", "50", "dead_acute", "e"}) &&
                    ui.type("xyzq") && ui.key("BackSpace");
         }},
    };
    std::vector<std::string> passwords;
    for (const entry_way& way : ways)
        passwords.push_back(way.password);

    netns ns{"uipwpaste"};
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    engine_box box(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port, "Conn.DisableUpnp 1\n");
    ASSERT_TRUE(box.start()) << (box.program ? box.program->output() : "");
    const std::string login = box.cli({"login"});
    ASSERT_TRUE(login.ends_with(". ok\n")) << login << box.program->output();
    ui_program ui(x, ns, box.root.path(), passwords, elsewhere.name());
    ASSERT_TRUE(ui.log_shows("sys: started, window mode")) << ui.log() << ui.program().output();

    // What the other client last put in each selection.
    std::map<std::string, std::string> held_texts{{"PRIMARY", ""}, {"CLIPBOARD", ""}};
    for (size_t k = 0; k < ways.size(); k++) {
        const entry_way& way = ways[k];
        SCOPED_TRACE(way.what);
        if (way.selection) {
            std::string& text = held_texts[way.selection];
            text = way.next_line.empty() ? way.password : way.password + "\n" + way.next_line;
            ASSERT_TRUE(owner.own(way.selection, text));
        }
        const size_t asked = owner.requests();
        ASSERT_EQ(control.command("script on 9 once"), "ok\n");
        ASSERT_EQ(control.command("clear"), "ok\n");
        const size_t answered = count_of(ui.log(), join.log);
        ASSERT_TRUE(ui.menu("n", join.menu_item));
        const std::string dialog = ui.window(join.title);
        ASSERT_FALSE(dialog.empty()) << ui.log();
        ASSERT_TRUE(ui.type("pastednetwork" + std::to_string(k)) && ui.key("Tab"));
        ASSERT_TRUE(way.enter(ui, dialog) && ui.key("Return"));
        auto received = [&] { return control.command("received 9"); };
        ASSERT_TRUE(eventually([&] { return received().find(lower_hex(way.password)) != std::string::npos; }))
            << received() << ui.log();
        EXPECT_EQ(received().find(lower_hex(way.password + "\n")), std::string::npos) << "the line break went too";
        if (way.selection) {
            EXPECT_GT(owner.requests(), asked) << "the paste asked the other client";
        }
        EXPECT_EQ(elsewhere_owner.requests(), 0u) << "a paste asked the display that DISPLAY names";
        ASSERT_EQ(control.command("send " + std::string(join.answer)), "ok 1\n");
        ASSERT_TRUE(eventually([&] { return count_of(ui.log(), join.log) > answered; })) << ui.log();
    }

    // A last dialog, whose window shows once the last join's has gone.
    ASSERT_TRUE(ui.menu("h", "a"));
    ASSERT_FALSE(ui.window("About Tarnell").empty()) << ui.log();
    for (size_t k = 0; k < ways.size(); k++) {
        const std::string what = ways[k].what;
        for (size_t form : ui.freed_forms(k))
            ADD_FAILURE() << what << ": a block given back, in " << form_name(form);
        expect_forms(password_copies_in_memory(ui.pid(), passwords[k]), 0, what + ": in the interface once gone",
                     passwords[k]);
        expect_forms(password_copies_in_memory(box.program->pid(), passwords[k]), 0, what + ": in the engine",
                     passwords[k]);
    }

    // What any other program on the display can read: the selections hold
    // the other client's texts as it put them there, and never a password
    // that only the interface had: no paste took a selection over.
    for (const auto& [selection, text] : held_texts) {
        const std::optional<std::string> held = x_selection_peer(x.name()).read(selection);
        ASSERT_TRUE(held.has_value()) << selection << ": no answer";
        EXPECT_EQ(*held, text) << selection << " holds another text than the other client's";
    }
    ui.stop();
    EXPECT_EQ(child_process::exit_code(box.program->terminate()), 0) << box.program->output();
}

// A password shown in "Set a Password" (the peers' password in
// Preferences), selected whole with Ctrl+A and typed over, as a user
// changes the current one: no other client on the display can read either
// password from the selections. Qt's line edit, once it shows the text,
// copies every selection to PRIMARY. What Qt itself keeps of a shown
// password is not looked for here: it draws it, and ui.md says so.
TEST(ui_password_memory, a_shown_password_selected_and_typed_over_is_not_published)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for the test's network namespace";
    x_display x;
    ASSERT_TRUE(x.ok()) << x.error();
    const std::string old_pass = "Sh-" + password_of(cases[0].alphabet, 19, 201);
    const std::string new_pass = "Nw-" + password_of(cases[0].alphabet, 19, 202);

    netns ns{"uipwshow"};
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box box(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port, "Conn.DisableUpnp 1\n");
    ASSERT_TRUE(box.start()) << (box.program ? box.program->output() : "");
    const std::string login = box.cli({"login"});
    ASSERT_TRUE(login.ends_with(". ok\n")) << login << box.program->output();
    ui_program ui(x, ns, box.root.path(), {old_pass, new_pass});
    ASSERT_TRUE(ui.log_shows("sys: started, window mode")) << ui.log() << ui.program().output();

    // Preferences (355 × 235 units) opens with OK holding the keyboard:
    // a click into its pages list (at 7, 7) and End take its last entry,
    // the basic settings, whose link at the foot of the pages' frame (at
    // 84, 7) switches to all of them.
    ASSERT_TRUE(ui.menu("s", "p"));
    const std::string prefs = ui.window("Preferences");
    ASSERT_FALSE(prefs.empty()) << ui.log();
    ASSERT_TRUE(ui.click(prefs, 7 + 35, 7 + 10, 355, 235, 1) && ui.key("End"));
    ASSERT_TRUE(ui.click(prefs, 84 + 7 + 12, 7 + 184 + 4, 355, 235, 1));
    // The settings' list: the peers authenticate with a password (the
    // row "Authentication", its choice below), which brings the row
    // "Password" and its Set button. A row's name stands behind three
    // spaces.
    ASSERT_TRUE(ui.click(prefs, 84 + 7 + 40, 7 + 5 + 20, 355, 235, 1));
    ASSERT_TRUE(ui.type("   Authentication") && ui.key("Tab") && ui.key("Down") && ui.key("shift+Tab"));
    ASSERT_TRUE(ui.key("Down") && ui.key("alt+s"));
    const std::string prompt = ui.window("Set a Password");
    ASSERT_FALSE(prompt.empty()) << ui.program().output();
    ASSERT_TRUE(ui.type(old_pass));
    // Show, back to the edit, select all and type over.
    ASSERT_TRUE(ui.key("alt+h") && ui.key("shift+Tab") && ui.key("ctrl+a") && ui.type(new_pass));
    ASSERT_TRUE(ui.key("Return"));
    ASSERT_TRUE(eventually([&] { return ui.windows("Set a Password").empty(); })) << ui.log();
    for (const char* selection : {"PRIMARY", "CLIPBOARD"}) {
        const std::optional<std::string> held = x_selection_peer(x.name()).read(selection);
        ASSERT_TRUE(held.has_value()) << selection << ": no answer";
        EXPECT_EQ(held->find(old_pass), std::string::npos) << selection << " holds the password shown at first";
        EXPECT_EQ(held->find(new_pass), std::string::npos) << selection << " holds the password typed over it";
    }
    ASSERT_TRUE(ui.windows("Preferences").size() == 1 && ui.xdotool({"windowactivate", "--sync", prefs, "key",
                                                                     "Return"}));
    ui.stop();
    EXPECT_EQ(child_process::exit_code(box.program->terminate()), 0) << box.program->output();
}

} // namespace
