// The settings keys of the engine and the members they bind.

#include "client2/engine/store/engine_config.h"

#include "client2/engine/store/vpn_domain_line.h"

// Ties each settings key to the member that holds it, so that parsing a file sets the members and
// saving writes them back from the same tables. Both constructors call this last, once the members
// have their values. The entries point at members of this object, which is why a copy binds tables
// of its own and assignment leaves them alone. load() runs the main file and then the override
// file through main_table, with the identity file through id_table between them, so the later file
// wins. A key that no file names leaves its member as it was.
void engine_config::bind_keys()
{
    // Each secret points at its text, at the flag that says whether to keep it, and at value_key.
    // As the key is reached through a pointer, the one that load() settles before parsing serves
    // all three without binding again.
    login_pass_secret = {&login_pass, &save_pass, &value_key, {}};
    pxy_pass_secret = {&pxy_pass, &pxy_save, &value_key, {}};
    // No flag here: the peers' default password is kept whatever the save settings say.
    auth_pass_secret = {&peer_defaults.auth_pass.raw(), nullptr, &value_key, {}};

    // These three keys stand in main_table too, bound to the same members. The identity file is
    // parsed after the main file, so its values replace those read there; a line in the override
    // file replaces both.
    id_table.clear();
    id_table["Core.Username"] = cfg_bind_string(username);
    id_table["Login.Pass"] = cfg_bind_secret(login_pass_secret);
    id_table["Login.SavePass"] = cfg_bind_bool(save_pass);

    // Keys with this flag are read but not written by save(). For the others, a value that came
    // from the override file ends up in the main file as well, since both fill the same member.
    constexpr uint32_t ns = CFGF_nosave;
    cfg_table& t = main_table;
    t.clear();
    t["Core.Username"] = cfg_bind_string(username);
    // One variable under two names: whichever line comes later wins.
    t["Core.AutoLogin"] = cfg_bind_bool(auto_login);
    t["Login.OnLaunch"] = cfg_bind_bool(auto_login);
    // load() forces its fixed bits after the main file and before the override file. A main-file
    // value of 0 thus becomes 0x20120054, while a line in the override file is taken as it stands.
    t["Core.Bits"] = cfg_bind_u32(core_bits, CFGF_hex);
    t["Core.Status"] = cfg_bind_string(core_status);
    t["Core.Language"] = cfg_bind_string(language);
    // The constructor draws a number from 0 to 32767; a stored line replaces it, so the number
    // stays the same across starts once saved.
    t["Core.AMN"] = cfg_bind_u32(amn);

    t["WS.HomeSite"] = cfg_bind_string(home_site, ns);
    t["Conn.LbMask"] = cfg_bind_u32(lb_mask, ns);
    t["Conn.LbDnsZone"] = cfg_bind_string(lb_dns_zone, ns);
    t["Conn.LbWebUrl"] = cfg_bind_string(lb_web_url, ns);
    t["Conn.Mask"] = cfg_bind_u32(conn_mask);
    // An old server name read from the main file is replaced by today's default before the
    // override file is parsed; the same goes for Conn.SslAddr.
    t["Conn.SrvAddr"] = cfg_bind_string(srv_addr);
    t["Conn.SrvPort"] = cfg_bind_u16(srv_port);
    t["Conn.SslAddr"] = cfg_bind_string(ssl_addr);
    t["Conn.SslPort"] = cfg_bind_u16(ssl_port);
    t["Conn.PxyAuto"] = cfg_bind_bool(pxy_auto);
    t["Conn.PxyAddr"] = cfg_bind_string(pxy_addr);
    t["Conn.PxyPort"] = cfg_bind_u16(pxy_port);
    t["Conn.PxyUser"] = cfg_bind_string(pxy_user);
    t["Conn.PxyPass"] = cfg_bind_secret(pxy_pass_secret);
    t["Conn.PxySave"] = cfg_bind_bool(pxy_save);
    t["Conn.DisableUpnp"] = cfg_bind_bool(disable_upnp);
    t["Conn.BindAddr"] = cfg_bind_u32(bind_addr, CFGF_ip);
    t["Conn.BindPort"] = cfg_bind_u16(bind_port);
    t["Conn.Timeout"] = cfg_bind_u32(conn_timeout, ns);
    t["Conn.Obfuscate"] = cfg_bind_bool(obfuscate, ns);
    t["Conn.KaServer"] = cfg_bind_u32(ka_server, ns);
    t["Conn.BreakIo"] = cfg_bind_bool(break_io, ns);
    t["Conn.LbDcNet"] = cfg_bind_u32(lb_dc_net, ns | CFGF_ip);
    t["Conn.ObfMul"] = cfg_bind_u32(obf_multiplier, ns | CFGF_hex);
    t["Conn.ObfAdd"] = cfg_bind_u32(obf_addend, ns | CFGF_hex);

    t["Login.Pass"] = cfg_bind_secret(login_pass_secret);
    t["Login.SavePass"] = cfg_bind_bool(save_pass);

    t["Sock.UdpAddr"] = cfg_bind_u32(udp_addr, CFGF_ip);
    t["Sock.UdpPort"] = cfg_bind_u16(udp_port);
    t["Sock.TcpAddr"] = cfg_bind_u32(tcp_addr, CFGF_ip);
    t["Sock.TcpPort"] = cfg_bind_u16(tcp_port);

    t["Tun.TeTimeout"] = cfg_bind_u32(te_timeout, ns);
    t["Tun.TeRetries"] = cfg_bind_u32(te_retries, ns);
    t["Tun.ZombiRedo"] = cfg_bind_u32(zombi_redo, ns);
    t["Tun.ZombiKill"] = cfg_bind_u32(zombi_kill, ns);
    t["Tun.ZombiReselect"] = cfg_bind_u32(zombi_reselect, ns);
    t["Tun.AutoTrust"] = cfg_bind_bool(auto_trust);
    t["Tun.StatsCount"] = cfg_bind_u32(stats_count, ns);
    t["Tun.StatsIntvl"] = cfg_bind_u32(stats_intvl, ns);
    t["Tun.EncRateLimit"] = cfg_bind_u32(enc_rate_limit, ns);
    t["Tun.RxRateLimit"] = cfg_bind_u32(rx_rate_limit, ns);

    shared_peer_cfg& pd = peer_defaults;
    t["Peer.AuthType"] = cfg_bind_u32(stage_auth_type);
    t["Peer.AuthPass"] = cfg_bind_secret(auth_pass_secret);
    t["Peer.SaOptions"] = cfg_bind_u32(pd.sa_options);
    t["Peer.KaTcpLink"] = cfg_bind_u32(pd.ka_tcp_link);
    t["Peer.KaUdpLink"] = cfg_bind_u32(pd.ka_udp_link);
    t["Peer.KaSrvLink"] = cfg_bind_u32(pd.ka_srv_link);
    t["Peer.LinkRTT"] = cfg_bind_bool(pd.link_rtt);
    t["Peer.LinkLoss"] = cfg_bind_bool(pd.link_loss);
    t["Peer.BlockMask"] = cfg_bind_u32(pd.block_mask, CFGF_hex);
    t["Peer.Domain"] = cfg_bind_string(pd.domain);
    t["Peer.LogTraffic"] = cfg_bind_u8(pd.log_traffic);
    t["Peer.AddrType"] = cfg_bind_u32(stage_addr_type);
    t["Peer.VpnAddr"] = cfg_bind_u32(pd.vpn_addr, CFGF_ip);

    t["Rddp.Window"] = cfg_bind_u32(rddp_window, ns);
    t["Rddp.QueueBytes"] = cfg_bind_u32(rddp_queue_bytes, ns);
    t["Rddp.Timeout"] = cfg_bind_u32(rddp_timeout, ns);

    t["Vpn.Domain"] = cfg_bind_list(
        [this](const std::string& value) {
            std::string name;
            vpn_domain_cfg d;
            // A line that does not parse changes nothing, and a repeated name replaces the earlier
            // entry. Lines only add or replace: a domain taken out of the file stays in the map
            // when load() runs again.
            if (vpn_domain_line_parse(value, name, d))
                vpn[name] = std::move(d);
        },
        [this](uint32_t index, std::string& out) {
            // The n-th domain other than the built-in "Null", in name order.
            // A line too long for the file is dropped there, with a log
            // line, without ending the list.
            for (const auto& [name, d] : vpn) {
                // Passed over before the index is touched, so that the built-in domain leaves no
                // gap in the numbering.
                if (name == vpn_null_domain)
                    continue;
                // Counts down to the wanted domain. With Alpha, Null and Tarnell in the map, index
                // 1 drops to 0 at Alpha, skips Null and matches at Tarnell; index 2 runs off the
                // end, which finishes the list.
                if (index-- == 0) {
                    out = vpn_domain_line_format(name, d);
                    return true;
                }
            }
            return false;
        });
    t["Vpn.Reinstall"] = cfg_bind_bool(vpn_reinstall, ns);
    t["Vpn.Bridge"] = cfg_bind_string(vpn_bridge);
    t["Vpn.BridgeTo"] = cfg_bind_string(bridge_to, ns);
    t["Vpn.UpTimeout"] = cfg_bind_u32(up_timeout, ns);

    t["Arp.Log"] = cfg_bind_bool(arp_log);
    t["Arp.Request"] = cfg_bind_u32(arp_request, ns);
    t["Arp.Completed"] = cfg_bind_u32(arp_completed, ns);
    t["Arp.Incomplete"] = cfg_bind_u32(arp_incomplete, ns);
    t["Arp.SlideAge"] = cfg_bind_bool(arp_slide_age, ns);
    t["Dhcp.Log"] = cfg_bind_bool(dhcp_log);
    t["Dhcp.Decline"] = cfg_bind_u32(dhcp_decline, ns);
    t["Dhcp.Nak"] = cfg_bind_u32(dhcp_nak, ns);
    t["Dhcp.RetranMin"] = cfg_bind_u32(dhcp_retran_min, ns);
    t["Dhcp.RetranMax"] = cfg_bind_u32(dhcp_retran_max, ns);
    t["Dhcp.Probe"] = cfg_bind_u32(dhcp_probe, ns);
    t["Dhcp.ProbeMax"] = cfg_bind_u32(dhcp_probe_max, ns);

    t["Debug.Log"] = cfg_bind_bool(debug_log);
    // When still empty after all files are read, load() fills in t2-engine.log in the
    // configuration folder. Not being saved, that derived path does not get fixed in the settings
    // file.
    t["Debug.LogFile"] = cfg_bind_string(log_file, ns);
    t["Debug.Supress"] = cfg_bind_u32(debug_supress, ns);

    t["Update.Auto"] = cfg_bind_bool(update_auto);
    t["Update.Url"] = cfg_bind_string(update_url, ns);
    t["Update.LastUpdTime"] = cfg_bind_u64(last_upd_time, CFGF_hex);
    t["Update.LockUpdInterval"] = cfg_bind_u64(lock_upd_interval, ns);
    t["Update.ForceUpdInterval"] = cfg_bind_u64(force_upd_interval, ns);
    t["Update.ForceUpdRandom"] = cfg_bind_u64(force_upd_random, ns);
    t["Update.TrustFile"] = cfg_bind_string(update_trust_file, ns);
    t["Update.Signer"] = cfg_bind_string(update_signer, ns);
    t["Update.ProgramName"] = cfg_bind_string(update_program, ns);
    t["Update.Installer"] = cfg_bind_string(update_installer, ns);
    t["Avc.FallbackUrl"] = cfg_bind_string(avc_url, ns);

    t["Chat.Log"] = cfg_bind_bool(chat_log);
    t["Chat.Path"] = cfg_bind_string(chat_path, ns);
    t["Chat.KeptMiB"] = cfg_bind_u32(chat_kept_mib, ns);

    // Used only when load() has to generate a client key; a key already in the folder keeps its
    // size. Outside 1024 to 8192, 2048 is used instead.
    t["Priv.RSABits"] = cfg_bind_u32(rsa_bits, ns);
    t["Priv.LinkStats"] = cfg_bind_u32(link_stats, ns);
    t["Priv.NickAging"] = cfg_bind_u32(nick_aging, ns);
    t["Priv.StopLimit"] = cfg_bind_u32(stop_limit, ns);
    t["Priv.LogRotate"] = cfg_bind_u32(log_rotate, ns);
    t["Priv.SuprGuid"] = cfg_bind_bool(supr_guid, ns);
    // Written back so that a key chosen by a deployment stays with the
    // values encrypted under it. load() reads it from both files before
    // any encrypted value, wherever its line stands.
    t["Priv.ValueKey"] = cfg_bind_bytes(value_key);
    t["Priv.ProbeKey"] = cfg_bind_bytes(probe_key, ns);

    // The text as written; load() parses it after both files. Only a 36-character GUID with its
    // dashes or 40 letters and digits count; other text leaves deploy_id unchanged and
    // deploy_pending false.
    t["Setup.DeployID"] = cfg_bind_string(deploy_id_text);
    t["Setup.DeployEmail"] = cfg_bind_string(deploy_email);
    t["Setup.AutoNick"] = cfg_bind_string(auto_nick);

    t["Block.LeastUsed"] = cfg_bind_bool(block_least_used, ns);
    t["IPv6.DontLoad"] = cfg_bind_bool(ipv6_dont_load, ns);
    t["MDNS.AutoResponse"] = cfg_bind_bool(mdns_auto);
    // The default depends on the system's version, but a stored line wins over it, so a later
    // system upgrade does not change the setting.
    t["LLMNR.AutoResponse"] = cfg_bind_bool(llmnr_auto);
    t["Ipc.IoBuff"] = cfg_bind_u32(ipc_io_buff, ns);
    t["Ipc.PipeBuff"] = cfg_bind_u32(ipc_pipe_buff, ns);
    t["Ipc.MaxClients"] = cfg_bind_u32(ipc_max_clients, ns);
    t["Vpn.TapOpenRetryNum"] = cfg_bind_u32(tap_open_retry_num, ns);
    t["Ipc.TapOpenDelay"] = cfg_bind_u32(tap_open_delay, ns);
    t["Tap.UseLegacyDriver"] = cfg_bind_bool(use_legacy_driver, ns);
    t["TestString"] = cfg_bind_string(test_string, ns);
}
