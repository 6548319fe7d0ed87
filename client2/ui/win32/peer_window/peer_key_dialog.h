#pragma once

// peer_key_dialog: what the key trust prompt (CDialogAuthPeer) and the key
// mismatch prompt (CDialogKeyMismatch) share. Each is about one peer, given
// at construction, and follows the engine's answers and events about that
// peer's stored key; the decisions are peer_key_prompt's
// (client2/ui/requests/peer_key_prompt.h). GUI thread only.
//
// Opening looks the peer up in the `ui`'s map: a peer that is gone ends
// the prompt with IDCANCEL before it shows, and nothing is sent. Otherwise
// the prompt listens from its opening until its end. It ends with IDCANCEL
// on a key event about its peer (another window changed or removed the
// key), on the removal of its peer and when managed mode starts; the user
// ends it with the close box or Escape.

#include <string>

#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/win32/controls/ui_dialog.h"

struct dlg_template;

class peer_key_dialog : public ui_dialog, public ui_cb {
    Q_OBJECT
public:
    peer_key_dialog(uint32_t template_id, ui& u, std::string peer_id, const char* source, QWidget* parent);
    ~peer_key_dialog() override;

    void done(int result) override;

    void on_set_state(const shared_state& previous) override;
    void on_ev_set_peer_key(const std::string& id, const peer_key& rec) override;
    void on_ev_del_peer_key(const std::string& id) override;
    void on_del_peer(win32_peer* p) override;

    const peer_key_prompt& prompt() const { return prompt_; }

protected:
    // The opening both prompts share: the base initialisation, the controls
    // of `t`, the peer's look-up and the translation. A peer that is gone
    // ends the prompt with IDCANCEL (null); else its name and client id show.
    win32_peer* open_for_peer(const dlg_template& t);
    // The model's peer, or null when it is gone.
    win32_peer* find_peer() const;
    // Starts listening and asks the engine for the stored record.
    void listen_and_ask();
    // Shows the fingerprint of a key in the edit; an absent key shows
    // nothing rather than the fingerprint of an empty record.
    void show_fingerprint(uint32_t edit, const rsa_pubkey& key);
    // Sends the record that a button produced.
    void send(const peer_key& rec);

    ui& u_;
    peer_key_prompt prompt_;

private:
    void stop_listening();

    bool listening_ = false;
};

// Control ids the two prompts share.
enum : uint32_t {
    IDC_PEER_NAME = 1040,
    IDC_PEER_ID = 1041,
};
