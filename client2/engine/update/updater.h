#pragma once

// The self-updater as the engine core uses it: it reports every change of
// its status to the engine's `updater_cb`, fetches the version information
// when the engine's update check asks, and fetches a package on request. It
// verifies a package itself before anything of it runs, whatever URL it came
// from. Loop thread only.

#include <cstdint>
#include <memory>
#include <string>

class engine_config;
class evl;

struct updater_status {
    uint8_t state = 1;  // 1 idle, 2 version information, 3 download, 4 validate, 5 launch
    uint8_t result = 0; // 1 success
    std::string version;
    std::string changes;
    std::string package;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
};

class updater;

class updater_cb {
public:
    virtual ~updater_cb() = default;
    virtual void on_updater_status(updater* u, const updater_status& status) = 0;
};

class updater {
public:
    virtual ~updater() = default;
    virtual const updater_status& status() const = 0;
    // Starts fetching the version information from `url`: sets the status
    // to state 2 with result 1 and reports it, marks the first attempt and
    // asks the connection manager for a connection. Whether the manager took
    // the request. The engine calls it only while the updater is idle.
    virtual bool fetch_version(const std::string& url) = 0;
    // Only when idle with version information in hand; whether the
    // connection manager took the request.
    virtual bool fetch_package(const std::string& url) = 0;
};

// The engine's updater (updater_impl.h), with its own connection manager;
// it reads the folder, proxy and Update.* settings of `cfg` at each use.
std::unique_ptr<updater> updater_create(updater_cb* cb, const engine_config& cfg, evl& loop);
