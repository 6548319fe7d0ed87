/*
 * Writes the JSON bodies of start-login and exchange-code, reads the service's three answers, and
 * takes the authorisation code from the browser's request line. The answers share one path: a
 * nesting check, the parse, then a look-up of each required member. Every failed parse writes a
 * log line without the values and returns false. Outputs may be partly filled by then, so a caller
 * may use them only after true.
 */
#include "client2/ui/web/browser_login_json.h"

#include "client2/ui/web/login_client_info.h"
#include "client2/ui/text/ui_util.h"
#include "common/log.h"
#include "stack/url_split.h"

#include <algorithm>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

using writer = rapidjson::Writer<rapidjson::StringBuffer>;

void put(writer& w, const char* name, const std::string& value)
{
    // The explicit length keeps a zero byte inside the value from cutting it short; the writer
    // does the quoting and escaping.
    w.Key(name);
    w.String(value.data(), rapidjson::SizeType(value.size()));
}

std::string text_of(const rapidjson::StringBuffer& buf) { return std::string(buf.GetString(), buf.GetSize()); }

bool has_control(const std::string& s)
{
    // Read as unsigned, since with a signed char the UTF-8 bytes from 0x80 up would be negative
    // and count as below 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// The member names of an answer, for a log line that must not show values.
// Names are cut and control characters replaced, so the line stays one line.
std::string member_names(const rapidjson::Value& obj)
{
    std::string names;
    for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it) {
        if (!names.empty())
            names += ",";
        std::string n(it->name.GetString(), std::min<size_t>(it->name.GetStringLength(), 40));
        for (char& c : n)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        names += n;
    }
    return names;
}

// The deepest nesting of arrays and objects in the text, counted as the
// parser would meet them: brackets inside strings do not count, and the
// count stops once it passes `limit`. Text that is no JSON may count
// wrongly after its first error, where the parser stops anyway.
int nesting_depth(const std::string& text, int limit)
{
    // In {"a":[1],"b":[2]} the depth goes 1, 2, 1, 2, 1, 0 and the deepest is 2: brackets side by
    // side do not add up.
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size() && deepest <= limit; ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the character after a backslash, so an escaped quote does not end the string.
            // A backslash at the very end moves the index past the text and the loop stops.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for a positive depth keeps stray closing brackets from driving the count
            // below zero and hiding later nesting.
            --depth;
        }
    }
    return deepest;
}

// Parses an answer that must be an object; false with the parse-error line.
bool parse_object(const std::string& text, rapidjson::Document& doc)
{
    // This must come before the parse: RapidJSON's default parser calls itself for each level, so
    // deep nesting would eat the stack. A text exactly at the limit still passes.
    if (nesting_depth(text, login_answer_depth_max) > login_answer_depth_max) {
        log_printf("ble: JSON nested deeper than %d levels, length: %zu\n", login_answer_depth_max, text.size());
        return false;
    }
    doc.Parse(text.data(), text.size());
    if (!doc.HasParseError() && doc.IsObject())
        return true;
    // Valid JSON that is not an object, such as [1], ends here too, with code 0.
    log_printf("ble: JSON parse error at offset %zu (code %d), length: %zu\n", doc.GetErrorOffset(),
               int(doc.GetParseError()), text.size());
    return false;
}

// The member as a non-empty string; false with the member's line.
bool get_string(const rapidjson::Document& doc, const std::string& text, const char* name, std::string& out)
{
    auto it = doc.FindMember(name);
    // The type is tested before the length because RapidJSON allows the length only on a string.
    // An empty string counts as missing, and of two members with the same name the first is taken.
    if (it != doc.MemberEnd() && it->value.IsString() && it->value.GetStringLength() > 0) {
        out.assign(it->value.GetString(), it->value.GetStringLength());
        return true;
    }
    log_printf("ble: missing or invalid '%s', members: [%s], length: %zu\n", name, member_names(doc).c_str(),
               text.size());
    return false;
}

} // namespace

std::string login_start_body(const std::string& redirect_uri, const std::string& secret,
                             const login_client_info& info)
{
    rapidjson::StringBuffer buf;
    writer w(buf);
    w.StartObject();
    // The secret goes out here and again in login_exchange_body, under the same member name.
    put(w, "redirect_uri", redirect_uri);
    put(w, "exchange_secret", secret);
    put(w, "lang", info.lang);
    w.Key("client_info");
    w.StartObject();
    put(w, "app_name", "Tarnell");
    put(w, "app_version", info.app_version);
    put(w, "os_name", info.os_name);
    put(w, "os_version", info.os_version);
    w.EndObject();
    w.EndObject();
    return text_of(buf);
}

