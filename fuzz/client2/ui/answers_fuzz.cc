// libFuzzer target for the two answers that web servers give the program
// and the user interface shows: the version check's answer (read by the
// engine's updater, then offered by the interface's update prompt) and the
// notification server's answer. The first byte picks which (even: the
// version check, odd: the notification); the rest is the body.
//
// The invariants: an offered release-notes link is an https address of
// valid UTF-8 with no blank, control character or square bracket; the
// prompt's mark-up then holds exactly that link as a link's text, which
// starts where the link was counted; a notification answer that is read is
// written and read again to the same values.
//
// Build: as tunnel_recv_fuzz (fuzz/client2/engine/tunnel_recv_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/ui/answers_fuzz -max_total_time=300
//        (seeds: fuzz/client2/ui/corpus/answers)

#include "client2/engine/update/updater_version.h"
#include "client2/shared/cfg_escape.h"
#include "client2/shared/cfg_text.h"
#include "client2/shared/cfg_wstring.h"
#include "client2/shared/shared_state.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/text/markup.h"
#include "client2/ui/model/notification_downloader.h"
#include "client2/ui/requests/update_prompt.h"
#include "common/log.h"
#include "fuzz/fuzz_check.h"

#include <string>
#include <strings.h>

namespace {

void version_answer(const std::string& body)
{
    updater_status status;
    if (!version_info_parse(body, status))
        return;
    shared_state st;
    st.update_auto = false;
    st.update_result = 1; // success
    st.update_version = status.version;
    st.update_changes = status.changes;
    const version4 own{0, 0, 0, 1};
    const update_decision d = update_decide(st, own);
    if (d.verdict != update_verdict::offer)
        return;
    const std::string prompt = update_prompt_text(d, own);
    if (d.link.empty())
        return;
    FUZZ_CHECK(d.link.size() > 8 && strncasecmp(d.link.c_str(), "https://", 8) == 0);
    FUZZ_CHECK(markup_valid_utf8(d.link) == d.link);
    for (unsigned char c : d.link)
        FUZZ_CHECK(c > 0x20 && c != 0x7F && c != '[' && c != ']');
    markup_link_map links;
    uint32_t at = 0;
    bool seen = false;
    for (const markup_step& s : markup_parse(prompt, &links)) {
        if (s.paragraph)
            continue;
        if (s.chars.link && s.text == d.link) {
            seen = true;
            FUZZ_CHECK(s.chars.link_at == at);
            // A link without a target opens its text: the address.
            FUZZ_CHECK(!links.count(at) || links[at] == d.link);
        }
        std::u16string wide;
        FUZZ_CHECK(utf8_to_utf16(s.text, wide));
        at += uint32_t(wide.size());
    }
    FUZZ_CHECK(seen);
}

void notification_answer_body(const std::string& body)
{
    notification_answer first;
    cfg_table keys = first.keys();
    cfg_parse_text(body, keys);
    std::string text;
    cfg_format_text(text, keys);
    notification_answer second;
    cfg_table again = second.keys();
    cfg_parse_text(text, again);
    FUZZ_CHECK(second.msg_id == first.msg_id && second.priority == first.priority);
    // A text ends at its first zero byte when written, and one whose line
    // would be too long for the reader is left out (logged).
    const std::string url = first.url.substr(0, first.url.find('\0'));
    FUZZ_CHECK(second.has_more == first.has_more);
    if (21 + cfg_text_value(cfg_escape(url)).size() <= cfg_max_line)
        FUZZ_CHECK(second.url == url);
    FUZZ_CHECK(second.width == first.width && second.height == first.height);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_set_sink(nullptr);
    lng_parse("");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2)
        notification_answer_body(body);
    else
        version_answer(body);
    return 0;
}
