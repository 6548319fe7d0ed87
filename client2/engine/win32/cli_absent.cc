#include "client2/engine/win32/cli_entry.h"

#include <cstdio>

// Linked while the command-line client is not part of the program; the
// client's own definition replaces this file.
int cli_main(int, char**)
{
    fputs("tarnell-2: the command-line client is not built\n", stderr);
    return 1;
}
