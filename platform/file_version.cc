/*
 * Fills the caller's four slots with numbers fixed at compile time.
 */
#include "platform/file_version.h"

void file_version_read(uint32_t v[4])
{
    v[0] = TARNELL_VERSION_MAJOR;
    v[1] = TARNELL_VERSION_MINOR;
    v[2] = TARNELL_VERSION_PATCH;
    v[3] = TARNELL_VERSION_TWEAK;
}
