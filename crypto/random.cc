/*
 * Fills caller memory from RAND_bytes in a loop; the string form sizes its buffer first and then
 * uses the same loop.
 */
#include "crypto/random.h"

#include <climits>
#include <exception>

#include <openssl/err.h>
#include <openssl/rand.h>

#include "common/log.h"

void random_bytes(void* buf, size_t count)
{
    unsigned char* p = static_cast<unsigned char*>(buf);
    while (count) {
        // RAND_bytes takes an int length, so a larger request is filled in pieces of at most
        // INT_MAX bytes.
        int n = count > INT_MAX ? INT_MAX : int(count);
        int r = RAND_bytes(p, n);
        if (r != 1) {
            ASSERT(0);
            log_printf("RAND_bytes error: %d, last: %lu, bytes: %zu\n", r, ERR_peek_last_error(), count);
            std::terminate();
        }
        p += n;
        count -= size_t(n);
    }
}

void random_string(std::string& s, size_t count)
{
    s.resize(count);
    random_bytes(s.data(), count);
}
