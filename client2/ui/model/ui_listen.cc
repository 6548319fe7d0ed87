/*
 * Ties a window's callbacks to the `ui`; `stop` clears `u_` before unregistering, so a second call
 * returns at once.
 */
#include "client2/ui/model/ui_listen.h"

#include "client2/ui/model/ui.h"

void ui_listen::start(ui& u, ui_cb* cb, ui_ack_cb* ack)
{
    stop();
    u_ = &u;
    cb_ = cb;
    ack_ = ack;
    ui_add_cb(u, cb);
    if (ack)
        ui_set_ack_cb(u, ack);
}

void ui_listen::stop()
{
    if (!u_)
        return;
    ui& u = *u_;
    u_ = nullptr;
    ui_del_cb(u, cb_);
    if (ack_ && u.ack_cb == ack_)
        ui_set_ack_cb(u, nullptr);
}
