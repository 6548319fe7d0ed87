/*
 * Edits two label templates held in the public members `connected` and `disconnected`:
 * OnInitDialog copies them into the edits and OnOK alone copies them back, so every other ending
 * leaves them as the caller set them. With a peer id, the timer and the model's callbacks both
 * watch for the peer's removal and end the dialog. The timer and the callbacks start at the end of
 * OnInitDialog, when the controls exist, and done() stops both.
 */
#include "client2/ui/win32/peer_window/dialog_peer_label.h"

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

#include "client2/ui/text/lng.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/peer_window/peer_dialog_template.h"

namespace {

enum : uint32_t {
    IDC_LABEL1 = 1013,
    IDC_LABEL2 = 1016,
};

constexpr int name_column_width = 75;

// The buttons end at 43 + 14 = 57 and the macro frame begins at 64, so folding the window at the
// frame's top hides the list and nothing else. The More button has no text here because
// OnInitDialog sets it.
const dlg_template peer_label_template = {
    IDD_PEER_LABEL,
    "Change Peer Label",
    262,
    170,
    {
        {IDC_LABEL1, dlg_kind::label, "When connected", 7, 9, 70, 8, DLG_top | DLG_wrap},
        {IDC_LABEL_CONN, dlg_kind::edit, "", 80, 7, 175, 12},
        {IDC_LABEL2, dlg_kind::label, "When disconnected", 7, 25, 70, 8, DLG_top | DLG_wrap},
        {IDC_LABEL_DISC, dlg_kind::edit, "", 80, 23, 175, 12},
        {IDOK, dlg_kind::default_button, "Set", 91, 43, 52, 14},
        {IDCANCEL, dlg_kind::button, "Cancel", 147, 43, 52, 14},
        {IDC_MORE, dlg_kind::button, "", 203, 43, 52, 14},
        {IDC_MACROS_FRAME, dlg_kind::box, "", 7, 64, 248, 99, DLG_disabled},
        {IDC_MACROS, dlg_kind::list, "", 8, 65, 246, 97},
    },
};

} // namespace

CDialogPeerLabel::CDialogPeerLabel(ui& u, QWidget* parent, std::u16string connected, std::u16string disconnected,
                                   std::string peer_id)
    : ui_dialog(IDD_PEER_LABEL, parent), connected(std::move(connected)), disconnected(std::move(disconnected)),
      peer_id(std::move(peer_id)), u_(u)
{
    connect(&timer_, &QTimer::timeout, this, &CDialogPeerLabel::OnTimer);
}

// Covers a dialog destroyed without passing through done(); after done() the call finds listening_
// false and does nothing.
CDialogPeerLabel::~CDialogPeerLabel() { stop_listening(); }

win32_peer* CDialogPeerLabel::find_peer() const
{
    // A null result means "gone" only when there is a peer id, which is why callers that also run
    // without a peer test peer_id first.
    if (peer_id.empty())
        return nullptr;
    return u_.find_peer(peer_id);
}

bool CDialogPeerLabel::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    peer_dlg_build(this, peer_label_template);
    // Ends before the timer and the listening start, so nothing has to be undone on this path.
    if (!peer_id.empty() && !find_peer()) {
        EndDialog(IDCANCEL);
        return true;
    }
    connected_edit_ = item<QLineEdit>(IDC_LABEL_CONN);
    disconnected_edit_ = item<QLineEdit>(IDC_LABEL_DISC);
    for (QLineEdit* e : {connected_edit_, disconnected_edit_}) {
        // Set before the text, so a preset longer than the limit is cut too.
        e->setMaxLength(lbl_template_max);
        e->installEventFilter(this);
    }
    connected_edit_->setText(QString::fromStdU16String(connected));
    disconnected_edit_->setText(QString::fromStdU16String(disconnected));
    lng_translate_dialog(this);

    list_ = item<QTreeWidget>(IDC_MACROS);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setColumnCount(2);
    list_->setHeaderLabels({QString::fromStdString(lng_text(IDD_PEER_LABEL, IDC_MACROS, 1)),
                            QString::fromStdString(lng_text(IDD_PEER_LABEL, IDC_MACROS, 2))});
    list_->header()->setSectionsClickable(false);
    list_->header()->setSectionsMovable(false);
    list_->header()->setStretchLastSection(true);
    rows_ = lbl_macro_rows();
    for (const lbl_macro_row& r : rows_) {
        auto* row = new QTreeWidgetItem(list_, {QString::fromStdString(r.name), QString()});
        // The description is the row's tip; a macro without one shows none.
        for (int c = 0; c < 2; ++c)
            row->setToolTip(c, QString::fromStdString(r.tip));
    }
    // The names' column is 75 pixels unless the font needs more for the
    // longest name; the values take the rest.
    list_->resizeColumnToContents(0);
    // A longest name needing 60 pixels gives 75, one needing 90 gives 90.
    list_->setColumnWidth(0, std::max(name_column_width, list_->columnWidth(0)));
    // Needs the header labels and the rows in place, since it measures both.
    fit_list();

    more_ = item<QPushButton>(IDC_MORE);
    more_->setText(QString::fromStdString(lng_text(IDD_PEER_LABEL, IDC_MORE, 1)));
    connect(more_, &QPushButton::clicked, this, &CDialogPeerLabel::OnMore);

    collapsed_ = true;
    if (!peer_id.empty()) {
        timer_.start(refresh_ms_);
        refresh();
    }
    // Gives OnMore an edit to focus even if neither has reported a focus event yet.
    last_edit_ = connected_edit_;
    listening_ = true;
    ui_add_cb(u_, this);
    return true;
}

