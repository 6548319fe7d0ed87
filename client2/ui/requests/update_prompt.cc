#include "client2/ui/requests/update_prompt.h"

#include "client2/shared/shared_state.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/text/markup.h"
#include "common/text_forms.h"
#include "stack/url_split.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The updater's results of a version check that failed.
constexpr uint8_t UPDATE_result_transfer = 2;
constexpr uint8_t UPDATE_result_version = 3;

constexpr uint8_t UPDATE_result_ok = 1;

// printf into a string of the size the output needs. The format is a
// checked language text (lng_format_text), so its conversions are the
// built-in text's: only "%s", as many as passed.
template <typename... Args> std::string print(const std::string& format, Args... args)
{
    int n = snprintf(nullptr, 0, format.c_str(), args...);
    if (n < 0)
        return {};
    std::vector<char> buf(size_t(n) + 1);
    snprintf(buf.data(), buf.size(), format.c_str(), args...);
    return std::string(buf.data(), size_t(n));
}

} // namespace

bool version4_newer(const version4& avail, const version4& have)
{
    return std::lexicographical_compare(have.begin(), have.end(), avail.begin(), avail.end());
}

std::string version4_text(const version4& v)
{
    char buf[48];
    snprintf(buf, sizeof buf, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
    return buf;
}

bool update_link_usable(std::string_view link, std::string& why)
{
    constexpr std::string_view scheme = "https";
    if (!url_has_scheme(link, scheme) || link.size() == scheme.size() + 3) {
        why = "not an https address";
        return false;
    }
    for (size_t i = 0; i < link.size(); ++i) {
        const auto c = uint8_t(link[i]);
        // C1 controls are U+0080 to U+009F: 0xC2 then 0x80 to 0x9F.
        const bool c1 = c == 0xC2 && i + 1 < link.size() && uint8_t(link[i + 1]) >= 0x80 &&
                        uint8_t(link[i + 1]) <= 0x9F;
        // U+2028 and U+2029 end a line in the prompt as a line feed does.
        const bool separator =
            c == 0xE2 && (link.compare(i, 3, "\xE2\x80\xA8") == 0 || link.compare(i, 3, "\xE2\x80\xA9") == 0);
        if (c <= 0x20 || c == 0x7F || c1 || separator) {
            why = "blank or control character";
            return false;
        }
        if (c == '[' || c == ']') {
            why = "square bracket";
            return false;
        }
    }
    // The prompt would show such an address with replacement characters,
    // and the browser would be handed bytes that name nothing.
    if (markup_valid_utf8(link) != link) {
        why = "not UTF-8";
        return false;
    }
    return true;
}

update_decision update_decide(const shared_state& st, const version4& own)
{
    update_decision d;
    if (st.update_auto)
        return d;
    if (st.update_result != UPDATE_result_ok) {
        d.verdict = update_verdict::failed;
        return d;
    }
    if (!version4_parse(st.update_version, d.avail.data())) {
        d.verdict = update_verdict::invalid_version;
        return d;
    }
    if (!version4_newer(d.avail, own)) {
        d.verdict = update_verdict::not_newer;
        return d;
    }
    d.verdict = update_verdict::offer;
    if (!st.update_changes.empty()) {
        std::string why;
        if (update_link_usable(st.update_changes, why))
            d.link = st.update_changes;
        else
            d.link_refused = why;
    }
    return d;
}

std::string update_failure_text(uint8_t result)
{
    std::string text = lng_text(1, IDS_UPDATE_ERROR, 0);
    uint32_t why = 0;
    if (result == UPDATE_result_transfer)
        why = IDS_UPDATE_WHY_TRANSFER;
    else if (result == UPDATE_result_version)
        why = IDS_UPDATE_WHY_VERSION;
    if (why)
        text += "\n" + lng_text(1, why, 0);
    return text;
}

std::string update_prompt_text(const update_decision& d, const version4& own)
{
    const std::string avail = version4_text(d.avail);
    const std::string have = version4_text(own);
    if (d.link.empty())
        return print(lng_format_text(IDS_UPDATE_AVAIL2), avail.c_str(), have.c_str());
    const std::string link = markup_escape(d.link);
    return print(lng_format_text(IDS_UPDATE_AVAIL), avail.c_str(), have.c_str(), link.c_str());
}
