/*
 * Carries what a key prompt does whatever it asks: it finds the peer, fills in its name and id,
 * and follows the engine's events. open_for_peer comes first and yields the peer; listen_and_ask
 * then registers the window for callbacks, which can end it from that point on. Both done and the
 * destructor take the registration back through stop_listening.
 */
#include "client2/ui/win32/peer_window/peer_key_dialog.h"

#include <QLineEdit>

#include "client2/ui/model/ui_requests.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/peer_window/peer_dialog_template.h"

peer_key_dialog::peer_key_dialog(uint32_t template_id, ui& u, std::string peer_id, const char* source,
                                 QWidget* parent)
    : ui_dialog(template_id, parent), u_(u), prompt_(std::move(peer_id), source)
{
}

peer_key_dialog::~peer_key_dialog() { stop_listening(); }

void peer_key_dialog::done(int result)
{
    // The prompt hears nothing after its end, also while its object lives
    // on with the caller.
    stop_listening();
    ui_dialog::done(result);
}

// The flag makes a repeated call harmless: after done has cleared it, the destructor does not
// unregister a second time.
void peer_key_dialog::stop_listening()
{
    if (!listening_)
        return;
    listening_ = false;
    ui_del_cb(u_, this);
}

win32_peer* peer_key_dialog::find_peer() const
{
    return u_.find_peer(prompt_.peer_id());
}

// Registers before it asks, so the answer cannot come while nobody listens.
void peer_key_dialog::listen_and_ask()
{
    listening_ = true;
    ui_add_cb(u_, this);
    ui_ipc_send_get_peer_key(u_, prompt_.peer_id());
}

// After a null return EndDialog has already been called, so the caller must not go on to listen or
// ask.
win32_peer* peer_key_dialog::open_for_peer(const dlg_template& t)
{
    ui_dialog::OnInitDialog();
    peer_dlg_build(this, t);
    win32_peer* p = find_peer();
    if (!p) {
        EndDialog(IDCANCEL);
        return nullptr;
    }
    lng_translate_dialog(this);
    if (auto* e = item<QLineEdit>(IDC_PEER_NAME))
        e->setText(QString::fromStdString(p->nickname));
    if (auto* e = item<QLineEdit>(IDC_PEER_ID))
        e->setText(QString::fromStdString(p->id));
    return p;
}

void peer_key_dialog::show_fingerprint(uint32_t edit, const rsa_pubkey& key)
{
    if (auto* e = item<QLineEdit>(edit))
        e->setText(key_empty(key) ? QString() : QString::fromStdString(key_fingerprint_text(key)));
}

void peer_key_dialog::send(const peer_key& rec) { ui_ipc_send_set_peer_key(u_, prompt_.peer_id(), rec); }

void peer_key_dialog::on_set_state(const shared_state&)
{
    if (managed_mode(u_.sta))
        EndDialog(IDCANCEL);
}

void peer_key_dialog::on_ev_set_peer_key(const std::string& id, const peer_key&)
{
    if (prompt_.mine(id))
        EndDialog(IDCANCEL);
}

void peer_key_dialog::on_ev_del_peer_key(const std::string& id)
{
    if (prompt_.mine(id))
        EndDialog(IDCANCEL);
}

void peer_key_dialog::on_del_peer(win32_peer* p)
{
    if (p && prompt_.mine(p->id))
        EndDialog(IDCANCEL);
}
