#include "client2/ui/win32/preferences/dialog_config.h"

#include "client2/ui/preferences/config_mirror.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "client2/ui/win32/controls/cx_list_box.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "common/log.h"

namespace {

// The pages need 264 x 200 dialog units; the list stands as tall beside
// them.
const dlg_template config_template = {
    IDD_CONFIG,
    "Preferences",
    355,
    235,
    {
        {CDialogConfig::IDC_PAGE_FRAME, dlg_kind::label, "", 84, 7, 264, 200},
        {IDOK, dlg_kind::default_button, "OK", 244, 214, 50, 14},
        {IDCANCEL, dlg_kind::button, "Cancel", 298, 214, 50, 14},
    },
};

// The page list's colours (COLORREF, 0x00BBGGRR).
constexpr uint32_t colorref(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// The icon of each kind of entry in the strip. The settings entry keeps its
// own icon whether or not the Security entry stands before it.
enum : int { ICON_info = 0, ICON_security = 1, ICON_settings = 2 };

} // namespace

CDialogConfig::CDialogConfig(ui& u, const std::string& program_folder, QWidget* parent)
    : ui_dialog(IDD_CONFIG, parent), u_(u), info_(u, this), security_(u, u.cfg, this),
      settings_(u, [this] { switch_mode(); }, static_cast<win32_config&>(u.cfg), static_cast<win32_state&>(u.sta),
                program_folder, this),
      basic_(u, [this] { switch_mode(); }, this)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    for (CDialogPage* p : std::initializer_list<CDialogPage*>{&info_, &security_, &settings_, &basic_})
        p->setVisible(false);
}

CDialogConfig::~CDialogConfig() { OnDestroy(); }

bool CDialogConfig::managed() const { return managed_mode(u_.sta); }

CxListBox* CDialogConfig::list() const { return item<CxListBox>(IDC_LIST); }

int CDialogConfig::sheet_index(const CDialogPage* page) const
{
    for (int i = 0; i < sheet_.count(); ++i)
        if (sheet_.page(i) == page)
            return i;
    return -1;
}

bool CDialogConfig::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    BuildFromTemplate(config_template);
    setFixedSize(size());
    auto* pages = new CxListBox(this);
    dlg_place(*this, pages, IDC_LIST, 7, 7, 70, 200);
    pages->SetColors(colorref(84, 89, 102), colorref(184, 188, 197), colorref(108, 111, 124), colorref(72, 76, 88),
                     colorref(255, 255, 255));
    lng_translate_dialog(this);

    strip_ = load_png_resource(page_icons);
    pages->SetImage(&strip_);

    QWidget* frame = GetDlgItem(IDC_PAGE_FRAME);
    frame->setVisible(false);
    const QRect area = frame->geometry();

    // The entries' texts exist only in the language file.
    auto add = [&](uint32_t key, int icon, CDialogPage* page) {
        auto* entry = new QListWidgetItem(QString::fromStdString(lng_text(IDD_CONFIG, IDC_LIST, key)));
        entry->setData(Qt::UserRole, icon);
        pages->addItem(entry);
        sheet_.add(page, area);
        m_pages.push_back(page);
    };
    add(1, ICON_info, &info_);
    if (!managed())
        add(2, ICON_security, &security_);
    // Both forms of the settings entry exist in both modes; the list shows
    // one of them.
    sheet_.add(&settings_, area);
    add(4, ICON_settings, &basic_);
    if (static_cast<win32_state&>(u_.sta).settings_advanced)
        m_pages.back() = &settings_;

    pages->set_leave_check([this](int current, int proposed) { return current == proposed || sheet_.can_confirm(); });
    connect(pages, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            select_page(row);
    });
    pages->SetCurSel(0);
    select_page(0);
    listen_.start(u_, this);
    return true;
}

void CDialogConfig::select_page(int index)
{
    if (index < 0 || size_t(index) >= m_pages.size()) {
        log_assert_failed("0 <= index && index < m_pages.size()", "DialogConfig", __LINE__);
        return;
    }
    if (m_pages[size_t(index)] == current_page())
        return;
    sheet_.show(sheet_index(m_pages[size_t(index)]));
    current_ = index;
}

void CDialogConfig::switch_mode()
{
    if (m_pages.empty())
        return;
    const bool m = managed();
    const int last = int(m_pages.size()) - 1;
    if (static_cast<win32_state&>(u_.sta).settings_advanced) {
        m_pages.back() = &settings_;
        basic_.UpdateData(true);
        for (cfg_item_value* item : mirror_to_settings(basic_.values, settings_.tree(), m))
            settings_.refresh_row(item);
        settings_.refresh_editor();
        settings_.update_reset();
    } else {
        m_pages.back() = &basic_;
        mirror_to_basic(settings_.tree(), basic_.values, m);
        basic_.UpdateData(false);
    }
    select_page(last);
}

void CDialogConfig::OnOK()
{
    if (m_pages.empty() || !sheet_.can_confirm())
        return;
    std::vector<int> order{sheet_index(&info_)};
    if (!managed() && sheet_index(&security_) >= 0)
        order.push_back(sheet_index(&security_));
    // The form on show stores last, so its values win for the settings that
    // both forms edit.
    CDialogPage* shown_form = m_pages.back();
    CDialogPage* other_form = shown_form == &basic_ ? static_cast<CDialogPage*>(&settings_) : &basic_;
    order.push_back(sheet_index(other_form));
    order.push_back(sheet_index(shown_form));
    sheet_.store(order);
    u_.cfg.changed = true;
    EndDialog(IDOK);
}

void CDialogConfig::OnDestroy()
{
    listen_.stop();
    sheet_.destroy();
}

void CDialogConfig::on_set_state(const shared_state& previous)
{
    // The window closes, dropping its edits, when the settings become
    // managed while it is open, and whenever the managed bits read 2.
    const uint32_t now = u_.sta.bits2 & 3, before = previous.bits2 & 3;
    if (now == 2 || (now != 0 && now != before))
        EndDialog(IDCANCEL);
}

void CDialogConfig::on_ev_set_config(const shared_config&)
{
    // Another client set the settings: the edits are dropped.
    EndDialog(IDCANCEL);
}
