/*
 * Shows a few settings as check boxes and two combo boxes and moves them between the controls and
 * the record in values. OnInitDialog builds the controls, loads values and fills the boxes, in
 * that order, before UpdateData(false) shows them; on OnOK, UpdateData(true) and basic_store carry
 * the user's choices back. Managed mode is worked out afresh from the state each time and decides
 * both what is visible and what basic_load and basic_store are told.
 */
#include "client2/ui/win32/preferences/page_basic.h"

#include <QCheckBox>
#include <QComboBox>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

using B = CDialogConfigBasic;

// The two combo boxes and the link are not in this table; OnInitDialog creates them and places
// them in the same dialog units, with the boxes beside their captions at y 78 and 95.
const dlg_template basic_template = {
    IDD_CONFIG_BASIC,
    "",
    264,
    200,
    {
        {B::IDC_LABEL1, dlg_kind::label, "Interface Settings", 7, 5, 180, 9},
        {B::IDC_SHOW_SPLASH, dlg_kind::check_box, "&Show splash screen on startup", 15, 18, 240, 10},
        {B::IDC_HIDE_OFFLINES, dlg_kind::check_box, "&Hide offline network members", 15, 31, 240, 10},
        {B::IDC_ENABLE_CHAT, dlg_kind::check_box, "&Enable chat", 15, 44, 240, 10},
        {B::IDC_LABEL2, dlg_kind::label, "Peer Connections", 7, 63, 180, 9},
        {B::IDC_LABEL3, dlg_kind::label, "E&ncryption", 15, 78, 70, 8},
        {B::IDC_LABEL4, dlg_kind::label, "C&ompression", 15, 95, 70, 8},
        {B::IDC_LABEL5, dlg_kind::label, "Software Updates", 7, 115, 180, 9},
        {B::IDC_AUTO_UPDATE, dlg_kind::check_box, "Enable automatic &update", 15, 128, 240, 10},
    },
};

} // namespace

CDialogConfigBasic::CDialogConfigBasic(ui& u, std::function<void()> switch_mode, QWidget* sheet)
    : CDialogPage(IDD_CONFIG_BASIC, sheet), u_(u), switch_mode_(std::move(switch_mode))
{
}

win32_config& CDialogConfigBasic::cfg() const { return static_cast<win32_config&>(u_.cfg); }

bool CDialogConfigBasic::managed() const { return managed_mode(u_.sta); }

QComboBox* CDialogConfigBasic::encryption() const { return item<QComboBox>(IDC_ENCRYPTION); }
QComboBox* CDialogConfigBasic::compression() const { return item<QComboBox>(IDC_COMPRESSION); }

bool CDialogConfigBasic::OnInitDialog()
{
    CDialogPage::OnInitDialog();
    BuildFromTemplate(basic_template);
    dlg_place(*this, new QComboBox(this), IDC_ENCRYPTION, 90, 76, 100, 12);
    dlg_place(*this, new QComboBox(this), IDC_COMPRESSION, 90, 93, 100, 12);
    auto* link = new CxLink(this);
    // A link takes no focus, so its text carries no mnemonic.
    link->setText("Advanced settings");
    dlg_place(*this, link, IDC_SWITCH_MODE, 7, 184, 120, 9);
    connect(link, &CxLink::command, this, [this] { OnSwitchMode(); });
    SetBuddy(IDC_LABEL3, IDC_ENCRYPTION);
    SetBuddy(IDC_LABEL4, IDC_COMPRESSION);
    // Comes after the template, the boxes and the link, so that all the page's controls exist when
    // the dialog is translated.
    lng_translate_dialog(this);
    for (uint32_t id : {IDC_LABEL1, IDC_LABEL2, IDC_LABEL5})
        ui_set_bold_font(GetDlgItem(id));

    const bool m = managed();
    values = basic_load(cfg(), m);
    if (!m) {
        // Both boxes list the same entries with their own item data; an
        // entry is selected as it is added when its data are the stored
        // bits, so a value that no entry has leaves the box unselected.
        for (const basic_choice& c : basic_choices) {
            const QString text = QString::fromStdString(lng_text(1, c.text_id, 0));
            encryption()->addItem(text, c.encryption);
            compression()->addItem(text, c.compression);
        }
    } else {
        // Hidden controls still exist, so UpdateData can go through all of them in either mode;
        // the two boxes just stay empty here.
        for (uint32_t id : {IDC_LABEL2, IDC_LABEL3, IDC_LABEL4, IDC_LABEL5, IDC_ENABLE_CHAT, IDC_ENCRYPTION,
                            IDC_COMPRESSION, IDC_AUTO_UPDATE})
            GetDlgItem(id)->setVisible(false);
    }
    // Must follow the filling: Qt makes the first entry added to an empty box current, and the
    // findData in UpdateData then picks the stored one or, at -1, clears the choice.
    UpdateData(false);
    return true;
}

void CDialogConfigBasic::UpdateData(bool save)
{
    const std::pair<uint32_t, int*> boxes[] = {
        {IDC_SHOW_SPLASH, &values.show_splash},
        {IDC_HIDE_OFFLINES, &values.hide_offlines},
        {IDC_ENABLE_CHAT, &values.enable_chat},
        {IDC_AUTO_UPDATE, &values.auto_update},
    };
    for (auto [id, value] : boxes) {
        auto* box = item<QCheckBox>(id);
        if (save)
            *value = box->isChecked() ? 1 : 0;
        else
            box->setChecked(*value != 0);
    }
    const std::pair<QComboBox*, uint32_t*> choices[] = {
        {encryption(), &values.encryption},
        {compression(), &values.compression},
    };
    for (auto [box, data] : choices) {
        // A box with nothing chosen saves 0, which covers the empty boxes of managed mode and a
        // stored value that matches no entry.
        if (save)
            *data = box->currentIndex() < 0 ? 0 : box->currentData().toUInt();
        else
            box->setCurrentIndex(box->findData(*data));
    }
}

void CDialogConfigBasic::OnOK()
{
    UpdateData(true);
    basic_store(values, cfg(), managed());
}

void CDialogConfigBasic::OnSwitchMode()
{
    // The switch stays even when the window is then cancelled.
    auto& state = static_cast<win32_state&>(u_.sta);
    state.settings_advanced = true;
    state.changed = true;
    // An empty std::function would throw when called, so a page made without a callback only sets
    // the flags.
    if (switch_mode_)
        switch_mode_();
}
