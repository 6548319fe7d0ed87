/*
 * Routes global new and delete through malloc and free; the count, when on, includes failed
 * attempts.
 */
#include "alloc_count.h"

#include <cstdlib>
#include <new>

std::atomic<bool> alloc_counting{false};
std::atomic<uint64_t> alloc_count{0};

void* operator new(size_t n)
{
    if (alloc_counting.load(std::memory_order_relaxed))
        alloc_count.fetch_add(1, std::memory_order_relaxed);
    // Size 0 becomes 1, since malloc(0) may return null and would throw here.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
