#include "client2/ui/diagnosis/diag_words.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "platform/systemd_manager.h"

#include <cstring>
#include <iterator>
#include <netdb.h>

uint32_t diag_state_text_id(uint32_t state)
{
    switch (state) {
    case 2:
        return IDS_S_OFFLINE;
    case 6:
        return IDS_S_RECONN;
    case 7:
        return IDS_S_PROXY;
    case 8:
        return IDS_S_RESOLV;
    case 9:
        return IDS_S_CONN;
    case 10:
        return IDS_S_HELO;
    case 11:
        return IDS_S_ENRL;
    case 12:
        return IDS_S_AUTH;
    case 13:
    case 14:
        return IDS_S_PROB;
    case 15:
        return IDS_S_VNIC;
    case 16:
        return IDS_S_SYNC;
    case 17:
        return IDS_S_READY;
    default:
        return 0;
    }
}

uint32_t diag_conn_result_text_id(uint32_t code)
{
    static const uint32_t texts[] = {
        IDS_DT_FIN_OK,
        IDS_DT_SERVERCONNECTION_CR_UNKNOWN,
        IDS_DT_SERVERCONNECTION_CR_ASSERT,
        IDS_DT_SERVERCONNECTION_CR_PROTO_MISMATCH,
        IDS_DT_SERVERCONNECTION_CR_PROXY_NOT_FOUND,
        IDS_DT_SERVERCONNECTION_CR_PROXY_AUTH,
        IDS_DT_SERVERCONNECTION_CR_AUTH,
        IDS_DT_SERVERCONNECTION_CR_RESOLVE_EXT,
        IDS_DT_SERVERCONNECTION_CR_TCP_PIPE_OPEN,
        IDS_DT_SERVERCONNECTION_CR_IO_CLOSED,
        IDS_DT_SERVERCONNECTION_CR_IO_GENERIC,
        IDS_DT_SERVERCONNECTION_CR_HELO_TIMEOUT,
        IDS_DT_SERVERCONNECTION_CR_GETSOCKNAME,
        IDS_DT_SERVERCONNECTION_CR_PORT_OPEN,
        IDS_DT_SERVERCONNECTION_CR_PORT_BIND,
        IDS_DT_SERVERCONNECTION_ERR_DISC,
        IDS_DT_SERVERCONNECTION_CR_SOCKET_TTL,
        IDS_DT_SERVERCONNECTION_CR_HELO_RC,
        IDS_DT_SERVERCONNECTION_CR_ENRL_RC,
        IDS_DT_SERVERCONNECTION_CR_MSG_FROM_SRV,
    };
    return code < std::size(texts) ? texts[code] : IDS_DT_SERVERCONNECTION_CR_UNKNOWN;
}

uint32_t diag_error_kind_text_id(uint32_t kind)
{
    static const uint32_t texts[] = {
        IDS_DT_SERVERCONNECTION_CR_UNKNOWN, // 0
        IDS_DT_SERVERCONNECTION_ERR_CFG,
        IDS_DT_SERVERCONNECTION_ERR_IO,
        IDS_DT_SERVERCONNECTION_ERR_OS,
        // The server answered with an error code: "Unknown" would hide that
        // the server itself said no.
        IDS_DT_SERVERCONNECTION_CR_MSG_FROM_SRV,
        IDS_DT_SERVERCONNECTION_ERR_CRYPTO,
        IDS_DT_SERVERCONNECTION_ERR_PROTO,
        IDS_DT_SERVERCONNECTION_ERR_PROXY_AUTH,
        IDS_DT_SERVERCONNECTION_ERR_AUTH,
        IDS_DT_SERVERCONNECTION_ERR_PORTS,
        IDS_DT_SERVERCONNECTION_ERR_DISC,
    };
    return kind < std::size(texts) ? texts[kind] : IDS_DT_SERVERCONNECTION_CR_UNKNOWN;
}

namespace {

// The engine's error kinds whose cause the record carries.
constexpr uint32_t KIND_os = 3;
constexpr uint32_t KIND_server_code = 4;
constexpr uint32_t KIND_login_denied = 8;
// The connection results whose detail is the system's code.
constexpr uint32_t RESULT_lookup = 7;
constexpr uint32_t RESULT_closed = 9;
constexpr uint32_t RESULT_io = 10;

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
std::string failure_cause(uint32_t kind, uint32_t result, uint32_t detail, uint32_t server_code)
{
    if (kind == KIND_server_code || kind == KIND_login_denied) {
        if (server_code == 0)
            return {};
        return diag_text_en(IDS_DT_SERVERCONNECTION_RC) + ": " + std::to_string(server_code);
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

std::string diag_conn_failure_details(uint32_t error_kind, uint32_t conn_result, uint32_t detail,
                                      uint32_t server_code)
{
    std::string text = diag_text_en(diag_conn_result_text_id(conn_result)) + ", " +
                       diag_text_en(IDS_DT_SERVERCONNECTION_TYPE) + ": " +
                       diag_text_en(diag_error_kind_text_id(error_kind));
    const std::string cause = failure_cause(error_kind, conn_result, detail, server_code);
    if (!cause.empty())
        text += " (" + cause + ")";
    return text;
}

uint32_t diag_service_word(const systemd_unit_state& unit, uint32_t& level)
{
    auto at_least_yellow = [&](uint32_t word) {
        if (level < 1)
            level = 1;
        return word;
    };
    const std::string& a = unit.active_state;
    if (a == "active" || a == "reloading") {
        // A frozen service keeps its processes but runs none of them: the
        // nearest of the design's words is a paused service.
        const std::string& f = unit.freezer_state;
        if (f == "frozen")
            return at_least_yellow(IDS_DT_SERVICE_STATUS_PAUSED);
        if (f == "freezing")
            return at_least_yellow(IDS_DT_SERVICE_STATUS_PAUSE_PENDING);
        if (f == "thawing")
            return at_least_yellow(IDS_DT_SERVICE_STATUS_CONTINUE_PENDING);
        return IDS_DT_SERVICE_STATUS_RUNNING;
    }
    if (a == "activating")
        return at_least_yellow(IDS_DT_SERVICE_STATUS_START_PENDING);
    if (a == "deactivating")
        return at_least_yellow(IDS_DT_SERVICE_STATUS_STOP_PENDING);
    if (a == "inactive" || a == "failed")
        return at_least_yellow(IDS_DT_SERVICE_STATUS_SOPPED);
    return 0;
}
