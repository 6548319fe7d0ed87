#pragma once

// The rules of the gateway settings dialog, apart from its windows
// (client2/ui/win32/preferences/dialog_gateway*.h): the address pool page's fields as
// loaded from a domain's record and its validation, the remote subnet
// dialog's check, the record that the sheet sends, and the sheet's last
// check of that record against what the engine accepts. Each check answers
// the first failing field with its text, as the error balloon shows it.
// Plain functions, any thread.

#include "client2/shared/vpn_domain_cfg.h"
#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/lng_ids.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum : uint32_t {
    IDD_GATEWAY = 590,
    IDD_GATEWAY_IP_POOL = 591,
    IDD_GATEWAY_REM_NET = 592,
    IDD_SUBNET = 593,

    IDC_TAB = 1037,
    IDC_FRAME2 = 1080,
    IDC_NET_ADDR = 1108,   // the subnet dialog's network address
    IDC_MASK = 1110,       // the subnet mask, of the pool and of a subnet
    IDC_GATEWAY = 1112,    // the pool's default gateway
    IDC_EDIT = 1113,
    IDC_ADD = 1155,
    IDC_REMOVE = 1158,
    IDC_FRAME1 = 1159,
    IDC_DHCP = 1200,
    IDC_POOL_START = 1201,
    IDC_SUBNETS = 1202,
    IDC_DNS1 = 1203,       // preferred DNS server
    IDC_DNS2 = 1204,       // alternate DNS server
    IDC_POOL_END = 1205,
    IDC_DNS_SUFFIX = 1206,

};

using gw_subnet = std::pair<uint32_t, uint32_t>; // address, mask

// A mask whose one bits run from the top without a gap (0 included).
bool gw_mask_valid(uint32_t mask);

// The pool page's controls as texts (UTF-8).
struct gw_pool_fields {
    bool dhcp = true;
    std::string start, end, mask, gateway, suffix, dns1, dns2;
    bool operator==(const gw_pool_fields&) const = default;
};

// What the page loads from a record: an address of 0 leaves its field
// empty; the first two DNS servers.
gw_pool_fields gw_pool_fields_of(const vpn_domain_cfg& r);

// The page's twelve steps: with the DHCP box checked the page is valid;
// otherwise the first failing field and its text, or the values in `out`.
struct gw_pool_values {
    uint32_t start = 0, end = 0, mask = 0, gateway = 0;
    std::string suffix;
    std::vector<uint32_t> dns;
};
dlg_check gw_pool_check(const gw_pool_fields& f, gw_pool_values* out = nullptr);

// Stores valid fields into the record: dhcp always, the pool values only
// with the box clear. False, and nothing stored, when the check fails.
bool gw_pool_store(const gw_pool_fields& f, vpn_domain_cfg& r);

// The subnet dialog's OK for the pair at `index` of `list` (-1 or past
// the end: a new one), from the two texts: the first failing field and its
// text, or none with the pair in `out`.
dlg_check gw_subnet_check(const std::vector<gw_subnet>& list, int index, const std::string& addr,
                          const std::string& mask, gw_subnet* out = nullptr);
// Puts the checked pair into the list: at `index` when it lies inside,
// else appended; the index it took.
int gw_subnet_store(std::vector<gw_subnet>& list, int index, const gw_subnet& s);

// Where the sheet shows a fault in the record it would send: the page (0
// the pool, 1 the subnets), the field, the text and, for a subnet, its row.
struct gw_record_error {
    int page = 0;
    uint32_t control = 0;
    uint32_t text = 0;
    int row = -1;
    bool operator==(const gw_record_error&) const = default;
};
// The first field that vpn_domain_cfg_check flags, in the pages' order;
// none when the engine takes the record.
std::optional<gw_record_error> gw_record_check(const vpn_domain_cfg& r);
