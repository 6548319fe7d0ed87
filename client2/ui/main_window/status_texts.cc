#include "client2/ui/main_window/status_texts.h"

#include "client2/shared/session_words.h"
#include "client2/ui/diagnosis/diag_words.h"
#include "client2/ui/main_window/state_view.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/text/text_cache.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_model.h"

#include <ctime>

const char presence_busy[] = "%busy";
const char presence_away[] = "%away";

namespace {

constexpr uint32_t STATE_stopped = 1;
constexpr uint32_t STATE_offline = 2;

// The word of each engine state that the status line names.
uint32_t state_text_id(uint32_t state)
{
    switch (state) {
    case STATE_stopped: return IDS_S_STOPPED;
    case STATE_offline: return IDS_S_OFFLINE;
    case 3: return IDS_S_DELAY;
    case 4: return IDS_S_CONNMGR;
    case 5: return IDS_S_CONNMGR_WAIT;
    case 6: return IDS_S_RECONN;
    case 7: return IDS_S_PROXY;
    case 8: return IDS_S_RESOLV;
    case 9: return IDS_S_CONN;
    case 10: return IDS_S_HELO;
    case 11: return IDS_S_ENRL;
    case 12: return IDS_S_AUTH;
    case 13:
    case 14: return IDS_S_PROB;
    case 15: return IDS_S_VNIC;
    case 16: return IDS_S_SYNC;
    case STATE_online: return IDS_S_READY;
    default: return 0;
    }
}

// The length of the UTF-8 sequence that starts with `lead`, 1 for a byte
// that cannot start one.
size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

} // namespace

std::string text_cut_chars(const std::string& text, size_t max_chars)
{
    size_t pos = 0;
    for (size_t n = 0; n < max_chars && pos < text.size(); ++n) {
        size_t len = sequence_length(static_cast<unsigned char>(text[pos]));
        size_t i = 1;
        while (i < len && pos + i < text.size() && (static_cast<unsigned char>(text[pos + i]) & 0xC0) == 0x80)
            i++;
        // A sequence cut short or broken counts its lead byte alone.
        pos += i == len ? len : 1;
    }
    return text.substr(0, pos);
}

bool status_update_running(uint8_t update_state)
{
    return update_state >= 2 && update_state <= 5;
}

std::string text_one_line(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
            continue;
        }
        // C1 controls (U+0080 to U+009F) and the line and paragraph
        // separators (U+2028, U+2029) break or hide a line as well.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += ' ';
            ++i;
            continue;
        }
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += ' ';
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string status_failure_text(const shared_state& st)
{
    return diag_conn_failure_details(st.error, st.error_source, st.source_detail, st.server_code);
}

std::string status_line_text(const shared_state& st, const ui_config& cfg)
{
    std::string text;
    if (uint32_t id = state_text_id(st.state))
        text = lng_text(1, id, 0);
    // A failed save left the enrolment's account or a new login password
    // out of the engine's settings folder: before anything else, the user
    // must learn that a stop would lose it.
    if (st.status & STATUS_account_unsaved)
        return text + " -- " + lng_format_one(IDS_S_ACCOUNT_UNSAVED, text_one_line(cfg.username));
    if (st.status & STATUS_login_pass_unsaved)
        return text + " -- " + lng_text(1, IDS_S_LOGIN_PASS_UNSAVED, 0);
    // Stopped by an error: the user learns why, in the words that the
    // self-diagnosis uses for the same record; a refused login also what
    // the window offers to do about it.
    if (st.state == STATE_stopped && login_refused(st))
        return text + " -- " + login_refusal_status(st, login_refusal_of(st, cfg.login_pass));
    if (st.state == STATE_stopped)
        return text + " -- " + status_failure_text(st);
    // The account's login password was not kept: the engine does not log
    // in by itself but waits for it, which the power button asks for.
    if (st.state == STATE_offline && login_password_needed(st, cfg.login_pass))
        return text + " -- " + lng_text(1, IDS_S_LOGIN_PASS_NEEDED, 0);
    if (st.state != STATE_online)
        return text;
    if (!st.nickname.empty())
        text = text_one_line(st.nickname);
    if (!cfg.presence)
        return text;
    const std::string& status = cfg.core_status;
    if (status.empty())
        return text;
    text += " -- ";
    if (status == presence_busy)
        text += lng_text(1, IDS_INF_BUSY, 0);
    else if (status == presence_away)
        text += lng_text(1, IDS_INF_AWAY, 0);
    else {
        const std::string line = text_one_line(status);
        std::string cut = text_cut_chars(line, status_custom_max);
        text += cut;
        if (cut.size() < line.size())
            text += "..";
    }
    return text;
}

status_line::result status_line::update(const shared_state& st, const ui_config& cfg)
{
    result r;
    if (status_update_running(st.update_state)) {
        if (st.update_state == last_update_state_) {
            r.text = text_;
            r.bold = bold_;
            return r;
        }
        r.text = lng_text(1, st.update_state == 2 ? IDS_S_VERSION : IDS_S_PACKAGE, 0);
        r.bold = false;
    } else {
        r.text = status_line_text(st, cfg);
        r.bold = st.step_done;
    }
    // The weight follows the step flag even when the words stay, so a
    // label that was drawn before the engine's sync ends turns bold.
    r.changed = !shown_ || r.text != text_ || r.bold != bold_;
    shown_ = true;
    last_update_state_ = st.update_state;
    text_ = r.text;
    bold_ = r.bold;
    return r;
}

std::string peer_presence_text(const peer& p)
{
    if (p.state != 2 && p.state != 4)
        return {};
    if (p.status.empty())
        return {};
    if (p.status == presence_busy)
        return cached_text(IDS_INF_BUSY);
    if (p.status == presence_away)
        return cached_text(IDS_INF_AWAY);
    return text_one_line(p.status);
}

uint32_t status_command_for(const std::string& core_status)
{
    if (core_status.empty())
        return ID_STATUS_AVAILABLE;
    if (core_status == presence_busy)
        return ID_STATUS_BUSY;
    if (core_status == presence_away)
        return ID_STATUS_AWAY;
    return ID_STATUS_CUSTOM;
}

const char* status_text_for_command(uint32_t id)
{
    switch (id) {
    case ID_STATUS_AVAILABLE: return "";
    case ID_STATUS_BUSY: return presence_busy;
    case ID_STATUS_AWAY: return presence_away;
    default: return nullptr;
    }
}

std::string time_format_text(int64_t time, const std::string& format)
{
    if (format.empty())
        return {};
    time_t t = static_cast<time_t>(time);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return {};
    char buf[128];
    size_t n = strftime(buf, sizeof buf, format.c_str(), &local);
    return std::string(buf, n);
}
