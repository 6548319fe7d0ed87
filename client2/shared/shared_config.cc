/*
 * Fills the settings record with its default hosts and carries it between programs as one flat run
 * of bytes. The writer and the reader name no fields: a value is known only by its place, so both
 * must go through the same members in the same order and widths, and a member added to one must be
 * added to the other at the same point. Passwords take a path of their own: they can be written as
 * blanks, and the old ones are wiped before a read or the destructor lets them go.
 */
#include "client2/shared/shared_config.h"

#include "client2/shared/cfg_secret.h"
#include "client2/shared/secret_record.h"

namespace {

// The maker's hosts, in the reserved .example domain until a deployment
// names its own: they resolve to nothing, so a default never reaches a
// stranger's server.
constexpr const char* default_home_site = "www.tarnell.example";
constexpr const char* default_dns_zone = "srv.tarnell.example";
constexpr const char* default_srv_addr = "ctl.tarnell.example";
constexpr const char* default_ssl_addr = "tls.tarnell.example";
// A bare host name: the constructor puts the scheme before it and a path that starts with a slash
// behind it.
constexpr const char* default_web_host = "api.tarnell.example";

// A flag takes one byte, 1 or 0.
void put_bool(bytes& out, bool b) { msg_put_u8(out, b); }
// Every byte but 0 counts as true, so a 2 reads as true and would be written again as 1.
bool get_bool(parser& p) { return msg_get_u8(p) != 0; }

} // namespace

// Sets just the members whose defaults come from the host names above; the other defaults stand
// beside the members in the header. The $ words go into the two addresses as they are, nothing is
// filled in here.
shared_config::shared_config()
    : home_site(default_home_site),
      lb_dns_zone(default_dns_zone),
      lb_web_url(std::string("https://") + default_web_host + "/myvarohost/list_tarnell.aspx?weighed=1&os=$os"),
      srv_addr(default_srv_addr),
      ssl_addr(default_ssl_addr),
      update_url(std::string("https://") + default_web_host
                 + "/versioncheck_tarnell.asp?os=$os&majorosver=$majorosver&minorosver=$minorosver"
                   "&buildosver=$buildosver&platformosver=$platformosver&ver=$ver&lang=$lang&auto=$auto")
{
}

// The body runs before the members are destroyed, so the wipe still reaches the strings' blocks.
// Declaring a destructor also leaves the struct without an implicit move: std::move of a record
// copies it, and the source keeps its passwords until it goes itself.
shared_config::~shared_config()
{
    secret_wipe(pxy_pass);
    secret_wipe(login_pass);
}