// The list as high as its rows, 2 pixels below the last one, inside a frame
// one pixel larger; the window then folds at the frame's top edge, and the
// list's growth adds to what More unfolds.
void CDialogPeerLabel::fit_list()
{
    QWidget* frame = GetDlgItem(IDC_MACROS_FRAME);
    // The first row's height counts for all rows; without a usable hint the font's height stands
    // in.
    int row_height = list_->sizeHintForRow(0);
    if (row_height <= 0)
        row_height = fontMetrics().height();
    QRect r = list_->geometry();
    int old_height = r.height();
    r.setHeight(list_->header()->sizeHint().height() + row_height * int(rows_.size()) + 2);
    list_->setGeometry(r);
    frame->setGeometry(r.adjusted(-1, -1, 1, 1));

    // Must be read before setFixedHeight changes height(). With a window 300 high and the frame at
    // 110, 190 is folded away and the window becomes 110; a list grown from 160 to 200 adds 40, so
    // More unfolds 230 and the window becomes 340.
    expandable_ = height() - frame->y();
    setFixedHeight(frame->y());
    expandable_ += r.height() - old_height;
}

void CDialogPeerLabel::OnMore()
{
    // Uses collapsed_ before it flips, so two clicks add and then take away the same amount.
    setFixedHeight(collapsed_ ? height() + expandable_ : height() - expandable_);
    collapsed_ = !collapsed_;
    more_->setText(QString::fromStdString(lng_text(IDD_PEER_LABEL, IDC_MORE, collapsed_ ? 1 : 2)));
    // The click may have moved the focus to the button; typing goes on in the edit used last.
    last_edit_->setFocus();
}

void CDialogPeerLabel::refresh()
{
    // Values are matched to list items by position, so the items must stay in the order of rows_,
    // as OnInitDialog added them.
    std::vector<std::string> values = lbl_macro_values(rows_, find_peer(), u_.cfg.stats_win);
    for (size_t i = 0; i < values.size(); ++i)
        list_->topLevelItem(int(i))->setText(1, QString::fromStdString(values[i]));
}

void CDialogPeerLabel::OnTimer()
{
    if (!find_peer()) {
        EndDialog(IDCANCEL);
        return;
    }
    if (!collapsed_)
        refresh();
    emit ticked();
}

void CDialogPeerLabel::OnOK()
{
    // The peer may have left since the last tick; the templates then keep their preset values.
    if (!peer_id.empty() && !find_peer()) {
        EndDialog(IDCANCEL);
        return;
    }
    connected = connected_edit_->text().toStdU16String();
    disconnected = disconnected_edit_->text().toStdU16String();
    EndDialog(IDOK);
}

void CDialogPeerLabel::done(int result)
{
    timer_.stop();
    stop_listening();
    ui_dialog::done(result);
}

void CDialogPeerLabel::stop_listening()
{
    if (!listening_)
        return;
    listening_ = false;
    ui_del_cb(u_, this);
}

void CDialogPeerLabel::on_set_state(const shared_state&)
{
    // Applies without a peer as well, unlike the checks for a peer that is gone.
    if (managed_dialogs_close(u_.sta))
        EndDialog(IDCANCEL);
}

void CDialogPeerLabel::on_del_peer(win32_peer* p)
{
    if (p && !peer_id.empty() && p->id == peer_id)
        EndDialog(IDCANCEL);
}

bool CDialogPeerLabel::eventFilter(QObject* watched, QEvent* e)
{
    // Only notes which edit has the focus; the event still goes on to the base class.
    if (e->type() == QEvent::FocusIn && (watched == connected_edit_ || watched == disconnected_edit_))
        last_edit_ = static_cast<QLineEdit*>(watched);
    return ui_dialog::eventFilter(watched, e);
}
