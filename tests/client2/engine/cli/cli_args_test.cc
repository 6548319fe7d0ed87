// The words taken over from the argument vector: what is refused there, and
// a password word that never stays in the vector, taken or refused.

#include "client2/engine/cli/cli_args.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks how command words are taken out of an argument vector and how a word that is too long is
// reported. taken_argv owns the words and lends pointers into them, so what cli_args_take
// overwrites through argv shows up in words, where zeroed_word looks for it. Resizing words or
// copying the object would leave those pointers behind, so each row builds its own and keeps it in
// place.
struct taken_argv {
    explicit taken_argv(std::vector<std::string> w) : words(std::move(w))
    {
        for (std::string& s : words)
            argv.push_back(s.data());
    }
    int argc() const { return static_cast<int>(argv.size()); }
    std::vector<std::string> words;
    std::vector<char*> argv;
};

// Wiping keeps the string's length, so a wiped "s3cret" is six NUL bytes, not an empty string.
bool zeroed_word(const std::string& s) { return s.find_first_not_of('\0') == std::string::npos; }

TEST(cli_args, a_password_word_leaves_the_vector_whether_taken_or_refused)
{
    const std::string long_pass(300, 'p');
    std::vector<std::string> many(cli_max_args, "w");
    many[0] = "proxy-pass";
    many[1] = "s3cret";
    const struct {
        const char* name;
        std::vector<std::string> words;
        cli_args_fault::kind_t kind;
        int word;         // the word named too long
        int password;     // the password word's index, -1 for none
        size_t pass_size; // its size as taken
    } rows[] = {
        {"taken", {"create", "abcd", "s3cret"}, cli_args_fault::none, -1, 2, 6},
        {"long_password_taken_whole", {"join", "abcd", long_pass}, cli_args_fault::none, -1, 2, 300},
        {"refused_for_another_word", {"set-pass", std::string(256, 'n'), "s3cret"}, cli_args_fault::word_too_long, 1,
         2, 6},
        {"refused_for_too_many_words", [&] {
             // One word past cli_max_args, with the password still at index 1.
             auto w = many;
             w.push_back("w");
             return w;
         }(),
         cli_args_fault::too_many_words, -1, 1, 0},
        {"no_password_word", {"set-nick", std::string(256, 'n')}, cli_args_fault::word_too_long, 1, -1, 0},
        {"longest_word", {"set-nick", std::string(255, 'n')}, cli_args_fault::none, -1, -1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        taken_argv a(r.words);
        std::vector<std::string> out;
        cli_args_fault f = cli_args_take(a.argc(), a.argv.data(), out);
        EXPECT_EQ(r.kind, f.kind);
        EXPECT_EQ(r.word, f.word);
        // Too many words leave out empty, but a word that is too long still lets the full list
        // through, so the password's size can be checked there.
        if (r.kind == cli_args_fault::too_many_words)
            EXPECT_TRUE(out.empty());
        else
            ASSERT_EQ(r.words.size(), out.size());
        // Looks at the caller's own storage, not the copy in out.
        if (r.password >= 0) {
            EXPECT_TRUE(zeroed_word(a.words[static_cast<size_t>(r.password)]));
            if (!out.empty()) {
                EXPECT_EQ(r.pass_size, out[static_cast<size_t>(r.password)].size());
            }
        }
        cli_args_wipe(out);
    }
}

TEST(cli_args, a_long_word_is_named_by_its_place_and_start)
{
    const std::string cjk = "\xe7\x8e\x8b"; // three bytes
    std::string cjk_86;
    // 85 characters would be 255 bytes and just fit; 86 make 258. The quoted start holds five of
    // them, 15 bytes, since a sixth would pass the 16 bytes shown for plain letters.
    for (int i = 0; i < 86; i++)
        cjk_86 += cjk;
    const struct {
        std::vector<std::string> words;
        int index;
        std::string line;
    } rows[] = {
        {{"set-nick", std::string(256, 'n')}, 1,
         "set-nick: word 2 ('nnnnnnnnnnnnnnnn...') has 256 bytes, more than the 255 a word may have\n"},
        // Cut between characters, never inside one.
        {{"set-nick", cjk_86}, 1,
         "set-nick: word 2 ('" + cjk + cjk + cjk + cjk + cjk + "...') has 258 bytes, more than the 255 a word may have\n"},
        {{std::string(300, 'c')}, 0,
         "tarnell-2 --cli: word 1 ('cccccccccccccccc...') has 300 bytes, more than the 255 a word may have\n"},
    };
    // The index counts from 0 and the message from 1. At index 0 the long word is the command
    // itself, so the line opens with the program's name instead.
    for (const auto& r : rows)
        EXPECT_EQ(r.line, cli_word_too_long(r.words, r.index));
}

} // namespace
