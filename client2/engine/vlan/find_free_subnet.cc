#include "client2/engine/vlan/find_free_subnet.h"

namespace {

constexpr uint32_t net10 = 0x0A000000;
constexpr uint32_t octet1 = 0xFF000000;

// The prefixes in use below 10.0.0.0/8 as a binary tree: the root is the
// /8, a node at depth k a prefix of length 8 + k. Child index 0 means none
// (the root is nobody's child).
struct node {
    bool marked = false;
    uint32_t child[2] = {0, 0};
};

class prefix_tree {
public:
    explicit prefix_tree(size_t records) { nodes_.reserve(1 + 24 * records); nodes_.emplace_back(); }

    // Walks down along `addr` for as long as `bits` has the next bit set,
    // stopping early at a prefix already in use, and marks where it ends.
    void mark(uint32_t addr, uint32_t bits)
    {
        uint32_t at = 0;
        for (int b = 23; b >= 0 && (bits >> b & 1); --b) {
            if (nodes_[at].marked)
                break;
            uint32_t v = addr >> b & 1;
            if (!nodes_[at].child[v]) {
                nodes_[at].child[v] = static_cast<uint32_t>(nodes_.size());
                nodes_.emplace_back();
            }
            at = nodes_[at].child[v];
        }
        nodes_[at].marked = true;
    }

    bool root_marked() const { return nodes_[0].marked; }

    // Depth first, 0 before 1: sets the bits of the free branch in
    // `result`; the bits below it keep their value. False when every
    // branch of the mask's length is in use.
    bool search(uint32_t mask, uint32_t& result) const { return try_children(0, 23, mask, result); }

private:
    bool try_children(uint32_t at, int b, uint32_t mask, uint32_t& result) const
    {
        const uint32_t bit = 1u << b;
        const uint32_t keep = result & bit;
        for (uint32_t v = 0; v < 2; ++v) {
            result = (result & ~bit) | (v << b);
            uint32_t c = nodes_[at].child[v];
            if (!c || visit(c, b - 1, mask, result))
                return true;
        }
        result = (result & ~bit) | keep;
        return false;
    }

    bool visit(uint32_t at, int b, uint32_t mask, uint32_t& result) const
    {
        // A marked node, or one at the mask's length (some adapter lies
        // inside it), is a subnet in use.
        if (nodes_[at].marked || b < 0 || !(mask >> b & 1))
            return false;
        return try_children(at, b, mask, result);
    }

    std::vector<node> nodes_;
};

} // namespace

bool subnet_clash_free(const std::string& own, uint32_t addr, uint32_t mask, const std::vector<ip4_adapter>& adapters)
{
    for (const ip4_adapter& a : adapters) {
        if (!a.address || !a.mask || (!own.empty() && a.name == own))
            continue;
        if ((a.mask & mask & addr) == (a.mask & mask & a.address))
            return false;
    }
    return true;
}

bool find_free_subnet(const std::string& own, uint32_t addr, uint32_t mask, const std::vector<ip4_adapter>& adapters,
                      uint32_t remap_prefix, uint32_t& out)
{
    out = addr;
    if (subnet_clash_free(own, addr, mask, adapters))
        return true;

    prefix_tree tree(adapters.size());
    for (const ip4_adapter& a : adapters)
        if ((a.address & octet1) == net10 && (own.empty() || a.name != own))
            tree.mark(a.address, a.mask & mask);

    uint32_t result = addr;
    if (!(mask & 0x00800000)) {
        // A /8 or shorter fills 10.0.0.0/8 whole: it fits only where no
        // adapter lies in it, which the clash test below tells.
        result = (result & ~octet1) | net10;
        if (subnet_clash_free(own, result, mask, adapters)) {
            out = result;
            return true;
        }
    } else if (!tree.root_marked() && tree.search(mask, result)) {
        out = (result & ~octet1) | net10;
        return true;
    }
    out = (addr & ~octet1) | (remap_prefix & octet1);
    return subnet_clash_free(own, out, mask, adapters);
}
