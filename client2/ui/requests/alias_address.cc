#include "client2/ui/requests/alias_address.h"

#include "common/text_forms.h"

std::string alias_address_text(uint32_t alias) { return alias ? ip4_to_text(alias) : std::string(); }

bool alias_address_parse(const std::string& text, uint32_t own, uint32_t& alias)
{
    uint32_t a = 0;
    if (!ip4_from_text(text, a) || a == 0 || a == own)
        return false;
    alias = a;
    return true;
}
