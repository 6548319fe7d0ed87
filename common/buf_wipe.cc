/*
 * Byte-string growth, append, erase and clear that overwrite the bytes they leave behind before
 * the block is freed or reused.
 */
#include "common/buf_wipe.h"

#include <algorithm>
#include <cstring>

#include <string.h>

void buf_wipe(void* p, size_t n)
{
    if (n)
        explicit_bzero(p, n);
}

void buf_reserve_wiped(bytes& b, size_t n)
{
    if (b.capacity() - b.size() >= n)
        return;
    bytes grown;
    grown.reserve(std::max(b.size() + n, 2 * b.capacity()));
    grown.append(b);
    buf_wipe(b.data(), b.size());
    b.swap(grown);
}

void buf_append_wiped(bytes& b, const char* data, size_t n)
{
    buf_reserve_wiped(b, n);
    b.append(data, n);
}

void buf_erase_front_wiped(bytes& b, size_t n)
{
    const size_t size = b.size();
    n = std::min(n, size);
    std::memmove(b.data(), b.data() + n, size - n);
    // With 10 bytes and n = 4, six bytes move to the front and bytes 6..9 are wiped before resize
    // hides them.
    buf_wipe(b.data() + size - n, n);
    b.resize(size - n);
}

void buf_clear_wiped(bytes& b)
{
    buf_wipe(b.data(), b.size());
    b.clear();
}
