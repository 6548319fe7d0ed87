/*
 * Turns option bits, small codes and addresses into display text, mostly through the cached
 * strings. Codes are handled in two ways: some functions have a catch-all text for unlisted
 * values, while others assert and return an empty string.
 */
#include "client2/ui/str_utils.h"

#include "client2/ui/text_cache.h"
#include "common/log.h"
#include "common/text_forms.h"

namespace {

// Expects the field already shifted down to bit 0; any value but 1 and 2 gets the third text.
std::string choice_text(uint32_t field)
{
    switch (field) {
    case 1:
        return cached_text(215);
    case 2:
        return cached_text(216);
    default:
        return cached_text(217);
    }
}

} // namespace

std::string strutils_enc_text(uint32_t opt)
{
    // Without this test a word with no encryption bits set would get the catch-all text 217.
    if (!ASSERT(opt & SA_enc_mask))
        return {};
    return choice_text(opt & SA_enc_mask);
}

std::string strutils_zip_text(uint32_t opt)
{
    if (!ASSERT(opt & SA_zip_mask))
        return {};
    // The shift brings the field down to the values choice_text knows: masked bits of 8 become 2
    // and give text 216.
    return choice_text((opt & SA_zip_mask) >> 2);
}

std::string strutils_auth_text(int auth)
{
    switch (auth) {
    case 1:
        return cached_text(222);
    case 2:
        return cached_text(223);
    case 3:
        return cached_text(224);
    }
    // The condition is false for every value, so reaching this line always trips the assertion.
    ASSERT(false && auth);
    return {};
}

std::string strutils_filter_text(uint32_t filter)
{
    switch (filter) {
    case 0xFF:
        return cached_text(226);
    case 7:
        return cached_text(410);
    case 1:
        return cached_text(227);
    case 0:
        return cached_text(228);
    default:
        return cached_text(229);
    }
}

std::string strutils_tunnel_type_text(int type)
{
    switch (type) {
    case 1:
        return cached_text(209);
    case 2:
        return cached_text(210);
    case 3:
        return cached_text(211);
    }
    ASSERT(false && type);
    return {};
}

std::string strutils_link_state_text(uint8_t state)
{
    switch (state) {
    case 0:
        return cached_text(231);
    case 1:
        return cached_text(232);
    default:
        return cached_text(233);
    }
}

std::string strutils_trust_text(int trust)
{
    switch (trust) {
    case 1:
        return cached_text(255);
    case 2:
        return cached_text(256);
    case 3:
        return cached_text(257);
    case 4:
        return cached_text(258);
    }
    ASSERT(false && trust);
    return {};
}

std::string strutils_domain_name_text(const std::string& name)
{
    // Only this exact spelling is replaced; any other name, an empty one included, is shown as it
    // is.
    if (name == "Null")
        return cached_text(470);
    return name;
}

std::string strutils_subnet_text(uint32_t addr, uint32_t mask)
{
    // Counts the one bits from the top and stops at the first zero: 0xFFFFFF00 gives 24. The limit
    // of 32 also keeps the shift below the width of the type.
    int bits = 0;
    while (bits < 32 && (mask & (0x80000000u >> bits)))
        bits++;
    return ip4_to_text(addr) + "/" + std::to_string(bits);
}

std::string strutils_addr_port_text(uint32_t addr, uint16_t port, const std::string* fallback)
{
    // Address 0 means there is nothing to show: the port is ignored and the fallback, if given, is
    // used.
    if (addr == 0)
        return fallback ? *fallback : std::string();
    return ip4_to_text(addr) + ":" + std::to_string(port);
}
