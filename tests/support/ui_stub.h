#pragma once

// Test helper of the user-interface launch: a temporary root with an
// installation folder holding a stub `tarnell-2-ui` (the test records the
// folder as "InstallDir"), a private system bus for a fake logind
// (support/fake_login1.h), and the account `nobody` as the sessions' user.
// The stub writes its pid, its uid, its arguments and its whole environment to a
// file of its own in out(), so a test sees each start.

#include <string>
#include <vector>

#include "support/fake_login1.h"
#include "support/private_bus.h"
#include "support/temp_root.h"

struct ui_stub {
    ui_stub();

    std::string install_dir() const { return root.at("/opt/tarnell-2/"); }
    std::string stub() const { return install_dir() + "tarnell-2-ui"; }
    std::string out() const { return root.at("/out"); }
    std::string runtime_dir() const { return root.at("/run/user/" + std::to_string(nobody_uid)); }

    // A session of `nobody` whose leader is `leader`.
    fake_session session(const std::string& id, const std::string& type, const std::string& state,
                         int leader) const;
    // The reports of the stubs that have run, waiting up to timeout_ms for
    // at least `want` of them.
    std::vector<std::string> reports(size_t want, int timeout_ms = 10000) const;

    temp_root root;
    private_bus bus;
    unsigned nobody_uid = 0;
};
