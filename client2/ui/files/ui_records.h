#pragma once

// The records that the user interface reads from the engine's messages and
// writes into its requests. They are the engine's own: one struct with one
// writer and one reader each, so both ends keep a single layout.
//
//   hello answer             version4_read (common/msg.h)
//   settings                 shared_config, shared_config_read; the members
//                            that never travel keep their values
//   state                    shared_state, shared_state_read; defaults below
//   set_peer                 peer_info_read: the peer (shared_peer), its key
//                            block, its links (shared_link) and its VPN alias
//   set_network              shared_network, shared_network_read
//   add/mod_domain           vpn_domain_cfg_write
//   ev_set_domain            domain_info_read (its settings: vpn_domain_cfg)
//   chat and system messages im_record, sm_record and their list readers;
//                            chat_log_list_read for a chat-log page
//   peer settings and keys   shared_peer_cfg, peer_key
//   statistics               stats_ctrl_read, tunnel_stats_read,
//                            link_stats_read
//   remote test              remote_test_rec: the request's parameters and
//                            both reports
//
// Every reader throws parser::err when the message ends early or a set
// lists a member twice; what it read before keeps its new value. A count
// never reserves more room than the remaining bytes could fill.

#include "client2/shared/chat_records.h"
#include "client2/shared/domain_info.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/peer_key.h"
#include "client2/shared/peer_stats.h"
#include "client2/shared/remote_test_rec.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_network.h"
#include "client2/shared/shared_peer_cfg.h"
#include "client2/shared/shared_state.h"
#include "common/msg.h"
#include "common/stats.h"

// The state that the user interface assumes before the engine's first sync
// answer: the record's defaults, except that no step counts as done yet.
void ui_state_rec_defaults(shared_state& r);
