#pragma once

// A tray icon that records what the main window shows in it, one line per
// call, and lets the test click it. Header only; link ui_win32.

#include "client2/ui/win32/tray/tray_icon.h"

#include <string>
#include <vector>

class recording_tray_icon final : public tray_icon {
public:
    // "add <tip>", "modify <tip>", "balloon <title>|<text>|<ms>".
    std::vector<std::string> calls;
    QIcon icon;
    QString tip;
    bool shown = false;

    void add(const QIcon& i, const QString& t) override
    {
        shown = true;
        icon = i;
        tip = t;
        calls.push_back("add " + t.toStdString());
    }
    void modify(const QIcon& i, const QString& t) override
    {
        icon = i;
        tip = t;
        calls.push_back("modify " + t.toStdString());
    }
    void balloon(const QString& title, const QString& text, int ms) override
    {
        calls.push_back("balloon " + title.toStdString() + "|" + text.toStdString() + "|" + std::to_string(ms));
    }
    QRect geometry() const override { return {}; }

    void click(tray_click c)
    {
        if (clicked)
            clicked(c);
    }
    // The calls so far, and none from now on.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};
