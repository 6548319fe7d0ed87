#pragma once

// The entry check of every message parser: a descriptor of a frame that
// parsed. A parser that fails it reads nothing and reports its status 1.

#include "common/log.h"
#include "netlib2/nethdr.h"

inline bool msg_check_entry(const nethdr* hdr)
{
    return ASSERT(hdr) && ASSERT(!(hdr->mask & NETHDR_error));
}
