/*
 * Builds the text the login window puts into its page: the script that shows a state, and the page
 * with the language texts in place. The script takes its word from browser_login_page_word; the
 * page filler escapes the texts once, then copies them in at each marker. The functions work only
 * on their arguments and constants, so no call order is needed.
 */
#include "client2/ui/web/browser_login_page.h"

#include "client2/ui/web/browser_login.h"

const char browser_login_page_marker[] = "/*__LNG__*/";

const char* browser_login_page_word(int state)
{
    switch (state) {
    case BL_idle:
        return "start";
    case BL_canceled:
        return "canceled";
    case BL_timeout:
        return "timeout";
    case BL_network_error:
        return "network-error";
    case BL_internal_error:
        return "internal-error";
    default:
        return "in-progress";
    }
}

std::string browser_login_state_script(int state)
{
    std::string s = "setState('";
    s += browser_login_page_word(state);
    s += "'); setAttachEnabled(";
    // Relies on the order of the states: idle and the four end states come before BL_start_login,
    // so state 3 gives "setState('network-error'); setAttachEnabled(true);".
    s += state < BL_start_login ? "true" : "false";
    s += ");";
    return s;
}

namespace {

// Outside JSON strings the object holds only names, punctuation and blanks,
// so escaping every one of these characters changes no value.
std::string script_safe(const std::string& json)
{
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        switch (c) {
        case '<':
            out += "\\u003C";
            break;
        case '>':
            out += "\\u003E";
            break;
        case '&':
            out += "\\u0026";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string browser_login_page_prepare(const std::string& page, const std::string& texts_json)
{
    const std::string marker = browser_login_page_marker;
    const std::string texts = script_safe(texts_json);
    std::string out;
    size_t from = 0;
    // The search runs over the page, not over the output, and resumes behind the marker, so a
    // marker inside the texts is copied as it is and not replaced again.
    for (size_t at; (at = page.find(marker, from)) != std::string::npos; from = at + marker.size()) {
        out.append(page, from, at - from);
        out += texts;
    }
    out.append(page, from, std::string::npos);
    return out;
}
