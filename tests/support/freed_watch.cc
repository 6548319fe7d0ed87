/*
 * Stands in for the program's free and realloc and searches each block for the watched passwords
 * before the real heap function gets it. Hits go into a fixed array, since recording them must not
 * use the heap; forms() later picks out those of one password. A single set of globals serves the
 * whole program, so only one watch can be on at a time.
 */
#include "support/freed_watch.h"

#include "support/password_forms.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>

extern "C" {
void __libc_free(void* p);
void* __libc_realloc(void* p, size_t n);
}

namespace {

constexpr size_t watch_max = 8;

password_forms watch_forms[watch_max];
std::atomic<size_t> watch_count{0}; // 0: off

struct watch_hit {
    uint8_t password;
    uint16_t form;
};
watch_hit watch_hits[8192];
std::atomic<size_t> watch_hit_count{0};

// Nothing here takes memory from the heap.
uint64_t watch_look(void* p)
{
    // Pairs with the release store in the constructor: a thread that sees the count also sees the
    // finished forms.
    const size_t n = watch_count.load(std::memory_order_acquire);
    if (!p || n == 0)
        return 0;
    const size_t size = malloc_usable_size(p);
    uint64_t hits = 0;
    for (size_t k = 0; k < n; k++) {
        uint16_t forms[password_form_count];
        const size_t found = password_forms_in_block(watch_forms[k], static_cast<const unsigned char*>(p), size,
                                                     forms, std::size(forms));
        for (size_t i = 0; i < found; i++) {
            // The count goes on rising once the array is full; later hits are not stored, and
            // forms() caps its reading at the array's size.
            const size_t at = watch_hit_count.fetch_add(1);
            if (at < sizeof watch_hits / sizeof watch_hits[0])
                watch_hits[at] = {uint8_t(k), forms[i]};
            hits++;
        }
    }
    return hits;
}

} // namespace

freed_watch::freed_watch(std::initializer_list<std::string_view> passwords)
{
    // Switched off first, so that no new look starts on forms that are being rewritten.
    watch_count.store(0, std::memory_order_release);
    size_t n = 0;
    for (std::string_view p : passwords)
        if (n < watch_max && password_forms_make(watch_forms[n], p.data(), p.size()))
            n++;
    watch_hit_count.store(0);
    watch_count.store(n, std::memory_order_release);
}

freed_watch::~freed_watch() { watch_count.store(0, std::memory_order_release); }

std::vector<size_t> freed_watch::forms(size_t k) const
{
    const size_t n = std::min(watch_hit_count.load(), sizeof watch_hits / sizeof watch_hits[0]);
    std::vector<size_t> out;
    for (size_t i = 0; i < n; i++)
        if (watch_hits[i].password == k)
            out.push_back(watch_hits[i].form);
    return out;
}

extern "C" void free(void* p)
{
    watch_look(p);
    __libc_free(p);
}

// A block that realloc moves is given back by the heap itself, as it was.
extern "C" void* realloc(void* p, size_t n)
{
    const uint64_t hits_before = watch_hit_count.load();
    // Must come before the real call, after which a moved block's old contents can no longer be
    // read.
    const uint64_t seen = watch_look(p);
    void* moved = __libc_realloc(p, n);
    // Kept in place: the block was not given back.
    if (seen && !(p && (n == 0 || (moved && moved != p))))
        watch_hit_count.store(hits_before);
    return moved;
}
