#pragma once

// Port mapping on the local Internet gateway. The context finds the gateway
// with an SSDP search, reads its description for the control URL of its
// WANIPConnection:1 service, deletes the mappings that an earlier run of this
// engine left behind, then sends add and delete requests for its users and
// remembers the mappings it made, so that clearing or terminating removes
// them. IPv4 only, one gateway at a time. Requests wait in a queue until the
// gateway is ready; each is answered once through its requester.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "client2/engine/transport/http_io.h"
#include "events/evl.h"

class upnp_term_cb {
public:
    virtual ~upnp_term_cb() = default;
    // result 0: termination done; 1: the port mapping of the login finished.
    virtual void on_upnp_done(int result) = 0;
};

// Result codes of a request.
enum : int32_t {
    UPNP_ok = 0,
    UPNP_refused = -2,    // another status, or the context was reset
    UPNP_http_error = -3, // the exchange failed
    UPNP_no_start = -5,   // the exchange could not be started
    UPNP_timeout = -7,    // no answer within 6000 ms of the request
};

// A requester: what it asks for, and where the answer goes.
class upnp_req {
public:
    virtual ~upnp_req() = default;
    virtual void on_result(int32_t code) = 0;

    bool add = true;
    uint16_t port = 0; // external
    bool tcp = false;
    uint32_t client = 0; // internal IPv4 address, host order
    uint16_t client_port = 0;
};

// The session's requester: one for the UDP mapping, one for TCP.
class session_upnp : public upnp_req {
public:
    void on_result(int32_t code) override
    {
        active = false;
        if (done)
            done(code);
    }
    bool active = false;
    std::function<void(int32_t)> done;
};

class upnp_ctx : public evl_cb, public http_cb {
public:
    enum state_t { UPNP_idle = 0, UPNP_search = 1, UPNP_cleanup = 2, UPNP_schema = 3, UPNP_ready = 4 };

    static constexpr uint32_t main_period_ms = 2000;
    static constexpr uint32_t search_limit_ms = 5000;
    static constexpr uint32_t request_limit_ms = 6000;
    static constexpr uint32_t term_wait_ms = 2000;
    static constexpr uint32_t term_period_ms = 100;

    explicit upnp_ctx(evl& loop = evl_default());
    ~upnp_ctx() override;

    // Opens the SSDP socket with multicast leaving on `local_ip` and searches.
    // False when the socket cannot be set up (then nothing started).
    bool start(uint32_t local_ip);
    bool opened() const { return sock_.sock >= 0; }
    state_t state() const { return state_; }

    void request(upnp_req* r);
    void cancel(upnp_req* r);
    void clear();
    void term(upnp_term_cb* cb, uint32_t value);
    // Read between loop turns by the engine's shutdown.
    bool terminating = false;

    // The client id that names this engine's mappings ("Tarnell [id]  ").
    std::string own_id;
    // Where the search goes: the SSDP group, or a test's responder.
    uint32_t ssdp_ip = 0xEFFFFFFA; // 239.255.255.250
    uint16_t ssdp_port = 1900;

    size_t mapped_count() const { return ports_.size(); }
    size_t active_count() const { return active_.size(); }
    size_t queued_count() const { return queue_.size(); }
    uint32_t device_ip() const { return dev_ip_; }
    uint16_t device_port() const { return dev_port_; }
    const std::string& control_path() const { return control_path_; }

    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer& t) override;
    void on_http_data(const http_msg& m, bool complete) override;
    void on_http_error() override;
    virtual void reset();

private:
    struct op : http_cb {
        upnp_ctx* ctx = nullptr;
        upnp_req* req = nullptr; // none: the context's own delete, or detached
        http_io* io = nullptr;
        bool add = true;
        bool tcp = false;
        uint16_t port = 0;
        uint32_t client = 0;
        uint16_t client_port = 0;
        int64_t created = 0;
        ~op() override;
        void on_http_data(const http_msg& m, bool complete) override;
        void on_http_error() override;
    };
    using op_list = std::list<std::unique_ptr<op>>;

    void send_msearch();
    void on_answer(std::string_view text, uint32_t ip, uint16_t port);
    void on_schema(const http_msg& m);
    void on_listing(const http_msg& m);
    bool send_listing();
    bool own_start(const std::string& text);
    void own_close();
    void enqueue(std::unique_ptr<op> o);
    void submit();
    void complete(op* o, int32_t code);
    void op_http_error(op* o);
    void finish_term();
    bool is_own_mapping(std::string_view desc) const;
    std::string soap(const op& o) const;

    evl_sock sock_{this};
    evl_timer main_timer_{this, main_period_ms};
    evl_timer term_timer_{this, term_period_ms};
    state_t state_ = UPNP_idle;
    int64_t search_start_ = 0;
    int64_t term_deadline_ = 0;
    upnp_term_cb* term_cb_ = nullptr;
    uint32_t term_value_ = 0;
    uint32_t dev_ip_ = 0;
    uint16_t dev_port_ = 0;
    std::string desc_path_;
    int64_t dev_expiry_ = 0; // wall-clock seconds
    std::string control_path_;
    http_io* own_ = nullptr;
    int64_t own_started_ = 0;
    uint32_t listing_index_ = 0;
    op_list queue_;
    op_list active_;
    std::set<std::pair<bool, uint16_t>> ports_; // (TCP, external port)
};
