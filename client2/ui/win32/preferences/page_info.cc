/*
 * Fills a read-only page from the ui's state and offers two links that act on the client's name
 * and account. OnInitDialog sets the version and the client id, calls update_info once for the
 * rest and then starts listening; from there each on_set_state runs update_info again. The links
 * change nothing on the page themselves: they open a dialog or send a request, and the page waits
 * for a state event to show the result.
 */
#include "client2/ui/win32/preferences/page_info.h"

#include <QLabel>
#include <QLineEdit>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/preferences/page_info_view.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/requests/dialog_attach_account.h"
#include "client2/ui/win32/requests/dialog_set_nick.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

// The connection texts only fill the labels until update_info overwrites them, still inside
// OnInitDialog, and the %s of the version line is filled there too.
const dlg_template info_template = {
    IDD_CONFIG_INFO,
    "",
    264,
    200,
    {
        {IDC_LABEL10, dlg_kind::label, "Software", 7, 5, 120, 9},
        {IDC_VERSION, dlg_kind::label, "Tarnell VPN Client, version %s", 15, 18, 242, 8},
        {IDC_LABEL11, dlg_kind::label, "Client", 7, 35, 120, 9},
        {IDC_LABEL3, dlg_kind::label, "Client ID:", 15, 49, 62, 8},
        {IDC_ID_EDIT, dlg_kind::edit, "", 80, 48, 128, 10},
        {IDC_LABEL4, dlg_kind::label, "Name:", 15, 63, 62, 8},
        {IDC_NAME_EDIT, dlg_kind::edit, "", 80, 62, 128, 10},
        {IDC_LABEL9, dlg_kind::label, "Web account:", 15, 77, 62, 8},
        {IDC_ACCOUNT_EDIT, dlg_kind::edit, "", 80, 76, 128, 10},
        {IDC_LABEL12, dlg_kind::label, "Server Connection", 7, 96, 120, 9},
        {IDC_LABEL6, dlg_kind::label, "Type:", 15, 110, 62, 8},
        {IDC_CONN_TYPE, dlg_kind::label, "not connected", 80, 110, 177, 8},
        {IDC_LABEL7, dlg_kind::label, "Address:", 15, 122, 62, 8},
        {IDC_SERVER_ADDR, dlg_kind::label, "server address", 80, 122, 177, 8},
        {IDC_LABEL8, dlg_kind::label, "Proxy:", 15, 134, 62, 8},
        {IDC_PROXY_ADDR, dlg_kind::label, "proxy address", 80, 134, 177, 8},
        {IDC_COPY, dlg_kind::label, "Copyright (c) the Tarnell project developers.", 7, 186, 250, 8},
    },
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Sets the Active and Inactive groups alike, so the text keeps its colour when the window loses
// the focus; the Disabled group stays as it was.
void set_text_colour(QWidget* w, QPalette::ColorRole role, const QColor& c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Active, role, c);
    pal.setColor(QPalette::Inactive, role, c);
    w->setPalette(pal);
    w->update();
}

} // namespace

CDialogConfigInfo::CDialogConfigInfo(ui& u, QWidget* sheet) : CDialogPage(IDD_CONFIG_INFO, sheet), u_(u) {}

CDialogConfigInfo::~CDialogConfigInfo() = default;

bool CDialogConfigInfo::OnInitDialog()
{
    CDialogPage::OnInitDialog();
    BuildFromTemplate(info_template);
    auto* nick = new CxLink(this);
    nick->setText("change...");
    dlg_place(*this, nick, IDC_NICK_LINK, 212, 63, 52, 8);
    auto* account = new CxLink(this);
    account->setText("attach...");
    dlg_place(*this, account, IDC_ACCOUNT_LINK, 212, 77, 52, 8);
    connect(nick, &CxLink::command, this, [this] { OnNickLink(); });
    connect(account, &CxLink::command, this, [this] { OnAccountLink(); });
    // The three boxes are read-only texts that can be selected and copied.
    for (uint32_t id : {IDC_ID_EDIT, IDC_NAME_EDIT, IDC_ACCOUNT_EDIT}) {
        auto* e = item<QLineEdit>(id);
        e->setReadOnly(true);
        e->setFrame(false);
    }
    // Before the version line is filled, because that step takes the label's translated text as
    // its format.
    lng_translate_dialog(this);

    for (uint32_t id : {IDC_LABEL10, IDC_LABEL11, IDC_LABEL12})
        ui_set_bold_font(GetDlgItem(id));
    if (auto* version = item<QLabel>(IDC_VERSION))
        version->setText(qs(about_version_line(version->text().toStdString(), u_.cfg.own_version)));
    item<QLineEdit>(IDC_ID_EDIT)->setText(qs(u_.cfg.username));
    QWidget* copy = GetDlgItem(IDC_COPY);
    set_text_colour(copy, QPalette::WindowText, palette().color(QPalette::Disabled, QPalette::WindowText));

    update_info();
    if (info_wants_t2_info(u_.sta))
        ui_ipc_send_get_t2_info(u_);
    // Last, because on_set_state goes straight to update_info, which uses the controls without
    // testing them for null.
    listen_.start(u_, this);
    return true;
}

void CDialogConfigInfo::OnDestroy() { listen_.stop(); }

// The previous state is not compared; everything is drawn again from u_.sta, so a repeated event
// gives the same page.
void CDialogConfigInfo::on_set_state(const shared_state&) { update_info(); }

void CDialogConfigInfo::update_info()
{
    const info_view v = info_view_of(u_.sta);
    item<QLineEdit>(IDC_NAME_EDIT)->setText(qs(v.name));
    auto* nick = item<CxLink>(IDC_NICK_LINK);
    nick->setVisible(v.nick_link_shown);
    nick->setEnabled(v.nick_link_enabled);

    auto* account = item<QLineEdit>(IDC_ACCOUNT_EDIT);
    account->setText(qs(v.account));
    const QPalette::ColorGroup group = v.account_grey ? QPalette::Disabled : QPalette::Active;
    // A line edit draws its text in the Text role, but the colour comes from the page's
    // WindowText, so the box looks like the labels around it. With account_grey set it is the
    // Disabled shade, otherwise the Active one.
    set_text_colour(account, QPalette::Text, palette().color(group, QPalette::WindowText));
    auto* link = item<CxLink>(IDC_ACCOUNT_LINK);
    if (v.account_link_shown)
        link->setText(qs(v.account_link));
    link->setVisible(v.account_link_shown);
    link->setEnabled(v.account_link_enabled);

    item<QLabel>(IDC_CONN_TYPE)->setText(qs(v.conn_type));
    item<QLabel>(IDC_SERVER_ADDR)->setText(qs(v.server));
    GetDlgItem(IDC_LABEL8)->setVisible(v.proxy_caption_shown);
    item<QLabel>(IDC_PROXY_ADDR)->setText(qs(v.proxy));
}

void CDialogConfigInfo::OnNickLink()
{
    // The dialog sends the name itself; it comes back with a state event.
    CDialogSetNick dlg(u_, this);
    dlg.DoModal();
}

void CDialogConfigInfo::OnAccountLink()
{
    // The action is worked out from the state at the click, not from the text the link carries.
    switch (account_link_action_of(u_.sta)) {
    case account_link_action::none:
        break;
    case account_link_action::withdraw:
        ui_ipc_send_cli_attach(u_, "", 0);
        break;
    case account_link_action::attach: {
        CDialogAttachAccount dlg(u_, this);
        dlg.DoModal();
        break;
    }
    }
}
