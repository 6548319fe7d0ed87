/*
 * Stands in for an adapter without any device behind it: configuration requests succeed at once
 * and written frames vanish. The callback from init() must be set before configuring or writing,
 * and it is called from inside config().
 */
#include "tapdev2/tap_dummy.h"

#include <cstring>

#include "common/log.h"

tap_dummy::tap_dummy(const std::string& name, const uint8_t mac[6]) : name_(name)
{
    std::memcpy(mac_, mac, 6);
}

bool tap_dummy::init(tapdev_cb* cb)
{
    // A second init() fails until close() has cleared the callback.
    if (!ASSERT(!cb_))
        return false;
    cb_ = cb;
    return true;
}

void tap_dummy::config(const tap_conf&)
{
    if (ASSERT(cb_))
        cb_->on_tap_config(true);
}

void tap_dummy::config(uint32_t, uint32_t, const std::array<uint8_t, 16>&, uint8_t)
{
    if (ASSERT(cb_))
        cb_->on_tap_config(true);
}

void tap_dummy::write(const uint8_t*, uint32_t)
{
    ASSERT(cb_);
}

void tap_dummy::get_mac(uint8_t mac[6]) const { std::memcpy(mac, mac_, 6); }

bool tap_dummy::set_mac(const uint8_t mac[6])
{
    std::memcpy(mac_, mac, 6);
    return true;
}
