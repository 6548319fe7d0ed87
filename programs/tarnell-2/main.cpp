// tarnell-2: the engine, its service, its installer's options and its
// command-line client in one program.

#include "client2/engine/win32/adapter_ops.h"
#include "client2/engine/win32/host_only_engine.h"
#include "client2/engine/win32/win32_main.h"

int main(int argc, char** argv)
{
    host_only_engine engine;
    adapter_ops_absent adapters;
    return wmain(argc, argv, engine, adapters);
}
