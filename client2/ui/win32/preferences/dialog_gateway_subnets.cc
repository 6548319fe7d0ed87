/*
 * Edits the remote subnets of a gateway domain with a list page and a small modal dialog for one
 * address and mask. The page works on working_, a copy taken at opening, whose entries match the
 * rows of the view index for index; OnOK hands it to the sheet's record. For adding and editing,
 * the dialog gets a copy of that list to check against, and the page takes over one entry from it
 * after IDOK. The sheet may want to end during a modal run, so run_subnet asks sheet_ending before
 * it accepts a result.
 */
#include "client2/ui/win32/preferences/dialog_gateway_subnets.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "common/text_forms.h"

namespace {

enum : uint32_t {
    LBL_addr = 2111,
    LBL_mask,
};

const dlg_template subnet_template = {
    IDD_SUBNET,
    "Network Subnet",
    180,
    68,
    {
        {LBL_addr, dlg_kind::label, "&Network address:", 7, 9, 70, 8},
        {IDC_NET_ADDR, dlg_kind::edit, "", 80, 7, 93, 12},
        {LBL_mask, dlg_kind::label, "&Subnet mask:", 7, 27, 70, 8},
        {IDC_MASK, dlg_kind::edit, "", 80, 25, 93, 12},
        {IDOK, dlg_kind::default_button, "OK", 69, 47, 50, 14},
        {IDCANCEL, dlg_kind::button, "Cancel", 123, 47, 50, 14},
    },
};

const dlg_template rem_net_template = {
    IDD_GATEWAY_REM_NET,
    "",
    244,
    206,
    {
        {IDC_TEXT1, dlg_kind::label,
         "Add network subnets that are connected to this LAN. Other Tarnell clients will be able to access these "
         "subnets via your Tarnell gateway client.",
         7, 5, 230, 26},
        {IDC_ADD, dlg_kind::button, "&Add...", 7, 184, 56, 14},
        {IDC_EDIT, dlg_kind::button, "&Edit...", 67, 184, 56, 14},
        {IDC_REMOVE, dlg_kind::button, "&Remove", 127, 184, 56, 14},
    },
};

constexpr int addr_max = 15;

QString addr_text(uint32_t a) { return QString::fromStdString(ip4_to_text(a)); }

} // namespace

// An index of -1 asks for a new entry, and an index within the list edits that entry. The dialog
// changes its own list_, so after a cancel the caller's list is as before.
CDialogSubnet::CDialogSubnet(std::vector<gw_subnet> list, int index, QWidget* parent)
    : ui_dialog(IDD_SUBNET, parent), list_(std::move(list)), index_(index)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

CDialogSubnet::~CDialogSubnet() = default;

bool CDialogSubnet::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    BuildFromTemplate(subnet_template);
    setFixedSize(size());
    lng_translate_dialog(this);
    SetBuddy(LBL_addr, IDC_NET_ADDR);
    SetBuddy(LBL_mask, IDC_MASK);
    balloon_.Create(this);
    std::u16string addr, mask;
    // With the -1 that OnAdd passes, both edits start blank.
    if (index_ >= 0 && size_t(index_) < list_.size()) {
        addr = addr_text(list_[size_t(index_)].first).toStdU16String();
        mask = addr_text(list_[size_t(index_)].second).toStdU16String();
    }
    LoadText(IDC_NET_ADDR, addr, addr_max);
    LoadText(IDC_MASK, mask, addr_max);
    return true;
}

void CDialogSubnet::OnOK()
{
    std::u16string addr, mask;
    TakeText(IDC_NET_ADDR, addr);
    TakeText(IDC_MASK, mask);
    gw_subnet s;
    // The check gets the whole list and the index of the entry being edited, so it can compare the
    // input with the other entries. On a fault the dialog stays open and keeps what was typed.
    if (dlg_check failed = gw_subnet_check(list_, index_, dlg_utf8(addr), dlg_utf8(mask), &s)) {
        balloon_.ShowError(failed->control, failed->text);
        return;
    }
    // OnAdd finds the new entry through index(), so index_ must now hold its position and no
    // longer -1.
    index_ = gw_subnet_store(list_, index_, s);
    EndDialog(IDOK);
}

CDialogGwRemNet::CDialogGwRemNet(ui& u, const std::string& domain, vpn_domain_cfg& target, QWidget* sheet)
    : CDialogPage(IDD_GATEWAY_REM_NET, sheet), u_(u), domain_(domain), target_(target)
{
}

CDialogGwRemNet::~CDialogGwRemNet() { OnDestroy(); }

QTreeWidget* CDialogGwRemNet::list() const { return item<QTreeWidget>(IDC_SUBNETS); }

