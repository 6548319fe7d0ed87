// How the self-diagnosis words the engine's session and the service
// manager's unit state.

#include "client2/ui/diagnosis/diag_words.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_symbols.h"
#include "client2/shared/session_words.h"
#include "platform/systemd_manager.h"

#include <gtest/gtest.h>

// Compares id constants with what the symbol table returns for the same name given as a string.
// Only a sample is checked, so a new constant is not covered until it gets a row. The odd spelling
// in IDS_DT_ADAPTERS_DEATILS_1 is part of the symbol's name and has to stay the same in both
// columns.
TEST(diag_words, ids_are_those_of_the_symbols)
{
    const struct {
        uint32_t id;
        const char* name;
    } cases[] = {
        {IDS_S_RECONN, "IDS_S_RECONN"},
        {IDS_DIAG_RESULT_GREEN, "IDS_DIAG_RESULT_GREEN"},
        {IDS_DIAG_FILE_ERROR, "IDS_DIAG_FILE_ERROR"},
        {IDS_DT_ADAPTERS_DEATILS_1, "IDS_DT_ADAPTERS_DEATILS_1"},
        {IDS_DT_CONFIG_CURR_2, "IDS_DT_CONFIG_CURR_2"},
        {IDS_DT_DRIVER_FIN_3_B, "IDS_DT_DRIVER_FIN_3_B"},
        {IDS_DT_SERVERCONNECTION_CR_MSG_FROM_SRV, "IDS_DT_SERVERCONNECTION_CR_MSG_FROM_SRV"},
        {IDS_DT_SERVICE_FIN_2_A, "IDS_DT_SERVICE_FIN_2_A"},
        {IDS_DT_TUNNELS_FIN_1_A, "IDS_DT_TUNNELS_FIN_1_A"},
        {IDS_DT_SERVERCONNECTION_RC, "IDS_DT_SERVERCONNECTION_RC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lng_symbol_id(c.name), c.id) << c.name;
}

// The words that the window shares with the command-line client name
// their texts: every name is one of the language file's symbols.
TEST(diag_words, the_shared_words_name_symbols)
{
    // Both loops run up to a value that the failure details below word as "Unknown" (result 20,
    // kind 11), so the fallback names are held to the symbol table too.
    for (uint32_t code = 0; code <= 20; ++code)
        EXPECT_NE(lng_symbol_id(conn_result_text_name(code)), 0u) << conn_result_text_name(code);
    for (uint32_t kind = 0; kind <= 11; ++kind)
        EXPECT_NE(lng_symbol_id(error_kind_text_name(kind)), 0u) << error_kind_text_name(kind);
    // The refusals are listed by hand: a value added to the enum is checked only once it is added
    // here.
    for (login_refusal how : {login_refusal::login_password, login_refusal::kept_password, login_refusal::key})
        EXPECT_NE(lng_symbol_id(login_refusal_status_name(how)), 0u) << login_refusal_status_name(how);
    EXPECT_EQ(diag_conn_result_text_id(8), IDS_DT_SERVERCONNECTION_CR_TCP_PIPE_OPEN);
    EXPECT_EQ(diag_error_kind_text_id(4), IDS_DT_SERVERCONNECTION_CR_MSG_FROM_SRV);
}

TEST(diag_words, session_states_as_progress_texts)
{
    // The position in the array is the state's number: 6 is "reconnecting...", 10 "connected", 17
    // "ready". An entry put in the middle shifts every state after it. An empty string means the
    // state has no progress text.
    const char* const texts[] = {
        "",         "",        "offline",         "",           "",
        "",         "reconnecting...", "proxy...",  "resolving...", "connecting...",
        "connected", "enrolling...", "logging in...", "probing...", "probing...",
        "setting up...", "synchronizing...", "ready", "",
    };
    for (uint32_t s = 0; s < std::size(texts); ++s)
        EXPECT_EQ(diag_text(diag_state_text_id(s)), texts[s]) << s;
    // A number far beyond the table gives id 0, not the text of some other state.
    EXPECT_EQ(diag_state_text_id(255), 0u);
}

// The line is built from the result's text, the kind's text and, where one is known, a cause in
// parentheses. Kind and result together decide where the cause comes from: 3 with 10 words detail
// 111 as a system error, 3 with 7 reads detail as a resolver code, and 8 with 6 ignores detail and
// prints server code 5.
TEST(diag_words, failure_details_name_the_failure_and_its_cause_in_words)
{
    ASSERT_TRUE(lng_parse(""));
    const struct {
        uint32_t kind, result, detail, server_code;
        const char* details;
    } cases[] = {
        // A connection that could not be made or broke: the system's words
        // for its code; no code, no cause.
        {3, 10, 111, 0, "Server connection closed, type: OS error (Connection refused)"},
        {3, 9, 104, 0, "Connection closed by server, type: OS error (Connection reset by peer)"},
        {3, 9, 0, 0, "Connection closed by server, type: OS error"},
        {2, 11, 0, 0, "Server does not respond, type: IO error"},
        // A name that did not resolve: getaddrinfo's codes are negative, the
        // DNS resolver's positive.
        {3, 7, uint32_t(-2), 0, "Cannot resolve server name, type: OS error (Name or service not known)"},
        {3, 7, 1, 0, "Cannot resolve server name, type: OS error (Unknown host)"},
        // The connection's kind is no cause.
        {3, 8, 1, 0, "Cannot open TCP pipe, type: OS error"},
        // The server said no: its code.
        {4, 18, 7, 7, "Cannot attach client, type: Error message from server (return code: 7)"},
        {8, 6, 0, 5, "Server authentication failed, type: Corrupt client credentials (return code: 5)"},
        {8, 6, 0, 0, "Server authentication failed, type: Corrupt client credentials"},
        // Unknown values stay words.
        {11, 20, 4294967295u, 9, "Unknown, type: Unknown"},
        {1, 15, 2, 0, "Discovery error, type: Config error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diag_conn_failure_details(c.kind, c.result, c.detail, c.server_code), c.details)
            << c.kind << " " << c.result;

    // Only one of the texts used here is translated. The others repeat their English words in
    // parentheses, and so do the small joining words "type" and "return code".
    ASSERT_TRUE(lng_parse("IDS_LANGUAGE = \"de\"\nIDS_DT_SERVERCONNECTION_ERR_IO = \"E/A-Fehler\"\n"));
    EXPECT_EQ(diag_conn_failure_details(2, 11, 0, 0),
              "Server does not respond (Server does not respond), type (type): E/A-Fehler (IO error)");
    EXPECT_EQ(diag_conn_failure_details(8, 6, 0, 5),
              "Server authentication failed (Server authentication failed), type (type): Corrupt client "
              "credentials (Corrupt client credentials) (return code (return code): 5)");
    // The loaded language outlives the test, and the service states below expect English words
    // without loading any themselves.
    lng_parse("");
}

// The active state picks the word, and for "active" the freezer state refines it: "frozen" turns
// Running into Paused. A state without a word, such as "maintenance", gives an empty text and
// leaves the level as it was.
TEST(diag_words, service_states)
{
    const struct {
        const char* active;
        const char* freezer;
        // The level held before the call. The result is the higher of this and the state's own:
        // "inactive" alone gives 1, but after a 2 it stays 2.
        uint32_t level_before;
        const char* word;
        uint32_t level;
    } cases[] = {
        {"active", "running", 0, "Running", 0},
        {"active", "", 0, "Running", 0},
        {"reloading", "running", 0, "Running", 0},
        {"active", "frozen", 0, "Paused", 1},
        {"active", "freezing", 0, "Attempting to pause", 1},
        {"active", "thawing", 0, "Attempting to resume", 1},
        {"activating", "running", 0, "Starting", 1},
        {"deactivating", "running", 0, "Stopping", 1},
        {"inactive", "running", 0, "Stopped", 1},
        {"failed", "running", 0, "Stopped", 1},
        {"maintenance", "running", 0, "", 0},
        // Levels only rise.
        {"inactive", "running", 2, "Stopped", 2},
        {"active", "running", 2, "Running", 2},
        {"something", "", 1, "", 1},
    };
    for (const auto& c : cases) {
        systemd_unit_state st;
        st.load_state = "loaded";
        st.active_state = c.active;
        st.freezer_state = c.freezer;
        // A fresh copy for each case, because the call takes the level by reference and may raise
        // it; the check of the level therefore has to come after the call.
        uint32_t level = c.level_before;
        EXPECT_EQ(diag_text(diag_service_word(st, level)), c.word) << c.active << " " << c.freezer;
        EXPECT_EQ(level, c.level) << c.active << " " << c.freezer;
    }
}
