// Runs one proxy discovery in a process of its own and prints the answer
// after the discovery's log lines: the detection tests start it inside a
// network namespace, where `ip netns exec` gives it the namespace's
// resolv.conf.
//
//   proxy_probe <networkd lease folder> <time limit in ms> <target host>

#include "client2/shared/proxy_info.h"
#include "client2/shared/wpad_detect.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: proxy_probe <lease folder> <time limit in ms> <target host>\n");
        return 2;
    }
    wpad_set_lease_folder(argv[1]);
    proxy_discovery discovery(std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(argv[2])));
    std::string host;
    uint16_t port = 0;
    if (discovery.find(argv[3], host, port))
        printf("answer: %s:%u\n", host.c_str(), port);
    else
        printf("answer: direct\n");
    return 0;
}
