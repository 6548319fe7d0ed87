#pragma once

// The service manager (systemd) as the installer needs it: its unit files and
// its Manager object on the system bus (D-Bus through sd-bus). The bus is the
// one $DBUS_SYSTEM_BUS_ADDRESS names, else the system's; tests point it at a
// private bus with a fake Manager.
//
// Unit files are written under $TARNELL_ROOT/etc/systemd/system, where the
// administrator's units live. Every call blocks the calling thread until
// systemd answers or the call's time-out passes; one object belongs to one
// thread.

#include <cstdint>
#include <string>

struct sd_bus;

// A unit as systemd reports it.
struct systemd_unit_state {
    std::string load_state;   // "loaded", "not-found", ...
    std::string active_state; // "active", "activating", "inactive", "failed", ...
    // "running", "freezing", "frozen", "thawing"; empty from a systemd that
    // cannot freeze units (before version 246).
    std::string freezer_state;
    bool job_pending = false; // a start or stop job is queued or running
};

class systemd_manager {
public:
    systemd_manager() = default;
    ~systemd_manager();
    systemd_manager(const systemd_manager&) = delete;
    systemd_manager& operator=(const systemd_manager&) = delete;

    // Connects to the system bus. Each call then waits at most
    // `call_timeout_ms` for its answer (0: sd-bus's own 25 s), and one that
    // times out fails with ETIMEDOUT. The calls below return 0 or a
    // positive errno value; on failure last_error() says what systemd
    // answered.
    int open(uint64_t call_timeout_ms = 0);

    int unit_state(const std::string& unit, systemd_unit_state& out);
    // daemon-reload: systemd reads the unit files again.
    int reload();
    int enable(const std::string& unit);
    int disable(const std::string& unit);
    int start(const std::string& unit);
    int stop(const std::string& unit);

    const std::string& last_error() const { return error_; }

private:
    int fail(int r, const char* what, const void* bus_error);

    sd_bus* bus_ = nullptr;
    std::string error_;
};

// $TARNELL_ROOT/etc/systemd/system/<unit>
std::string systemd_unit_path(const std::string& unit);

// The text of a service unit that runs `program` with `args` and reports
// readiness (Type=notify), enabled for the multi-user target. False when the
// path cannot be written into a unit file safely (a control character).
bool systemd_unit_text(const std::string& description, const std::string& program, const std::string& args,
                       std::string& text);

// Writes the unit file (0644) through a temporary file and a rename, so
// systemd never reads half a file. 0 or a positive errno value.
int systemd_unit_write(const std::string& unit, const std::string& text);
// 0 when the file is gone afterwards, else a positive errno value.
int systemd_unit_remove(const std::string& unit);
bool systemd_unit_exists(const std::string& unit);
