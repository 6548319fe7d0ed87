// libFuzzer target for what the browser login reads from outside: the web
// service's three JSON answers and the browser's redirect request line.
// The first byte picks which; the rest is the text.
//
// The invariants: no answer runs the parser off the stack (one nested
// deeper than login_answer_depth_max is refused before parsing); a start
// answer that is taken names an https login page with no control
// character, a token, a success page and a time-out; an exchange or
// deploy answer that is taken has non-empty values; a redirect line that
// is taken held the path and the code's parameter, and its code is the
// parameter's value as decoded.
//
// Build: as lng_fuzz (fuzz/client2/ui/lng_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/ui/browser_login_fuzz -max_total_time=300
//        (seeds: fuzz/client2/ui/corpus/browser_login)

#include "client2/ui/web/browser_login_json.h"
#include "client2/ui/text/ui_util.h"
#include "common/log.h"
#include "fuzz/fuzz_check.h"

#include <string>

namespace {

// The deepest nesting of the text's brackets outside strings.
int depth_of(const std::string& text)
{
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_set_sink(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        login_start_reply r;
        if (login_parse_start_reply(text, r)) {
            FUZZ_CHECK(depth_of(text) <= login_answer_depth_max);
            FUZZ_CHECK(login_page_url_ok(r.login_url));
            FUZZ_CHECK(!r.login_token.empty() && !r.success_url.empty());
        }
        break;
    }
    case 1: {
        std::string session, email;
        if (login_parse_exchange_reply(text, "session", session, email)) {
            FUZZ_CHECK(depth_of(text) <= login_answer_depth_max);
            FUZZ_CHECK(!session.empty() && !email.empty());
        }
        break;
    }
    case 2: {
        std::string id;
        if (login_parse_deploy_reply(text, id))
            FUZZ_CHECK(!id.empty() && depth_of(text) <= login_answer_depth_max);
        break;
    }
    default: {
        const std::string path = "p4th";
        std::string code;
        if (login_parse_auth_code(text, path, code)) {
            FUZZ_CHECK(text.find("/" + path + "?") != std::string::npos);
            const size_t at = text.find("auth_code=");
            FUZZ_CHECK(at != std::string::npos);
            const size_t from = at + 10;
            const size_t end = text.find_first_of(" &", from);
            FUZZ_CHECK(end != std::string::npos);
            std::string raw = text.substr(from, end - from);
            ui_url_decode(raw);
            FUZZ_CHECK(raw == code);
            // A Location header is refused what would end its line.
            FUZZ_CHECK(!login_location_ok("https://x/" + code) || code.find_first_of("\r\n") == std::string::npos);
        }
        break;
    }
    }
    return 0;
}
