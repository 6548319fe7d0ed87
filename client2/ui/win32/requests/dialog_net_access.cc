/*
 * Edits the three access bits of one network in a modal form and sends them together as one
 * request. Opening looks the network up by its id, builds and fills the controls, and starts
 * listening last, so events find a complete dialog. From then on a network event refills the boxes
 * or ends the dialog. Only the id is kept, never a network pointer, so opening, the enabling step
 * and OK each look the network up afresh and handle its absence. The lock box steers the other
 * controls through EnableControls, both on a click and after every fill.
 */
#include "client2/ui/win32/requests/dialog_net_access.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/requests/net_access_dialogs.h"
#include "client2/ui/win32/requests/dialog_net_password.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

// The ids given here are the keys by which item and GetDlgItem find the controls later, so an id
// changed here must change in the code below too.
const dlg_template net_access_template = {
    IDD_NET_ACCESS,
    "Network Access",
    230,
    184,
    {
        {IDC_LABEL1, dlg_kind::group_box, " Global Lock ", 7, 4, 216, 42},
        {IDC_LOCK, dlg_kind::check_box, "&Do not accept new network members", 14, 16, 200, 10},
        {IDC_TEXT1, dlg_kind::label, "Enable this option to prevent others from joining this network.", 14, 28, 202, 16},
        {IDC_LABEL2, dlg_kind::group_box, " Network Password ", 7, 50, 216, 44},
        {IDC_PASS, dlg_kind::check_box, "&Require a password to join the network", 14, 63, 200, 10},
        {IDC_SET_PASS, dlg_kind::button, "&Set Password...", 156, 75, 60, 14},
        {IDC_LABEL3, dlg_kind::group_box, " Manual Approval ", 7, 98, 216, 60},
        {IDC_APPROVE, dlg_kind::check_box, "Approve all new &members manually", 14, 111, 200, 10},
        {IDC_TEXT2, dlg_kind::label,
         "If both a password and an approval are enabled, the password will be checked first. If the password is "
         "correct, the request will be queued for approval.",
         14, 123, 202, 32},
        {IDOK, dlg_kind::default_button, "&OK", 119, 164, 50, 14},
        {IDCANCEL, dlg_kind::button, "C&ancel", 173, 164, 50, 14},
    },
};

} // namespace

CDialogNetAccess::CDialogNetAccess(ui& u, const std::string& network_id, QWidget* parent)
    : ui_dialog(IDD_NET_ACCESS, parent), u_(u), network_id_(network_id)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

CDialogNetAccess::~CDialogNetAccess() = default;

bool CDialogNetAccess::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    const win32_network* n = net_lookup(u_, network_id_);
    if (!n) {
        // Ends before any control is built and before listening starts; the other steps need a
        // network to show.
        EndDialog(IDCANCEL);
        return true;
    }
    // The controls must exist before the steps below: the size is fixed as it stands after the
    // build, and the translation and the item lookups work on the built controls.
    BuildFromTemplate(net_access_template);
    setFixedSize(size());
    lng_translate_dialog(this);
    for (uint32_t id : {IDC_LABEL1, IDC_LABEL2, IDC_LABEL3})
        if (auto* group = item<QGroupBox>(id))
            ui_set_bold_font(group);
    for (uint32_t id : {IDC_TEXT1, IDC_TEXT2})
        if (auto* note = item<QLabel>(id)) {
            note->setWordWrap(true);
            note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
    Fill(*n);
    // The clicked signal comes from the user and not from setChecked, so filling the boxes does
    // not fire it. That is why Fill calls EnableControls itself.
    if (auto* lock = item<QCheckBox>(IDC_LOCK))
        connect(lock, &QCheckBox::clicked, this, [this] { EnableControls(); });
    if (auto* set = item<QPushButton>(IDC_SET_PASS))
        connect(set, &QPushButton::clicked, this, [this] { OnSetPassword(); });
    listen_.start(u_, this);
    return true;
}

// Runs at opening and again for each set_network event of this network, so it sets both checked
// and cleared states and relies on nothing from an earlier fill.
void CDialogNetAccess::Fill(const win32_network& n)
{
    // Each box shows one bit. With NET_locked and NET_approve set and NET_password clear, the
    // first and third boxes are checked and the second is cleared.
    const struct {
        uint32_t id;
        uint32_t bit;
    } boxes[] = {{IDC_LOCK, NET_locked}, {IDC_PASS, NET_password}, {IDC_APPROVE, NET_approve}};
    for (const auto& b : boxes)
        if (auto* box = item<QCheckBox>(b.id))
            box->setChecked((n.bits & b.bit) != 0);
    // The lock box gets its enabled state only here, from the permission; EnableControls leaves it
    // alone.
    if (auto* lock = item<QCheckBox>(IDC_LOCK))
        lock->setEnabled((n.perm & NET_perm_access) != 0);
    // Has to follow the loop, because EnableControls reads the lock box's check mark.
    EnableControls();
}

// Works from the lock box as it stands on screen, not from the network's NET_locked bit, so a
// click changes the other controls at once, before anything is sent. If the network has gone, the
// controls stay as they are.
void CDialogNetAccess::EnableControls()
{
    const win32_network* n = net_lookup(u_, network_id_);
    auto* lock = item<QCheckBox>(IDC_LOCK);
    if (!n || !lock)
        return;
    const net_access_enabled e = net_access_enabling(n->perm, lock->isChecked());
    if (auto* w = GetDlgItem(IDC_PASS))
        w->setEnabled(e.password);
    if (auto* w = GetDlgItem(IDC_SET_PASS))
        w->setEnabled(e.set_password);
    if (auto* w = GetDlgItem(IDC_APPROVE))
        w->setEnabled(e.approve);
}

void CDialogNetAccess::OnSetPassword()
{
    // The result of DoModal is not needed: the password dialog sends its own request, separate
    // from the bits sent by OK here.
    CDialogNetPassword dlg(u_, network_id_, this);
    dlg.DoModal();
}

void CDialogNetAccess::OnOK()
{
    if (!net_lookup(u_, network_id_)) {
        EndDialog(IDCANCEL);
        return;
    }
    // A missing box counts as unchecked. A disabled box still reports its check mark, so
    // net_access_bits receives all three states whatever EnableControls has greyed out.
    auto checked = [this](uint32_t id) {
        auto* box = item<QCheckBox>(id);
        return box && box->isChecked();
    };
    ui_ipc_send_set_net_bits(u_, network_id_,
                             net_access_bits(checked(IDC_LOCK), checked(IDC_PASS), checked(IDC_APPROVE)));
    EndDialog(IDOK);
}

void CDialogNetAccess::OnDestroy() { listen_.stop(); }

void CDialogNetAccess::on_set_state(const shared_state&)
{
    // Judged from the state that the session has now; the previous state passed in is not used.
    if (!net_dialog_stays_open(u_, network_id_, NET_perm_access))
        EndDialog(IDCANCEL);
}

void CDialogNetAccess::on_set_network(win32_network* n, bool)
{
    // Events arrive for other networks as well, so the id decides whether this one matters.
    if (n && n->id == network_id_)
        Fill(*n);
}

void CDialogNetAccess::on_del_network(win32_network* n)
{
    if (n && n->id == network_id_)
        EndDialog(IDCANCEL);
}
