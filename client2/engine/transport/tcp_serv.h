#pragma once

// A listening TCP socket that the servers had the engine open. It reports
// each pending connection to its user, which accepts it and files the
// accepted `tcp_sock`s here; going, the listener releases those that are
// still filed (each should hold exactly one reference). Filed in the
// engine's map of listeners by id while it lives. Loop thread only.

#include "client2/engine/transport/tcp_sock.h"
#include "events/evl.h"

#include <map>
#include <set>

class tcp_serv;

class tcp_serv_cb {
public:
    virtual ~tcp_serv_cb() = default;
    virtual void on_tcp_accept(tcp_serv& s) = 0;
};

class tcp_serv final : public evl_cb {
public:
    tcp_serv(evl& loop, tcp_serv_cb* user, int fd, tcp_sock_id id,
             std::map<tcp_sock_id, tcp_serv*>* registry = nullptr);
    ~tcp_serv() override;

    int fd() const { return ev_.sock; }
    // Files an accepted socket (one reference passes to the listener).
    void adopt(tcp_sock* s);
    // Takes a socket out of the set without releasing it.
    void forget(tcp_sock* s);

    tcp_sock_id id;
    std::set<tcp_sock*> accepted;

private:
    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}

    evl_sock ev_{this};
    tcp_serv_cb* user_;
    std::map<tcp_sock_id, tcp_serv*>* registry_;
};
