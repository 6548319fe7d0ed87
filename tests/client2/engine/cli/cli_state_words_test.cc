// The status display names each of the engine's states with the main
// window's word for it, and a stopped session's reason with the status
// line's words, so that the two clients never tell a user two different
// things about one engine.

#include "cli_test_util.h"

#include "client2/engine/cli/cli_texts.h"
#include "client2/engine/cli/ipc_client.h"
#include "client2/ui/main_window/status_texts.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_symbols.h"

namespace {

// The window's status line: the state's word, and for a stopped session
// the reason that follows it, which the client's status line says too.
std::string window_word(const shared_state& st)
{
    ui_config cfg;
    const std::string line = status_line_text(st, cfg);
    return st.state == 1 ? line : line.substr(0, line.find(" -- "));
}

TEST_F(cli_test, status_names_each_state_as_the_window_does)
{
    ASSERT_TRUE(lng_parse(""));
    for (uint32_t state = 1; state <= 18; state++) {
        for (bool reconnect : {false, true}) {
            shared_state st;
            st.state = state;
            st.step_done = true;
            st.reconnect = reconnect;
            // A refused login: the record's error says why.
            st.error = state == 1 ? 8 : 0;
            const std::string word = window_word(st);
            if (state <= 17) {
                EXPECT_FALSE(word.empty()) << state;
            }

            fake_engine eng(socket_path());
            eng.state = st;
            eng.start();
            cli_result r = run({});
            ASSERT_TRUE(eng.finish());
            EXPECT_EQ(0, r.code) << state;
            EXPECT_NE(std::string::npos, r.out.find("\n  status     : " + word + "\n"))
                << "state " << state << ", reconnect " << reconnect << ":\n" << r.out;
        }
    }
}

} // namespace

namespace {

// The built-in English file read by name gives every string as the
// interface's own reader gives it: continuation lines, escapes and all.
TEST(cli_texts, the_builtin_file_reads_as_the_interface_reads_it)
{
    size_t strings = 0;
    for (const lng_symbol* s = lng_symbols; s->name; ++s) {
        const std::string name = s->name;
        if (!name.starts_with("IDS_"))
            continue;
        std::string want;
        if (!lng_builtin_string(s->id, want))
            continue;
        strings++;
        // A string of two names is in the file under one of them.
        std::string got;
        for (const lng_symbol* alias = lng_symbols; alias->name && got.empty(); ++alias)
            if (alias->id == s->id && std::string_view(alias->name).starts_with("IDS_"))
                got = cli_builtin_text(alias->name);
        EXPECT_EQ(got, want) << name;
    }
    EXPECT_GT(strings, 500u);
    EXPECT_EQ(cli_builtin_text("IDS_NO_SUCH_TEXT"), "");
}

// A stopped session's record: the client's words are the status line's
// after "not connected -- ", whichever proof a login offered or however
// the connection failed; but a refused login password, for which the
// window's advice is its power button, names a terminal's login prompt and
// the window, and the window keeps its own words.
TEST(cli_texts, a_stopped_sessions_words_are_the_status_lines)
{
    ASSERT_TRUE(lng_parse(""));
    const std::string pass_window = "login password refused (the server's code 5): press the power button to enter it";
    const std::string pass_terminal =
        "login password refused (the server's code 5): tarnell-2 --cli login at a terminal asks for it again, or "
        "enter it in the Tarnell window (tarnell-2-ui), whose power button asks for it";
    const struct {
        uint32_t error, source, detail, server_code, bits;
        const char* login_pass;
        bool login_password = false; // the words differ, as above
    } cases[] = {
        {8, 6, 0, 5, 0x80000000, "kept", true}, // a login password refused
        {8, 6, 0, 5, 0x80000000, "", true},     // none kept
        {8, 6, 0, 5, 0, "kept"},                // the kept password refused
        {8, 6, 0, 5, 0, ""},                    // the key refused
        {8, 6, 0, 248, 0, ""},                  // put off as busy: no refusal
        {3, 10, 111, 0, 0, ""},                 // a closed port
        {3, 7, uint32_t(-2), 0, 0, ""},         // a name that did not resolve
        {4, 18, 7, 7, 0, ""},                   // the server's code
        {2, 11, 0, 0, 0, ""},                   // no answer
    };
    for (const auto& c : cases) {
        shared_state st;
        st.state = 1;
        st.step_done = true;
        st.error = c.error;
        st.error_source = c.source;
        st.source_detail = c.detail;
        st.server_code = c.server_code;
        st.bits = c.bits;
        ui_config cfg;
        cfg.login_pass = c.login_pass;
        const std::string line = status_line_text(st, cfg);
        const std::string words = cli_failure_words(st, c.login_pass);
        EXPECT_FALSE(words.empty());
        if (c.login_password) {
            EXPECT_EQ(pass_terminal, words) << c.login_pass;
            EXPECT_EQ("not connected -- " + pass_window, line) << c.login_pass;
            continue;
        }
        EXPECT_EQ("not connected -- " + words, line) << c.error << " " << c.source << " " << c.bits;
    }
}

} // namespace
