#include "client2/engine/conn_mgr_dummy.h"

conn_mgr_dummy::conn_mgr_dummy(conn_mgr_cb* cb, evl& loop) : evl_cb(loop), cb_(cb) {}

bool conn_mgr_dummy::request()
{
    timer_.interval = 0;
    loop().timer_set(timer_);
    return true;
}

void conn_mgr_dummy::release() { loop().timer_cancel(timer_); }

void conn_mgr_dummy::on_timer(evl_timer& t)
{
    // Timers repeat; this answer is given once per request.
    loop().timer_cancel(t);
    cb_->on_conn_state(this, CMS_connected, 0);
}
