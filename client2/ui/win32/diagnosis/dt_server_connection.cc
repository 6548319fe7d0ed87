#include "client2/ui/win32/diagnosis/dt_server_connection.h"

#include "client2/shared/session_words.h"
#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/diagnosis/diag_words.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/model/ipc_peer.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_model.h"
#include "client2/ui/files/ui_state.h"
#include "common/log.h"

namespace {

// The engine has stopped trying to go online.
constexpr uint32_t STATE_nonet = 1;

} // namespace

DTServerConnection::DTServerConnection(diag_cb* cb, ui& u, diag_clock& clock, uint32_t settle_ms)
    : DiagTestBase(cb), u_(u), timer_(clock.make_timer(settle_ms, false, [this] { on_timer(); }))
{
}

DTServerConnection::~DTServerConnection()
{
    stop();
}

void DTServerConnection::stop()
{
    timer_->stop();
    if (listening_) {
        listening_ = false;
        ui_del_cb(u_, this);
    }
}

std::string DTServerConnection::test_name() const
{
    return diag_text_en(IDS_DT_SERVERCONNECTION_TESTNAME);
}

void DTServerConnection::run()
{
    cb->set_name(test_name());
    cb->set_progress(diag_text(IDS_DT_SERVERCONNECTION_CURR_1));
    if (u_.sta.state == STATE_online) {
        cb->set_result(result);
        cb->finish(diag_text(IDS_DT_FIN_OK), "", true);
        return;
    }
    cb->set_progress(diag_text(IDS_DT_SERVERCONNECTION_CURR_2));
    // A link that died before the test began sends nothing on: no state
    // would ever come.
    if (u_.link.state == IPCS_dead) {
        fail(diag_text_en(IDS_E_RPC_DEAD));
        return;
    }
    // The account's login password is not held (not kept, or dropped after
    // a refusal): the engine answers a login with none by waiting offline,
    // and no state would end the test. The user enters it at the power
    // button, which the status line says too.
    if (login_password_needed(u_.sta, u_.cfg.login_pass)) {
        fail(diag_text_en(IDS_S_LOGIN_PASS_NEEDED));
        return;
    }
    listening_ = true;
    ui_add_cb(u_, this);
    ui_ipc_send_disconnect(u_);
    ui_ipc_send_login(u_, 0);
}

void DTServerConnection::on_set_state(const shared_state&)
{
    if (!listening_)
        return;
    const uint32_t state = u_.sta.state;
    cb->set_progress(diag_text_en(diag_state_text_id(state)));
    // The progress pumps the window's events: another state (or the link's
    // loss) may have ended the test meanwhile.
    if (!listening_)
        return;
    if (state == STATE_online) {
        cb->set_progress(diag_text(IDS_DT_SERVERCONNECTION_CURR_3));
        if (listening_)
            timer_->start();
    } else if (state == STATE_nonet) {
        fail(diag_conn_failure_details(u_.sta.error, u_.sta.error_source, u_.sta.source_detail, u_.sta.server_code));
    }
}

void DTServerConnection::on_ipc_dead(bool)
{
    if (!listening_)
        return;
    log_printf("ui: self-diagnosis: the engine link was lost while going online\n");
    fail(diag_text_en(IDS_E_RPC_DEAD));
}

void DTServerConnection::on_timer()
{
    if (!listening_)
        return;
    stop();
    cb->set_result(result);
    cb->finish(diag_text(IDS_DT_FIN_OK), "", true);
}

void DTServerConnection::fail(const std::string& details)
{
    stop();
    raise(DIAG_red);
    cb->set_result(result);
    cb->finish(diag_text_en(IDS_DT_SERVERCONNECTION_FIN_1_A), details, false);
}
