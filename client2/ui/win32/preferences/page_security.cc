/*
 * Lists the client's own public key and those of its peers, and lets the user change a peer's
 * trust or remove its key. model_ holds the peer keys and the tree shows them under the same row
 * numbers, so the two must change in step; row 0 is the client's own key, for which model_.row
 * gives null. Keys arrive as pages of ids, then one record for each id, and records pass through
 * place. Trust changes and removals are sent at once from the menu, while the check box waits for
 * OnOK.
 */
#include "client2/ui/win32/preferences/page_security.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

#include <ctime>

#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_config.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/preferences/key_list_model.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/text/str_utils.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "common/log.h"

namespace {

const dlg_template security_template = {
    IDD_CONFIG_SECURITY,
    "",
    250,
    200,
    {
        {IDC_LABEL1, dlg_kind::label, "Security", 7, 5, 120, 9},
        {IDC_BLOCK_BY_DEFAULT, dlg_kind::check_box, "&Block new network members by default", 15, 18, 228, 10},
        {IDC_LABEL2, dlg_kind::label, "Public RSA Keys", 7, 36, 120, 9},
    },
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// The check box says the opposite of the stored flag, so auto_trust true gives block 0; OnOK turns
// it round again. The record is held by reference and must outlive the page.
CDialogConfigSecurity::CDialogConfigSecurity(ui& u, shared_config& edited, QWidget* sheet)
    : CDialogPage(IDD_CONFIG_SECURITY, sheet), block(edited.auto_trust ? 0 : 1), u_(u), edited_(edited)
{
}

// Stops listening even when no sheet has called OnDestroy before; after a sheet has, it simply
// runs a second time.
CDialogConfigSecurity::~CDialogConfigSecurity() { OnDestroy(); }

QTreeWidget* CDialogConfigSecurity::list() const { return item<QTreeWidget>(IDC_KEYS); }

bool CDialogConfigSecurity::OnInitDialog()
{
    CDialogPage::OnInitDialog();
    BuildFromTemplate(security_template);
    auto* view = new QTreeWidget(this);
    dlg_place(*this, view, IDC_KEYS, 7, 49, 236, 145);
    lng_translate_dialog(this);
    ui_set_bold_font(GetDlgItem(IDC_LABEL1));
    ui_set_bold_font(GetDlgItem(IDC_LABEL2));
    item<QCheckBox>(IDC_BLOCK_BY_DEFAULT)->setChecked(block != 0);

    // A report view: whole rows, several selectable, headers that do not
    // sort, a cell's whole text as its tip.
    view->setRootIsDecorated(false);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSortingEnabled(false);
    view->header()->setSectionsClickable(false);
    view->setColumnCount(4);
    QStringList captions;
    for (uint32_t n = 1; n <= 4; n++)
        captions << qs(lng_text(IDD_CONFIG_SECURITY, IDC_KEYS, n));
    view->setHeaderLabels(captions);
    // The columns fit their cells within the list's width, never past it.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A cut fingerprint keeps its start and its end, the parts people compare.
    view->setTextElideMode(Qt::ElideMiddle);
    // When rows start or stop needing the scroll bar its range changes, and with it the width left
    // for the columns.
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { FitColumns(); });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnKeyMenu(pos); });

    // Constructing the item with the view adds it as the first row, before any key has been asked
    // for; its name and fingerprint come from the texts and cfg, not from model_.
    auto* own = new QTreeWidgetItem(view);
    own->setText(0, qs(lng_text(1, IDS_IDENTITY_YOU, 0)));
    own->setText(3, qs(key_fingerprint_text(u_.cfg.client_pub)));
    own->setToolTip(0, own->text(0));
    own->setToolTip(3, own->text(3));
    FitColumns();

    // Listening starts before the first request goes out, so its answer finds this page ready.
    listen_.start(u_, this);
    ui_ipc_send_enum_peer_keys(u_, 0, u_.cfg.peer_key_count);
    return true;
}

void CDialogConfigSecurity::OnOK()
{
    if (auto* box = item<QCheckBox>(IDC_BLOCK_BY_DEFAULT))
        block = box->isChecked() ? 1 : 0;
    edited_.auto_trust = block == 0;
}

void CDialogConfigSecurity::OnDestroy()
{
    listen_.stop();
    model_.clear();
}

void CDialogConfigSecurity::on_enum_peer_keys(uint8_t rc, uint32_t first, const std::set<std::string>& ids)
{
    // The core has logged a failed answer; the listing ends there.
    if (rc != IPCR_ok)
        return;
    // An id alone makes no row; the row appears when on_get_peer_key brings the record.
    for (const std::string& id : ids)
        ui_ipc_send_get_peer_key(u_, id);
    // The next page is asked for only after this one has come, and no value from
    // key_list_next_page ends the listing.
    if (std::optional<uint32_t> next = key_list_next_page(first, ids.size(), u_.cfg.peer_key_count))
        ui_ipc_send_enum_peer_keys(u_, *next, u_.cfg.peer_key_count);
}

