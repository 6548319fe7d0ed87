#pragma once

// Network bridges: the product's adapter and a real LAN link joined in one
// bridge link at layer 2, so a gateway network's members reach the LAN, and
// taken out again. The LAN link's IPv4 addresses and default routes move
// onto the bridge while it is a member and back when it leaves.
//
// Two methods do the joining. The binding method switches the members'
// bridge bindings (tap_registry.h) on the layer's own bridge link; the
// other (`wbr`) works on the links directly: it joins the first bridge it
// finds for the LAN (the LAN link itself when it is a bridge, the bridge it
// sits in, else the layer's bridge link, made on demand) and removes the
// bridge when asked. Synchronous on the calling thread; never beside another
// device or binding change.

#include <cstdint>
#include <stdexcept>
#include <string>

// A failed step of `wbr`: its context, the netlink error number and its text.
class win32_exception : public std::runtime_error {
public:
    win32_exception(const std::string& context, int err);
    uint32_t code;
};

// Adds the connection to the first bridge (add) or takes it out of its
// bridge. `lan` names the connection whose bridge counts as the first one
// (empty: the connection itself). False when any step failed (logged).
bool wbr_bridge_member(const std::string& conn_name, bool add, const std::string& lan = "");
// Removes the layer's bridge link. False when a step failed.
bool wbr_delete_bridge();

// Which method joins the members: the binding one when the setting asks for
// it or the system is older than the one the other needs.
bool bridge_binding_method(bool disable_bridge2);

// Joins the adapter of connection `tap` and the LAN connection `lan` in one
// bridge; `bridge` receives the bridge's name. True when both are bridged
// and the LAN's settings moved.
bool add_bridge(const std::string& tap, const std::string& lan, std::string& bridge, bool binding_method);
// Takes the adapter out of its bridge (when named) and removes the bridge
// (when named), giving its settings back to its one LAN member.
bool del_bridge(const std::string& tap, const std::string& bridge, bool binding_method);
