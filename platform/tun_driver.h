#pragma once

// The kernel's TAP support that the engine's adapters need, as a user may
// read it: the device node /dev/net/tun, a character device with the
// numbers 10:200, and the tun driver, loaded (its misc device registered or
// its module in the kernel), built into the running kernel or loadable as a
// module of it (the kernel release's module lists). Nothing is opened,
// loaded or changed. The places are parameters, so that a test can stand a
// temporary tree in for them.

#include <string>

struct tun_driver_places {
    std::string node = "/dev/net/tun";
    std::string sys = "/sys";
    std::string modules = "/lib/modules";
    // The kernel release whose module lists count; empty: the running one.
    std::string release;
};

struct tun_driver_state {
    bool node_ok = false;  // the node is a character device 10:200
    bool loaded = false;   // /sys/class/misc/tun or /sys/module/tun exists
    bool built_in = false; // modules.builtin lists tun.ko
    bool module = false;   // modules.dep lists tun.ko (compressed or not)
    std::string release;
    // The module's file: the path modules.dep gives it, else where the
    // kernel's build would put it, under <modules>/<release>.
    std::string module_path;

    bool driver_ok() const { return loaded || built_in || module; }
};

tun_driver_state tun_driver_inspect(const tun_driver_places& places = {});
