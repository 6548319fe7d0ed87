/*
 * Lists login sessions in two passes over one bus connection that is opened and closed within the
 * call. The first pass copies the basic fields of each session and remembers its object path; the
 * second asks each path for its properties and keeps the sessions that could be read. Strings from
 * a reply belong to the message, so they are copied before it is released.
 */
#include "platform/user_sessions.h"

#include <cerrno>
#include <cstring>
#include <systemd/sd-bus.h>

namespace {

const char* const login1 = "org.freedesktop.login1";

// Reads the properties of one session from a GetAll reply (a{sv}); the ones
// not needed are skipped.
int read_session_properties(sd_bus_message* m, user_session& s)
{
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0)
        return r;
    // Entering returns a positive value for each entry, 0 at the end of the array and a negative
    // errno on failure. An entry can be left only once its name and value are both consumed, which
    // is why unneeded values are skipped.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* name = nullptr;
        r = sd_bus_message_read(m, "s", &name);
        if (r < 0)
            return r;
        std::string* text = nullptr;
        if (strcmp(name, "Type") == 0)
            text = &s.type;
        else if (strcmp(name, "State") == 0)
            text = &s.state;
        else if (strcmp(name, "Class") == 0)
            text = &s.cls;
        else if (strcmp(name, "Display") == 0)
            text = &s.display;
        if (text) {
            const char* v = nullptr;
            // A value that is not a string fails here, and the caller then drops the whole
            // session.
            r = sd_bus_message_read(m, "v", "s", &v);
            if (r >= 0)
                *text = v;
        } else if (strcmp(name, "Leader") == 0) {
            uint32_t v = 0;
            r = sd_bus_message_read(m, "v", "u", &v);
            if (r >= 0)
                s.leader = static_cast<int>(v);
        } else {
            r = sd_bus_message_skip(m, "v");
        }
        if (r < 0)
            return r;
        r = sd_bus_message_exit_container(m);
        if (r < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(m);
}

// The bus answered, but the name has no owner and could not be started.
bool is_absent(const sd_bus_error& e)
{
    return sd_bus_error_has_name(&e, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
           sd_bus_error_has_name(&e, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

} // namespace

user_sessions_result user_sessions_list(std::vector<user_session>& out, int& err)
{
    out.clear();
    err = 0;
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return user_sessions_result::no_logind;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, login1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "ListSessions",
                               &e, &reply, "");
    user_sessions_result res = user_sessions_result::ok;
    if (r < 0) {
        // Connecting may finish only during this first call, so a missing or refusing bus socket
        // can show up here as well as at the open.
        res = is_absent(e) || r == -ECONNREFUSED || r == -ENOENT ? user_sessions_result::no_logind
                                                                 : user_sessions_result::failed;
        err = -r;
        sd_bus_error_free(&e);
        sd_bus_flush_close_unref(bus);
        return res;
    }
    // paths[i] belongs to out[i], so out is not shortened until the second pass is over.
    std::vector<std::string> paths;
    r = sd_bus_message_enter_container(reply, 'a', "(susso)");
    while (r >= 0) {
        const char *id, *user, *seat, *path;
        uint32_t uid;
        // Returns 0 at the end of the list, which leaves r at 0 and so passes the check after the
        // loop.
        r = sd_bus_message_read(reply, "(susso)", &id, &uid, &user, &seat, &path);
        if (r <= 0)
            break;
        user_session s;
        s.id = id;
        s.uid = uid;
        s.user = user;
        s.seat = seat;
        out.push_back(std::move(s));
        paths.emplace_back(path);
    }
    sd_bus_message_unref(reply);
    if (r < 0) {
        out.clear();
        err = -r;
        sd_bus_flush_close_unref(bus);
        return user_sessions_result::failed;
    }
    std::vector<user_session> kept;
    for (size_t i = 0; i < out.size(); ++i) {
        // The previous reply is already released; null keeps a failed call from leading to a
        // second release.
        reply = nullptr;
        r = sd_bus_call_method(bus, login1, paths[i].c_str(), "org.freedesktop.DBus.Properties", "GetAll", &e, &reply,
                               "s", "org.freedesktop.login1.Session");
        // Also resets e, so that the next call starts with an unset error.
        sd_bus_error_free(&e);
        // A session that has gone since the listing is no longer there to
        // serve.
        if (r >= 0 && read_session_properties(reply, out[i]) >= 0)
            kept.push_back(std::move(out[i]));
        sd_bus_message_unref(reply);
    }
    out = std::move(kept);
    sd_bus_flush_close_unref(bus);
    return res;
}