void CDialogConfigSecurity::on_get_peer_key(uint8_t rc, const std::string& id, const peer_key& rec)
{
    if (!ASSERT(rc == IPCR_ok))
        return;
    place(id, rec);
}

void CDialogConfigSecurity::on_ev_set_peer_key(const std::string& id, const peer_key& rec) { place(id, rec); }

void CDialogConfigSecurity::on_ev_del_peer_key(const std::string& id)
{
    // An id without a row is passed over, as for a key whose row OnKeyCommand has already deleted.
    const key_list_model::place at = model_.find(id);
    if (at.found)
        delete_row(at.index);
}

void CDialogConfigSecurity::place(const std::string& id, const peer_key& rec)
{
    if (!list())
        return;
    // put reports whether the id was new, so a key that arrives twice, once from the listing and
    // once as an event, updates its row instead of adding another.
    const auto [index, inserted] = model_.put(id, rec);
    if (inserted)
        insert_row(index);
    else
        refresh_row(index);
}

void CDialogConfigSecurity::insert_row(size_t index)
{
    const key_row* r = model_.row(index);
    auto* it = new QTreeWidgetItem;
    it->setText(0, qs(r->id));
    // The label column is set only here: a peer not known at this moment leaves it empty, and
    // refresh_row does not touch it later.
    auto* found = u_.find_peer(r->id);
    if (found) {
        const win32_peer* peer = found;
        // A peer's own label settings count only when label_type is not 0; otherwise, or without a
        // cfg, the defaults apply.
        const peer_cfg& labels = peer->cfg && peer->cfg->label_type != 0 ? *peer->cfg : u_.cfg.label_defaults;
        it->setText(1, qs(lbl_render(labels.disc_items, peer, u_.cfg.stats_win)));
    }
    it->setToolTip(0, it->text(0));
    it->setToolTip(1, it->text(1));
    list()->insertTopLevelItem(int(index), it);
    refresh_row(index);
    // A menu that is open was built for the rows as they were, so a new row closes it.
    end_menu();
}

void CDialogConfigSecurity::FitColumns()
{
    QTreeWidget* view = list();
    if (!view)
        return;
    // The client width: the list's own inside its frame, less the scroll bar
    // once the rows need one (the viewport is laid out only when the page
    // first shows, so its own width is not yet to be trusted).
    int avail = view->contentsRect().width();
    QScrollBar* bar = view->verticalScrollBar();
    // A maximum above 0 means the rows do not all fit. A list 300 pixels wide inside its frame
    // with a 17 pixel bar then has 283 to share.
    if (bar->maximum() > 0)
        avail -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // Each column's need as the view measures it: its widest cell or its
    // caption, whichever is wider.
    std::vector<int> need;
    for (int c = 0; c < view->columnCount(); c++) {
        // Resizing is how the need is measured; these widths are passing, and the loop at the end
        // sets the ones that fit.
        view->resizeColumnToContents(c);
        need.push_back(view->columnWidth(c));
    }
    const std::vector<int> widths = key_list_column_widths(need, avail);
    for (int c = 0; c < int(widths.size()); c++)
        view->setColumnWidth(c, widths[c]);
}

void CDialogConfigSecurity::refresh_row(size_t index)
{
    const key_row* r = model_.row(index);
    QTreeWidgetItem* it = list()->topLevelItem(int(index));
    if (!r || !it)
        return;
    it->setText(2, qs(strutils_trust_text(r->rec.trust)));
    it->setText(3, qs(r->fingerprint));
    it->setToolTip(2, it->text(2));
    it->setToolTip(3, it->text(3));
    FitColumns();
}

void CDialogConfigSecurity::delete_row(size_t index)
{
    if (!model_.erase(index))
        return;
    delete list()->takeTopLevelItem(int(index));
    FitColumns();
    end_menu();
}

void CDialogConfigSecurity::end_menu()
{
    if (open_menu_)
        open_menu_->close();
}

std::vector<size_t> CDialogConfigSecurity::selected_rows() const
{
    std::vector<size_t> rows;
    QTreeWidget* view = list();
    for (int i = 0; view && i < view->topLevelItemCount(); i++) {
        if (view->topLevelItem(i)->isSelected())
            rows.push_back(size_t(i));
    }
    return rows;
}

