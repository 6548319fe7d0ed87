#pragma once

// The engine's settings: the shared settings record, the engine's own
// settings after it, the client's private key, the VPN-domain map and the
// key tables that bind all of them to the settings files. The process-wide
// object is a win32_config, built once before the program's entry and
// filled by load(); load() and save() run on the engine's loop thread (the
// host's first load runs before the loop starts). Nothing locks.
//
// Copies serve the set-config request: one keeps the old settings, another
// takes the received record and is assigned back. A copy gets key tables of
// its own, bound to its own members, so it can never write through to the
// object it was copied from; only the process-wide object loads and saves.

#include "client2/shared/cfg_table.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/vpn_domain_cfg.h"
#include "crypto/rsa.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// The built-in domains: peers in no other domain, and the default one.
inline constexpr const char* vpn_null_domain = "Null";
inline constexpr const char* vpn_default_domain = "Tarnell";

// The capability bits that every load turns off and on in Core.Bits.
inline constexpr uint32_t core_bits_forced_off = 0x10282008;
inline constexpr uint32_t core_bits_forced_on = 0x20120054;

using vpn_domain_map = std::map<std::string, vpn_domain_cfg>;

class engine_config : public shared_config {
public:
    engine_config();
    engine_config(const engine_config& other);
    // Copies the settings, never the key tables: the tables keep pointing
    // at this object's own members.
    engine_config& operator=(const engine_config& other);
    virtual ~engine_config();

    // Reads the files of the configuration folder (config_dir, set by the
    // host before the first load). False only when the client key file is
    // there but cannot be read whole as a key; the engine must not start
    // then, and the file is left as it is.
    virtual bool load();
    // Writes the settings file, the identity file while id_to_write, the
    // key files that load() had to make and the gateway-domain file. False
    // when any write failed; a key or identity file whose write failed is
    // tried again by the next save.
    virtual bool save();
    // The last save failed: the engine's next save and its retry timer try
    // again until one succeeds.
    bool unsaved = false;
    // Writes the identity file (Core.Username, Login.Pass, Login.SavePass);
    // a failed write leaves id_to_write set for the next save.
    virtual bool create_id();
    // The identity file is still to be written: its last write failed, or
    // a change of its values waits for the next save. A start reads it
    // after the settings file, so an old one left in place would bring the
    // old login password back.
    bool id_to_write = false;
    // Runs after every write of the identity file that succeeded: the
    // engine then ends what its state says is not saved yet. A copy has
    // none, so only the live object speaks for the folder.
    std::function<void()> on_id_written;
    // Why the identity file's last write failed (the system's error text),
    // for a stop that still cannot write it.
    std::string id_error;

    // config_dir + "/" + name.
    std::string path(const char* name) const;

    uint32_t log_rotate = 4194304;      // Priv.LogRotate, bytes
    uint32_t rsa_bits = 2048;           // Priv.RSABits
    rsa_privkey client_priv;            // with client_pub of the record
    bool server_key_to_write = false;   // the folder has no server key file yet
    bool client_key_to_write = false;   // the folder has no client key file yet
    uint32_t link_stats = 400;          // Priv.LinkStats, ms
    // Rddp.QueueBytes: what one tunnel's reliable datagrams may hold sent
    // and not acknowledged or waiting to be sent; past it a send is refused.
    uint32_t rddp_queue_bytes = 4194304;
    uint32_t nick_aging = 10800;        // Priv.NickAging, s
    // How long a requested stop may take before the process gives up on
    // it and ends (ms): the service manager must not wait forever.
    uint32_t stop_limit = 20000;        // Priv.StopLimit, ms
    std::string deploy_id;              // Setup.DeployID parsed: 16 GUID bytes or the 40-character text

    cfg_table main_table;               // t2-engine.cfg and t2-engine-override.cfg
    cfg_table id_table;                 // t2-engine.id

