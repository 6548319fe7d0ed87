#pragma once

// The virtual-adapter operations that the installer's maintenance options
// and the start-up's upgrade check run: the adapter layer implements them.
// Each runs synchronously on the calling thread and logs its own failures.
// Names are the connection names the user sees, descriptions the adapters'
// device descriptions.

#include <optional>
#include <string>

class adapter_ops {
public:
    // False while the adapter layer is not part of the program: every
    // operation then fails.
    virtual bool available() = 0;

    // Forgets the connection records of adapters that are gone; the count.
    virtual int clean_tapdev_connections() = 0;
    virtual bool add_tapdev(const std::string& name) = 0;
    // Without a name: every adapter of the product.
    virtual bool del_tapdev(const std::optional<std::string>& name) = 0;
    // Refreshes the adapter driver from the program's folder.
    virtual bool update_tapdev(const std::string& folder, bool& reboot) = 0;
    virtual bool add_bridge(const std::string& adapter, const std::string& lan, std::string& bridge) = 0;
    virtual bool del_bridge(const std::string& adapter, const std::string& bridge) = 0;
    // The description of the adapter with that connection name.
    virtual bool netdev_find(const std::string& connection, std::string& description) = 0;
    virtual bool rebind(const std::string& description, const std::string& component, bool enable) = 0;
    virtual bool set_gw_tapdev(const std::string& description, const std::optional<std::string>& gateway) = 0;
    // Without a description: every binding path of the product's adapters.
    virtual bool resort_tapdev(const std::optional<std::string>& description) = 0;

    virtual ~adapter_ops() = default;
};

// The program's adapter operations until the adapter layer is built: each
// logs "tap: the adapter layer is not built" and fails.
class adapter_ops_absent : public adapter_ops {
public:
    bool available() override { return false; }
    int clean_tapdev_connections() override;
    bool add_tapdev(const std::string&) override;
    bool del_tapdev(const std::optional<std::string>&) override;
    bool update_tapdev(const std::string&, bool& reboot) override;
    bool add_bridge(const std::string&, const std::string&, std::string&) override;
    bool del_bridge(const std::string&, const std::string&) override;
    bool netdev_find(const std::string&, std::string&) override;
    bool rebind(const std::string&, const std::string&, bool) override;
    bool set_gw_tapdev(const std::string&, const std::optional<std::string>&) override;
    bool resort_tapdev(const std::optional<std::string>&) override;
};

// The program's adapter operations over the adapter layer (netdev). The
// bridge operations are not built yet and keep the absent form's answer.
class adapter_ops_netdev : public adapter_ops_absent {
public:
    bool available() override { return true; }
    int clean_tapdev_connections() override;
    bool add_tapdev(const std::string& name) override;
    bool del_tapdev(const std::optional<std::string>& name) override;
    // The in-kernel driver needs no update: the refresh cycles the adapters
    // and never asks for a reboot.
    bool update_tapdev(const std::string& folder, bool& reboot) override;
    bool netdev_find(const std::string& connection, std::string& description) override;
    bool rebind(const std::string& description, const std::string& component, bool enable) override;
    bool set_gw_tapdev(const std::string& description, const std::optional<std::string>& gateway) override;
    bool resort_tapdev(const std::optional<std::string>& description) override;
};
