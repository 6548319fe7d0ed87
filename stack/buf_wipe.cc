/*
 * Appends to, trims and empties a byte string, overwriting with OPENSSL_cleanse the bytes each
 * operation leaves behind.
 */
#include "stack/buf_wipe.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

void buf_append_wiped(bytes& b, const char* data, size_t n)
{
    if (b.capacity() - b.size() < n) {
        bytes grown;
        // Doubling keeps repeated small appends cheap; the other operand covers a single large
        // one, so the final append never reallocates.
        grown.reserve(std::max(b.size() + n, 2 * b.capacity()));
        grown.append(b);
        OPENSSL_cleanse(b.data(), b.size());
        b.swap(grown);
    }
    b.append(data, n);
}

void buf_erase_front_wiped(bytes& b, size_t n)
{
    const size_t size = b.size();
    n = std::min(n, size);
    std::memmove(b.data(), b.data() + n, size - n);
    OPENSSL_cleanse(b.data() + size - n, n);
    b.resize(size - n);
}

void buf_clear_wiped(bytes& b)
{
    OPENSSL_cleanse(b.data(), b.size());
    b.clear();
}
