#pragma once

// What the engine itself does for its parts, which reach it as the
// context's `core`: the version tag that the login sends, the carrying of
// settings changes (a set-config request, a peer's own settings, the
// account's policy bits), the update check and download that a user
// interface or the servers ask for, and the cloud-host check's result.
// The engine (engine.h) is the one form. Loop thread only.

#include <cstdint>
#include <string>

class azure_check;
class engine_config;
struct shared_peer_cfg;

class engine_core {
public:
    virtual const std::string& version_tag() const = 0;

    // engine.h says what each carries.
    virtual uint8_t apply_config(const engine_config& old, bool apply) = 0;
    virtual void apply_peer_cfg(const std::string& id, const shared_peer_cfg& now, const shared_peer_cfg& old) = 0;
    virtual void apply_account_bits(uint32_t old_bits2, bool& changed) = 0;

    virtual bool check_update(bool automatic, bool weekly) = 0;
    virtual bool fetch_update_package() = 0;

    virtual bool cloud_policy() const = 0;
    virtual const azure_check& cloud_check() const = 0;
    virtual bool take_cloud_report() = 0;

protected:
    ~engine_core() = default;
};
