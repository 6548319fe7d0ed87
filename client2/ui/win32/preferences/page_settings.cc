/*
 * Builds the advanced settings list and moves values between a tree of items, the list's rows and
 * the one editor shown below it. OnInitDialog makes the tree, the controls and the rows, then
 * connects the signals and starts listening, in that order, because the later steps use what the
 * earlier ones made. Selecting a row makes its item current_; the editor handlers change that
 * item's copy, and refresh_row then rewrites the row. A row keeps its item and the item keeps its
 * row_index, so each can be found from the other. OnOK hands the whole tree to settings_store.
 */
#include "client2/ui/win32/preferences/page_settings.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>

#include "client2/shared/cfg_secret.h"
#include "client2/shared/cfg_wstring.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/preferences/settings_color_list.h"
#include "client2/ui/preferences/settings_editor.h"
#include "client2/ui/preferences/settings_leave.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "client2/ui/win32/controls/cc_combo_box.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/peer_window/dialog_peer_label.h"
#include "client2/ui/win32/peer_window/dialog_set_password.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/preferences/page_settings_rows.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "common/log.h"

using namespace settings_ids;

namespace {

// Every editor sits on the row of Reset, vertically centred on it; the
// kinds share the space between "Value:" and Set, and the kinds without
// Set or Reset use their places.
const dlg_template settings_template = {
    IDD_CONFIG_SETTINGS,
    "",
    264,
    200,
    {
        {IDC_VALUE, dlg_kind::label, "Value:", 7, 167, 30, 8},
        {IDC_EDIT, dlg_kind::edit, "", 38, 165, 136, 12},
        {IDC_ADDR, dlg_kind::edit, "", 38, 165, 96, 12},
        {IDC_PORT, dlg_kind::edit, "", 138, 165, 36, 12},
        {IDC_CONST_VALUE, dlg_kind::edit, "", 7, 165, 209, 12},
        {IDC_OPEN, dlg_kind::button, "O&pen...", 219, 164, 38, 14},
        {IDC_CUSTOM_VALUE, dlg_kind::edit, "", 38, 165, 136, 12},
        {IDC_SET_CUST, dlg_kind::button, "&Set...", 178, 164, 38, 14},
        {IDC_CUSTOM_COLOR, dlg_kind::button, "&Custom...", 138, 164, 48, 14},
        {IDC_SET, dlg_kind::button, "&Set", 178, 164, 38, 14},
        {IDC_RESET, dlg_kind::button, "&Reset", 219, 164, 38, 14},
    },
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// Only stores its arguments; no control or item exists until OnInitDialog. cfg and sta are kept as
// references, so both objects must outlive the page.
CDialogConfigSettings::CDialogConfigSettings(ui& u, std::function<void()> switch_mode, win32_config& cfg,
                                             win32_state& sta, std::string program_folder, QWidget* sheet)
    : CDialogPage(IDD_CONFIG_SETTINGS, sheet), u_(u), switch_mode_(std::move(switch_mode)), cfg_(cfg), sta_(sta),
      program_folder_(std::move(program_folder))
{
}

// OnDestroy may already have run when the window went, so its steps have to bear being run twice.
CDialogConfigSettings::~CDialogConfigSettings() { OnDestroy(); }

QTreeWidget* CDialogConfigSettings::list() const { return item<QTreeWidget>(IDC_VALUES); }

// The cast gives null when the control is of another class, and also when GetDlgItem finds none.
CcComboBox* CDialogConfigSettings::colors() const { return dynamic_cast<CcComboBox*>(GetDlgItem(IDC_COLORS)); }

bool CDialogConfigSettings::OnInitDialog()
{
    CDialogPage::OnInitDialog();
    BuildFromTemplate(settings_template);
    // The tree comes before the rows, which insert_rows makes from it. The page passes itself as
    // the callback through which custom items open their dialogs.
    settings_tree_build(tree_, cfg_, sta_, {u_.load_ipv6_bits(), program_folder_}, *this);

    // These controls are not in the template and are placed by hand on the same grid. They keep
    // the editor row's centre line: the radio buttons start at 166 and are 10 high, the combo
    // boxes start at 164 and are 14 high, and both centre on 171, as Reset does.
    auto* view = new QTreeWidget(this);
    dlg_place(*this, view, IDC_VALUES, 7, 5, 250, 154);
    auto* yes = new QRadioButton("Yes", this);
    dlg_place(*this, yes, IDC_ENABLE, 38, 166, 40, 10);
    auto* no = new QRadioButton("No", this);
    dlg_place(*this, no, IDC_DISABLE, 80, 166, 40, 10);
    auto* choice = new QComboBox(this);
    dlg_place(*this, choice, IDC_ENUM, 38, 164, 136, 14);
    auto* colors = new CcComboBox(this);
    dlg_place(*this, colors, IDC_COLORS, 38, 164, 96, 14);
    auto* link = new CxLink(this);
    link->setText("Basic settings");
    dlg_place(*this, link, IDC_SWITCH_MODE, 7, 186, 120, 8);
    // Has to follow the creation of the last control, so that the texts set by hand above are
    // covered together with the template's.
    lng_translate_dialog(this);

    // A report view: whole rows, one selectable, the selection shown also
    // without the focus, the cells' whole texts as tips.
    view->setRootIsDecorated(false);
    view->setIndentation(0);
    view->setItemsExpandable(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSortingEnabled(false);
    view->setUniformRowHeights(true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont bold = view->font();
    bold.setWeight(QFont::Bold);
    // The view does not take ownership of a delegate; passing it as the parent is what frees the
    // delegate with the view.
    view->setItemDelegate(new settings_row_delegate(bold, view));
    view->setColumnCount(3);
    view->setHeaderLabels({qs(lng_text(IDD_CONFIG_SETTINGS, IDC_VALUES, 1)), QString(),
                           qs(lng_text(IDD_CONFIG_SETTINGS, IDC_VALUES, 2))});
    QHeaderView* header = view->header();
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(0);
    // The modified mark keeps its width: its column cannot be resized.
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    // The horizontal scroll bar is off, so the columns must fit, with room kept for the vertical
    // one. With a client width of 440 and a scroll bar of 17, the label gets 440 * 11 / 20 = 242,
    // the mark 18 and the value 440 - 242 - 18 - 17 = 163. A very narrow list gives the value
    // column 0 instead of a negative width.
    const int client = view->contentsRect().width();
    const int first = client * 11 / 20;
    view->setColumnWidth(0, first);
    view->setColumnWidth(1, 18);
    view->setColumnWidth(2, std::max(0, client - first - 18 - style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
    insert_rows();

    // Five characters are enough for the highest port, 65535.
    item<QLineEdit>(IDC_ADDR)->setMaxLength(128);
    item<QLineEdit>(IDC_PORT)->setMaxLength(5);
    // Read-only rather than disabled, so the user can still select and copy the text.
    for (uint32_t id : {IDC_CONST_VALUE, IDC_CUSTOM_VALUE})
        item<QLineEdit>(id)->setReadOnly(true);
    // Text numbers start at 1 because number 0 names the extra entry that refresh_colors adds for
    // a colour outside this list. Positions must match settings_fixed_colors, since refresh_colors
    // takes the first position after them as the extra entry's.
    for (size_t n = 0; n < settings_fixed_colors.size(); n++)
        colors->addItem(qs(lng_text(IDD_CONFIG_SETTINGS, IDC_COLORS, uint32_t(n + 1))),
                        QVariant::fromValue(settings_fixed_colors[n]));

    // Also fires when code changes the current row, which is how select_item ends up in
    // on_row_selected.
    connect(view, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row) { on_row_selected(row); });
    connect(view, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) { OnDoubleClick(row); });
    connect(item<QPushButton>(IDC_RESET), &QPushButton::clicked, this, [this] { OnReset(); });
    connect(item<QPushButton>(IDC_SET), &QPushButton::clicked, this, [this] { OnSet(); });
    // clicked and activated report only what the user does, not setChecked or setCurrentIndex.
    // refresh_editor can therefore fill these controls without its own changes coming back as
    // edits.
    connect(yes, &QRadioButton::clicked, this, [this] { OnYesNo(true); });
    connect(no, &QRadioButton::clicked, this, [this] { OnYesNo(false); });
    connect(choice, &QComboBox::activated, this, [this](int i) { OnEnumChanged(i); });
    connect(colors, &QComboBox::activated, this, [this](int i) { OnColorChanged(i); });
    connect(item<QPushButton>(IDC_CUSTOM_COLOR), &QPushButton::clicked, this, [this] { OnCustomColor(); });
    connect(item<QPushButton>(IDC_OPEN), &QPushButton::clicked, this, [this] { OnOpen(); });
    connect(item<QPushButton>(IDC_SET_CUST), &QPushButton::clicked, this, [this] { OnSetCustom(); });
    connect(link, &CxLink::command, this, [this] { OnSwitchMode(); });

    // No row is selected yet: every editor, "Value:", Set and Reset hidden.
    for (uint32_t id : settings_editor_controls())
        GetDlgItem(id)->setVisible(false);
    for (uint32_t id : {IDC_VALUE, IDC_SET, IDC_RESET})
        GetDlgItem(id)->setVisible(false);
    balloon_.Create(this);
    // Started last, because an answer may arrive from here on and on_load_ipv6 works on the tree,
    // the rows and the editor.
    listen_.start(u_, this);
    return true;
}

// Listening stops first, so that no answer is handed to a page whose controls are going away.
void CDialogConfigSettings::OnDestroy()
{
    listen_.stop();
    balloon_.Hide();
}

// Adds one top-level row per entry, groups included, and ties row and item together in both
// directions.
void CDialogConfigSettings::insert_rows()
{
    QTreeWidget* view = list();
    const std::vector<settings_row> rows = settings_rows_of(tree_);
    for (const settings_row& r : rows) {
        auto* row = new QTreeWidgetItem(view);
        settings_set_row_item(row, r.item);
        // This index stays right only while rows are neither added, removed nor sorted, so any
        // such change has to renumber the items.
        r.item->row_index = view->indexOfTopLevelItem(row);
        row->setText(0, qs(r.label));
        // The tip takes the item's own label, while the cell shows the row's form of it.
        row->setToolTip(0, qs(r.item->label));
        row->setTextAlignment(1, Qt::AlignCenter);
        // has_value is what permits the static_cast below; a row without it gets no value text.
        if (!r.group && r.has_value) {
            const auto* v = static_cast<const cfg_item_value*>(r.item);
            row->setText(2, qs(v->text()));
            row->setToolTip(2, row->text(2));
        }
    }
}

// Does nothing for a null item or one without a row of its own. The check that the row points back
// to the item keeps a stale or unset row_index from selecting another item's row.
void CDialogConfigSettings::select_item(cfg_item* item)
{
    QTreeWidget* view = list();
    QTreeWidgetItem* row = item && view ? view->topLevelItem(item->row_index) : nullptr;
    if (!row || settings_row_item(row) != item)
        return;
    view->scrollToItem(row);
    // The signal runs on_row_selected before this call returns, so current_ is already the new
    // item when the caller goes on. OnDoubleClick depends on that.
    view->setCurrentItem(row);
}

// A null row means that the list has no current row; current_ and the editor then stay as they
// were.
void CDialogConfigSettings::on_row_selected(QTreeWidgetItem* row)
{
    if (!row)
        return;
    cfg_item* next = settings_row_item(row);
    if (!next) {
        log_assert_failed("pNMLV->lParam", "DialogConfigSettings", __LINE__);
        return;
    }
    // Between two items of one kind the controls stay and only their contents change. The kind ~0u
    // stands for having had no item before.
    if (!current_ || current_->type() != next->type())
        swap_editors(current_ ? current_->type() : ~0u, next->type());
    // Must be set before the refresh, which reads current_ and takes no argument.
    current_ = next;
    refresh_editor();
}

// Hides the old kind's controls before showing the new one's, so a control that both kinds list
// ends up visible. "Value:", Set and Reset are set either way from the new kind's flags.
void CDialogConfigSettings::swap_editors(uint32_t from_kind, uint32_t to_kind)
{
    for (uint32_t id : settings_editor_of(from_kind).controls)
        GetDlgItem(id)->setVisible(false);
    const settings_editor_row to = settings_editor_of(to_kind);
    for (uint32_t id : to.controls)
        GetDlgItem(id)->setVisible(true);
    GetDlgItem(IDC_VALUE)->setVisible(to.value);
    GetDlgItem(IDC_SET)->setVisible(to.set);
    GetDlgItem(IDC_RESET)->setVisible(to.reset);
}

void CDialogConfigSettings::redraw_row(cfg_item* item)
{
    QTreeWidget* view = list();
    QTreeWidgetItem* row = item && view ? view->topLevelItem(item->row_index) : nullptr;
    if (!row)
        return;
    // The delegate reads the item's enabled state when it paints.
    view->viewport()->update(view->visualItemRect(row));
}

// Rewrites the mark and the value text from the item's copy. An item without a row or a value is
// skipped.
void CDialogConfigSettings::refresh_row(cfg_item* item)
{
    if (!item)
        item = current_;
    QTreeWidget* view = list();
    QTreeWidgetItem* row = item && view ? view->topLevelItem(item->row_index) : nullptr;
    auto* v = dynamic_cast<cfg_item_value*>(item);
    if (!row || !v || item->type() == CIT_group)
        return;
    row->setText(1, v->is_modified() ? QString::fromUtf8("\u066D") : QString());
    row->setText(2, qs(v->text()));
    row->setToolTip(2, row->text(2));
    // A change here may enable or disable the dependents but leaves their texts alone, so a
    // repaint is enough. It goes one level deep: dependents of dependents are not visited.
    for (cfg_item_value* d : v->dependents)
        redraw_row(d);
}

// Lets settings_can_leave drive this page through a small adapter: it can ask for the current
// item, select another and run Set.
bool CDialogConfigSettings::can_leave()
{
    struct leave_page final : settings_leave_page {
        CDialogConfigSettings& p;
        explicit leave_page(CDialogConfigSettings& page) : p(page) {}
        cfg_item* current() const override { return p.current_; }
        void select(cfg_item_value* item) override { p.select_item(item); }
        // OnSet works on the current item and its boxes alone, so another item must be selected
        // before this is called. A result of 0 means that the value was taken or that the kind has
        // no Set.
        uint32_t set() override
        {
            p.OnSet();
            return p.last_set_error_;
        }
    } page(*this);
    return settings_can_leave(tree_, page);
}

void CDialogConfigSettings::OnOK() { settings_store(tree_); }

// A refused value keeps the user on this page with the state untouched. The callback runs last,
// after the state is updated, and the page uses none of its members afterwards.
void CDialogConfigSettings::OnSwitchMode()
{
    if (!can_leave())
        return;
    sta_.settings_advanced = false;
    sta_.changed = true;
    if (switch_mode_)
        switch_mode_();
}

// The result code is not looked at: any answer ends the wait. Until then the item may show a
// display_override in place of its options; clearing it and loading again brings the options back.
void CDialogConfigSettings::on_load_ipv6(uint8_t)
{
    cfg_item_enum* mode = tree_.ip_mode;
    if (!mode)
        return;
    mode->display_override.clear();
    mode->editable = true;
    mode->load();
    refresh_row(mode);
    // Another item's editor may be open, and that one must keep what the user has typed.
    if (current_ == mode)
        refresh_editor();
}

// Returns true only when the dialog was confirmed and its text converted to UTF-8; otherwise
// password keeps its old value.
bool CDialogConfigSettings::on_edit_password(std::string& password, uint32_t info)
{
    CDialogSetPassword dlg(u_, this);
    // The proxy's and the peers' passwords go into the engine's settings
    // file, whose encrypted values hold no more.
    dlg.max_bytes = cfg_secret_max;
    // With info 0 the dialog keeps its own text.
    if (info)
        dlg.info = lng_text(1, info, 0);
    utf8_to_utf16(password, dlg.text);
    std::string typed;
    if (dlg.DoModal() != IDOK || !utf16_to_utf8(dlg.text, typed))
        return false;
    // The old password is wiped before the move, which may release its memory.
    secret_wipe(password);
    password = std::move(typed);
    return true;
}

// Both texts are converted before either output is assigned, so the caller gets both new formats
// or keeps both old ones.
bool CDialogConfigSettings::on_edit_label_format(std::string& connected, std::string& disconnected)
{
    std::u16string conn, disc;
    utf8_to_utf16(connected, conn);
    utf8_to_utf16(disconnected, disc);
    CDialogPeerLabel dlg(u_, this, conn, disc);
    std::string c, d;
    if (dlg.DoModal() != IDOK || !utf16_to_utf8(dlg.connected, c) || !utf16_to_utf8(dlg.disconnected, d))
        return false;
    connected = std::move(c);
    disconnected = std::move(d);
    return true;
}