bool CDialogGwRemNet::OnInitDialog()
{
    CDialogPage::OnInitDialog();
    auto* found = u_.find_domain(domain_);
    if (!found) {
        EndDialog(IDCANCEL);
        return true;
    }
    BuildFromTemplate(rem_net_template);
    auto* view = new QTreeWidget(this);
    dlg_place(*this, view, IDC_SUBNETS, 7, 34, 230, 146);
    lng_translate_dialog(this);
    if (auto* text = item<QLabel>(IDC_TEXT1))
        text->setWordWrap(true);
    balloon_.Create(this);

    // A report view: whole rows, one selectable, headers that do not sort.
    view->setRootIsDecorated(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSortingEnabled(false);
    view->header()->setSectionsClickable(false);
    view->setColumnCount(2);
    view->setHeaderLabels({QString::fromStdString(lng_text(IDD_GATEWAY_REM_NET, IDC_SUBNETS, 1)),
                           QString::fromStdString(lng_text(IDD_GATEWAY_REM_NET, IDC_SUBNETS, 2))});
    // The client width: the list's own, inside its frame (the viewport is
    // laid out only when the page first shows).
    const int half = view->contentsRect().width() / 2;
    view->setColumnWidth(0, half);
    view->setColumnWidth(1, half);

    // A copy, so additions, edits and removals stay on this page until OnOK.
    working_ = found->cfg.subnets;
    for (size_t i = 0; i < working_.size(); i++)
        set_row(int(i), working_[i]);

    connect(item<QPushButton>(IDC_ADD), &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(item<QPushButton>(IDC_EDIT), &QPushButton::clicked, this, [this] { OnEdit(); });
    connect(item<QPushButton>(IDC_REMOVE), &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(view, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
    // A row becoming selected enables the buttons; a selection that is only
    // cleared leaves them as they are.
    connect(view, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!list()->selectedItems().isEmpty())
            update_buttons();
    });
    // The handler above ignores an empty selection, so the buttons need this call to start out
    // disabled.
    update_buttons();
    return true;
}

// A row that does not exist yet is appended: with two rows in the view, set_row(2, s) makes the
// third. New rows must therefore come in order, since a higher number would also add just one row
// at the end.
void CDialogGwRemNet::set_row(int row, const gw_subnet& s)
{
    QTreeWidget* view = list();
    QTreeWidgetItem* it = view->topLevelItem(row);
    if (!it)
        it = new QTreeWidgetItem(view);
    it->setText(0, addr_text(s.first));
    it->setText(1, addr_text(s.second));
}

void CDialogGwRemNet::update_buttons()
{
    const bool selected = !list()->selectedItems().isEmpty();
    GetDlgItem(IDC_EDIT)->setEnabled(selected);
    GetDlgItem(IDC_REMOVE)->setEnabled(selected);
}

bool CDialogGwRemNet::run_subnet(CDialogSubnet& dlg)
{
    open_ = &dlg;
    const int rc = dlg.DoModal();
    // Cleared before sheet_ending is asked, because ending the sheet may lead to OnDestroy, which
    // would otherwise call EndDialog on a dialog that has finished.
    open_ = nullptr;
    // This is asked even after IDOK. If the sheet put off its end during the run, the call carries
    // that out, and the false result keeps the caller from taking over the entry.
    if (sheet_ending && sheet_ending())
        return false;
    return rc == IDOK;
}

void CDialogGwRemNet::OnAdd()
{
    CDialogSubnet dlg(working_, -1, this);
    if (run_subnet(dlg)) {
        // The entry goes to the end of working_ and of the view alike, whatever its position in
        // the dialog's list, which keeps the two in step.
        working_.push_back(dlg.list()[size_t(dlg.index())]);
        set_row(int(working_.size()) - 1, working_.back());
    }
    update_buttons();
}

void CDialogGwRemNet::OnEdit()
{
    const QList<QTreeWidgetItem*> sel = list()->selectedItems();
    if (sel.isEmpty())
        return;
    const int row = list()->indexOfTopLevelItem(sel.first());
    CDialogSubnet dlg(working_, row, this);
    // Events are handled during the modal run, so the row found before it is tested against the
    // list again.
    if (run_subnet(dlg) && size_t(row) < working_.size()) {
        working_[size_t(row)] = dlg.list()[size_t(row)];
        set_row(row, working_[size_t(row)]);
    }
}

void CDialogGwRemNet::OnRemove()
{
    const QList<QTreeWidgetItem*> sel = list()->selectedItems();
    if (sel.isEmpty())
        return;
    const int row = list()->indexOfTopLevelItem(sel.first());
    // takeTopLevelItem gives the item to the caller, who has to delete it. The entry of the same
    // index then leaves working_, so later rows and entries move up together.
    delete list()->takeTopLevelItem(row);
    working_.erase(working_.begin() + row);
    // Removing the last remaining row leaves nothing selected, a change that the selection handler
    // ignores, so the buttons are disabled here.
    update_buttons();
}

// Replaces the record's whole list, so removing every row stores an empty one.
void CDialogGwRemNet::OnOK()
{
    if (u_.find_domain(domain_))
        target_.subnets = working_;
}

// run_subnet sets open_ for the length of a modal run. EndDialog makes that run return with
// IDCANCEL; at other times there is nothing to end.
void CDialogGwRemNet::OnDestroy()
{
    if (open_)
        open_->EndDialog(IDCANCEL);
}

void CDialogGwRemNet::ShowError(uint32_t text, int row)
{
    // Selecting the row shows which entry the balloon means. topLevelItem returns null for a row
    // outside the list, such as -1, and the selection then stays as it is.
    if (QTreeWidgetItem* it = list() ? list()->topLevelItem(row) : nullptr)
        list()->setCurrentItem(it);
    balloon_.ShowError(IDC_SUBNETS, text);
}
