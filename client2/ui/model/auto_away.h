#pragma once

// Automatic away: while presence is on, a user idle for longer than
// Sta.AutoAwaySec whose status is "available" (empty) becomes "%away", and
// the next input makes them available again. A status the user chose
// (busy, away, a custom text) is never changed, and an automatic away
// stays until input even when Sta.AutoAway is switched off meanwhile.
// The settings record's auto_away byte remembers that the away status was
// set automatically. GUI thread only.

#include <cstdint>

class ui;

// One step of the main window's 1-second timer. `idle_ms` is the time since
// the user's last input, in milliseconds. Sends set_config and returns true
// when the status changed.
bool auto_away_tick(ui& u, uint64_t idle_ms);