// Appends to `out` and leaves what is there, such as a type byte. With `blanks`, the addresses of
// the passwords in `r` are noted, so `r` must stay alive and unchanged until they are copied in;
// without, the passwords are written at once.
void shared_config_write(bytes& out, const shared_config& r, secret_blanks* blanks)
{
    msg_put_string(out, r.username);
    version4_write(out, r.version.data());
    msg_put_string(out, r.language);
    msg_put_string(out, r.config_dir);
    rsa_pubkey_write(out, r.client_pub);

    msg_put_u32(out, r.core_bits);
    msg_put_string(out, r.core_status);
    put_bool(out, r.auto_away);
    put_bool(out, r.new_nets_online);
    msg_put_string(out, r.auto_nick);
    put_bool(out, r.block_least_used);
    put_bool(out, r.ipv6_dont_load);
    msg_put_string(out, r.home_site);

    put_bool(out, r.pxy_auto);
    msg_put_string(out, r.pxy_addr);
    msg_put_u16(out, r.pxy_port);
    msg_put_string(out, r.pxy_user);
    msg_put_secret(out, r.pxy_pass, blanks);
    put_bool(out, r.pxy_save);

    msg_put_u32(out, r.lb_mask);
    msg_put_string(out, r.lb_dns_zone);
    msg_put_string(out, r.lb_web_url);
    msg_put_u32(out, r.conn_mask);
    msg_put_string(out, r.srv_addr);
    // Ports take 16 bits. Were 12975 (0x32AF) read back as 32 bits, the read would swallow two
    // bytes of ssl_addr's field and shift everything after it.
    msg_put_u16(out, r.srv_port);
    msg_put_string(out, r.ssl_addr);
    msg_put_u16(out, r.ssl_port);
    msg_put_u32(out, r.bind_addr);
    msg_put_u16(out, r.bind_port);
    msg_put_u32(out, r.reconnect_spread);
    msg_put_u32(out, r.conn_time);
    // Times need the 32 bits: the default of 300000 cut to 16 would come out as 37856.
    msg_put_u32(out, r.conn_timeout);
    put_bool(out, r.obfuscate);
    msg_put_u32(out, r.ka_server);
    put_bool(out, r.break_io);
    put_bool(out, r.disable_upnp);

    msg_put_secret(out, r.login_pass, blanks);
    put_bool(out, r.save_pass);

    rsa_pubkey_write(out, r.server_pub);
    msg_put_string(out, r.server_key_hash);
    put_bool(out, r.auto_login);

    msg_put_u32(out, r.udp_addr);
    msg_put_u16(out, r.udp_port);
    msg_put_u32(out, r.tcp_addr);
    msg_put_u16(out, r.tcp_port);

    msg_put_u32(out, r.te_timeout);
    msg_put_u32(out, r.te_retries);
    msg_put_u32(out, r.zombi_redo);
    msg_put_u32(out, r.zombi_kill);
    put_bool(out, r.auto_trust);
    msg_put_u32(out, r.zombi_reselect);

    // The nested record lies inline among the other fields, and gets `blanks` too because peer
    // settings carry a password.
    shared_peer_cfg_write(out, r.peer_defaults, blanks);

    msg_put_u32(out, r.rddp_window);
    msg_put_u32(out, r.rddp_timeout);
    msg_put_string(out, r.bridge_to);
    msg_put_u32(out, r.up_timeout);
    msg_put_string(out, r.update_url);
    put_bool(out, r.update_auto);
    put_bool(out, r.debug_log);
    msg_put_string(out, r.log_file);
    msg_put_u32(out, r.debug_supress);

    msg_put_u32(out, r.arp_request);
    msg_put_u32(out, r.arp_completed);
    msg_put_u32(out, r.arp_incomplete);
    put_bool(out, r.arp_slide_age);
    msg_put_u32(out, r.dhcp_decline);
    msg_put_u32(out, r.dhcp_nak);
    msg_put_u32(out, r.dhcp_retran_min);
    msg_put_u32(out, r.dhcp_retran_max);
    msg_put_u32(out, r.dhcp_probe);
    msg_put_u32(out, r.dhcp_probe_max);

    put_bool(out, r.chat_log);
    msg_put_string(out, r.chat_path);
    put_bool(out, r.mdns_auto);
    put_bool(out, r.llmnr_auto);
    put_bool(out, r.deploy_pending);
    msg_put_string(out, r.attach_account);
    put_bool(out, r.attach_flag);
}

