#pragma once

// How the engine's parts reach each other: every part gets this one small
// object at its construction and calls its siblings' operations through
// it. It holds references only (and the optional watcher); the engine owns
// the parts (or, for the subsystems handed in, the host or the test does)
// and builds the context before any of them. The settings and the state
// records are shared by every part.

class adapter_layer;
class client_events;
class engine_config;
class engine_core;
class engine_state;
class evl;
class exchange_observer;
class host_services;
class ipc_hub;
class peer_directory;
class peer_transport;
class peer_vpn_events;
class roster;
class roster_server_cb;
class roster_vpn_cb;
class server_session;
class vlan;
class vlan_server_cb;

struct engine_ctx {
    evl& loop;
    engine_config& cfg;
    engine_state& st;
    host_services& host;
    engine_core& core;    // applying settings, the update and cloud-host checks (engine_core.h)
    ipc_hub& ipc;         // the user-interface clients, their requests and events
    client_events& clients; // the same hub, as the parts below it tell it of records
    server_session& ses;  // the session with the servers
    roster_server_cb& roster_server; // the same, as the roster asks the servers
    vlan_server_cb& vlan_server; // the same, as the virtual LAN sends to the servers
    roster& ros;          // the networks, their members and the peers
    peer_directory& peers; // the same, as the transport reaches the peers
    peer_transport& tun;  // peers, tunnels and links
    vlan& vpn;            // the VPN domains
    roster_vpn_cb& vpn_events; // the same, as the roster tells it of peers and networks
    peer_vpn_events& peer_vpn; // the same, as the transport tells it of peers' tunnels
    adapter_layer& adp;   // the virtual adapters' jobs
    // Who watches the exchanges with the peers (exchange_observer.h); null
    // when nobody does, as in the product.
    exchange_observer* watch;
};
