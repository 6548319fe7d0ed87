#pragma once

// CDialogPeerStatus (template IDD_PEER_STATUS): the peer window's first
// page, a read-only view of the peer's tunnel (connection, authentication,
// encryption, compression, VPN status, each with its warning image and
// "details..." link) and of its traffic counters. A details link explains
// its problem in a balloon; a click on the balloon leads to the cure (the
// tunnel list, the password prompt, the two key prompts, the settings
// page). "reset..." restarts the counters in the model only. The page owns
// the tunnel list (CDialogTunLinks), made on first use. It is no listener:
// the peer window refreshes it. GUI thread only.

#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/cx_tab_page.h"

#include <QPointer>

#include <cstdint>
#include <string>

class CDialogPeer;
class CDialogTunLinks;
class ui;
class win32_peer;


class CDialogPeerStatus final : public CxTabPage {
    Q_OBJECT
public:
    enum : uint32_t {
        IDD_PEER_STATUS = 107,
        IDC_TUNNEL_LINK = 1050,
        IDC_STAT_RESET = 1082,
        IDC_VPN_LINK = 1086,
    };

    CDialogPeerStatus(ui& u, const std::string& peer_id, CDialogPeer* window);
    ~CDialogPeerStatus() override;

    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // The rows, then the counters; null: the peer is gone.
    void UpdatePeer(win32_peer* p);
    // The counters of the page and of the tunnel list.
    void UpdateStats(win32_peer* p);
    void UpdateCounters(win32_peer* p);

    // A click on a link of the page (a details link or the reset link).
    void OnLink(uint32_t control_id);
    // A click on the balloon: the follow-up of the text it showed last.
    void OnBalloonClick();
    // Opens (or shows again) the tunnel list below or above the window.
    void ShowTunnelLinks();

    // The tunnel list while its window exists.
    CDialogTunLinks* tunnel_list() const;
    CxBalloon& balloon() { return balloon_; }
    uint32_t last_balloon_text() const { return last_; }

protected:
    bool event(QEvent* e) override;

private:
    win32_peer* find_peer() const;
    void OnReset();
    void AskPassword();

    ui& u_;
    const std::string peer_;
    CDialogPeer* window_;
    CxBalloon balloon_;
    QPointer<CDialogTunLinks> links_;
    uint32_t last_ = 0;
};
