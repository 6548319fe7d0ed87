#pragma once

// The engine's updater. It fetches the version information and the
// package over HTTPS once its own connection manager grants a connection:
// directly first, and, when a version check fails directly, once more
// through the proxy of the settings (later transfers then go through the
// proxy too). A downloaded package ("tarnell-update" in the configuration
// folder) runs only after it passed the package check (crypto/
// package_check.h) against the Update.* settings: its embedded file is
// written beside it ("tarnell-update.pkg") and the Update.Installer command
// starts on it, outside the engine's service. Every change of the status
// goes to the engine's `updater_cb` at once.
//
// A version check has one time limit for both of its attempts: when no
// answer is complete by then, the check fails as a transfer that failed, so
// that whoever asked hears of it.
//
// One transfer at a time: every start needs the idle state. A failed
// download deletes its partial package; a package that fails the check
// stays on disk. Owned by the engine; loop thread only. The callback may
// not delete the updater.

#include "client2/engine/conn_mgr.h"
#include "client2/engine/update/updater.h"
#include "client2/shared/http_get.h"
#include "events/evl.h"
#include "platform/run_command.h"

#include <cstdio>
#include <memory>
#include <string>

class engine_config;

class updater_impl final : public updater, public http_get_cb, public conn_mgr_cb, public evl_cb {
public:
    // `cfg` is read at each use (folder, proxy, package rules, installer)
    // and must outlive the updater.
    updater_impl(updater_cb* cb, const engine_config& cfg, evl& loop);
    ~updater_impl() override;

    const updater_status& status() const override { return st_; }
    bool fetch_version(const std::string& url) override;
    bool fetch_package(const std::string& url) override;

    void on_conn_state(conn_mgr* mgr, uint32_t state, uint32_t flags) override;
    void on_data(const char* data, uint32_t length) override;
    void on_done() override;
    void on_error(const char* text, int32_t code) override;

    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& timer) override;

    // Tests hand in a manager of their own.
    void set_conn_mgr(std::unique_ptr<conn_mgr> mgr) { mgr_ = std::move(mgr); }
    // Whether installers start as units of the service manager; by default
    // when the engine runs in a service unit.
    bool install_as_unit;
    // The version check's time limit, milliseconds.
    uint32_t version_time_limit_ms = 30000;

private:
    void set_status(uint8_t state, uint8_t result);
    void reset();
    bool ask_connection();
    void start_download();
    bool check_package(std::string& content);
    bool launch(const std::string& content);
    void forget_installer();

    updater_cb* cb_;
    const engine_config& cfg_;
    updater_status st_;
    std::unique_ptr<conn_mgr> mgr_;
    std::string url_;
    bool direct_first_ = true;
    bool downloading_ = false;
    std::string buffer_;
    std::string package_path_;
    FILE* package_ = nullptr;
    // The last installer started directly, reaped when it ends.
    run_started installer_;
    evl_obj installer_end_{this};
    evl_timer version_limit_{this};
};