// Each value goes into `r` as soon as it is read, and nothing here stops at an error. After a
// malformed record `r` may hold a mix of old and new, so the caller has to look at the parser's
// state before using it.
void shared_config_read(parser& p, shared_config& r)
{
    r.username = msg_get_string(p);
    // The sender's version and, below, its config_dir replace those in `r`; an owner that needs
    // its own must set them again after the read.
    version4_read(p, r.version.data());
    r.language = msg_get_string(p);
    r.config_dir = msg_get_string(p);
    rsa_pubkey_read(p, r.client_pub);

    r.core_bits = msg_get_u32(p);
    r.core_status = msg_get_string(p);
    r.auto_away = get_bool(p);
    r.new_nets_online = get_bool(p);
    r.auto_nick = msg_get_string(p);
    r.block_least_used = get_bool(p);
    r.ipv6_dont_load = get_bool(p);
    r.home_site = msg_get_string(p);

    r.pxy_auto = get_bool(p);
    r.pxy_addr = msg_get_string(p);
    r.pxy_port = msg_get_u16(p);
    r.pxy_user = msg_get_string(p);
    // What a password replaces goes first: its block would be freed as it is.
    secret_wipe(r.pxy_pass);
    r.pxy_pass = msg_get_string(p);
    r.pxy_save = get_bool(p);

    r.lb_mask = msg_get_u32(p);
    r.lb_dns_zone = msg_get_string(p);
    r.lb_web_url = msg_get_string(p);
    r.conn_mask = msg_get_u32(p);
    r.srv_addr = msg_get_string(p);
    r.srv_port = msg_get_u16(p);
    r.ssl_addr = msg_get_string(p);
    r.ssl_port = msg_get_u16(p);
    r.bind_addr = msg_get_u32(p);
    r.bind_port = msg_get_u16(p);
    r.reconnect_spread = msg_get_u32(p);
    r.conn_time = msg_get_u32(p);
    r.conn_timeout = msg_get_u32(p);
    r.obfuscate = get_bool(p);
    r.ka_server = msg_get_u32(p);
    r.break_io = get_bool(p);
    r.disable_upnp = get_bool(p);

    // Has to come before the assignment: afterwards it would erase the new password and miss the
    // old one.
    secret_wipe(r.login_pass);
    r.login_pass = msg_get_string(p);
    r.save_pass = get_bool(p);

    rsa_pubkey_read(p, r.server_pub);
    // Taken as sent, not worked out from the key just read.
    r.server_key_hash = msg_get_string(p);
    r.auto_login = get_bool(p);

    r.udp_addr = msg_get_u32(p);
    r.udp_port = msg_get_u16(p);
    r.tcp_addr = msg_get_u32(p);
    r.tcp_port = msg_get_u16(p);

    r.te_timeout = msg_get_u32(p);
    r.te_retries = msg_get_u32(p);
    r.zombi_redo = msg_get_u32(p);
    r.zombi_kill = msg_get_u32(p);
    r.auto_trust = get_bool(p);
    r.zombi_reselect = msg_get_u32(p);

    // Must consume exactly what shared_peer_cfg_write wrote, or rddp_window and all that follows
    // is read from the wrong place.
    shared_peer_cfg_read(p, r.peer_defaults);

    r.rddp_window = msg_get_u32(p);
    r.rddp_timeout = msg_get_u32(p);
    r.bridge_to = msg_get_string(p);
    r.up_timeout = msg_get_u32(p);
    r.update_url = msg_get_string(p);
    r.update_auto = get_bool(p);
    r.debug_log = get_bool(p);
    r.log_file = msg_get_string(p);
    r.debug_supress = msg_get_u32(p);

    r.arp_request = msg_get_u32(p);
    r.arp_completed = msg_get_u32(p);
    r.arp_incomplete = msg_get_u32(p);
    r.arp_slide_age = get_bool(p);
    r.dhcp_decline = msg_get_u32(p);
    r.dhcp_nak = msg_get_u32(p);
    r.dhcp_retran_min = msg_get_u32(p);
    r.dhcp_retran_max = msg_get_u32(p);
    r.dhcp_probe = msg_get_u32(p);
    r.dhcp_probe_max = msg_get_u32(p);

    r.chat_log = get_bool(p);
    r.chat_path = msg_get_string(p);
    r.mdns_auto = get_bool(p);
    r.llmnr_auto = get_bool(p);
    // State rather than a setting, but overwritten like the rest: a 0 here clears the flag in `r`.
    r.deploy_pending = get_bool(p);
    r.attach_account = msg_get_string(p);
    // The record ends here. A receiver whose enc_rate_limit is 90000000 still has that value
    // afterwards, whatever the sender's was.
    r.attach_flag = get_bool(p);
}
