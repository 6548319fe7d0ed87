/*
 * Keeps edit copies of an address and a port, and moves them between the settings fields, the list
 * text and the two edit boxes. The base class handles the port and the combined validation, while
 * the two subclasses supply the address half as a 32-bit number or a host name. Typed text reaches
 * the copies through parse, which checks both boxes before changing either copy; store then writes
 * the copies to the fields.
 */
#include "client2/ui/preferences/cfg_item_addr.h"

#include "client2/ui/preferences/cfg_item_ids.h"
#include "client2/ui/preferences/vld_item.h"
#include "common/text_forms.h"

cfg_item_addr::cfg_item_addr(std::string label, std::unique_ptr<cnd_expr> condition, uint16_t* port_field)
    : cfg_item_value(std::move(label), std::move(condition)), port_copy(*port_field), port_field_(port_field)
{
}

uint32_t cfg_item_addr::check_port() const
{
    return port_copy != 0 || may_be_empty ? 0 : IDS_FMT_E_PORT_EMPTY;
}

uint32_t cfg_item_addr::validate() const
{
    // Either specific message is folded into one that covers both boxes.
    return check_addr() || check_port() ? IDS_E_ADDR_PORT_EMPTY : 0;
}

uint32_t cfg_item_addr::parse_port(const std::string& text, uint16_t& port) const
{
    // An empty box is the one way to get port 0: a typed "0" falls below the validator's minimum
    // of 1, even when the item may be empty.
    if (text.empty()) {
        if (!may_be_empty)
            return IDS_FMT_E_PORT_EMPTY;
        port = 0;
        return 0;
    }
    vld_ctx ctx;
    ctx.text = text;
    if (!vld_number_minmax(1, 65535, IDS_FMT_E_PORT).check(ctx))
        return IDS_FMT_E_PORT;
    // The range check has bounded the value to 65535, so the cast loses nothing.
    port = uint16_t(ctx.value);
    return 0;
}

cfg_item_addr_ip4::cfg_item_addr_ip4(std::string label, uint32_t* addr_field, uint16_t* port_field)
    : cfg_item_addr(std::move(label), nullptr, port_field), addr_copy(*addr_field), addr_field_(addr_field)
{
}

std::string cfg_item_addr_ip4::text() const
{
    std::string out = addr_copy ? ip4_to_text(addr_copy) : std::string();
    if (port_copy)
        out += ":" + std::to_string(port_copy);
    return out;
}

void cfg_item_addr_ip4::load()
{
    addr_copy = *addr_field_;
    port_copy = *port_field_;
}

void cfg_item_addr_ip4::store()
{
    *addr_field_ = addr_copy;
    *port_field_ = port_copy;
}

std::string cfg_item_addr_ip4::edit_text() const
{
    return addr_copy ? ip4_to_text(addr_copy) : std::string();
}

uint32_t cfg_item_addr_ip4::parse(const std::string& addr, const std::string& port, bool& addr_failed)
{
    // Set first so that both address errors below return with it; it is cleared once the address
    // has passed, which leaves a later error to the port box.
    addr_failed = true;
    uint32_t a = 0;
    if (addr.empty()) {
        if (!may_be_empty)
            return IDS_FMT_E_IP_ADDR_EMPTY;
    } else if (!ip4_from_text(addr, a)) {
        return IDS_FMT_E_ADDR_IP4;
    }
    addr_failed = false;
    uint16_t p;
    if (uint32_t message = parse_port(port, p))
        return message;
    // Both boxes have passed. Assigning earlier would leave a new address beside the old port when
    // the port is refused.
    addr_copy = a;
    port_copy = p;
    return 0;
}

uint32_t cfg_item_addr_ip4::check_addr() const
{
    return addr_copy != 0 || may_be_empty ? 0 : IDS_FMT_E_IP_ADDR_EMPTY;
}

cfg_item_addr_str::cfg_item_addr_str(std::string label, std::string* host_field, uint16_t* port_field,
                                     std::unique_ptr<cnd_expr> condition)
    : cfg_item_addr(std::move(label), std::move(condition), port_field), host_copy(*host_field),
      host_field_(host_field)
{
}

std::string cfg_item_addr_str::text() const
{
    return port_copy ? host_copy + ":" + std::to_string(port_copy) : host_copy;
}

void cfg_item_addr_str::load()
{
    host_copy = *host_field_;
    port_copy = *port_field_;
}

void cfg_item_addr_str::store()
{
    *host_field_ = host_copy;
    *port_field_ = port_copy;
}

uint32_t cfg_item_addr_str::parse(const std::string& addr, const std::string& port, bool& addr_failed)
{
    vld_ctx ctx;
    ctx.text = addr;
    // The check comes before may_be_empty in the condition so that it runs in either case: the
    // host stored below is ctx.text as the check leaves it, not the text that was typed.
    if (!vld_empty(IDS_FMT_E_ADDR_EMPTY).check(ctx) && !may_be_empty) {
        addr_failed = true;
        return IDS_FMT_E_ADDR_EMPTY;
    }
    addr_failed = false;
    uint16_t p;
    if (uint32_t message = parse_port(port, p))
        return message;
    // Reached after the port has passed too, so a refused port leaves the old host in place.
    host_copy = std::move(ctx.text);
    port_copy = p;
    return 0;
}

uint32_t cfg_item_addr_str::check_addr() const
{
    return !host_copy.empty() || may_be_empty ? 0 : IDS_FMT_E_ADDR_EMPTY;
}
