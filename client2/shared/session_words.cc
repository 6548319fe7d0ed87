#include "client2/shared/session_words.h"

#include "client2/shared/shared_state.h"

#include <cstring>
#include <iterator>
#include <netdb.h>

namespace {

// Error kinds of the record.
constexpr uint32_t KIND_os = 3;
constexpr uint32_t KIND_server_code = 4;
constexpr uint32_t KIND_login_denied = 8;
// The connection results whose detail is the system's code.
constexpr uint32_t RESULT_lookup = 7;
constexpr uint32_t RESULT_closed = 9;
constexpr uint32_t RESULT_io = 10;
// The server's code for a login it puts off while busy.
constexpr uint32_t SERVER_busy = 248;
// The account has a login password: the engine logs in with it, and the
// power button asks for it after a refusal.
constexpr uint32_t BITS_has_login_pass = 0x80000000;

std::string system_error_words(int code)
{
    // The English description whatever the locale, as the other words of
    // a report are English too.
    if (const char* words = strerrordesc_np(code))
        return words;
    return "error " + std::to_string(code);
}

// The cause in words, or empty when the record names none: the system's
// description of a failed connection or lookup, or the server's code.
std::string session_failure_cause(uint32_t kind, uint32_t result, uint32_t detail, uint32_t server_code,
                                  const session_text& text)
{
    if (kind == KIND_server_code || kind == KIND_login_denied) {
        if (server_code == 0)
            return {};
        return text("IDS_DT_SERVERCONNECTION_RC") + ": " + std::to_string(server_code);
    }
    if (kind != KIND_os || detail == 0)
        return {};
    const int code = static_cast<int32_t>(detail);
    if (result == RESULT_lookup) {
        // getaddrinfo's codes are negative, the DNS resolver's positive.
        if (code < 0)
            return gai_strerror(code);
        return hstrerror(code);
    }
    if ((result == RESULT_closed || result == RESULT_io) && code > 0)
        return system_error_words(code);
    return {};
}

} // namespace

bool login_refused(const shared_state& st)
{
    return st.error == KIND_login_denied && st.server_code != SERVER_busy;
}

bool login_password_needed(const shared_state& st, const std::string& login_pass)
{
    return (st.bits & BITS_has_login_pass) && login_pass.empty() && !st.create_acc;
}

login_refusal login_refusal_of(const shared_state& st, const std::string& login_pass)
{
    if (st.bits & BITS_has_login_pass)
        return login_refusal::login_password;
    return login_pass.empty() ? login_refusal::key : login_refusal::kept_password;
}

const char* login_refusal_status_name(login_refusal how)
{
    switch (how) {
    case login_refusal::login_password: return "IDS_S_LOGIN_DENIED_PASS";
    case login_refusal::kept_password: return "IDS_S_LOGIN_DENIED_KEPT";
    case login_refusal::key: break;
    }
    return "IDS_S_LOGIN_DENIED_KEY";
}

const char* conn_result_text_name(uint32_t code)
{
    static const char* const names[] = {
        "IDS_DT_FIN_OK",
        "IDS_DT_SERVERCONNECTION_CR_UNKNOWN",
        "IDS_DT_SERVERCONNECTION_CR_ASSERT",
        "IDS_DT_SERVERCONNECTION_CR_PROTO_MISMATCH",
        "IDS_DT_SERVERCONNECTION_CR_PROXY_NOT_FOUND",
        "IDS_DT_SERVERCONNECTION_CR_PROXY_AUTH",
        "IDS_DT_SERVERCONNECTION_CR_AUTH",
        "IDS_DT_SERVERCONNECTION_CR_RESOLVE_EXT",
        "IDS_DT_SERVERCONNECTION_CR_TCP_PIPE_OPEN",
        "IDS_DT_SERVERCONNECTION_CR_IO_CLOSED",
        "IDS_DT_SERVERCONNECTION_CR_IO_GENERIC",
        "IDS_DT_SERVERCONNECTION_CR_HELO_TIMEOUT",
        "IDS_DT_SERVERCONNECTION_CR_GETSOCKNAME",
        "IDS_DT_SERVERCONNECTION_CR_PORT_OPEN",
        "IDS_DT_SERVERCONNECTION_CR_PORT_BIND",
        "IDS_DT_SERVERCONNECTION_ERR_DISC",
        "IDS_DT_SERVERCONNECTION_CR_SOCKET_TTL",
        "IDS_DT_SERVERCONNECTION_CR_HELO_RC",
        "IDS_DT_SERVERCONNECTION_CR_ENRL_RC",
        "IDS_DT_SERVERCONNECTION_CR_MSG_FROM_SRV",
    };
    return code < std::size(names) ? names[code] : "IDS_DT_SERVERCONNECTION_CR_UNKNOWN";
}

const char* error_kind_text_name(uint32_t kind)
{
    static const char* const names[] = {
        "IDS_DT_SERVERCONNECTION_CR_UNKNOWN", // 0
        "IDS_DT_SERVERCONNECTION_ERR_CFG",
        "IDS_DT_SERVERCONNECTION_ERR_IO",
        "IDS_DT_SERVERCONNECTION_ERR_OS",
        // The server answered with an error code: "Unknown" would hide that
        // the server itself said no.
        "IDS_DT_SERVERCONNECTION_CR_MSG_FROM_SRV",
        "IDS_DT_SERVERCONNECTION_ERR_CRYPTO",
        "IDS_DT_SERVERCONNECTION_ERR_PROTO",
        "IDS_DT_SERVERCONNECTION_ERR_PROXY_AUTH",
        "IDS_DT_SERVERCONNECTION_ERR_AUTH",
        "IDS_DT_SERVERCONNECTION_ERR_PORTS",
        "IDS_DT_SERVERCONNECTION_ERR_DISC",
    };
    return kind < std::size(names) ? names[kind] : "IDS_DT_SERVERCONNECTION_CR_UNKNOWN";
}

std::string conn_failure_details(uint32_t error_kind, uint32_t conn_result, uint32_t detail, uint32_t server_code,
                                 const session_text& text)
{
    std::string words = text(conn_result_text_name(conn_result)) + ", " + text("IDS_DT_SERVERCONNECTION_TYPE") +
                        ": " + text(error_kind_text_name(error_kind));
    const std::string cause = session_failure_cause(error_kind, conn_result, detail, server_code, text);
    if (!cause.empty())
        words += " (" + cause + ")";
    return words;
}
