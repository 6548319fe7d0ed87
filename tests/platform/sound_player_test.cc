// The desktop sound player on a machine without sound: a play fails, is
// logged once, and never blocks.

#include "platform/sound_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Sets variables for one test and puts the old values back.
class scoped_env {
public:
    void set(const char* name, const std::string& value)
    {
        const char* old = getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    ~scoped_env()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(sound_player, no_sound_device_is_a_failure_logged_once)
{
    // The sound system's ALSA driver with an empty configuration: no device
    // at all, whatever the machine has, as on a build machine.
    temp_dir dir;
    temp_dir::write(dir.file("alsa.conf"), "");
    scoped_env env;
    env.set("CANBERRA_DRIVER", "alsa");
    env.set("ALSA_CONFIG_PATH", dir.file("alsa.conf"));

    log_capture log;
    std::unique_ptr<sound_player> player = sound_player_create();
    EXPECT_FALSE(player->play_event("message-new-instant"));
    EXPECT_FALSE(player->play_file(dir.file("alsa.conf")));
    EXPECT_FALSE(player->play_event("dialog-information"));
    EXPECT_EQ(count(log.text(), "sound: cannot play"), 1u) << log.text();
}