QMenu* CDialogConfigSecurity::BuildKeyMenu()
{
    QMenu* menu = cx_menu_load(IDR_MENU_POPUPS, MENU_POPUP_PEER_KEY, this);
    if (!menu)
        return nullptr;
    lng_translate_menu(menu, IDM_PEER_KEY);
    // The Trust submenu is the last item, after its separator.
    const int trust_pos = int(menu->actions().size()) - 1;
    lng_set_menu_pos_text(menu, trust_pos, IDM_PEER_KEY, IDM_TRUST);

    const key_menu_state s = key_menu_state_of(model_, selected_rows());
    cx_menu_grey(menu, cx_menu_item::command(ID_PEER_KEY_COPY), s.grey_copy);
    cx_menu_grey(menu, cx_menu_item::command(ID_PEER_KEY_REMOVE), s.grey_remove);
    // Any mark but one takes away the Trust submenu and its separator. The higher position goes
    // first: with trust_pos 5, deleting 4 first would move the submenu to 4 and leave nothing at
    // 5.
    if (s.mark != key_trust_mark::one) {
        cx_menu_delete(menu, cx_menu_item::at(trust_pos));
        cx_menu_delete(menu, cx_menu_item::at(trust_pos - 1));
        return menu;
    }
    const auto first = cx_menu_item::command(ID_PEER_KEY_NONE), last = cx_menu_item::command(ID_PEER_KEY_TRUSTED);
    switch (s.trust) {
    case KEY_TRUST_none:
        cx_menu_radio_check(menu, first, last, first);
        break;
    case KEY_TRUST_auto:
        cx_menu_radio_check(menu, first, last, cx_menu_item::command(ID_PEER_KEY_AUTO));
        break;
    case KEY_TRUST_user:
        cx_menu_radio_check(menu, first, last, last);
        break;
    default:
        break; // "cert" marks nothing
    }
    return menu;
}

void CDialogConfigSecurity::OnKeyMenu(const QPoint& pos)
{
    QTreeWidget* view = list();
    if (!view->itemAt(pos))
        return;
    std::unique_ptr<QMenu> menu(BuildKeyMenu());
    if (!menu)
        return;
    if (QWidget* top = window()) {
        top->raise();
        top->activateWindow();
    }
    // Set only while Track runs, because peer key events handled meanwhile can add or delete rows,
    // and end_menu then closes this menu.
    open_menu_ = menu.get();
    uint32_t id = 0;
    {
        // In the skin of the program's other menus.
        CxMenu look(cx_default_skin.popup_look, menu.get());
        id = look.Track(this, view->viewport()->mapToGlobal(pos));
    }
    // Cleared before the command runs: removing a key calls end_menu, which must not find this
    // menu any more.
    open_menu_ = nullptr;
    if (id)
        OnKeyCommand(id);
}

void CDialogConfigSecurity::set_trust(uint8_t trust)
{
    // The wall clock of the user's choice, read here on the GUI thread.
    const uint32_t now = uint32_t(std::time(nullptr));
    for (size_t index : selected_rows()) {
        // Rows whose trust the model does not change are neither sent nor redrawn.
        if (!model_.set_trust(index, trust, now))
            continue;
        const key_row* r = model_.row(index);
        ui_ipc_send_set_peer_key(u_, r->id, r->rec);
        refresh_row(index);
    }
}

void CDialogConfigSecurity::OnKeyCommand(uint32_t id)
{
    // Read again after the menu has closed, since rows may have come or gone while it was open.
    const std::vector<size_t> rows = selected_rows();
    if (rows.empty())
        return;
    const key_menu_state s = key_menu_state_of(model_, rows);
    switch (id) {
    case ID_PEER_KEY_COPY: {
        const key_row* r = model_.row(rows.front());
        ui_clipboard_set_text(this, r ? r->fingerprint : key_fingerprint_text(u_.cfg.client_pub));
        break;
    }
    case ID_PEER_KEY_REMOVE: {
        std::vector<size_t> gone;
        for (size_t index : rows) {
            const key_row* r = model_.row(index);
            if (!r)
                continue;
            ui_ipc_send_del_peer_key(u_, r->id);
            gone.push_back(index);
        }
        // From the bottom up, so the numbers still to come stay right: with rows 2 and 5, deleting
        // 2 first would turn 5 into 4.
        for (auto it = gone.rbegin(); it != gone.rend(); ++it)
            delete_row(*it);
        break;
    }
    case ID_PEER_KEY_NONE:
    case ID_PEER_KEY_TRUSTED: {
        const uint8_t trust = id == ID_PEER_KEY_NONE ? KEY_TRUST_none : KEY_TRUST_user;
        // Choosing the trust that is already marked sends nothing.
        if (s.mark == key_trust_mark::one && s.trust == trust)
            break;
        set_trust(trust);
        break;
    }
    default:
        break; // Auto-trusted only shows the state
    }
}
