/*
 * Shows a domain's address pool as a check box and seven text edits, and writes them into the
 * sheet's record. pool_edits sets the order that the label ids and the two arrays of field
 * pointers follow, so loading, reading and pairing are plain loops. Values travel as text in
 * gw_pool_fields both ways; gw_pool_check judges them and gw_pool_store puts them into the record.
 * OnOK itself does not check, so can_leave must have passed before it.
 */
#include "client2/ui/win32/preferences/dialog_gateway_pool.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

// The field labels have no symbols of their own; these ids only tie each
// to its edit.
enum : uint32_t {
    // The label of edit i is LBL_start + i, so these must keep the order of pool_edits: LBL_mask
    // is 2103 and pairs with pool_edits[2], which is IDC_MASK.
    LBL_start = 2101,
    LBL_end,
    LBL_mask,
    LBL_gateway,
    LBL_suffix,
    LBL_dns1,
    LBL_dns2,
};

const dlg_template pool_template = {
    IDD_GATEWAY_IP_POOL,
    "",
    244,
    206,
    {
        {IDC_TEXT1, dlg_kind::label,
         "Select 'Obtain IP settings automatically' to use existing DHCP servers to automatically assign IP settings "
         "to any client joining this network. \nOtherwise, clear the selection and manually define IP settings in "
         "the fields below.",
         7, 5, 230, 40},
        {IDC_DHCP, dlg_kind::check_box, "&Obtain IP settings automatically", 7, 48, 200, 10},
        {IDC_FRAME1, dlg_kind::group_box, " Address range ", 7, 62, 230, 74},
        {LBL_start, dlg_kind::label, "&Start IP address:", 15, 76, 90, 8},
        {IDC_POOL_START, dlg_kind::edit, "", 110, 74, 118, 12},
        {LBL_end, dlg_kind::label, "&End IP address:", 15, 92, 90, 8},
        {IDC_POOL_END, dlg_kind::edit, "", 110, 90, 118, 12},
        {LBL_mask, dlg_kind::label, "S&ubnet mask:", 15, 108, 90, 8},
        {IDC_MASK, dlg_kind::edit, "", 110, 106, 118, 12},
        {LBL_gateway, dlg_kind::label, "Default &gateway:", 15, 124, 90, 8},
        {IDC_GATEWAY, dlg_kind::edit, "", 110, 122, 118, 12},
        {IDC_FRAME2, dlg_kind::group_box, " DNS settings ", 7, 142, 230, 60},
        {LBL_suffix, dlg_kind::label, "&DNS suffix:", 15, 156, 90, 8},
        {IDC_DNS_SUFFIX, dlg_kind::edit, "", 110, 154, 118, 12},
        {LBL_dns1, dlg_kind::label, "&Preferred DNS server:", 15, 172, 90, 8},
        {IDC_DNS1, dlg_kind::edit, "", 110, 170, 118, 12},
        {LBL_dns2, dlg_kind::label, "&Alternate DNS server:", 15, 188, 90, 8},
        {IDC_DNS2, dlg_kind::edit, "", 110, 186, 118, 12},
    },
};

// A new edit needs the same position here, among the label ids and in both texts arrays; a
// mismatch would load or store a value under the wrong field.
constexpr uint32_t pool_edits[] = {IDC_POOL_START, IDC_POOL_END, IDC_MASK, IDC_GATEWAY,
                                   IDC_DNS_SUFFIX, IDC_DNS1,     IDC_DNS2};

// Addresses, and the DNS suffix, which the engine takes up to 255 bytes.
constexpr int field_max = 255;

// The edits are loaded with UTF-16 text, while the fields hold UTF-8.
std::u16string wide(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

} // namespace

CDialogGwIpPool::CDialogGwIpPool(ui& u, const std::string& domain, vpn_domain_cfg& target, QWidget* sheet)
    : CDialogPage(IDD_GATEWAY_IP_POOL, sheet), u_(u), domain_(domain), target_(target)
{
}

CDialogGwIpPool::~CDialogGwIpPool() = default;

bool CDialogGwIpPool::OnInitDialog()
{
    CDialogPage::OnInitDialog();
    auto* found = u_.find_domain(domain_);
    // The page ends before it makes a control, so later calls can find the controls absent.
    if (!found) {
        EndDialog(IDCANCEL);
        return true;
    }
    BuildFromTemplate(pool_template);
    lng_translate_dialog(this);
    if (auto* text = item<QLabel>(IDC_TEXT1))
        text->setWordWrap(true);
    ui_set_bold_font(GetDlgItem(IDC_FRAME1));
    ui_set_bold_font(GetDlgItem(IDC_FRAME2));
    // The access key in a label, such as the S of "&Start IP address:", reaches the edit through
    // this pairing.
    for (uint32_t i = 0; i < std::size(pool_edits); i++)
        SetBuddy(LBL_start + i, pool_edits[i]);
    balloon_.Create(this);

    const gw_pool_fields f = gw_pool_fields_of(found->cfg);
    const std::string* texts[] = {&f.start, &f.end, &f.mask, &f.gateway, &f.suffix, &f.dns1, &f.dns2};
    for (size_t i = 0; i < std::size(pool_edits); i++)
        LoadText(pool_edits[i], wide(*texts[i]), field_max);
    auto* box = item<QCheckBox>(IDC_DHCP);
    box->setChecked(f.dhcp);
    connect(box, &QCheckBox::clicked, this, [this] { OnDhcp(); });
    // setChecked does not emit clicked, so OnDhcp has not run yet and the edits get their first
    // state here.
    enable_fields(!f.dhcp);
    return true;
}

// Disabling an edit leaves its text in place, so a user who checks the box and clears it again
// finds the earlier addresses still there.
void CDialogGwIpPool::enable_fields(bool on)
{
    for (uint32_t id : pool_edits) {
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(on);
    }
}

void CDialogGwIpPool::OnDhcp() { enable_fields(!item<QCheckBox>(IDC_DHCP)->isChecked()); }

// Reads the edits whatever the box says; dhcp goes along in the result, so the check and the store
// can take it into account.
gw_pool_fields CDialogGwIpPool::fields() const
{
    gw_pool_fields f;
    if (auto* box = item<QCheckBox>(IDC_DHCP))
        f.dhcp = box->isChecked();
    std::string* texts[] = {&f.start, &f.end, &f.mask, &f.gateway, &f.suffix, &f.dns1, &f.dns2};
    for (size_t i = 0; i < std::size(pool_edits); i++) {
        std::u16string t;
        TakeText(pool_edits[i], t);
        *texts[i] = dlg_utf8(t);
    }
    return f;
}

bool CDialogGwIpPool::can_leave()
{
    if (dlg_check failed = gw_pool_check(fields())) {
        balloon_.ShowError(failed->control, failed->text);
        return false;
    }
    return true;
}

// Runs after CDialogGw::OnOK has copied the model's record into target_, and changes the pool's
// part of that copy. If the domain is gone, target_ stays as it is.
void CDialogGwIpPool::OnOK()
{
    if (!u_.find_domain(domain_))
        return;
    gw_pool_store(fields(), target_);
}
