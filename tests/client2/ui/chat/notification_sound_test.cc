// The chat sound: the configured file only when it is an existing file,
// the desktop's instant-message sound otherwise.

#include "client2/ui/chat/notification_sound.h"

#include "client2/ui/settings/win32_config.h"
#include "platform/file.h"
#include "../recording_sound_player.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

TEST(notification_sound, file_when_it_exists_else_the_event_sound)
{
    temp_dir dir;
    std::string wav = dir.path() + "/ding.wav";
    ASSERT_TRUE(os_write_text(wav, "RIFF"));
    struct row {
        std::u16string setting;
        std::string played;
    } rows[] = {
        {u"", "event message-new-instant"},
        {std::u16string(wav.begin(), wav.end()), "file " + wav},
        {std::u16string(wav.begin(), wav.end()) + u".missing", "event message-new-instant"},
        {std::u16string(dir.path().begin(), dir.path().end()), "event message-new-instant"}, // a folder
        {std::u16string(1, char16_t(0xD800)), "event message-new-instant"}, // no UTF-8 form
    };
    for (const row& r : rows) {
        win32_config cfg;
        cfg.chat_sound_file = r.setting;
        recording_sound_player player;
        play_notification_sound(cfg, player);
        EXPECT_EQ(player.played, std::vector<std::string>{r.played});
    }
}
