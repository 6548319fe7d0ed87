/*
 * Collects a name and a password typed twice, and asks for a network to be created from them. The
 * request side consists of small overrides that pass the member strings to the shared network
 * rules. The rest prepares two rich text controls whose clicks meet in on_link, which opens a web
 * page or shows an information box. The link map filled during initialisation is what on_link
 * later searches, so it has to live as long as the dialog.
 */
#include "client2/ui/win32/requests/dialog_create_net.h"

#include <QLabel>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

// The three input rows are 28 units apart: labels at 27, 55 and 83, with their fields two units
// higher at 25, 53 and 81.
const dlg_template create_net_template = {
    IDD_CREATE_NET,
    "Create Network",
    236,
    178,
    {
        {IDC_LABEL2, dlg_kind::rich_text, "", 7, 7, 222, 10},
        {IDC_LABEL4, dlg_kind::label, "Network ID:", 7, 27, 70, 8},
        {IDC_NAME, dlg_kind::edit, "", 80, 25, 100, 12},
        {IDC_TEXT1, dlg_kind::label, "Used to locate and join network.", 80, 39, 149, 8},
        {IDC_LABEL5, dlg_kind::label, "Password:", 7, 55, 70, 8},
        {IDC_PASS, dlg_kind::password, "", 80, 53, 100, 12},
        {IDC_TEXT2, dlg_kind::label, "Used to restrict access to network.", 80, 67, 149, 8},
        {IDC_LABEL6, dlg_kind::label, "Confirm password:", 7, 83, 70, 8},
        {IDC_PASS2, dlg_kind::password, "", 80, 81, 100, 12},
        {IDOK, dlg_kind::default_button, "&Create", 80, 101, 50, 14, DLG_disabled},
        {IDCANCEL, dlg_kind::button, "C&ancel", 134, 101, 50, 14},
        {0, dlg_kind::line, "", 7, 128, 222, 1},
        {IDC_LABEL3, dlg_kind::label, "or", 112, 124, 16, 8},
        {IDC_LABEL1, dlg_kind::rich_text, "", 7, 138, 222, 34},
    },
};

} // namespace

CDialogCreateNet::CDialogCreateNet(ui& u, QWidget* parent) : request_dialog(create_net_template, u, parent)
{
    SetKeyField(IDC_NAME);
}

CDialogCreateNet::~CDialogCreateNet()
{
    // Both copies of the password are wiped, as the confirmation normally holds the same text.
    dlg_wipe(password);
    dlg_wipe(confirmation);
}

bool CDialogCreateNet::OnInitDialog()
{
    request_dialog::OnInitDialog();

    // "or" sits on the line in bold, as wide as its text, hiding the line
    // behind it.
    if (auto* label = item<QLabel>(IDC_LABEL3)) {
        // The bold font has to be set before sizeHint is read below, or the width would be that of
        // the regular font and the text could be cut off.
        ui_set_bold_font(label);
        // The label covers 124 to 132 and the line lies at 128, so without a filled background the
        // line would run through the word.
        label->setAutoFillBackground(true);
        // The label's own measure of its text in the bold font: the text
        // extent, with what the label needs around it.
        label->resize(label->sizeHint().width(), label->height());
    }

    auto* lower = item<CxRichEditCtrl>(IDC_LABEL1);
    auto* upper = item<CxRichEditCtrl>(IDC_LABEL2);
    if (lower) {
        // Fills links_ with the link targets of this text. The map is a member because clicks
        // arrive long after this function has returned.
        lower->SetMarkup(lng_text(IDD_CREATE_NET, IDC_LABEL1, 0), &links_);
        connect(lower, &CxRichEditCtrl::link_clicked, this, [this](int cp_min, int) { on_link(true, cp_min); });
    }
    if (upper) {
        // No map is passed for the upper text, so its clicks carry false and on_link does not
        // search links_, whose positions belong to the lower text.
        upper->SetMarkup(lng_text(IDD_CREATE_NET, IDC_LABEL2, 0), nullptr);
        connect(upper, &CxRichEditCtrl::link_clicked, this, [this](int cp_min, int) { on_link(false, cp_min); });
    }

    // The network password dialog's confirmation label, also when the
    // language file has none.
    if (auto* label = item<QLabel>(IDC_LABEL6))
        label->setText(QString::fromStdString(lng_text(IDD_NET_PASS, IDC_LABEL3, 0)));
    return true;
}

void CDialogCreateNet::LoadData()
{
    LoadText(IDC_NAME, name, net_text_max);
    // The same limit applies to both fields, so a password that fits can also be confirmed.
    LoadPassword(IDC_PASS, password, net_password_max);
    LoadPassword(IDC_PASS2, confirmation, net_password_max);
}

void CDialogCreateNet::TakeData()
{
    TakeText(IDC_NAME, name);
    TakeText(IDC_PASS, password);
    TakeText(IDC_PASS2, confirmation);
}

dlg_check CDialogCreateNet::Check() { return create_net_check(name, password, confirmation); }

void CDialogCreateNet::SendRequest() { ui_ipc_send_create_net(u_, name, password); }

dlg_answer CDialogCreateNet::Answer(uint8_t result) { return create_net_answer(result); }

bool CDialogCreateNet::StaysOpen() const { return dlg_stays_open(u_.sta.state, u_.sta.bits2, net_create_bit); }

void CDialogCreateNet::on_link(bool lower, int cp_min)
{
    // Three cases reach the information box at the end: a click in the upper text, a position
    // missing from the map, and a link with an empty target.
    if (lower) {
        // The map is keyed by the position where a link starts: a click on a link that begins at
        // character 12 looks up 12, wherever in the link it landed.
        auto it = links_.find(static_cast<uint32_t>(cp_min));
        if (it != links_.end() && !it->second.empty()) {
            // A target for which no address can be built opens nothing. The return below still
            // applies, so the information box stays away too.
            if (auto url = net_create_link_url(u_.sta.redirect_base, it->second))
                ui_shell_open(*url);
            return;
        }
    }
    show_message_box(lng_text(1, IDS_NET_CREATE_INFO, 0), MB_ICONASTERISK | MB_MARKUP);
}
