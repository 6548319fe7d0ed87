#pragma once

// Starting the user interface in the users' sessions when the engine starts
// as a service: once per service start, in every session that exists at
// that moment, as the session's user with its display. Sessions that log on
// later get none from the engine. Runs on the thread of the service's start,
// before the loop turns; it waits for no started program, and reports
// nothing: every failure is logged and ends the attempt for one session.

#include <string>
#include <vector>

struct user_account;
struct user_session;

void launch_ui();

// Starts argv in one session. `start_err` is non-zero when the program is
// known not to start (missing), which is then logged as the session's
// failed start; `command_line` is the text the log shows.
void launch_in_session(const user_session& session, const std::vector<std::string>& argv,
                       const std::string& command_line, int start_err);

// The account of the session's user (its name, ids and groups); false,
// logged, when the user has no account.
bool token_user_name(unsigned uid, user_account& account);
