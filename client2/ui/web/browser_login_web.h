#pragma once

// What the browser login requires of its web service besides the host
// (the setting WS.HomeSite): the paths of its three requests, the name of
// the cookie that carries the web session and the member of the
// exchange-code answer that holds it. They are build settings (the CMake
// cache values TARNELL_LOGIN_START_PATH, TARNELL_LOGIN_EXCHANGE_PATH,
// TARNELL_LOGIN_DEPLOY_PATH, TARNELL_LOGIN_SESSION_COOKIE and
// TARNELL_LOGIN_SESSION_MEMBER), so that a build speaks to the service it
// is made for and the project's test service takes the same values.

struct browser_login_web {
    const char* start_login_path;   // starts with "/"
    const char* exchange_code_path;
    const char* deploy_id_path;
    const char* session_cookie;     // the cookie's name
    const char* session_member;     // member of the exchange-code answer
};

// The values this program was built with.
const browser_login_web& browser_login_web_names();
