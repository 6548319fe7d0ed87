#pragma once

// Test doubles of the main window's dialog entry points and of the way
// back to the main window: each call is recorded as one line with the
// attach lock's count while the dialog "runs", and answered from a script
// (dlg_cancel unless the test says otherwise). A test can act while a
// dialog runs through `during`, as a user would inside a modal window.
// Header only; link ui_win32.

#include "client2/ui/model/ui_model.h"
#include "client2/ui/win32/main_window/attach_dialog_lock.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "client2/ui/win32/main_window/main_window_ops.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class recording_main_dialogs final : public main_dialogs {
public:
    // One line per call: "<entry> [argument] lock <count>".
    std::vector<std::string> calls;
    // Answers by entry name; dlg_cancel when not given.
    std::map<std::string, int> answers;
    // What the password and status prompts hand back on dlg_ok.
    std::string typed_password;
    std::string typed_status;
    // Called with the entry's name while its dialog runs.
    std::function<void(const std::string& entry)> during;
    // Whether open_peer_window makes windows.
    bool make_peer_windows = true;

    // A peer window that records into the dialogs' lines.
    class window final : public peer_window {
    public:
        window(recording_main_dialogs& owner, std::string id) : owner_(owner), id_(std::move(id)) {}
        ~window() override { owner_.calls.push_back("peer window closed " + id_); }
        void ShowToFront() override { owner_.calls.push_back("peer window front " + id_); }
        void ShowInTaskbar(bool on) override
        {
            owner_.calls.push_back("peer window taskbar " + id_ + (on ? " on" : " off"));
        }

    private:
        recording_main_dialogs& owner_;
        std::string id_;
    };

    int preferences(main_window_ops&) override
    {
        // The Preferences window can attach the account: it holds the lock.
        attach_lock_hold hold;
        return run("preferences");
    }
    int about(main_window_ops&) override { return run("about"); }
    int attach_account(main_window_ops&) override { return run("attach account"); }
    int change_login_password(main_window_ops&) override { return run("change login password"); }
    int enter_login_password(main_window_ops&, std::string& password) override
    {
        int rc = run("enter login password");
        if (rc == dlg_ok)
            password = typed_password;
        return rc;
    }
    int set_login_password(main_window_ops&, std::string& password) override
    {
        int rc = run("set login password");
        if (rc == dlg_ok)
            password = typed_password;
        return rc;
    }
    int browser_login(main_window_ops&) override { return run("browser login"); }
    int create_network(main_window_ops&) override { return run("create network"); }
    int join_network(main_window_ops&) override { return run("join network"); }
    int custom_status(main_window_ops&, std::string& text) override
    {
        int rc = run("custom status", text);
        if (rc == dlg_ok)
            text = typed_status;
        return rc;
    }
    int network_access(main_window_ops&, const std::string& id) override { return run("network access", id); }
    int gateway_settings(main_window_ops&, const std::string& name) override { return run("gateway settings", name); }
    int diagnose_peer(main_window_ops&, const std::string& id) override { return run("diagnose peer", id); }
    int self_diagnosis() override { return run("self diagnosis"); }
    void show_notification(main_window_ops&, const notification_answer&) override { run("notification"); }
    std::unique_ptr<peer_window> open_peer_window(main_window_ops&, const std::string& id) override
    {
        run("open peer window", id);
        if (!make_peer_windows)
            return nullptr;
        return std::make_unique<window>(*this, id);
    }

private:
    int run(const std::string& entry, const std::string& arg = "")
    {
        calls.push_back(entry + (arg.empty() ? "" : " " + arg) + " lock " +
                        std::to_string(attach_dialog_lock().count()));
        if (during)
            during(entry);
        auto it = answers.find(entry);
        return it == answers.end() ? dlg_cancel : it->second;
    }
};

// Records what a dialog asks of the main window.
class recording_main_window_ops final : public main_window_ops {
public:
    explicit recording_main_window_ops(QWidget* window = nullptr) : window_(window) {}

    std::vector<std::string> calls;

    QWidget* main_window() override { return window_; }
    void RefreshPeerLabel(win32_peer* p, uint32_t kind, bool force) override
    {
        calls.push_back("refresh label " + peer_id(p) + " " + std::to_string(kind) + (force ? " forced" : ""));
    }
    void UpdatePeerItems(win32_peer* p) override { calls.push_back("update items " + peer_id(p)); }
    void PeerWindowClosed(const std::string& id) override { calls.push_back("peer window closed " + id); }
    void BringToFront() override { calls.push_back("bring to front"); }

private:
    static std::string peer_id(const win32_peer* p) { return p ? p->id : "-"; }

    QWidget* window_;
};
