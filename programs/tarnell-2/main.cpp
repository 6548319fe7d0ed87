// tarnell-2: the engine, its service, its installer's options and its
// command-line client in one program.

#include "client2/engine/win32/adapter_ops.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/win32/win32_main.h"
#include "winsupport/escort.h"

namespace {

// The crash escort, before main: the watchdog runs and the hooks are in by
// the time the program starts; the crash log that the engine's start
// installs later hands it what it cannot write itself.
CUEFd* const escort = CUEFd::Instance(7);

} // namespace

int main(int argc, char** argv)
{
    (void)escort;
    engine_host engine;
    adapter_ops_netdev adapters;
    return wmain(argc, argv, engine, adapters);
}
