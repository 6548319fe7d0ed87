#pragma once

// What the browser login's window writes into its page, apart from the
// window: the page word of a login state, the script that shows a state,
// and the page text with the language's texts put in at its marker. Pure
// functions, any thread; the window (client2/ui/win32/web) runs them.

#include <string>

// The page's one marker: the argument of its call of localize().
extern const char browser_login_page_marker[]; // "/*__LNG__*/"

// The panel a state shows: 0 "start", 1 "canceled", 2 "timeout",
// 3 "network-error", 4 "internal-error", every other "in-progress".
const char* browser_login_page_word(int state);

// "setState('<word>'); setAttachEnabled(<true|false>);" for the state; the
// attach link is enabled while no attempt is under way (below 5).
std::string browser_login_state_script(int state);

// The page with every marker replaced by `texts_json` (a JSON object text,
// lng_browser_login_texts). The object goes into a script element, so its
// "<", ">" and "&" become \u003C, \u003E and \u0026: a language text that
// reads "</script>" cannot end the element. The page's script reads the
// same text either way.
std::string browser_login_page_prepare(const std::string& page, const std::string& texts_json);
