// The main window's timers, each a QTimer of its own by the design's id:
// the periodic save of the settings and the state, the blink counter and
// automatic away, and the tray blink; the busy-domain animation and the tree's
// delayed tip belong to the tree.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/model/auto_away.h"
#include "client2/ui/win32/main_window/idle_source.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/main_window/main_status.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"

#include <QTimer>

void CDialogMain::SetTimer(uint32_t id, int period_ms)
{
    QTimer*& t = timers_[id];
    if (!t) {
        t = new QTimer(this);
        QObject::connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    t->start(period_ms);
}

void CDialogMain::KillTimer(uint32_t id)
{
    auto it = timers_.find(id);
    if (it != timers_.end())
        it->second->stop();
}

bool CDialogMain::TimerRunning(uint32_t id) const
{
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

void CDialogMain::OnTimer(uint32_t id)
{
    switch (id) {
    case TIMER_save:
        // Behind: a slow disk must not hold a close or a restore.
        cfg_.save_behind();
        sta_.save_behind();
        break;
    case TIMER_blink:
        ++blink_counter_;
        main_tree_->BlinkTree();
        break;
    case TIMER_animation:
        main_tree_->AnimationTick();
        break;
    case TIMER_tree_tip:
        main_tree_->TipTimer();
        break;
    case TIMER_auto_away: {
        uint64_t idle_ms = 0;
        if (!idle_)
            break;
        if (!idle_->idle_ms(idle_ms)) {
            log_printf("ui: the idle time cannot be read, automatic away is off\n");
            idle_.reset();
            break;
        }
        if (auto_away_tick(u_, idle_ms))
            status_line_->update();
        break;
    }
    case TIMER_tray_blink:
        tray_->blink();
        break;
    default:
        break;
    }
}
