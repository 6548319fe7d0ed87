/*
 * Converts a peer's IPv4 alias to edit text and back, and words the reason when a typed text is
 * refused. The fault that parsing returns goes to the message function together with the same
 * `own`.
 */
#include "client2/ui/requests/alias_address.h"

#include "client2/ui/lng_ids.h"
#include "client2/ui/text/lng.h"
#include "common/text_forms.h"

std::string alias_address_text(uint32_t alias) { return alias ? ip4_to_text(alias) : std::string(); }

alias_fault alias_address_parse(const std::string& text, uint32_t own, uint32_t& alias)
{
    // Parsing goes into a local, so a refused text can't disturb the caller's alias.
    uint32_t a = 0;
    if (!ip4_from_text(text, a))
        return alias_fault::not_ip4;
    if (a == 0)
        return alias_fault::zero;
    // An `own` of 0 never matches here, because a zero address has already returned.
    if (a == own)
        return alias_fault::own;
    alias = a;
    return alias_fault::none;
}

std::string alias_address_fault_text(alias_fault fault, uint32_t own)
{
    std::string why;
    switch (fault) {
    case alias_fault::none:
        return {};
    case alias_fault::not_ip4:
        why = lng_text(1, IDS_IPADDR_E_FORM, 0);
        break;
    case alias_fault::zero:
        why = lng_text(1, IDS_IPADDR_E_ZERO, 0);
        break;
    case alias_fault::own:
        why = lng_format_one(IDS_IPADDR_E_OWN, ip4_to_text(own));
        break;
    }
    return lng_text(1, IDS_IPADDR_ERROR, 0) + "\n\n" + why;
}
