#pragma once

// The web windows' renderer runs in Chromium's sandbox, which refuses to
// start for root and then ends the whole program, without a word in its
// log, at the first window with a web view (the first login). Run as root,
// the program turns the sandbox off instead: the web windows show only the
// program's own pages and what they link to, and a user who runs the
// interface as root has given it the machine already.

// Before the QApplication is made: as root, sets what turns Qt WebEngine's
// sandbox off (unless the environment says so already). True when the
// sandbox is off, by this or by the environment.
bool web_sandbox_prepare();

// At the first web window: logs one line when the sandbox is off.
void web_sandbox_log_once();
