#pragma once

// Short notification sounds, played without waiting: a sound file, or an
// event sound of the desktop's sound theme named by its freedesktop event
// id ("message-new-instant", "dialog-information"), so that the user's
// theme and sound settings apply. The user interface's main window owns
// one player and hands it to whatever plays sounds; GUI thread only.
//
// A sound that cannot play (no sound server or device, as on a build
// machine; a file that cannot be read) is only logged: the first failure
// of a player once, later ones not until a sound has played again. It is
// never an error the user sees.

#include <memory>
#include <string>

class sound_player {
public:
    virtual ~sound_player() = default;
    // Starts playing the file; true when playing started.
    virtual bool play_file(const std::string& path) = 0;
    // Starts playing the theme's sound for the event id; true when playing
    // started.
    virtual bool play_event(const std::string& event_id) = 0;
};

// The player of the desktop's sound system (libcanberra).
std::unique_ptr<sound_player> sound_player_create();
