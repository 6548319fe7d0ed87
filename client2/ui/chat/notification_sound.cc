/*
 * Chooses the sound at each call, so a configured file that has since gone gives way to the event
 * sound.
 */
#include "client2/ui/chat/notification_sound.h"

#include <string>

#include "client2/shared/cfg_wstring.h"
#include "client2/ui/settings/win32_config.h"
#include "platform/file.h"
#include "platform/sound_player.h"

const char chat_sound_event[] = "message-new-instant";

void play_notification_sound(const win32_config& cfg, sound_player& player)
{
    std::string path;
    // The conversion must come before os_path_kind, since it fills path.
    if (!cfg.chat_sound_file.empty() && utf16_to_utf8(cfg.chat_sound_file, path) &&
        os_path_kind(path) == path_kind::file) {
        player.play_file(path);
        return;
    }
    player.play_event(chat_sound_event);
}
