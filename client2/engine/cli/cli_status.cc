// The status display: what `tarnell-2 --cli` prints without a command.

#include "client2/engine/cli/ipc_client.h"

#include "client2/engine/cli/cli_console.h"
#include "client2/engine/cli/cli_format.h"
#include "client2/engine/cli/cli_texts.h"
#include "client2/shared/session_words.h"
#include "common/text_forms.h"

namespace {

// Bits2 of the state: the client is attached to an account, or waits for it.
constexpr uint32_t account_attached = 0x80;
constexpr uint32_t account_pending = 0x100;
// Bits of the state: the account has a login password.
constexpr uint32_t bits_login_pass = 0x80000000;

} // namespace

const char* cli_state_word(uint32_t state)
{
    // The words of the main window's status line, so that both clients name
    // a state alike: a refused login is "not connected" in both, not one
    // that still logs in.
    switch (state) {
    case 1: return "not connected";
    case 2: return "offline";
    case 3: return "waiting to reconnect...";
    case 4: return "checking network...";
    case 5: return "waiting for network...";
    case 6: return "reconnecting...";
    case 7: return "proxy...";
    case 8: return "resolving...";
    case 9: return "connecting...";
    case 10: return "connected";
    case 11: return "enrolling...";
    case 12: return "logging in...";
    case 13:
    case 14: return "probing...";
    case 15: return "setting up...";
    case 16: return "synchronizing...";
    case 17: return "ready";
    default: return "";
    }
}

bool ipc_client::login_password_needed() const
{
    return ::login_password_needed(state_, config_.login_pass);
}

bool ipc_client::login_password_refused() const
{
    return (state_.bits & bits_login_pass) && !state_.create_acc && login_refused(state_);
}

bool ipc_client::login_under_way() const
{
    return (state_.bits & bits_login_pass) && !state_.create_acc && state_.state >= cli_state_retry_wait
        && !logged_in();
}

void ipc_client::join_login()
{
    await_type_ = IPC_login;
    progress_++;
    // Its steps from here on show as a login's do.
    login_progress_ = state_.state >= cli_state_resolving;
}

bool ipc_client::status_display()
{
    print_status_head();
    // An attached account that the engine is refreshing is shown once the
    // servers have answered.
    if ((state_.bits2 & account_attached) && state_.account_flag && logged_in()) {
        bytes m;
        msg_put_u8(m, IPC_get_t2_info);
        msg_put_u8(m, t2_info_account);
        send_request(t2_info_account, m);
        return true;
    }
    print_account();
    con_.printf("\n");
    status_shown_ = true;
    return false;
}

void ipc_client::print_status_head()
{
    const uint32_t* v = engine_version_;
    con_.printf("  version    : %u.%u.%u.%u\n", v[0], v[1], v[2], v[3]);
    con_.printf("  pid        : %u\n", engine_pid_);
    con_.printf("  status     : %s", cli_state_word(state_.state));
    // Offline for want of the login password: the engine does not log in
    // by itself, and the user learns what to do here.
    if (state_.state == 2 && login_password_needed())
        con_.printf(" -- %s", cli_builtin_text("IDS_CLI_LOGIN_PASS_NEEDED").c_str());
    // Stopped by an error: why, and what to do, as the main window's status
    // line says it (a refused login password, which the user must type
    // again, above all).
    if (state_.state == 1 && state_.error != 0)
        con_.printf(" -- %s", cli_failure_words(state_, config_.login_pass).c_str());
    // A stop would lose what a failed save left out of the settings folder.
    const std::string unsaved = cli_unsaved_words(state_, cli_printable(config_.username));
    if (!unsaved.empty())
        con_.printf(" -- %s", unsaved.c_str());
    con_.printf("\n");
    con_.printf("  client id  : %s\n", cli_printable(config_.username).c_str());
    con_.printf("  address    : ");
    if (state_.own_ip4)
        con_.printf("%s    ", ip4_to_text(state_.own_ip4).c_str());
    if (!ip6_is_zero(state_.vip6_addr))
        con_.printf("%s", ip6_text(state_.vip6_addr).c_str());
    con_.printf("\n");
    con_.printf("  nickname   : %s\n", cli_printable(state_.nickname).c_str());
}

void ipc_client::print_account()
{
    con_.printf("  Web account: ");
    if (state_.bits2 & account_attached)
        con_.printf("%s\n", cli_printable(state_.email).c_str());
    else if (state_.bits2 & account_pending)
        con_.printf("%s (pending)\n", cli_printable(state_.email).c_str());
    else
        con_.printf(logged_in() ? "-\n" : "\n");
}
