/*
 * Turns realmd's membership answer into a yes or no; an unknown answer is logged with its detail
 * and counts as no.
 */
#include "client2/engine/win32/domain_role.h"

#include "common/log.h"
#include "platform/realmd.h"

bool win32_check_domain_role(bool cloud_policy)
{
    std::string detail;
    realm_membership m = realmd_membership(detail);
    if (m == realm_membership::unknown) {
        log_printf("sys: realmd: %s\n", detail.c_str());
        log_assert_failed("err == 0L", __FILE__, __LINE__);
        return false;
    }
    return m == realm_membership::standalone && !cloud_policy;
}
