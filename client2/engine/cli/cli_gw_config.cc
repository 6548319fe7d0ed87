/*
 * Parses the option words of gw-config into gw_options, merges them into a network's domain
 * settings and words the error bits of a check. The methods of gw_parser share one position in the
 * words, and the mode, net, domain and dns options each set a bit in `given`. gw_options_apply
 * overwrites only the settings whose bit is set; the del and add lists need no bit, since an empty
 * list changes nothing.
 */
#include "client2/engine/cli/cli_gw_config.h"

#include <algorithm>

#include "client2/engine/cli/cli_format.h"
#include "common/text_forms.h"

namespace {

// Walks the words once; every parser starts at its own word and moves `pos`
// past what it used.
class gw_parser {
public:
    gw_parser(const std::vector<std::string>& words, gw_options& out) : w_(words), o_(out) {}

    bool run(std::string& error);

private:
    bool at(const char* word) const { return pos_ < w_.size() && w_[pos_] == word; }
    // Unsigned, so pos_ must not pass the end of the words, or the difference wraps to a huge
    // count.
    size_t left() const { return w_.size() - pos_; }
    bool fail(std::string text)
    {
        error_ = std::move(text);
        return false;
    }

    bool dhcp();
    bool stat();
    bool net();
    bool domain();
    bool dns();
    bool del() { return subnets(o_.del); }
    bool add() { return subnets(o_.add); }
    bool subnets(std::vector<std::pair<uint32_t, uint32_t>>& list);

    const std::vector<std::string>& w_;
    gw_options& o_;
    // The options start after the command word and the network id, so at least two words must be
    // there.
    size_t pos_ = 2;
    std::string error_;
};

bool gw_parser::run(std::string& error)
{
    struct entry {
        const char* word;
        bool (gw_parser::*parse)();
    };
    static const entry table[] = {
        {"dhcp", &gw_parser::dhcp},
        {"static", &gw_parser::stat},
        {"del", &gw_parser::del},
        {"add", &gw_parser::add},
    };
    // Words left after the options are named, with the option they follow.
    std::string last;
    for (const entry& e : table) {
        if (!left())
            break;
        if (!at(e.word))
            continue;
        if (!(this->*e.parse)()) {
            error = error_;
            return false;
        }
        last = e.word;
    }
    if (left()) {
        error = last.empty() ? "invalid argument:" : "invalid argument for " + last + ":";
        for (size_t i = pos_; i < w_.size(); i++)
            error += " '" + cli_printable(w_[i]) + "'";
        error += "\n";
        return false;
    }
    return true;
}

bool gw_parser::dhcp()
{
    pos_++;
    o_.given |= GW_mode;
    o_.dhcp = true;
    return true;
}

bool gw_parser::stat()
{
    // The mode bit can only be set here by a dhcp word just before, as dhcp comes first in the
    // table.
    if (o_.given & GW_mode)
        return fail("both dhcp and static was specified\n");
    pos_++;
    o_.given |= GW_mode;
    o_.dhcp = false;
    if (at("net") && !net())
        return false;
    if (at("domain") && !domain())
        return false;
    if (at("dns") && !dns())
        return false;
    // At least one of the three must have been given, so a bare "static" is refused.
    if (!(o_.given & (GW_net | GW_domain | GW_dns)))
        return fail("missing arguments for static\n");
    return true;
}

bool gw_parser::net()
{
    // Five counts the word "net" itself and its four addresses, which keeps the indexes below in
    // range.
    if (left() < 5)
        return fail("too few arguments for net\n");
    static const char* const what[] = {"start ip", "end ip", "netmask", "default gateway"};
    uint32_t* const fields[] = {&o_.start, &o_.end, &o_.netmask, &o_.gateway};
    for (int i = 0; i < 4; i++)
        if (!ip4_from_text(w_[pos_ + 1 + i], *fields[i]))
            return fail(std::string("invalid <") + what[i] + "> argument\n");
    pos_ += 5;
    // Set only once all four addresses have parsed; a failure part way may leave some fields
    // written, but without the bit.
    o_.given |= GW_net;
    return true;
}

bool gw_parser::domain()
{
    if (left() < 2)
        return fail("too few arguments for domain\n");
    // The word is taken as it stands; its form is not judged here.
    o_.domain = w_[pos_ + 1];
    pos_ += 2;
    o_.given |= GW_domain;
    return true;
}

bool gw_parser::dns()
{
    pos_++;
    o_.dns.clear();
    uint32_t a;
    // Ends at two servers or at the first word that is no address, which stays for the next
    // option.
    while (o_.dns.size() < 2 && pos_ < w_.size() && ip4_from_text(w_[pos_], a)) {
        o_.dns.push_back(a);
        pos_++;
    }
    if (o_.dns.empty())
        return fail("too few arguments for dns\n");
    // A third address is left over, and named: only two servers are kept.
    o_.given |= GW_dns;
    return true;
}

bool gw_parser::subnets(std::vector<std::pair<uint32_t, uint32_t>>& list)
{
    pos_++;
    uint32_t addr, mask;
    // The first word that is no subnet ends the list without an error: it is either the next
    // option's word or left over for run to name.
    while (pos_ < w_.size() && gw_subnet_parse(w_[pos_], addr, mask)) {
        list.emplace_back(addr, mask);
        pos_++;
    }
    return true;
}

} // namespace

