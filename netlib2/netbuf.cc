/*
 * Measures a view; the order check keeps the unsigned result from wrapping.
 */
#include "netlib2/netbuf.h"

#include "common/log.h"

size_t netbuf_len(const netbuf* b)
{
    if (!ASSERT(b && b->p <= b->e))
        return 0;
    return static_cast<size_t>(b->e - b->p);
}
