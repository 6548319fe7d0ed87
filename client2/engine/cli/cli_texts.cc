#include "client2/engine/cli/cli_texts.h"

#include "client2/engine/cli/cli_lng_file.h"
#include "client2/shared/cfg_escape.h"
#include "client2/shared/session_words.h"
#include "client2/shared/shared_state.h"

#include <cstdio>

namespace {

std::string_view cli_trimmed(std::string_view s)
{
    const char* space = " \t\r\v\f";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// A quoted part, which must end its line; false for anything else.
bool cli_quoted_part(std::string_view s, std::string& out)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return false;
    out.append(s.substr(1, s.size() - 2));
    return true;
}

// The language file's name of the words for a refused login: the status
// line's, but for a refused login password, whose advice there is the
// window's power button, which a terminal does not have: its words name
// the login's prompt, and the window.
const char* cli_refusal_name(login_refusal how)
{
    return how == login_refusal::login_password ? "IDS_CLI_LOGIN_DENIED_PASS" : login_refusal_status_name(how);
}

} // namespace

std::string cli_builtin_text(std::string_view name)
{
    const std::string_view file(reinterpret_cast<const char*>(cli_lng_file), cli_lng_file_size);
    std::string text;
    bool in_entry = false;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t nl = file.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = file.size();
        const std::string_view line = cli_trimmed(file.substr(pos, nl - pos));
        pos = nl + 1;
        if (in_entry) {
            // Parts on the lines that follow continue the text.
            if (cli_quoted_part(line, text))
                continue;
            break;
        }
        if (!line.starts_with(name))
            continue;
        std::string_view rest = cli_trimmed(line.substr(name.size()));
        if (rest.empty() || rest.front() != '=')
            continue;
        rest = cli_trimmed(rest.substr(1));
        if (!rest.empty() && !cli_quoted_part(rest, text))
            return {};
        in_entry = true;
    }
    cfg_unescape(text);
    return text;
}

std::string cli_builtin_text(std::string_view name, unsigned n)
{
    const std::string format = cli_builtin_text(name);
    char words[1024];
    snprintf(words, sizeof words, format.c_str(), n);
    return words;
}

std::string cli_builtin_format(std::string_view name, const std::string& arg)
{
    // The built-in text is the program's own, with one conversion.
    const std::string format = cli_builtin_text(name);
    const size_t at = format.find("%s");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + arg + format.substr(at + 2);
}

std::string cli_failure_words(const shared_state& st, const std::string& login_pass)
{
    if (login_refused(st))
        return cli_builtin_text(cli_refusal_name(login_refusal_of(st, login_pass)), unsigned(st.server_code));
    return conn_failure_details(st.error, st.error_source, st.source_detail, st.server_code,
                                [](const char* name) { return cli_builtin_text(name); });
}

std::string cli_unsaved_words(const shared_state& st, const std::string& client_id)
{
    if (st.status & STATUS_account_unsaved)
        return cli_builtin_format("IDS_S_ACCOUNT_UNSAVED", client_id);
    if (st.status & STATUS_login_pass_unsaved)
        return cli_builtin_text("IDS_S_LOGIN_PASS_UNSAVED");
    return {};
}