bool gw_options_parse(const std::vector<std::string>& words, gw_options& out, std::string& error)
{
    // Clears what an earlier parse left; after a failure `out` may hold the options parsed before
    // it.
    out = gw_options{};
    return gw_parser(words, out).run(error);
}

bool gw_subnet_parse(const std::string& word, uint32_t& addr, uint32_t& mask)
{
    size_t slash = word.rfind('/');
    if (slash == std::string::npos || slash > 15)
        return false;
    std::string bits_text = word.substr(slash + 1);
    if (bits_text.empty() || bits_text.size() > 2
        || !std::all_of(bits_text.begin(), bits_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // At most two digits get this far, so stoi can neither throw nor overflow.
    int bits = std::stoi(bits_text);
    uint32_t a;
    if (bits < 8 || bits > 32 || !ip4_from_text(word.substr(0, slash), a))
        return false;
    addr = a;
    // /24 shifts to 0x000000ff and inverts to 0xffffff00. /32 has its own case because shifting a
    // 32-bit value by 32 is undefined.
    mask = bits == 32 ? 0xffffffffu : ~(0xffffffffu >> bits);
    return true;
}

void gw_options_apply(const gw_options& o, vpn_domain_cfg& cfg)
{
    if (o.given & GW_mode)
        cfg.lan_dhcp = o.dhcp;
    if (o.given & GW_net) {
        cfg.start_ip = o.start;
        cfg.end_ip = o.end;
        cfg.netmask = o.netmask;
        cfg.def_gateway = o.gateway;
    }
    if (o.given & GW_domain)
        cfg.dns_suffix = o.domain;
    if (o.given & GW_dns)
        cfg.dns_servers = o.dns;
    auto& nets = cfg.subnets;
    // Deletions go first, so a subnet in both lists ends up present, moved to the end. Address and
    // mask must both match exactly, and deleting one that is not there does nothing.
    for (const auto& d : o.del)
        nets.erase(std::remove(nets.begin(), nets.end(), d), nets.end());
    for (const auto& a : o.add)
        if (std::find(nets.begin(), nets.end(), a) == nets.end())
            nets.push_back(a);
}

std::vector<std::string> gw_check_texts(uint32_t errors)
{
    static const std::pair<uint32_t, const char*> texts[] = {
        {VDC_start, "invalid <start ip> argument\n"},
        {VDC_end, "invalid <end ip> argument\n"},
        {VDC_netmask, "invalid <netmask> argument\n"},
        {VDC_range, "<start ip> and <end ip> in different subnet\n"},
        {VDC_gateway, "invalid <default gateway> argument\n"},
        {VDC_gateway_net, "<default gateway> out of subnet\n"},
        {VDC_dns_suffix, "invalid domain name\n"},
        {VDC_dns_zero, "invlaid dns server address\n"},
        {VDC_dns_net, "dns server address out of subnet\n"},
        {VDC_dns_dup, "duplicated dns server address\n"},
        {VDC_remote_addr, "invlaid subnet address\n"},
        {VDC_remote_mask, "invalid subnet mask\n"},
        {VDC_remote_overlap, "remote subnets overlap\n"},
    };
    std::vector<std::string> out;
    // Several bits may be set at once; their texts come out in table order, whatever the bit
    // values.
    for (const auto& [bit, text] : texts)
        if (errors & bit)
            out.emplace_back(text);
    return out;
}
