#pragma once

// The chat window of one network (template 147): the base's boxes alone.
// Every line is a header line with the time and who spoke, and, for all
// but system lines, the text as its own indented paragraph. It sends the
// input to every member, keeps its place in the network's window state,
// and holds the set of members that the chat router's member updates have
// seen online (chat_router.h). GUI thread only.

#include "client2/ui/win32/chat/dialog_chat.h"

#include <set>
#include <string>

class win32_network;

class CDialogChatNet final : public CDialogChat {
    Q_OBJECT
public:
    CDialogChatNet(ui& u, win32_config& cfg, const std::string& network_id, QWidget* owner);
    ~CDialogChatNet() override;

    bool OnInitDialog() override;
    void OnOK() override;

    void InitLayout() override;
    const std::string& ChatId() const override { return network_id_; }
    chat_place_fields SavedPlace() override;
    bool StorePlace(const chat_rect& r) override;
    void AddHistoryLine(const chat_log_entry& line) override;
    void OnSendResult(uint8_t result, const std::set<std::string>& not_reached = {}) override;

    // Adds a line: 's' the network's notice, '>' a member's message (with
    // its sender's label when the sender is a known peer), '<' own, 't' a
    // system line; `time` in seconds since 1970, 0 for now; a history line
    // comes from the chat log. Any other direction is logged and adds
    // nothing.
    void AddMessage(const std::string& text, char direction, const std::string& sender, uint32_t time, bool history);

    const std::string& network_id() const { return network_id_; }

    // Client ids of the members seen online.
    std::set<std::string> online_members;

private:
    win32_network* find_network() const;

    std::string network_id_;
};
