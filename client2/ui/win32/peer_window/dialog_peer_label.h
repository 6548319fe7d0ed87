#pragma once

// CDialogPeerLabel: edits a pair of peer label templates (the label of a
// connected and of a not-connected peer, "$NICK - $VIP" and the like) of
// at most 128 UTF-16 code units each. Below the fold it lists the label
// macros in the macro table's order with their descriptions as tool tips
// and, when it edits the templates of one peer, what each macro gives for
// that peer now. More expands and collapses the window by the list's
// height. It sends and stores nothing: the caller presets the templates
// and reads them back after IDOK; Cancel, Escape and the close box end it
// with IDCANCEL. GUI thread only.
//
// Callers: the peer window's custom label command (no parent, one peer)
// and the Preferences window's Settings page (the program's default
// templates, no peer: no timer, an empty value column).
//
// For one peer a timer looks the peer up every second and renews the
// values while the list shows; the dialog ends with IDCANCEL when the peer
// is gone (at opening, at a tick, at Set, or when the model removes it) and
// when managed mode closes the dialogs.

#include <QTimer>

#include <string>
#include <vector>

#include "client2/ui/requests/peer_label_rows.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

class CDialogPeerLabel final : public ui_dialog, public ui_cb {
    Q_OBJECT
public:
    CDialogPeerLabel(ui& u, QWidget* parent, std::u16string connected, std::u16string disconnected,
                     std::string peer_id = {});
    ~CDialogPeerLabel() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void done(int result) override;

    void on_set_state(const shared_state& previous) override;
    void on_del_peer(win32_peer* p) override;

    bool collapsed() const { return collapsed_; }
    int expandable_height() const { return expandable_; }
    // The refresh period; tests shorten it before opening.
    void set_refresh_interval(int ms) { refresh_ms_ = ms; }

    std::u16string connected;
    std::u16string disconnected;
    const std::string peer_id;

signals:
    // After every refresh tick that did not end the dialog.
    void ticked();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnMore();
    void OnTimer();
    void fit_list();
    void refresh();
    // The dialog's peer; null when gone. Always null without a peer id.
    win32_peer* find_peer() const;
    void stop_listening();

    ui& u_;
    QLineEdit* connected_edit_ = nullptr;
    QLineEdit* disconnected_edit_ = nullptr;
    QLineEdit* last_edit_ = nullptr;
    QPushButton* more_ = nullptr;
    QTreeWidget* list_ = nullptr;
    std::vector<lbl_macro_row> rows_;
    QTimer timer_;
    int refresh_ms_ = 1000;
    bool collapsed_ = true;
    int expandable_ = 0;
    bool listening_ = false;
};

enum : uint32_t {
    IDD_PEER_LABEL = 153,
    IDC_MORE = 1008,
    IDC_MACROS = 1099,
    IDC_MACROS_FRAME = 1102,
    IDC_LABEL_CONN = 1139,
    IDC_LABEL_DISC = 1140,
};
