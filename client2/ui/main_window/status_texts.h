#pragma once

// The texts of the main window's status line and of the members' presence
// lines, and the user's own presence status. Built here, without windows,
// from the engine's state record and the settings; the main window shows
// them. GUI thread only (the translated words are cached per process).

#include <cstdint>
#include <string>

class ui_config;
class peer;
struct shared_state;

// The presence status texts of Core.Status and of a peer's record.
extern const char presence_busy[];  // "%busy"
extern const char presence_away[];  // "%away"

// The longest custom status that the status line shows uncut: as long as
// the status dialog takes, so the text is cut only by the width of the
// line that shows it, which ends it with an ellipsis of its own.
constexpr size_t status_custom_max = 64;

// The text cut to at most `max_chars` characters (Unicode code points),
// never inside a UTF-8 sequence. A text that is not valid UTF-8 is cut
// as if each stray byte were a character.
std::string text_cut_chars(const std::string& text, size_t max_chars);

// A text of the engine's records (a nickname, a status) for one line of a
// label or tip: every control character, C1 control and line or paragraph
// separator becomes a blank, so that a peer cannot break or hide the line.
std::string text_one_line(const std::string& text);

// Why the session stopped (the state record's error kind, source and
// detail), in the words of the self-diagnosis's server connection test.
std::string status_failure_text(const shared_state& st);

// The updater's states that the status line shows instead of the
// engine's: 2 checking, 3 to 5 updating.
bool status_update_running(uint8_t update_state);

// What the status line says, without the update texts: the engine's
// state word (every state has one), followed when the session stopped by
// an error by " -- " and status_failure_text, or for a refused login
// login_refusal_status (state_view.h); offline with no login password for
// an account that has one, by " -- " and the request to enter it at the
// power button; or the nickname once online,
// followed with Sta.Presence set by " -- " and the presence ("busy",
// "away", a custom status cut to 12 characters with ".."; nothing for
// available). Texts of the records are made one line (text_one_line).
std::string status_line_text(const shared_state& st, const ui_config& cfg);

// The status line as the main window keeps it: one call per refresh,
// which says whether the label must change and how.
class status_line {
public:
    struct result {
        bool changed = false; // the label takes `text` and `bold`
        std::string text;
        bool bold = false;
    };

    // While the updater runs, its text in normal weight, the engine's state
    // aside; otherwise status_line_text, bold while the state record's
    // step flag is set. Unchanged text and weight give changed false.
    result update(const shared_state& st, const ui_config& cfg);

    const std::string& text() const { return text_; }

private:
    int last_update_state_ = -1;
    std::string text_;
    bool bold_ = false;
    bool shown_ = false;
};

// A peer's presence under its member items: empty unless the peer's state
// is 2 or 4; then "busy", "away", its custom text, or empty for available.
std::string peer_presence_text(const peer& p);

// The command of the Status menus that marks the presence status: 32793
// available, 32794 busy, 32795 away, 32796 any custom text.
uint32_t status_command_for(const std::string& core_status);

// The Core.Status text that a status command sets (32793 to 32795); null
// for the custom command and any other id.
const char* status_text_for_command(uint32_t id);

// The time (seconds since 1970) in local time, formatted with strftime in
// the user's locale into at most 128 bytes; empty for an empty format or
// a failed conversion.
std::string time_format_text(int64_t time, const std::string& format);
