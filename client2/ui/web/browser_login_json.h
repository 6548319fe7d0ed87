#pragma once

// The texts of the browser login's exchanges, apart from the login's state:
// the JSON bodies it posts to the web service, the checks of the service's
// answers, and the reading of the browser's redirect request. Pure
// functions, safe on any thread.
//
// The answers come from outside and carry secrets (the login token, the web
// session), so a failed check logs which member failed, the names of the
// members that were there and the answer's length, never a value.

#include <cstdint>
#include <string>

struct login_client_info;

// The deepest nesting of arrays and objects an answer may have. The
// service's answers are flat objects; the parser descends once per level,
// so an answer of many thousand brackets would otherwise run the thread
// out of stack.
constexpr int login_answer_depth_max = 32;

// Compact JSON (no white space), members in this order: redirect_uri,
// exchange_secret, lang, client_info {app_name "Tarnell", app_version,
// os_name, os_version}.
std::string login_start_body(const std::string& redirect_uri, const std::string& secret,
                             const login_client_info& info);
// auth_code, exchange_secret, login_token.
std::string login_exchange_body(const std::string& code, const std::string& secret, const std::string& token);

struct login_start_reply {
    std::string login_url;     // an https URL
    std::string login_token;
    std::string success_url;   // login_success_url
    uint32_t timeout_secs = 0; // login_timeout_secs
};

// Each is true when the text is a JSON object with the members it needs,
// checked in the order of the fields, each a non-empty string (the time-out
// a number that fits 32 bits unsigned). False with one "ble:" line naming
// the first member that is missing or of the wrong kind, the parse error,
// or a nesting deeper than login_answer_depth_max.
bool login_parse_start_reply(const std::string& text, login_start_reply& out);
// The session under `session_member`, then "email".
bool login_parse_exchange_reply(const std::string& text, const char* session_member, std::string& session,
                                std::string& email);
// "GetDeployIDResult".
bool login_parse_deploy_reply(const std::string& text, std::string& deploy_id);

// The code of the browser's redirect. `request_line` is the request's first
// line (without its CR LF); it must hold "/" + path + "?" and "auth_code=",
// whose value runs to the first blank or "&" and is %xx-decoded ("+"
// stays). False, with its "ble:" line, when either is missing or the value
// is not closed; the code may come out empty.
bool login_parse_auth_code(const std::string& request_line, const std::string& path, std::string& code);

// Whether a URL may stand in a Location header: "http://" or "https://"
// and no control character (which would end the header line).
bool login_location_ok(const std::string& url);
// Whether the login page may be handed to the browser: "https://" and no
// control character.
bool login_page_url_ok(const std::string& url);
