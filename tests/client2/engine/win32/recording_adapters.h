#pragma once

// Test double of the adapter layer: writes down each operation it is asked
// for and answers with `result`; "missing" is a connection it cannot find.

#include <string>
#include <vector>

#include "client2/engine/win32/adapter_ops.h"

struct recording_adapters : adapter_ops {
    bool available() override { return true; }
    int clean_tapdev_connections() override
    {
        calls.push_back("clean");
        return 2;
    }
    bool add_tapdev(const std::string& n) override { return note("add " + n); }
    bool del_tapdev(const std::optional<std::string>& n) override { return note("del " + n.value_or("*")); }
    bool update_tapdev(const std::string& f, bool& reboot) override
    {
        reboot = true;
        return note("update " + f);
    }
    bool add_bridge(const std::string& a, const std::string& l, std::string& b) override
    {
        b = "br0";
        return note("add_bridge " + a + " " + l);
    }
    bool del_bridge(const std::string& a, const std::string& b) override { return note("del_bridge " + a + " " + b); }
    bool netdev_find(const std::string& c, std::string& d) override
    {
        d = "desc of " + c;
        return c != "missing";
    }
    bool rebind(const std::string& d, const std::string& c, bool e) override
    {
        return note((e ? "rebind " : "unbind ") + d + " " + c);
    }
    bool set_gw_tapdev(const std::string& d, const std::optional<std::string>& g) override
    {
        return note("set_gw " + d + " " + g.value_or("-"));
    }
    bool resort_tapdev(const std::optional<std::string>& d) override { return note("resort " + d.value_or("*")); }

    bool note(const std::string& s)
    {
        calls.push_back(s);
        return result;
    }
    std::vector<std::string> calls;
    bool result = true;
};
