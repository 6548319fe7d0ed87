#include "support/netns_links.h"

#include "support/child_process.h"

#include <sstream>
#include <unistd.h>

namespace {

const char* const ip_cmd = "/usr/sbin/ip";
const char* const nft_cmd = "/usr/sbin/nft";

bool ns_exists(const std::string& name)
{
    return access(("/run/netns/" + name).c_str(), F_OK) == 0;
}

// Puts `addr` (if any) on the link and brings it up.
bool link_up(const netns& ns, const std::string& ifname, const std::string& addr)
{
    if (!addr.empty() && !ns.ip({"addr", "add", addr, "dev", ifname}))
        return false;
    return ns.ip({"link", "set", ifname, "up"});
}

void link_del(const std::string& ns, const std::string& ifname)
{
    // The link went with its namespace when that was removed first.
    if (ns_exists(ns))
        run_child({ip_cmd, "-n", ns, "link", "del", ifname});
}

std::vector<std::string> nft_tables(const netns& ns)
{
    std::string out;
    run_tool(ns.exec({nft_cmd, "list", "tables"}), "", out);
    std::vector<std::string> tables;
    std::istringstream in(out);
    std::string word, family, name;
    while (in >> word >> family >> name)
        if (word == "table")
            tables.push_back(family + " " + name);
    return tables;
}

} // namespace

netns_veth::netns_veth(const netns& a, const std::string& a_if, const std::string& a_addr, const netns& b,
    const std::string& b_if, const std::string& b_addr)
    : ns_(a.name()), if_(a_if)
{
    if (!a.ok() || !b.ok())
        return;
    made_ = a.ip({"link", "add", a_if, "type", "veth", "peer", "name", b_if, "netns", b.name()});
    ok_ = made_ && link_up(a, a_if, a_addr) && link_up(b, b_if, b_addr);
}

netns_veth::~netns_veth()
{
    // Deleting one end removes the pair. A link of that name that was there
    // before is not ours.
    if (made_)
        link_del(ns_, if_);
}

netns_dummy::netns_dummy(const netns& ns, const std::string& ifname, const std::string& addr)
    : ns_(ns.name()), if_(ifname)
{
    if (!ns.ok())
        return;
    // Kernels built without the dummy driver get a veth pair whose other end
    // stays in the namespace, up and without an address: to whoever reads the
    // link it is the same.
    bool made = ns.ip({"link", "add", ifname, "type", "dummy"}) ||
        (ns.ip({"link", "add", ifname, "type", "veth", "peer", "name", ifname + "p"}) &&
            ns.ip({"link", "set", ifname + "p", "up"}));
    made_ = made;
    ok_ = made && link_up(ns, ifname, addr);
}

netns_dummy::~netns_dummy()
{
    if (made_)
        link_del(ns_, if_);
}

netns_nft::netns_nft(const netns& ns, const std::string& ruleset) : ns_(ns)
{
    if (!ns.ok())
        return;
    std::vector<std::string> before = nft_tables(ns);
    std::string out;
    ok_ = run_tool(ns.exec({nft_cmd, "-f", "-"}), ruleset, out);
    for (const std::string& t : nft_tables(ns)) {
        bool old = false;
        for (const std::string& b : before)
            old = old || b == t;
        if (!old)
            tables_.push_back(t);
    }
}

netns_nft::~netns_nft()
{
    if (!ns_exists(ns_.name()))
        return;
    for (const std::string& t : tables_) {
        std::string family = t.substr(0, t.find(' '));
        std::string name = t.substr(t.find(' ') + 1);
        run_child(ns_.exec({nft_cmd, "delete", "table", family, name}));
    }
}

std::string netns_nft::list() const
{
    std::string out;
    run_tool(ns_.exec({nft_cmd, "list", "ruleset"}), "", out);
    return out;
}

netns_switch::netns_switch(const std::string& tag) : ns_(tag)
{
    ok_ = ns_.ok() && ns_.ip({"link", "add", "br0", "type", "bridge"}) && ns_.ip({"link", "set", "br0", "up"});
}

netns_switch::~netns_switch()
{
    // The ports go before the namespace, so their far ends leave the hosts.
    ports_.clear();
}

bool netns_switch::plug(const netns& host, const std::string& ifname, const std::string& addr)
{
    if (!ok_)
        return false;
    std::string port = "p" + std::to_string(ports_.size());
    auto v = std::make_unique<netns_veth>(host, ifname, addr, ns_, port, "");
    // A port that failed goes at once, taking only what it made.
    if (!v->ok() || !ns_.ip({"link", "set", port, "master", "br0"}))
        return false;
    ports_.push_back(std::move(v));
    return true;
}

std::string netns_ip_output(const netns& ns, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {ip_cmd, "-n", ns.name()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    return run_tool(argv, "", out) ? out : std::string();
}
