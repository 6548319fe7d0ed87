// The engine program with the test double for an engine that keeps files:
// lets the process tests run the host as a real process, with signals, the
// service manager's socket and a second instance.

#include "client2/engine/win32/adapter_ops.h"
#include "client2/engine/win32/win32_main.h"
#include "fake_engine.h"

int main(int argc, char** argv)
{
    fake_engine engine(evl_default());
    engine.files = true;
    adapter_ops_absent adapters;
    return wmain(argc, argv, engine, adapters);
}
