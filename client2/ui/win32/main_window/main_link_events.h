#pragma once

// What the engine link tells the main window beyond the model: the notices
// that its thread posts, the link's start-up result and its end, the
// answers to the requests that the window sent with this object as their
// receiver (the tree's go-online command and the network transfer), the
// answers about IPv6 to a settings change, and the answers that say a
// change of the settings, of a peer's settings or of a peer's stored key
// was not saved. The main window owns one; it listens to the `ui` on its
// own. GUI thread only.

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CDialogMain;
class main_app_ops;

class main_link_events final : public ui_cb, public ui_ack_cb {
public:
    main_link_events(CDialogMain& window, main_app_ops& app, ui& u);
    ~main_link_events() override;
    main_link_events(const main_link_events&) = delete;
    main_link_events& operator=(const main_link_events&) = delete;

    // Becomes the receiver of the answer to the request about to be sent:
    // for a go-online request, of the network `network_id` (empty for
    // others), whose refusals ask about the gateway or say why.
    void await_answer(const std::string& network_id);
    const std::string& pending_network_id() const { return pending_network_id_; }
    // The IP-mode bits that Preferences stored before sending set_config:
    // applied once IPv6 is loaded, when the answer asks for it.
    void await_ipv6_answer(uint32_t bits) { pending_ipv6_bits_ = bits; }
    uint32_t pending_ipv6_bits() const { return pending_ipv6_bits_; }

    // A notice that the link's thread or the program posted to the main
    // window (all but the request to restore it): the link's messages, the
    // wait for the engine, a browser login's reports, the request to end.
    void on_post(int kind, intptr_t arg);

    // After the start, a link that the engine ended while it still runs
    // is renewed (main_app_ops::renew_link) and the user is told so; a
    // renewal that finds no engine, or whose link dies before it is
    // ready, ends the program as an engine that stopped does.
    void on_ipc_init(int result) override;
    void on_ipc_dead(bool flag) override;
    bool renewing() const { return renewing_; }
    void on_set_config_result(uint8_t result) override;
    void on_set_peer_cfg_result(uint8_t result, const std::string& id) override;
    void on_peer_key_changed(uint8_t result, const std::string& id) override;
    void on_load_ipv6(uint8_t result) override;
    void on_ack(uint8_t result, uint32_t arg) override;

private:
    void gateway_swap();
    // The engine is gone: the program ends, and says why in a desktop
    // notification.
    void end_with_engine();
    // The peer's nickname, or its client id while it has none or is gone.
    std::string peer_name(const std::string& id) const;

    CDialogMain& window_;
    main_app_ops& app_;
    ui& u_;
    std::string pending_network_id_;
    uint32_t pending_ipv6_bits_ = 0;
    bool renewing_ = false;
    ui_listen listen_;
};
