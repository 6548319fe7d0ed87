#pragma once

// A peer's chat window over a `ui` of its own (online, one peer that takes
// chat), and readers of the history: its text and the colour or link of
// the character at a position.

#include "client2/ui/win32/chat/dialog_chat_peer.h"

#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/ui_fixture.h"
#include "client2/ui/win32/controls/gdi.h"

inline QTextCharFormat format_at(QTextDocument* doc, int pos)
{
    QTextCursor c(doc);
    c.setPosition(pos);
    c.setPosition(pos + 1, QTextCursor::KeepAnchor);
    return c.charFormat();
}

// The COLORREF of the character at pos.
inline uint32_t color_at(QTextDocument* doc, int pos)
{
    return gdi_colorref(format_at(doc, pos).foreground().color());
}

// The history's text, one "\n" per paragraph end.
inline std::string history_text(const CDialogChat& w) { return w.history()->toPlainText().toStdString(); }

struct peer_chat_fixture : ::testing::Test {
    ui_fixture f;
    win32_peer* p = nullptr;
    std::unique_ptr<CDialogChatPeer> w;

    peer_chat_fixture()
    {
        f.sta.state = STATE_online;
        p = f.add_peer("111-222-333", "bob");
        p->bits = 0x1000;
        w = std::make_unique<CDialogChatPeer>(f.u, f.cfg, p->id, nullptr);
        w->OnInitDialog();
    }

    // The messages the window sent, by type byte.
    size_t sent(uint8_t type) const
    {
        size_t n = 0;
        for (const bytes& m : f.link.sent)
            n += !m.empty() && uint8_t(m[0]) == type;
        return n;
    }
};
