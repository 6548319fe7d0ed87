// The list of the interface's designed checks of the engine's protocol,
// which the fuzz targets fed engine messages let go on by file and
// expression (fuzz/client2/ui/engine_protocol_checks.h), held to the
// sources: each entry must name exactly one ASSERT. Once five places
// shared two listed expressions (`rc == IPCR_ok` in three answers of
// ui_requests.cc, the network look-up of set_member and del_member), so a
// check added with the same words was let go unseen; an entry that names
// no check (its ASSERT reworded) stops the targets at a designed check.

#include "fuzz/client2/ui/engine_protocol_checks.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The end of a string or character literal that starts at `at`.
size_t protocol_check_literal_end(const std::string& s, size_t at)
{
    const char quote = s[at];
    size_t i = at + 1;
    while (i < s.size() && s[i] != quote)
        i += s[i] == '\\' ? 2 : 1;
    return i + 1;
}

// The expressions of the file's ASSERTs as the macro spells them: the text
// between the parentheses, each run of blanks outside literals one space.
std::vector<std::string> protocol_check_asserts_in(const std::string& s)
{
    std::vector<std::string> found;
    const std::string word = "ASSERT(";
    for (size_t at = s.find(word); at != std::string::npos; at = s.find(word, at + 1)) {
        if (at > 0 && (isalnum(static_cast<unsigned char>(s[at - 1])) || s[at - 1] == '_'))
            continue;
        std::string expr;
        int depth = 1;
        size_t i = at + word.size();
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"' || c == '\'') {
                const size_t end = protocol_check_literal_end(s, i);
                expr.append(s, i, end - i);
                i = end;
                continue;
            }
            if (c == '(')
                ++depth;
            if (c == ')' && --depth == 0)
                break;
            if (isspace(static_cast<unsigned char>(c))) {
                if (!expr.empty() && expr.back() != ' ')
                    expr += ' ';
            } else {
                expr += c;
            }
            ++i;
        }
        if (!expr.empty() && expr.back() == ' ')
            expr.pop_back();
        found.push_back(expr);
    }
    return found;
}

} // namespace

TEST(engine_protocol_checks, each_entry_names_one_assert_of_its_file)
{
    ASSERT_GT(std::size(engine_protocol::checks), 0u);
    for (const engine_protocol::check& c : engine_protocol::checks) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.expression);
        std::ifstream in(std::string(test_paths::source_dir) + "/" + c.file);
        ASSERT_TRUE(in.is_open());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        int matches = 0;
        for (const std::string& expr : protocol_check_asserts_in(text))
            matches += expr == c.expression;
        EXPECT_EQ(matches, 1);
    }
}
