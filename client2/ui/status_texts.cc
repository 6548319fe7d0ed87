/*
 * Chooses the words for the engine's state, the user's own presence and a peer's presence, and
 * maps presence to menu commands and back. Presence travels as one string: empty for available,
 * one of two fixed words for busy and away, and otherwise the user's own text. The status line
 * object builds on the plain text function and remembers what it last returned, so that its caller
 * learns whether the label has changed.
 */
#include "client2/ui/status_texts.h"

#include "client2/ui/lng.h"
#include "client2/ui/menu_tables.h"
#include "client2/ui/text_cache.h"
#include "client2/ui/ui_config.h"
#include "client2/ui/ui_model.h"

#include <ctime>

const char presence_busy[] = "%busy";
const char presence_away[] = "%away";

namespace {

enum : uint32_t {
    IDS_S_OFFLINE = 132,
    IDS_S_PROXY = 133,
    IDS_S_RESOLV = 134,
    IDS_S_CONN = 135,
    IDS_S_HELO = 136,
    IDS_S_ENRL = 137,
    IDS_S_AUTH = 138,
    IDS_S_PROB = 139,
    IDS_S_SYNC = 140,
    IDS_S_VNIC = 141,
    IDS_S_READY = 142,
    IDS_S_RECONN = 148,
    IDS_INF_BUSY = 381,
    IDS_INF_AWAY = 382,
    IDS_S_VERSION = 439,
    IDS_S_PACKAGE = 440,
};

constexpr uint32_t STATE_offline = 2;

// The word of each engine state that the status line names.
uint32_t state_text_id(uint32_t state)
{
    switch (state) {
    case STATE_offline: return IDS_S_OFFLINE;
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
    // Any other state has no word, and the status line then starts out empty.
    default: return 0;
    }
}

// The length of the UTF-8 sequence that starts with `lead`, 1 for a byte
// that cannot start one.
size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    // Lead bytes from 0xF5 up also get here and count as 1.
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    // 0xC0 and 0xC1 could only start overlong forms, so they count as single bytes, as stray
    // continuation bytes do.
    if (lead >= 0xC2)
        return 2;
    return 1;
}

} // namespace

// Counts characters, not bytes, and never splits a well-formed sequence: "aé" is 61 C3 A9, and a
// limit of 1 keeps one byte, a limit of 2 all three. In the broken run E2 82 41 each byte counts
// as one character.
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

std::string status_line_text(const shared_state& st, const ui_config& cfg)
{
    std::string text;
    if (uint32_t id = state_text_id(st.state))
        text = lng_text(1, id, 0);
    if (st.state != STATE_online)
        return text;
    // Once online, a nickname takes the place of the ready word; without one the word stays.
    if (!st.nickname.empty())
        text = st.nickname;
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
        std::string cut = text_cut_chars(status, status_custom_max);
        text += cut;
        // The cut text is a prefix of the status, so a smaller byte size means that something was
        // dropped.
        if (cut.size() < status.size())
            text += "..";
    }
    return text;
}

status_line::result status_line::update(const shared_state& st, const ui_config& cfg)
{
    result r;
    if (status_update_running(st.update_state)) {
        // Within one update step the stored words and weight are returned as they are, without
        // fetching the text again.
        if (st.update_state == last_update_state_) {
            r.text = text_;
            r.bold = bold_;
            return r;
        }
        // Step 2 has its own text and steps 3 to 5 share one, so going from 3 to 4 fetches the
        // text again but finds nothing changed.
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

// Gives text only for peer states 2 and 4. A custom status is returned at full length, unlike in
// the status line, which cuts it.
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
    return p.status;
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

// The reverse of status_command_for. An empty string is a real answer, available, while nullptr
// means that the command has no fixed text, as with the custom one; callers must keep the two
// apart.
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
    // strftime returns 0 when the result and its ending zero do not fit in the buffer, so an
    // overlong format gives an empty string, not a cut one.
    size_t n = strftime(buf, sizeof buf, format.c_str(), &local);
    return std::string(buf, n);
}
