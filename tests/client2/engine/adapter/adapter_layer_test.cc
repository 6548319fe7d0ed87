// The product's adapter layer on product TAPs in a network namespace of
// the test's own.

#include "client2/engine/adapter/adapter_layer.h"
#include "../vlan_ns.h"

namespace {

// The first start's naming through the engine's adapter layer: the
// installed adapter, made under another kernel name, is found by its device
// record and named.
TEST_F(vlan_ns, the_adapter_layer_names_the_installed_adapter)
{
    add_tap("inst0", "Local Area Connection 3");
    adapter_layer_netdev adapters;
    in([&] {
        ASSERT_TRUE(adapters.ensure_tapdev_name());
        // Named already: nothing more to do, still true.
        ASSERT_TRUE(adapters.ensure_tapdev_name());
    });
    EXPECT_NE(ip({"link", "show", "dev", "tnl0"}).find("alias Tarnell\n"), std::string::npos)
        << ip({"link", "show"});
}

} // namespace
