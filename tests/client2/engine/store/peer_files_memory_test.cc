// The peers' default password laid under a peer's own longer one, as the
// engine reads a peer's options for its links and its clients' requests,
// leaves no block given back with either password in any form
// (freed_watch.h). The merge copied the peer's password over the default's
// copy, which moved to a larger block and gave the old one back as it was.

#include "client2/engine/store/peer_files.h"
#include "support/freed_watch.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

const std::string default_pass = "Dflt-Rk4Wq8Zt2Yn6Xv";
const std::string own_pass = "Own-Tq9Bn2Xw6Zk4Ry8Mc3Vh7Pj5Dg1Sf0La-Ue6Yi2Oz4Cx8Nb";

TEST(peer_files_memory, the_default_under_a_longer_own_password_leaves_no_copy)
{
    temp_dir dir;
    engine_config cfg;
    cfg.config_dir = dir.path();
    cfg.peer_defaults.auth_type = 2;
    cfg.peer_defaults.auth_pass = default_pass;
    shared_peer_cfg own;
    own.mask = PCM_auth;
    own.auth_type = 2;
    own.auth_pass = own_pass;
    engine_save_peer_pc(cfg, "111-222-333", own);

    size_t merged_right = 0;
    std::vector<size_t> default_forms, own_forms;
    {
        freed_watch watch({default_pass, own_pass});
        for (int i = 0; i < 3; i++) {
            shared_peer_cfg merged;
            engine_load_peer_pc(cfg, "111-222-333", merged, true);
            merged_right += merged.auth_pass == own_pass;
        }
        default_forms = watch.forms(0);
        own_forms = watch.forms(1);
    }
    EXPECT_EQ(merged_right, 3u);
    EXPECT_EQ(default_forms, std::vector<size_t>{}) << "blocks given back with the peers' default, by form";
    EXPECT_EQ(own_forms, std::vector<size_t>{}) << "blocks given back with the peer's own password, by form";
}

} // namespace
