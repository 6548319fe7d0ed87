/*
 * Hosts two pages that edit one gateway domain and turns their fields into a single request to the
 * engine. Both pages hold a reference to record_, which OnOK refills from the model before they
 * store into it, so fields that neither page edits go out with the model's current values. sheet_
 * shows, checks and stores the pages, while the tab control supplies the index. Once the dialog
 * listens, an event can end it at once or after a running subnet dialog.
 */
#include "client2/ui/win32/preferences/dialog_gateway.h"

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/requests/gateway_settings.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/model/ui_model_events.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "common/log.h"

namespace {

const dlg_template gateway_template = {
    IDD_GATEWAY,
    "Gateway Settings",
    266,
    256,
    {
        {IDOK, dlg_kind::default_button, "OK", 155, 235, 50, 14},
        {IDCANCEL, dlg_kind::button, "Cancel", 209, 235, 50, 14},
    },
};

// Each value is both a tab index and a page number in sheet_, so the tabs and the sheet_.add calls
// must keep this order.
enum : int { PAGE_pool = 0, PAGE_subnets = 1 };

} // namespace

CDialogGw::CDialogGw(ui& u, const std::string& domain, QWidget* parent)
    : ui_dialog(IDD_GATEWAY, parent), u_(u), name_(domain), pool_(u, domain, record_, this),
      rem_net_(u, domain, record_, this)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    pool_.setVisible(false);
    rem_net_.setVisible(false);
    // The subnet page asks this after a modal run. True means that the gateway dialog has just
    // been ended and the run's result is to be dropped.
    rem_net_.sheet_ending = [this] {
        if (ending_)
            EndDialog(IDCANCEL);
        return ending_;
    };
}

CDialogGw::~CDialogGw() { OnDestroy(); }

ui_domain* CDialogGw::domain() const
{
    return u_.find_domain(name_);
}

CxTabCtrl* CDialogGw::tabs() const { return item<CxTabCtrl>(IDC_TAB); }

bool CDialogGw::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    if (!domain()) {
        EndDialog(IDCANCEL);
        return true;
    }
    BuildFromTemplate(gateway_template);
    setFixedSize(size());
    auto* tab = new CxTabCtrl(this);
    dlg_place(*this, tab, IDC_TAB, 7, 7, 252, 222);
    // The pages are not children of the tab control but lie over it, so it has to go behind them.
    tab->lower();
    lng_translate_dialog(this);

    for (int n : {1, 2})
        tab->addTab(new QWidget, QString::fromStdString(lng_text(IDD_GATEWAY, IDC_TAB, uint32_t(n))));
    // page_rect counts from the tab control's corner and the pages' area from the dialog's, hence
    // the shift.
    QRect area = tab->page_rect().translated(tab->pos());
    area.setLeft(area.left() - 1);
    sheet_.add(&pool_, area);
    sheet_.add(&rem_net_, area);
    tab->set_leave_check([this](int, int) { return sheet_.can_confirm(); });
    // The check ran before the change: the new tab's page only shows.
    connect(tab, &QTabWidget::currentChanged, this, [this](int index) { sheet_.show(index); });
    sheet_.show(PAGE_pool);
    listen_.start(u_, this);
    return true;
}

void CDialogGw::OnOK()
{
    ui_domain* d = domain();
    if (!d) {
        EndDialog(IDCANCEL);
        return;
    }
    if (!sheet_.can_confirm())
        return;
    // Each attempt starts from the model again, so nothing stays behind from one that the check
    // refused.
    record_ = d->cfg;
    sheet_.store({PAGE_pool, PAGE_subnets});
    if (std::optional<gw_record_error> e = gw_record_check(record_)) {
        log_printf("ui: gateway settings of [%s] not sent, field %u\n", name_.c_str(), e->control);
        if (tabs()->currentIndex() != e->page)
            tabs()->setCurrentIndex(e->page);
        if (e->page == PAGE_pool)
            pool_.ShowError(e->control, e->text);
        else
            rem_net_.ShowError(e->text, e->row);
        return;
    }
    ui_ipc_send_mod_domain(u_, name_, record_);
    EndDialog(IDOK);
}

void CDialogGw::OnDestroy()
{
    listen_.stop();
    sheet_.destroy();
}

void CDialogGw::cancel_when_free()
{
    // A subnet dialog's own modal run goes on until the user ends it.
    if (rem_net_.open_subnet()) {
        ending_ = true;
        return;
    }
    EndDialog(IDCANCEL);
}

void CDialogGw::on_set_state(const shared_state&)
{
    if (managed_mode(u_.sta))
        cancel_when_free();
}

void CDialogGw::on_ev_del_domain(ui_domain* d)
{
    if (d && d->name == name_)
        cancel_when_free();
}
