/*
 * Ties the main window's placement and two page settings to keys in the settings table, and turns
 * the placement into one line of text and back. The placement's handlers capture `this`, so they
 * work directly on the object's fields and must not run after it is gone.
 */
#include "client2/ui/settings/win32_state.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

win32_state::win32_state()
{
    table["Gui.WindowState"] = cfg_bind_list([this](const std::string& v) { window_state_parse(*this, v); },
                                             [this](uint32_t i, std::string& out) {
                                                 return window_state_format(*this, i, out);
                                             });
    table["Settings.Advanced"] = cfg_bind_bool(settings_advanced);
    table["Intro.Page"] = cfg_bind_u32(intro_page);
}

bool window_state_parse(win32_state& s, const std::string& value)
{
    int32_t v[5];
    const char* p = value.c_str();
    for (int32_t& n : v) {
        // strtol skips the white space before a number, as the blanks of
        // the written form need.
        char* end;
        // strtol sets errno on overflow but never clears it; a stale value would reject a good
        // number.
        errno = 0;
        long x = strtol(p, &end, 10);
        if (end == p || errno != 0 || x < INT32_MIN || x > INT32_MAX)
            return false;
        n = int32_t(x);
        p = end;
    }
    if (*p != 0)
        return false;
    // The fields change only here, once all five numbers have passed: "1 10 20 800" fails at the
    // fifth and leaves the old placement whole.
    s.window_mode = v[0];
    s.window_left = v[1];
    s.window_top = v[2];
    s.window_width = v[3];
    s.window_height = v[4];
    return true;
}

bool window_state_format(const win32_state& s, uint32_t index, std::string& out)
{
    if (index != 0)
        return false;
    // Five numbers of up to 11 characters, four blanks and the ending zero take at most 60 bytes.
    char text[64];
    snprintf(text, sizeof text, "%d %d %d %d %d", s.window_mode, s.window_left, s.window_top, s.window_width,
             s.window_height);
    out = text;
    return true;
}
