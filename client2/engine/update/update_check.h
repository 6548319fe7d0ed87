#pragma once

// The rules of the engine's update check that need no engine: when the next
// automatic check is due, how the version-check URL is built from its
// template, how two program versions compare, and which language texts may
// go into the URL. engine_update_check.cc applies them.

#include <cstdint>
#include <string>

// The texts that fill the placeholders of the URL template.
struct update_url_values {
    std::string platform;  // $os
    std::string version;   // $ver, "%u.%u.%u.%u"
    std::string language;  // $lang
    std::string automatic; // $auto: "weekly", "yes" or "no"
    std::string os_major;  // $majorosver
    std::string os_minor;  // $minorosver
    std::string os_build;  // $buildosver
    std::string os_platform; // $platformosver
};

// Seconds from the last check to the next automatic one for a random draw:
// `interval` + the drawn share of `random`. An offset below an hour is a
// settings fault: asserted, and both settings are put back to their
// defaults (a day and ten minutes) before the offset is taken again.
uint64_t update_check_offset(uint32_t draw, uint64_t& interval, uint64_t& random);

// Replaces every occurrence of `token` in `text`; the search goes on after
// the inserted value, so a value that holds the token is not expanded again.
void replace_every(std::string& text, const std::string& token, const std::string& value);

// The template with its placeholders replaced, in the order $os, $ver,
// $lang, $auto, $majorosver, $minorosver, $buildosver, $platformosver.
std::string update_url_build(const std::string& tmpl, const update_url_values& v);

// "%u.%u.%u.%u"
std::string version4_text(const uint32_t v[4]);

// Whether `avail` is newer than `have`: the first part that differs
// decides; equal versions are not newer.
bool version_newer(const uint32_t avail[4], const uint32_t have[4]);

// A short language code such as "en", "de", "pt-BR" or "zh_TW": two or three
// letters, optionally a separator and two to eight letters or digits. The
// language goes into the version-check URL unescaped, so nothing else is
// taken from a client.
bool language_code_ok(const std::string& text);

// What a client's settings change or synchronisation does to Core.Language:
// takes `wanted` when it is a language code, else keeps the current value
// with a log line.
void language_take(std::string& current, const std::string& wanted);
