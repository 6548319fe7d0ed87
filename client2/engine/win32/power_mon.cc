#include "client2/engine/win32/power_mon.h"

#include "common/log.h"

power_mon::power_mon(evl& loop) : evl_cb(loop) {}

power_mon::~power_mon()
{
    if (reg_.registered())
        loop().obj_unwatch(reg_);
}

void power_mon::open()
{
    opened_ = true;
    int err = sleep_.open("Tarnell", "The engine closes its tunnels before the machine sleeps");
    if (err != 0) {
        log_printf("sys: no power events: %s\n", sleep_.error().c_str());
        return;
    }
    if (!sleep_.holds_inhibitor())
        log_printf("sys: power events without a sleep delay: %s\n", sleep_.error().c_str());
    reg_.handle = sleep_.fd();
    loop().obj_watch(reg_);
}

bool power_mon::add(power_cb* listener)
{
    if (!opened_)
        open();
    listeners_.insert(listener);
    return true;
}

void power_mon::remove(power_cb* listener)
{
    listeners_.erase(listener);
}

void power_mon::notify(bool suspending)
{
    log_printf("sys: prepare for sleep, %s\n", suspending ? "suspend" : "resume");
    // A listener may remove itself or others while it is told.
    std::set<power_cb*> copy = listeners_;
    for (power_cb* l : copy) {
        if (!listeners_.count(l))
            continue;
        if (suspending)
            l->power_suspend();
        else
            l->power_resume();
    }
}

void power_mon::on_signal(evl_obj&)
{
    if (sleep_.process([this](bool suspending) { notify(suspending); }))
        return;
    // The bus went away: its socket would stay readable for ever.
    log_printf("sys: power events ended: %s\n", sleep_.error().c_str());
    loop().obj_unwatch(reg_);
}

bool power_mon_add(power_cb* listener)
{
    // One per process, like the machine it watches. Made after the default
    // loop (its constructor asks for it), so it goes before the loop at exit
    // and leaves no registration behind.
    static power_mon mon;
    return mon.add(listener);
}