std::string login_exchange_body(const std::string& code, const std::string& secret, const std::string& token)
{
    rapidjson::StringBuffer buf;
    writer w(buf);
    w.StartObject();
    put(w, "auth_code", code);
    put(w, "exchange_secret", secret);
    put(w, "login_token", token);
    w.EndObject();
    return text_of(buf);
}

bool login_parse_start_reply(const std::string& text, login_start_reply& out)
{
    rapidjson::Document doc;
    if (!parse_object(text, doc))
        return false;
    std::string url;
    if (!get_string(doc, text, "login_url", url))
        return false;
    // Checked before the address can reach the caller, who opens it in the system's browser.
    if (!login_page_url_ok(url)) {
        log_printf("ble: missing or invalid 'login_url', not an https address, length: %zu\n", text.size());
        return false;
    }
    if (!get_string(doc, text, "login_token", out.login_token) ||
        !get_string(doc, text, "login_success_url", out.success_url))
        return false;
    // Through the const document, as get_string reads it: the non-const
    // member iterators' comparison is ambiguous under C++20's rewritten
    // operators.
    const rapidjson::Document& read = doc;
    auto it = read.FindMember("login_timeout_secs");
    // IsUint takes whole numbers from 0 to 4294967295; -1, 300.5 and "300" in quotes are refused.
    // Cutting a long time-out to what the timer can bear is left to the login.
    if (it == read.MemberEnd() || !it->value.IsUint()) {
        log_printf("ble: missing or invalid 'login_timeout_secs', members: [%s], length: %zu\n",
                   member_names(doc).c_str(), text.size());
        return false;
    }
    out.timeout_secs = it->value.GetUint();
    out.login_url = std::move(url);
    return true;
}

bool login_parse_exchange_reply(const std::string& text, const char* session_member, std::string& session,
                                std::string& email)
{
    rapidjson::Document doc;
    // The chain stops at the first failure, so the session may be set while the e-mail is not.
    return parse_object(text, doc) && get_string(doc, text, session_member, session) &&
           get_string(doc, text, "email", email);
}

bool login_parse_deploy_reply(const std::string& text, std::string& deploy_id)
{
    rapidjson::Document doc;
    return parse_object(text, doc) && get_string(doc, text, "GetDeployIDResult", deploy_id);
}

bool login_parse_auth_code(const std::string& request_line, const std::string& path, std::string& code)
{
    // The path must stand between a slash and a question mark, so a browser's request for
    // /favicon.ico is refused here.
    if (request_line.find("/" + path + "?") == std::string::npos) {
        log_printf("ble: request path invalid\n");
        return false;
    }
    static const std::string key = "auth_code=";
    size_t at = request_line.find(key);
    if (at == std::string::npos) {
        log_printf("ble: 'auth_code' parameter is missing\n");
        return false;
    }
    at += key.size();
    // With path "k3x" and the line "GET /k3x?auth_code=abc&x=1 HTTP/1.1" the code runs from "a" to
    // the "&" and is "abc"; as the last parameter it would end at the space before HTTP. With
    // neither mark the line is incomplete, and a code that may be cut short is refused.
    size_t end = request_line.find_first_of(" &", at);
    if (end == std::string::npos) {
        log_printf("ble: 'auth_code' parameter not closed\n");
        return false;
    }
    code = request_line.substr(at, end - at);
    // Decoding comes after the cut, so an "&" written as %26 inside the code is not taken for its
    // end.
    ui_url_decode(code);
    return true;
}

bool login_location_ok(const std::string& url)
{
    // Control characters are refused because a line break in a redirect address would end its
    // header line early.
    return (url_has_scheme(url, "http") || url_has_scheme(url, "https")) && !has_control(url);
}

// Stricter than login_location_ok: plain http is refused for the page where the user signs in.
// Other schemes, such as file or mailto, could make the system start something other than a
// browser.
bool login_page_url_ok(const std::string& url) { return url_has_scheme(url, "https") && !has_control(url); }
