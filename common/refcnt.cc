/*
 * Counts references; dropping the last one deletes the object with refs at 0, as the destructor
 * expects.
 */
#include "common/refcnt.h"

#include "common/log.h"

ref_counted::~ref_counted()
{
    ASSERT(refs == 0);
}

void ref_counted::add_ref()
{
    ASSERT(refs > 0);
    ++refs;
}

bool ref_counted::release()
{
    ASSERT(refs > 0);
    if (refs-- == 1) {
        delete this;
        return true;
    }
    return false;
}
