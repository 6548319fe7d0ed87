// The update check, the information requests' callbacks and the cloud-host
// check are not built yet.

#include "client2/engine/engine.h"
#include "client2/engine/unbuilt.h"

void engine::schedule_update_check() { UNBUILT("upd", "the update check"); }
void engine::check_update(bool, bool) { UNBUILT("upd", "the update check"); }
void engine::on_updater_status(updater*, const updater_status&) { UNBUILT("upd", "the update check"); }
void engine::on_avc_res(azure_check*) { UNBUILT("avc", "the cloud-host check"); }
void engine::on_ipv6_stack_loaded(bool) { UNBUILT("vpn", "the IPv6 installation request"); }

azure_check::~azure_check() = default;

bool azure_check::start(azure_check_cb*)
{
    UNBUILT("avc", "the cloud-host check");
    return false;
}

void azure_check::stop() {}
