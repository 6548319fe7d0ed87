/*
 * Keeps two identifiers as string values under one HKLM key and derives the computer name from the
 * host name. Load and save both handle the machine's value first, and a failure there ends the
 * call before the product's value is touched.
 */
#include "client2/engine/win32/computer_id.h"

#include "common/log.h"
#include "platform/host_name.h"
#include "platform/registry.h"

namespace {

const char* const id_key = "SOFTWARE\\Brantor, Inc.";

// 1: read; 0: missing; -1: not a string.
int read_id(const char* name, std::string& out)
{
    uint32_t type = 0;
    std::string data;
    if (!reg_get_value(reg_root::local_machine, id_key, name, type, data))
        return 0;
    if (!ASSERT(type == REG_sz))
        return -1;
    out = data;
    return 1;
}

} // namespace

bool computer_guid_load(std::string& product, std::string& machine)
{
    product.clear();
    machine.clear();
    int r = read_id("ComputerGUID", machine);
    // A missing machine identifier ends the load as a success with `product` left empty, even when
    // a product value is stored.
    if (r <= 0)
        return r == 0;
    return read_id("Brantor Tarnell", product) >= 0;
}

void computer_guid_save(const std::string& product, const std::optional<std::string>& machine)
{
    // The registry logs a failing write itself.
    if (machine && !reg_set_value(reg_root::local_machine, id_key, "ComputerGUID", REG_sz, *machine))
        return;
    reg_set_value(reg_root::local_machine, id_key, "Brantor Tarnell", REG_sz, product);
}

std::string computer_name_of(const std::string& host_name)
{
    // A NetBIOS name: 15 characters, upper case.
    std::string name = host_name.substr(0, host_name.find('.'));
    // Cut after the domain is dropped: "Build-Server-Room-12.lan" becomes "Build-Server-Room-12",
    // then "BUILD-SERVER-RO".
    if (name.size() > 15)
        name.resize(15);
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::string win32_get_computer_name()
{
    return computer_name_of(os_host_name());
}
