/*
 * Turns a message of the tray queue into the words for the tip and balloon and into the popup that
 * a click opens. Tip and balloon share tray_chat_text for chats, which looks the peer or network
 * up in the model at each call, so a chat whose peer or network is gone yields nullopt.
 * tray_popup_for needs no model: it works from the message and the given time, and returns a
 * description that the caller carries out.
 */
#include "client2/ui/main_window/tray_texts.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/main_window/status_texts.h"
#include "client2/ui/model/ui.h"
#include "common/log.h"

#include <cstdio>
#include <vector>

namespace {

// A checked format (lng_format_text) with its one "%s" filled. The check
// keeps a translation from asking for more arguments than this passes.
std::string format_one(uint32_t id, const std::string& arg)
{
    // The first snprintf only measures, so an argument of any length fits; the extra byte in the
    // buffer is for the terminating zero. A failed or empty result gives an empty text.
    std::string format = lng_format_text(id);
    int n = snprintf(nullptr, 0, format.c_str(), arg.c_str());
    if (n <= 0)
        return {};
    std::vector<char> buf(size_t(n) + 1);
    snprintf(buf.data(), buf.size(), format.c_str(), arg.c_str());
    return std::string(buf.data(), size_t(n));
}

// A checked format without conversions, "%%" written as "%".
std::string format_none(uint32_t id)
{
    std::string format = lng_format_text(id);
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        // This text never passes through printf, so its escapes are undone by hand: "50%% done"
        // becomes "50% done", while a single "%" stays as it is.
        out += format[i];
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%')
            ++i;
    }
    return out;
}

void replace_all(std::string& text, const std::string& what, const std::string& with)
{
    // The search goes on behind the inserted text, so a replacement that contains the placeholder
    // itself cannot loop forever.
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

tray_popup box(std::string text, uint32_t style, std::optional<std::string> caption = {})
{
    tray_popup p;
    p.kind = tray_popup_kind::box;
    p.text = std::move(text);
    p.style = style;
    p.caption = std::move(caption);
    return p;
}

// The texts of an answer to a membership request (type 4) by its flag.
std::string request_answer_text(const tray_msg& m)
{
    // Flags without a text here, 1 among them, return empty, which tray_popup_for logs instead of
    // showing a box.
    switch (m.flag) {
    case 0: return format_one(IDS_REQ_DENIED, m.text2);
    case 2: return m.text2 + ": " + lng_text(1, IDS_JOIN_E_EXPIRED, 0);
    default: return {};
    }
}

// The texts of an account attach result (type 7) by its flag.
std::string attach_result_text(uint8_t flag)
{
    switch (flag) {
    case 0: return lng_text(1, IDS_CLI_ATTACH_APPR, 0);
    case 1: return lng_text(1, IDS_CLI_ATTACH_REJC, 0);
    case 2: return lng_text(1, IDS_CLI_ATTACH_TIME, 0);
    case 3: return lng_text(1, IDS_CLI_ATTACH_DETC, 0);
    default: return {};
    }
}

// The server restart (type 5): the restart time is the priority word plus
// the first number, the downtime the second number.
std::string restart_text(const tray_msg& m, int64_t now)
{
    // Both parts are widened before the addition, so the sum cannot wrap at 32 bits. With priority
    // 1000 and first number 600 the restart is at 1600: up to and including `now` 1600 it is
    // announced as coming, from 1601 on it is reported as done.
    int64_t when = int64_t(m.priority) + int64_t(m.num1);
    std::string text;
    if (when < now)
        text = format_none(IDS_SRV_RESTARTED);
    else {
        std::string downtime;
        lng_format_duration(downtime, m.num2);
        text = format_one(IDS_SRV_RESTART, downtime);
    }
    // The placeholders are not printf conversions and so survive the formatting above; both
    // wordings may use them.
    replace_all(text, "{date}", time_format_text(when, "%b %d"));
    replace_all(text, "{time}", time_format_text(when, "%I:%M %p"));
    return text;
}

} // namespace

std::optional<std::string> tray_chat_text(ui& u, const tray_msg& m, const tray_peer_label_fn& label)
{
    if (m.type == TM_peer_chat) {
        const win32_peer* p = u.find_peer(m.text1);
        if (!p)
            return std::nullopt;
        // The label is made one line before it goes into the format, so line breaks in a peer's
        // name cannot add lines to the tip or balloon.
        return format_one(IDS_MSG_PEER, text_one_line(label(*p)));
    }
    if (m.type == TM_network_chat) {
        const win32_network* found = u.find_network(m.text2);
        if (!found)
            return std::nullopt;
        // The network as the tree shows it: by its name, by its id only
        // while it has none.
        const network& n = *found;
        return format_one(IDS_MSG_NETWORK_FROM, text_one_line(n.name.empty() ? n.id : n.name));
    }
    return std::nullopt;
}

