// Gateway address assignment: the address sources' results for members.

#include "client2/engine/vlan/vlan.h"

#include "common/log.h"
#include "common/text_forms.h"

void vlan::on_ip_ready(const std::string& client_id, const ip_info& info)
{
    log_printf("vpn: on_ip_ready [%s] %s/%s\n", client_id.c_str(), ip4_to_text(info.addr).c_str(),
               ip4_to_text(info.mask).c_str());
}

void vlan::on_ip_error(const std::string& client_id)
{
    log_printf("vpn: on_ip_error [%s]\n", client_id.c_str());
}
