/*
 * Asks logind about sessions through sd-login and copies or frees the strings it allocates. Both
 * functions only read, so an answer can be outdated as soon as it is returned.
 */
#include "platform/logon_sessions.h"

#include <cstdlib>
#include <cstring>
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>

bool logon_sessions_any_active(bool& any, int& err)
{
    any = false;
    err = 0;
    if (sd_booted() <= 0)
        return false;
    char** sessions = nullptr;
    int n = sd_get_sessions(&sessions);
    if (n < 0) {
        err = -n;
        return false;
    }
    for (int i = 0; i < n; ++i) {
        char* cls = nullptr;
        char* state = nullptr;
        // A session that ends after the listing fails these queries and is skipped. A string not
        // fetched stays null, which free accepts.
        if (sd_session_get_class(sessions[i], &cls) >= 0 && sd_session_get_state(sessions[i], &state) >= 0 &&
            strcmp(cls, "user") == 0 && strcmp(state, "active") == 0)
            any = true;
        free(cls);
        free(state);
    }
    for (int i = 0; i < n; ++i)
        free(sessions[i]);
    free(sessions);
    return true;
}

std::string logon_session_of(int pid)
{
    char* session = nullptr;
    if (sd_pid_get_session(pid, &session) < 0 || !session)
        return "0";
    std::string s = session;
    free(session);
    return s.empty() ? "0" : s;
}