std::optional<std::string> tray_tip_text(ui& u, const tray_msg* first, const std::string& status,
                                         const tray_peer_label_fn& label)
{
    std::string tip;
    if (!first)
        tip = "Tarnell -- " + status;
    else if (first->type == TM_peer_chat || first->type == TM_network_chat) {
        auto chat = tray_chat_text(u, *first, label);
        if (!chat)
            return std::nullopt;
        tip = *chat;
    } else
        tip = lng_text(1, IDS_MSG_SYSTEM, 0);
    // The limit counts characters, not bytes, so a translated tip may be longer than 128 bytes but
    // never ends inside a UTF-8 sequence.
    return text_cut_chars(tip, tray_tip_max);
}

std::optional<std::string> tray_balloon_text(ui& u, const tray_msg& m, const tray_peer_label_fn& label)
{
    std::string text;
    switch (m.type) {
    case 4: text = lng_text(1, IDS_MSG_REQUEST, 0); break;
    case 7: text = lng_text(1, IDS_MSG_ATTACH, 0); break;
    case 8: text = lng_text(1, IDS_MSG_DEPLOY, 0); break;
    case TM_peer_chat:
    case TM_network_chat: {
        auto chat = tray_chat_text(u, m, label);
        if (!chat)
            return std::nullopt;
        text = *chat;
        // First, where a cut for the balloon's length never reaches it.
        if (m.flag & tray_chat_over_share)
            text = lng_text(1, IDS_MSG_UNREAD_SHARE, 0) + "\n" + text;
        else if (m.flag & tray_chat_not_kept)
            text = lng_text(1, IDS_MSG_UNREAD_NOT_KEPT, 0) + "\n" + text;
        else if (m.flag & tray_chat_not_written)
            text = lng_text(1, IDS_MSG_UNREAD_NOT_WRITTEN, 0) + "\n" + text;
        // Tested apart from the chain above, of which at most one line applies. With
        // tray_chat_over_share and tray_chat_lost both set, the balloon reads: the lost line, the
        // share line, then the chat line.
        if (m.flag & tray_chat_lost)
            text = lng_text(1, IDS_MSG_UNREAD_LOST, 0) + "\n" + text;
        break;
    }
    default: text = lng_text(1, IDS_MSG_SYSTEM, 0); break;
    }
    return text_cut_chars(text, tray_balloon_max);
}

std::string tray_balloon_title() { return text_cut_chars(lng_text(1, IDS_APP_NAME, 0), tray_title_max); }

tray_popup tray_popup_for(const tray_msg& m, int64_t now)
{
    // The kind starts as none, so each plain `return p` below that sets no kind shows nothing.
    tray_popup p;
    std::string text;
    uint32_t style = MB_ICONEXCLAMATION;
    switch (m.type) {
    case 1:
        p.kind = tray_popup_kind::update_check;
        return p;
    case 4: text = request_answer_text(m); break;
    case 5: return box(restart_text(m, now), MB_ICONASTERISK);
    case 6: return box(m.text3, MB_MARKUP | MB_ICONASTERISK, lng_text(1, IDS_SYSMSG, 0));
    case 7:
        text = attach_result_text(m.flag);
        // Only the approval gets the information icon; the other results keep the exclamation mark
        // set at the top.
        if (m.flag == 0)
            style = MB_ICONASTERISK;
        break;
    case 8:
        // Flag 1 ends without a box and, unlike an unknown flag of types 4 and 7, without a log
        // line.
        if (m.flag == 1)
            return p;
        if (m.flag == 2)
            return box(lng_text(1, IDS_DEPLOY_ATTACH, 0), MB_ICONASTERISK);
        return box(lng_text(1, IDS_DEPLOY_ERROR, 0), MB_ICONEXCLAMATION);
    case TM_server_notice:
        p.kind = tray_popup_kind::notification;
        return p;
    case TM_peer_chat:
        p.kind = tray_popup_kind::peer_chat;
        return p;
    case TM_network_chat:
        p.kind = tray_popup_kind::network_chat;
        return p;
    default:
        return p;
    }
    // An answer or attach result whose flag has no text: showing an empty
    // warning would only puzzle the user.
    if (text.empty()) {
        // Only types 4 and 7 get here, since the other cases have returned; the message still
        // counts as handled, with kind none.
        log_printf("tray: no text for message %d, flag %d\n", int(m.type), int(m.flag));
        return p;
    }
    return box(std::move(text), style);
}

// Assigning a fresh value also clears what a reused message held before, its texts included.
void tray_msg_init(tray_msg& m) { m = tray_msg{}; }
