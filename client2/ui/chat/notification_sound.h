#pragma once

// The chat sound: the file that Chat.SoundFile names when it is an
// existing file, else the desktop's event sound for a new instant message;
// either starts and the call returns. GUI thread.

class sound_player;
class win32_config;

// The freedesktop event id of the chat sound.
extern const char chat_sound_event[];

void play_notification_sound(const win32_config& cfg, sound_player& player);
