/*
 * Fetches version information or an upgrade package over HTTP, checks the package and starts its
 * installer, as a state machine driven from the event loop. A fetch leaves the idle state and asks
 * the connection manager; its grant starts the transfer, on_data gathers the bytes in memory or in
 * a file, and on_done parses them or goes on to check and launch. Paths that end in failure first
 * clear the transfer with reset() and then report UPD_idle with the reason. That order matters,
 * because the callback may begin the next fetch at once.
 */
#include "client2/engine/update/updater_impl.h"

#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/update/updater_install.h"
#include "client2/engine/update/updater_version.h"
#include "common/log.h"
#include "crypto/package_check.h"
#include "platform/file.h"

#include <cerrno>
#include <unistd.h>

namespace {

// The stage in `st_.state`; both fetches are refused in all stages but UPD_idle.
enum : uint8_t {
    UPD_idle = 1,
    UPD_version = 2,
    UPD_download = 3,
    UPD_validate = 4,
    UPD_launch = 5,
};

// UPDR_ok also accompanies the stages under way, so the result tells how an operation ended just
// when the state is UPD_idle.
enum : uint8_t {
    UPDR_ok = 1,
    UPDR_transfer = 2,
    UPDR_version_invalid = 3,
    UPDR_package_invalid = 4,
    UPDR_launch_failed = 5,
};

const char* const package_name = "tarnell-update";
const char* const content_name = "tarnell-update.pkg";

// The version information is a few short lines, and all of it goes into
// the state record that every client receives in one frame; a server that
// sends more is broken or hostile.
constexpr size_t version_info_max = 64 * 1024;

// For the log alone: arguments are joined by blanks without quoting, so one that holds a blank
// looks like two here.
std::string command_line(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

} // namespace

std::unique_ptr<updater> updater_create(updater_cb* cb, const engine_config& cfg, evl& loop)
{
    return std::make_unique<updater_impl>(cb, cfg, loop);
}

updater_impl::updater_impl(updater_cb* cb, const engine_config& cfg, evl& loop)
    : evl_cb(loop), install_as_unit(run_in_service_unit()), cb_(cb), cfg_(cfg),
      mgr_(std::make_unique<conn_mgr_dummy>(this, loop))
{
    st_.state = UPD_idle;
    st_.result = UPDR_ok;
}

updater_impl::~updater_impl()
{
    // Cancels the transfer and releases the connection while the manager still exists. reset()
    // itself sends no status.
    reset();
    mgr_.reset();
    // An installer that still runs is left to itself: it is about to
    // replace this program.
    forget_installer();
}

void updater_impl::set_status(uint8_t state, uint8_t result)
{
    st_.state = state;
    st_.result = result;
    cb_->on_updater_status(this, st_);
}

// Drops what belongs to a transfer but leaves `st_` alone; the caller reports the new state. An
// open `package_` marks a partial file, which is deleted; on_done closes a complete one
// beforehand, so that it survives.
void updater_impl::reset()
{
    if (version_limit_.armed())
        loop().timer_cancel(version_limit_);
    if (downloading_) {
        downloading_ = false;
        http_get_cancel(this);
    }
    if (package_) {
        std::fclose(package_);
        package_ = nullptr;
        os_remove(package_path_);
    }
    buffer_.clear();
    if (mgr_)
        mgr_->release();
}

// False has two meanings for the caller: outside idle nothing changed and no status went out,
// while after a refused connection request the engine has already heard UPD_idle with
// UPDR_transfer.
bool updater_impl::fetch_version(const std::string& url)
{
    if (st_.state != UPD_idle)
        return false;
    url_ = url;
    set_status(UPD_version, UPDR_ok);
    direct_first_ = true;
    version_limit_.interval = version_time_limit_ms;
    // Armed before the request, so the limit also covers the wait for the connection.
    loop().timer_set(version_limit_);
    return ask_connection();
}

bool updater_impl::fetch_package(const std::string& url)
{
    if (st_.state != UPD_idle || url.empty())
        return false;
    url_ = url;
    log_printf("upd: fetching package, [%s] ..\n", url.c_str());
    set_status(UPD_download, UPDR_ok);
    package_path_ = cfg_.path(package_name);
    // What the check sees must be this download's bytes, never an older
    // package that happens to lie there.
    os_remove(package_path_);
    return ask_connection();
}

bool updater_impl::ask_connection()
{
    if (mgr_->request())
        return true;
    // No answer will come: the transfer failed before it began.
    log_printf("upd: connection request refused\n");
    reset();
    set_status(UPD_idle, UPDR_transfer);
    return false;
}

void updater_impl::start_download()
{
    downloading_ = true;
    // Package downloads follow the route the last version check ended on: a check that turned to
    // the proxy left `direct_first_` false.
    if (direct_first_) {
        http_get_start(loop(), url_, nullptr, this);
        return;
    }
    http_proxy_settings proxy(cfg_);
    http_get_start(loop(), url_, &proxy, this);
}

void updater_impl::on_conn_state(conn_mgr*, uint32_t state, uint32_t flags)
{
    log_printf("upd: on_conn_state(%s, 0x%X) - %d\n", conn_state_text(state), flags, st_.state);
    switch (state) {
    case CMS_waiting:
    case CMS_suspended:
        return;
    case CMS_connected:
        // A repeated grant during a transfer must not start a second one.
        if ((st_.state == UPD_version || st_.state == UPD_download) && !downloading_)
            start_download();
        return;
    default:
        // A refusal ends a transfer; there is none to end while idle.
        if (st_.state == UPD_version || st_.state == UPD_download)
            on_error("connmgr", 0);
        return;
    }
}

void updater_impl::on_data(const char* data, uint32_t length)
{
    log_printf("upd: >> %d bytes\n", length);
    if (st_.state == UPD_version) {
        // The subtraction cannot wrap, as `buffer_` stays within the limit: with 65000 bytes held,
        // 536 more are taken and 537 end the check.
        if (length > version_info_max - buffer_.size()) {
            log_printf("upd: version info over %u bytes, dropped\n", static_cast<unsigned>(version_info_max));
            reset();
            set_status(UPD_idle, UPDR_version_invalid);
            return;
        }
        buffer_.append(data, length);
        return;
    }
    if (st_.state != UPD_download) {
        ASSERT(0);
        return;
    }
    if (!package_) {
        package_ = os_fopen(package_path_, "wb");
        if (!package_) {
            on_error("fopen", 0);
            return;
        }
    }
    if (std::fwrite(data, 1, length, package_) != length)
        on_error("fwrite", 0);
}

void updater_impl::on_done()
{
    log_printf("upd: http transfer completed\n");
    if (st_.state == UPD_version) {
        // Parses straight into `st_`, so the report below carries the new version fields.
        bool valid = version_info_parse(buffer_, st_);
        reset();
        // Last: the engine may start the package download from its report.
        set_status(UPD_idle, valid ? UPDR_ok : UPDR_version_invalid);
        return;
    }
    if (st_.state != UPD_download) {
        ASSERT(0);
        return;
    }
    if (package_) {
        // A close that fails lost the tail of the file: a failed transfer.
        bool closed = std::fclose(package_) == 0;
        package_ = nullptr;
        if (!closed) {
            os_remove(package_path_);
            on_error("fwrite", 0);
            return;
        }
    }
    reset();
    set_status(UPD_validate, UPDR_ok);
    log_printf("upd: validating package ..\n");
    std::string content;
    if (!check_package(content)) {
        reset();
        set_status(UPD_idle, UPDR_package_invalid);
        return;
    }
    set_status(UPD_launch, UPDR_ok);
    log_printf("upd: launching an upgrade ..\n");
    if (!launch(content)) {
        reset();
        set_status(UPD_idle, UPDR_launch_failed);
        return;
    }
    log_printf("upd: upgrade in progress ..\n");
}

void updater_impl::on_error(const char* text, int32_t code)
{
    log_printf("upd: http error, [%s], %d\n", text, code);
    // A version check gets its second attempt here, without reset(), which would release the
    // connection and stop the time limit. The clock runs on: with the default 30000 ms, a direct
    // attempt that fails after 10000 leaves the proxy 20000.
    if (st_.state == UPD_version && direct_first_) {
        direct_first_ = false;
        if (downloading_)
            http_get_cancel(this);
        // Bytes of the broken direct answer must not precede the proxy's.
        buffer_.clear();
        start_download();
        return;
    }
    reset();
    set_status(UPD_idle, UPDR_transfer);
}

void updater_impl::on_timer(evl_timer&)
{
    if (st_.state != UPD_version) {
        loop().timer_cancel(version_limit_);
        return;
    }
    log_printf("upd: no version info within %u ms\n", version_time_limit_ms);
    // The limit spans both attempts, so a timeout on the direct one ends the check without trying
    // the proxy.
    reset();
    set_status(UPD_idle, UPDR_transfer);
}

bool updater_impl::check_package(std::string& content)
{
    package_rules rules;
    rules.trust_file = cfg_.update_trust_file;
    if (rules.trust_file.empty() || rules.trust_file[0] != '/')
        rules.trust_file = cfg_.path(rules.trust_file.c_str());
    rules.signer_name = cfg_.update_signer;
    rules.program_name = cfg_.update_program;
    std::string why;
    if (!package_check(package_path_, rules, content, why)) {
        log_printf("upd: package check failed, %s\n", why.c_str());
        return false;
    }
    log_printf("upd: package is valid\n");
    return true;
}

bool updater_impl::launch(const std::string& content)
{
    std::string file = cfg_.path(content_name);
    std::vector<std::string> argv;
    // The command is checked before the file is written, so a bad setting leaves an earlier
    // content file untouched.
    if (!installer_argv(cfg_.update_installer, file, argv)) {
        log_printf("upd: invalid installer command [%s]\n", cfg_.update_installer.c_str());
        return false;
    }
    if (!os_replace_file(file, content.data(), content.size(), 0600)) {
        log_printf("upd: cannot write [%s], %d\n", file.c_str(), errno);
        return false;
    }
    argv = installer_start_argv(argv, install_as_unit);
    log_printf("upd: [%s]\n", command_line(argv).c_str());
    run_start_options opts;
    opts.new_session = true;
    run_started child;
    if (run_command_start(argv, opts, child) != 0)
        return false;
    forget_installer();
    installer_ = child;
    // A pidfd turns readable when its process ends, which brings on_signal().
    if (installer_.pidfd >= 0) {
        installer_end_.handle = installer_.pidfd;
        loop().obj_watch(installer_end_);
    }
    return true;
}

void updater_impl::on_signal(evl_obj&)
{
    int code = 0;
    switch (run_command_poll(installer_.pid, &code)) {
    case run_child_state::running:
        return;
    case run_child_state::ended:
        // As a unit, the child is systemd-run, so this code tells whether the unit was queued and
        // not how the installer fared.
        log_printf("upd: installer [%d] ended with %d\n", installer_.pid, code);
        break;
    case run_child_state::gone:
        break;
    }
    forget_installer();
}

void updater_impl::forget_installer()
{
    // The watch goes before the descriptor is closed, since its number may be reused at once. The
    // process is neither stopped nor waited for.
    if (installer_end_.registered())
        loop().obj_unwatch(installer_end_);
    if (installer_.pidfd >= 0)
        close(installer_.pidfd);
    installer_ = run_started();
    installer_end_.handle = -1;
}
