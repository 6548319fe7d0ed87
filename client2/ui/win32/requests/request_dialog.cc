/*
 * Runs the life of a dialog that sends one request and waits for its answer, leaving data, checks
 * and wording to the derived class. The waiting flag joins the steps: OnOK sets it after sending,
 * an error answer or the default OnOtherAnswer clears it for another try, and OnOK called while it
 * is set ends the dialog instead of sending twice.
 */
#include "client2/ui/win32/requests/request_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/win32/controls/lng_translate.h"

// The template is kept by reference and read only in OnInitDialog, so it must outlive the
// constructor call; a temporary would dangle.
request_dialog::request_dialog(const dlg_template& t, ui& u, QWidget* parent)
    : ui_dialog(t.id, parent), u_(u), template_(t)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

request_dialog::~request_dialog() = default;

bool request_dialog::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    BuildFromTemplate(template_);
    setFixedSize(size());
    LoadData();
    lng_translate_dialog(this);
    balloon_.Create(this);
    // Connected after LoadData, so loading the field does not trigger it; only later changes do.
    if (auto* key = item<QLineEdit>(key_field_))
        connect(key, &QLineEdit::textChanged, this, [this] { EnableOkFromKeyField(); });
    // The dialog is passed twice, as event listener and as acknowledgement receiver. This comes
    // last because an answer may need the balloon made above.
    listen_.start(u_, this, this);
    return true;
}

void request_dialog::OnDestroy()
{
    closed_ = true;
    listen_.stop();
}

void request_dialog::OnOK()
{
    if (waiting_) {
        EndDialog(IDCANCEL);
        return;
    }
    TakeData();
    if (dlg_check failed = Check()) {
        ShowError(failed->control, failed->text);
        return;
    }
    SendRequest();
    SetWaiting(true);
}

void request_dialog::on_ack(uint8_t result, uint32_t)
{
    dlg_answer a = Answer(result);
    switch (a.action) {
    case dlg_answer::act::end:
        // The waiting flag stays set here, since the dialog is going and OK must not be offered
        // again.
        EndDialog(a.result);
        return;
    case dlg_answer::act::error:
        ShowError(a.error.control, a.error.text);
        SetWaiting(false);
        return;
    case dlg_answer::act::other:
        OnOtherAnswer(a);
        return;
    }
}

void request_dialog::OnOtherAnswer(const dlg_answer&) { SetWaiting(false); }

void request_dialog::on_set_state(const shared_state&)
{
    if (!StaysOpen())
        EndDialog(IDCANCEL);
}

void request_dialog::EnableOkFromKeyField()
{
    auto* key = item<QLineEdit>(key_field_);
    auto* ok = item<QPushButton>(IDOK);
    if (key && ok)
        ok->setEnabled(!key->text().isEmpty());
}

void request_dialog::SetWaiting(bool waiting)
{
    // Set before the hook runs, so waiting() called inside OnWaiting already gives the new value.
    waiting_ = waiting;
    if (auto* ok = item<QPushButton>(IDOK))
        ok->setEnabled(!waiting);
    OnWaiting(waiting);
}

void request_dialog::ShowError(uint32_t control, uint32_t text) { balloon_.ShowError(control, text); }
