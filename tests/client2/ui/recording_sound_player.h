#pragma once

// The tests' sound player: records what the windows would play, one line
// each ("file PATH" or "event ID"), and plays nothing.

#include "platform/sound_player.h"

#include <string>
#include <vector>

class recording_sound_player final : public sound_player {
public:
    bool play_file(const std::string& path) override
    {
        played.push_back("file " + path);
        return true;
    }
    bool play_event(const std::string& event_id) override
    {
        played.push_back("event " + event_id);
        return true;
    }

    std::vector<std::string> played;
};
