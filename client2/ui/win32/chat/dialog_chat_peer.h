#pragma once

// The chat window of one peer (template 146): the base's boxes under the
// encryption label (left) and the peer's typing notice (right). It sends
// the input to the peer, tells the peer that the user types (at most one
// notice per 2 s, and none with Chat.Typing off or the peer without a
// link), shows the peer's own notice for 5 s, and keeps its place in the
// peer's window state. It follows its peer's changes in the model itself
// (a listener of the `ui`): `connected`, `messaging_on`, the icon, the
// encryption label and the status lines about the peer. GUI thread only.

#include "client2/ui/win32/chat/dialog_chat.h"

#include <QTimer>

#include <cstdint>
#include <set>
#include <string>

class QLabel;
class win32_peer;

// Timers of the peer chat window.
enum : uint32_t {
    TIMER_chat_typing = 74513, // the typing label's 5 s
    TIMER_chat_notice = 74514, // 2 s between two typing notices
};

class CDialogChatPeer final : public CDialogChat {
    Q_OBJECT
public:
    CDialogChatPeer(ui& u, win32_config& cfg, const std::string& peer_id, QWidget* owner);
    ~CDialogChatPeer() override;

    bool OnInitDialog() override;
    // The send command (Enter, the Send button).
    void OnOK() override;

    void InitLayout() override;
    const std::string& ChatId() const override { return peer_id_; }
    chat_place_fields SavedPlace() override;
    bool StorePlace(const chat_rect& r) override;
    void AddHistoryLine(const chat_log_entry& line) override;
    void OnSendResult(uint8_t result, const std::set<std::string>& not_reached = {}) override;

    // Adds a line: '<' own, '>' received, 't' a system line; `time` in
    // seconds since 1970, 0 for now; a history line comes from the chat
    // log. Any other direction is logged and adds nothing.
    void AddMessage(const std::string& text, char direction, uint32_t time, bool history);
    // The sender names in the line headers, each with its leading blank.
    std::string OwnMark() const;
    std::string PeerMark() const;
    // Sends the pending text.
    void SendText();
    // Sends `text` (the input stays as it is) after the send checks; false,
    // with the input's error balloon, when they refuse it.
    bool SendText(const QString& text);
    // The peer's typing notice: shown for 5 s, or taken away.
    void SetTyping(bool on);
    // Shows or hides the encryption label and remembers which.
    void ShowEncryptionLabel(bool show);
    // Takes the peer's title, icon and state as a new window shows them,
    // before OnInitDialog.
    void TakePeer(const win32_peer* p);
    // The line that says whether the peer is there and takes messages.
    void AddStatusLine(const win32_peer* p);
    // A model change of the peer (MC_*): the status lines, icon and label.
    void OnPeerChange(const win32_peer* p, uint8_t op);
    void on_model_changed(const std::vector<model_change>& list) override;

    // Timers by id, each one single-shot QTimer; tests fire them with
    // OnTimer and read their periods.
    void SetTimer(uint32_t id, int period_ms);
    void KillTimer(uint32_t id);
    void OnTimer(uint32_t id);
    const QTimer& timer(uint32_t id) const { return id == TIMER_chat_typing ? typing_timer_ : notice_timer_; }

    const std::string& peer_id() const { return peer_id_; }
    QLabel* typing_label() const { return typing_; }
    QLabel* encryption_label() const { return secured_; }

    // The peer's state when last looked at: it had a link; it takes chat.
    bool connected = false;
    bool messaging_on = false;
    bool encryption_shown = false;
    // A typing notice went out less than 2 s ago.
    bool notice_sent = false;

private:
    // The send checks: online, the peer known, its chat not off.
    bool may_send();
    void on_input_changed();
    win32_peer* find_peer() const;

    std::string peer_id_;
    QLabel* secured_ = nullptr;
    QLabel* typing_ = nullptr;
    QTimer typing_timer_;
    QTimer notice_timer_;
};