    // The key the encrypted values of the files are encrypted with
    // (Priv.ValueKey). A setting rather than a constant so that a
    // deployment can choose its own; the default keeps every file written
    // so far readable.
    std::string value_key;
    // The key of the ICMP probes' MAC (Priv.ProbeKey, 64 hex digits), the
    // same at every client and server of a deployment; the default is the
    // one every installation shares.
    std::string probe_key;
    cfg_secret login_pass_secret;       // Login.Pass, kept while Login.SavePass
    cfg_secret pxy_pass_secret;         // Conn.PxyPass, kept while Conn.PxySave
    cfg_secret auth_pass_secret;        // Peer.AuthPass, always kept

    // Peer.AuthType and Peer.AddrType are one byte in the record but
    // 32-bit keys: load() and save() copy them across.
    uint32_t stage_auth_type = 1;
    uint32_t stage_addr_type = 1;

    std::string deploy_id_text;         // Setup.DeployID
    std::string deploy_email;           // Setup.DeployEmail

    vpn_domain_map vpn;                 // Vpn.Domain lines, by name

    bool vpn_reinstall = false;         // Vpn.Reinstall
    std::string vpn_bridge;             // Vpn.Bridge
    bool supr_guid = false;             // Priv.SuprGuid
    uint32_t ipc_io_buff = 1;           // Ipc.IoBuff, MiB
    uint32_t ipc_pipe_buff = 8;         // Ipc.PipeBuff, KiB
    uint32_t ipc_max_clients = 64;      // Ipc.MaxClients: connected clients at a time
    // Chat.KeptMiB: the most that the chat lines and system messages held
    // for the user interfaces (kept while none takes them, or waiting in
    // their queues) may come to; a peer's text that would pass it is
    // refused back to its sender.
    uint32_t chat_kept_mib = 64;

    uint64_t last_upd_time = 0;         // Update.LastUpdTime, s
    uint64_t lock_upd_interval = 7200;  // Update.LockUpdInterval, s
    uint64_t force_upd_interval = 86400; // Update.ForceUpdInterval, s
    uint64_t force_upd_random = 600;    // Update.ForceUpdRandom, s
    uint64_t next_update_check = 0;     // s; not stored
    // What an update package must be to run, and what runs it. Settings so
    // that a deployment names its own signer, but kept out of the record
    // that clients exchange: a client that could set them could run any
    // program as the engine's user.
    std::string update_trust_file = "t2-update-ca.pem"; // Update.TrustFile, in the folder unless absolute
    std::string update_signer = "Tarnell Code Signing"; // Update.Signer: the certificate's common name
    std::string update_program = "Tarnell 2 Update";    // Update.ProgramName: the signed program name
    std::string update_installer = "/usr/bin/dpkg -i $file"; // Update.Installer

    uint32_t amn = 0;                   // Core.AMN
    // Avc.FallbackUrl: the cloud platform's instance-metadata service, which
    // the cloud-host check asks when the DHCP probe has no answer. A setting
    // so that tests can point it at a server of their own.
    std::string avc_url = "http://169.254.169.254/metadata/v1/InstanceInfo";
    uint32_t tap_open_retry_num = 10;   // Vpn.TapOpenRetryNum
    uint32_t tap_open_delay = 5;        // Ipc.TapOpenDelay
    bool use_legacy_driver = false;     // Tap.UseLegacyDriver
    std::string test_string;            // TestString

    // The data-centre network (a /24) that the DNS server list's first
    // lookup must answer from (Conn.LbDcNet).
    uint32_t lb_dc_net = 0xC6336400;    // 198.51.100.0
    // The obfuscation layer's constants (Conn.ObfMul, Conn.ObfAdd); both
    // ends of a native connection must use the same.
    uint32_t obf_multiplier;
    uint32_t obf_addend;

private:
    void bind_keys();
    void copy_from(const engine_config& other);
    void parse_deploy_id();
    void load_server_key();
    bool load_client_key();
    void read_vpn_file();
    bool write_vpn_file();
};
