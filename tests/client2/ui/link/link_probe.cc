// Test helper program: runs the user interface's connect and greeting once
// against the engine socket at argv[1] and prints "result N", so that a
// test can run it as another user.

#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/settings/win32_config.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 64;
    evl loop;
    if (!loop.init())
        return 65;
    the_ipc_peer link([](int, intptr_t) {}, loop);
    win32_config cfg;
    std::string path = argv[1];
    cfg.ipc_pipe = std::u16string(path.begin(), path.end());
    cfg.pipe_timeout = 2;
    int rc = ipc_init(link, cfg);
    printf("result %d\n", rc);
    fflush(stdout);
    link.detach();
    return 0;
}
