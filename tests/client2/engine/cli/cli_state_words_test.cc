// The status display names each of the engine's states with the main
// window's word for it, so that the two clients never tell a user two
// different things about one engine.

#include "cli_test_util.h"

#include "client2/engine/cli/ipc_client.h"
#include "client2/ui/main_window/status_texts.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/text/lng.h"

namespace {

// The window's status line, without the reason that follows a stopped
// session's word.
std::string window_word(const shared_state& st)
{
    ui_config cfg;
    const std::string line = status_line_text(st, cfg);
    return line.substr(0, line.find(" -- "));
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
