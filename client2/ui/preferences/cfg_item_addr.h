#pragma once

// Address items: a host and a port, edited in two boxes. The IPv4 kind
// binds an address (a 32-bit number, the first octet in the high byte) and
// a port; the text kind a host name (UTF-8) and a port. An item that may be
// empty takes empty boxes as address 0 (or no host) and port 0; one that may
// not refuses them. The page reads and writes the copies directly, fills
// the address box with `edit_text` and hands both boxes to `parse`.

#include "client2/ui/preferences/cfg_item.h"

class cfg_item_addr : public cfg_item_value {
public:
    uint32_t type() const override { return CIT_addr; }

    // The address box's text.
    virtual std::string edit_text() const = 0;
    // 0 when both texts are accepted, and then both copies take them.
    // Otherwise the string id of the error, the copies unchanged, and
    // `addr_failed` tells which box the error belongs to.
    virtual uint32_t parse(const std::string& addr, const std::string& port, bool& addr_failed) = 0;
    // IDS_FMT_E_IP_ADDR_EMPTY or IDS_FMT_E_ADDR_EMPTY for a missing address
    // that is required, else 0.
    virtual uint32_t check_addr() const = 0;
    // IDS_FMT_E_PORT_EMPTY for a missing port that is required, else 0.
    uint32_t check_port() const;
    // IDS_E_ADDR_PORT_EMPTY when either check fails.
    uint32_t validate() const override;

    bool may_be_empty = false;
    uint16_t port_copy;

    uint16_t* port_field() const { return port_field_; }

protected:
    cfg_item_addr(std::string label, std::unique_ptr<cnd_expr> condition, uint16_t* port_field);

    // The port box: 0 and the port, or the string id of the error.
    uint32_t parse_port(const std::string& text, uint16_t& port) const;

    uint16_t* port_field_;
};

// Takes no condition.
class cfg_item_addr_ip4 final : public cfg_item_addr {
public:
    cfg_item_addr_ip4(std::string label, uint32_t* addr_field, uint16_t* port_field);

    // "10.0.0.1:12975", "10.0.0.1" without a port, ":12975" without an
    // address, empty without either.
    std::string text() const override;
    bool is_modified() const override { return addr_copy != *addr_field_ || port_copy != *port_field_; }
    void load() override;
    void store() override;
    // The dotted address, empty for 0.
    std::string edit_text() const override;
    // The address must be four dotted numbers of at most 255
    // (IDS_FMT_E_ADDR_IP4); the port a number of 1 to 65535 (IDS_FMT_E_PORT).
    uint32_t parse(const std::string& addr, const std::string& port, bool& addr_failed) override;
    uint32_t check_addr() const override;

    uint32_t addr_copy;

    uint32_t* addr_field() const { return addr_field_; }

private:
    uint32_t* addr_field_;
};

class cfg_item_addr_str final : public cfg_item_addr {
public:
    cfg_item_addr_str(std::string label, std::string* host_field, uint16_t* port_field,
                      std::unique_ptr<cnd_expr> condition);

    // "host:port", the host alone without a port, ":port" without a host.
    std::string text() const override;
    bool is_modified() const override { return host_copy != *host_field_ || port_copy != *port_field_; }
    void load() override;
    void store() override;
    std::string edit_text() const override { return host_copy; }
    // The host is trimmed of white space at both ends (a blank one is
    // missing: IDS_FMT_E_ADDR_EMPTY); the port as for the IPv4 kind.
    uint32_t parse(const std::string& addr, const std::string& port, bool& addr_failed) override;
    uint32_t check_addr() const override;

    std::string host_copy;

    std::string* host_field() const { return host_field_; }

private:
    std::string* host_field_;
};
