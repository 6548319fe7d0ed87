/*
 * Builds the entries that cfg_parse_text and cfg_format_text work from. An entry keeps only an
 * untyped address and a type tag, and those two functions cast the address by the tag, so each
 * typed wrapper must pair its variable with the matching tag.
 */
#include "client2/shared/cfg_table.h"

#include <utility>

namespace {

cfg_entry bind(uint32_t type, void* v, uint32_t flags)
{
    cfg_entry e;
    e.type = type;
    e.flags = flags;
    // Until a line is read, a number is written by its flags: CFGF_ip wins over CFGF_hex, and with
    // neither it is decimal.
    e.form = cfg_flags_form(flags);
    e.value = v;
    return e;
}

} // namespace

void cfg_entry_init_list(cfg_entry& e, cfg_parse_cb parse, cfg_format_cb format)
{
    e.type = CFG_list;
    e.value = nullptr;
    // Tested before the move below, which leaves format in an unspecified state.
    e.flags = format ? 0u : uint32_t(CFGF_nosave);
    e.parse = std::move(parse);
    e.format = std::move(format);
}

cfg_entry cfg_bind_bool(bool& v, uint32_t flags) { return bind(CFG_bool, &v, flags); }
cfg_entry cfg_bind_u8(uint8_t& v, uint32_t flags) { return bind(CFG_u8, &v, flags); }
cfg_entry cfg_bind_u16(uint16_t& v, uint32_t flags) { return bind(CFG_u16, &v, flags); }
cfg_entry cfg_bind_u32(uint32_t& v, uint32_t flags) { return bind(CFG_u32, &v, flags); }
cfg_entry cfg_bind_u64(uint64_t& v, uint32_t flags) { return bind(CFG_u64, &v, flags); }
cfg_entry cfg_bind_bytes(std::string& v, uint32_t flags) { return bind(CFG_bytes, &v, flags); }
cfg_entry cfg_bind_string(std::string& v, uint32_t flags) { return bind(CFG_string, &v, flags); }
cfg_entry cfg_bind_version(std::array<uint32_t, 4>& v, uint32_t flags) { return bind(CFG_version, &v, flags); }
cfg_entry cfg_bind_secret(cfg_secret& v, uint32_t flags) { return bind(CFG_secret, &v, flags); }

cfg_entry cfg_bind_list(cfg_parse_cb parse, cfg_format_cb format)
{
    cfg_entry e;
    cfg_entry_init_list(e, std::move(parse), std::move(format));
    return e;
}
