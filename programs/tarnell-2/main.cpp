// tarnell-2: the engine, its service, its installer's options and its
// command-line client in one program.

#include "client2/engine/win32/adapter_ops.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/win32/win32_main.h"

int main(int argc, char** argv)
{
    engine_host engine;
    adapter_ops_netdev adapters;
    return wmain(argc, argv, engine, adapters);
}
