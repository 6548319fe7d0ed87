/*
 * Owns a listening descriptor and turns its read events into callbacks; the user does the
 * accepting and hands the result to adopt(). A socket's `listener` pointer and its entry in
 * `accepted` change as a pair, so whichever side goes first unhooks itself from the other. The
 * destructor leaves the registry first and closes the descriptor last.
 */
#include "client2/engine/transport/tcp_serv.h"

#include "common/log.h"
#include "platform/socket.h"

#include <cstring>

tcp_serv::tcp_serv(evl& loop, tcp_serv_cb* user, int fd, tcp_sock_id sid, std::map<tcp_sock_id, tcp_serv*>* registry)
    : evl_cb(loop), id(sid), user_(user), registry_(registry)
{
    ev_.sock = fd;
    ev_.interest = EVL_read;
    if (fd >= 0) {
        if (int err = loop.sock_watch(ev_))
            log_printf("tcp: watch %d: %s\n", fd, strerror(err));
    }
    if (registry_)
        (*registry_)[id] = this;
}

tcp_serv::~tcp_serv()
{
    if (registry_) {
        auto it = registry_->find(id);
        if (it != registry_->end() && it->second == this)
            registry_->erase(it);
    }
    // ~tcp_sock calls forget() on a listener it still points to, so the set is emptied and
    // `listener` cleared before each release.
    std::set<tcp_sock*> left;
    left.swap(accepted);
    for (tcp_sock* s : left) {
        // Another holder keeps it alive past this release; it is reported
        // and let go all the same.
        ASSERT(s->ref_count() == 1);
        s->listener = nullptr;
        s->release();
    }
    loop().sock_unwatch(ev_);
    if (ev_.sock >= 0)
        sk_close(ev_.sock);
}

void tcp_serv::adopt(tcp_sock* s)
{
    s->listener = this;
    accepted.insert(s);
}

void tcp_serv::forget(tcp_sock* s)
{
    accepted.erase(s);
    if (s->listener == this)
        s->listener = nullptr;
}

void tcp_serv::on_event(evl_sock& reg, uint32_t)
{
    if (!ASSERT(&reg == &ev_))
        return;
    user_->on_tcp_accept(*this);
}
