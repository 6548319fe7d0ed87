/*
 * Maps numbers and service states to text ids. Session states go through a fixed switch, while
 * results and error kinds first become a symbol name, which lng_symbol_id turns into an id. The
 * service word also raises a level that the caller holds.
 */
#include "client2/ui/diagnosis/diag_words.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/text/lng_symbols.h"
#include "client2/shared/session_words.h"
#include "platform/systemd_manager.h"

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
    // Two states share one text, so the id cannot be turned back into a state.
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
    // The name comes from a function outside the interface, so the code's meaning is kept in one
    // place and only the wording depends on the language.
    return lng_symbol_id(conn_result_text_name(code));
}

uint32_t diag_error_kind_text_id(uint32_t kind)
{
    return lng_symbol_id(error_kind_text_name(kind));
}

std::string diag_conn_failure_details(uint32_t error_kind, uint32_t conn_result, uint32_t detail,
                                      uint32_t server_code)
{
    // The words that the command-line client prints for the same record,
    // here in the user's language with the English beside them.
    return conn_failure_details(error_kind, conn_result, detail, server_code,
                                [](const char* name) { return diag_text_en(lng_symbol_id(name)); });
}

uint32_t diag_service_word(const systemd_unit_state& unit, uint32_t& level)
{
    // Raises the caller's level but does not lower it: 0 becomes 1, while a 2 from an earlier
    // check stays 2. Returning the word lets each case do both in one statement.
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
        // An empty or other freezer state counts as running and leaves the level alone.
        return IDS_DT_SERVICE_STATUS_RUNNING;
    }
    if (a == "activating")
        return at_least_yellow(IDS_DT_SERVICE_STATUS_START_PENDING);
    if (a == "deactivating")
        return at_least_yellow(IDS_DT_SERVICE_STATUS_STOP_PENDING);
    // A failed unit has the same word and level as one that was stopped normally.
    if (a == "inactive" || a == "failed")
        return at_least_yellow(IDS_DT_SERVICE_STATUS_SOPPED);
    return 0;
}
