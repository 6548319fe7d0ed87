#pragma once

// The user interface's side of a version check, without windows: what the
// engine's answer means for this program's own version, whether its
// release-notes link may be offered, and the prompt's mark-up. The main
// window asks and shows (dialog_main_update.cc).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct shared_state;

using version4 = std::array<uint32_t, 4>;

// True when `avail` is newer than `have`: the numbers compared most
// significant first, the first that differs decides.
bool version4_newer(const version4& avail, const version4& have);
// "%u.%u.%u.%u".
std::string version4_text(const version4& v);

// Whether a release-notes link from the servers may enter the prompt: an
// https address of valid UTF-8 with something after the scheme, without
// blanks, control characters (C0, DEL, C1), line or paragraph separators
// (U+2028, U+2029) or square brackets, which would open or close mark-up
// tags. False with the reason in `why`.
bool update_link_usable(std::string_view link, std::string& why);

// What the end of a version check asks for.
enum class update_verdict {
    silent,          // the engine's own automatic check: it acts by itself
    failed,          // the check failed: update_failure_text
    invalid_version, // the available version does not parse: logged only
    not_newer,       // text 442
    offer,           // the prompt, 443 with the link or 505 without
};

struct update_decision {
    update_verdict verdict = update_verdict::silent;
    version4 avail{};
    // The release-notes link when it may be offered; empty otherwise.
    std::string link;
    // Why a link that the engine gave was not offered (empty: none given,
    // or offered).
    std::string link_refused;
};

// Decides from the state record's update fields against the own version.
update_decision update_decide(const shared_state& st, const version4& own);

// The box of a failed check: text 441 (the check failed) and, on a line of
// its own, why, from the updater's result: the site not reached or silent
// until the check's time limit (2), or an answer that is no version
// information (3); other results add no line.
std::string update_failure_text(uint8_t result);

// The prompt's mark-up: text 443 filled with the available version, the own
// version and the escaped link, or text 505 with the two versions. Both
// texts pass the language's conversion check before they are used as
// formats.
std::string update_prompt_text(const update_decision& d, const version4& own);
