/*
 * Turns numeric option values, states and addresses into words for display. The value lookups
 * share one path: a small table pairs each value with a text id, word() searches it, and
 * cached_text() supplies the translation. For a value no table row holds, some callers assert and
 * give the empty text, others use a catch-all word.
 */
#include "client2/ui/text/str_utils.h"

#include "client2/ui/text/text_cache.h"
#include "common/log.h"
#include "common/text_forms.h"

#include <optional>

namespace {

// A value and the id of the text that shows it.
struct value_text {
    uint32_t value;
    uint32_t id;
};

template <size_t N>
std::optional<std::string> word(const value_text (&table)[N], uint32_t value)
{
    for (const value_text& v : table)
        if (v.value == value)
            return cached_text(v.id);
    return std::nullopt;
}

// Both fields of the option word: 1 enabled, 2 disabled, 3 any; the "any"
// text is one for both.
const value_text choices[] = {{1, 215}, {2, 216}, {3, 217}};
const value_text auths[] = {{1, 222}, {2, 223}, {3, 224}};
const value_text filters[] = {{0xFF, 226}, {7, 410}, {1, 227}, {0, 228}};
const value_text tunnel_types[] = {{1, 209}, {2, 210}, {3, 211}};
const value_text link_states[] = {{0, 231}, {1, 232}};
const value_text trusts[] = {{1, 255}, {2, 256}, {3, 257}, {4, 258}};

} // namespace

std::string strutils_enc_text(uint32_t opt)
{
    if (!ASSERT(opt & SA_enc_mask))
        return {};
    // The mask leaves 1, 2 or 3 here, and choices holds all three, so the optional is never empty
    // when dereferenced.
    return *word(choices, opt & SA_enc_mask);
}

std::string strutils_zip_text(uint32_t opt)
{
    if (!ASSERT(opt & SA_zip_mask))
        return {};
    // Shifts the field down to the same range of 1 to 3: 0x8 becomes 2 and reads as disabled.
    return *word(choices, (opt & SA_zip_mask) >> 2);
}

std::string strutils_auth_text(int auth)
{
    // A negative value becomes a large unsigned one, matches no row and ends in the assertion.
    if (std::optional<std::string> w = word(auths, uint32_t(auth)))
        return *w;
    ASSERT(false && auth);
    return {};
}

std::string strutils_filter_text(uint32_t filter)
{
    if (std::optional<std::string> w = word(filters, filter))
        return *w;
    return cached_text(229);
}

std::string strutils_tunnel_type_text(int type)
{
    if (std::optional<std::string> w = word(tunnel_types, uint32_t(type)))
        return *w;
    ASSERT(false && type);
    return {};
}

std::string strutils_link_state_text(uint8_t state)
{
    if (std::optional<std::string> w = word(link_states, state))
        return *w;
    return cached_text(233);
}

std::string strutils_trust_text(int trust)
{
    if (std::optional<std::string> w = word(trusts, uint32_t(trust)))
        return *w;
    ASSERT(false && trust);
    return {};
}

std::string strutils_domain_name_text(const std::string& name)
{
    if (name == "Null")
        return cached_text(470);
    return name;
}

std::string strutils_subnet_text(uint32_t addr, uint32_t mask)
{
    int bits = 0;
    while (bits < 32 && (mask & (0x80000000u >> bits)))
        bits++;
    return ip4_to_text(addr) + "/" + std::to_string(bits);
}

std::string strutils_addr_port_text(uint32_t addr, uint16_t port, const std::string* fallback)
{
    if (addr == 0)
        return fallback ? *fallback : std::string();
    return ip4_to_text(addr) + ":" + std::to_string(port);
}
