#pragma once

// Translated texts that the windows draw again and again (tree items, peer
// pages, settings lists) are looked up once and kept: one cache per text id
// for the life of the process. A cache fills on its first read that finds a
// non-empty text and never changes after that, so a language table loaded
// later does not reach it; an empty text is looked up again on every read.
// GUI thread only; no lock.

#include <cstdint>
#include <string>

class text_cache {
public:
    explicit text_cache(uint32_t id) : id_(id) {}

    // The cached text, filled from lng_text(1, id, 0) while it is empty.
    std::string text();
    uint32_t id() const { return id_; }

private:
    uint32_t id_;
    std::string text_;
};

// The process's one cache of text `id`.
text_cache& text_cache_for(uint32_t id);

// text_cache_for(id).text()
std::string cached_text(uint32_t id);
