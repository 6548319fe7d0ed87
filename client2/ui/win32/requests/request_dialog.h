#pragma once

// request_dialog: the base of the dialogs that send one request to the
// engine and word its answer (create and join a network, the login password
// and account dialogs, the client name, the network password and access,
// the peer trust prompts). It runs the whole pattern; a dialog gives its
// template, its data steps, its check, its request, its answer table and
// its stay-open rule, each a call into its plain functions in client2/ui
// (client2/ui/requests/dialog_request.h). GUI thread only.
//
// The pattern:
//   opening    the template's controls, the members loaded into them
//              (LoadData, with the edits' length limits), the texts
//              translated (lng_translate_dialog), the error balloon made
//              (CxBalloon: while it shows, it sees the dialog's events
//              first and hides when the user deals with its control,
//              types, moves or leaves the dialog); then
//              the dialog becomes a `ui` listener and the `ui`'s one
//              acknowledgement receiver (ui_listen). A derived OnInitDialog
//              calls this first and fills the rest after it.
//   OK         while waiting: ends with IDCANCEL (the request stays with
//              the engine). Otherwise TakeData, then Check: a failure shows
//              its error balloon and nothing is sent; a pass sends
//              (SendRequest), disables OK and waits.
//   answer     on_ack hands the result to Answer: `end` ends the dialog
//              with its result, `error` shows its balloon, enables OK and
//              stops waiting, `other` goes to OnOtherAnswer. The engine's
//              refusal of a request (req_refused) is no answer: the `ui`
//              never passes it on, and the dialog keeps waiting.
//   state      on every state change StaysOpen decides; false ends the
//              dialog with IDCANCEL, without a message.
//   closing    the listener and the acknowledgement receiver go when the
//              modal run ends (OnDestroy) or the object is deleted; a later
//              answer reaches no dialog and the `ui` only logs it.
//   key field  a dialog with one (SetKeyField) has OK enabled only while
//              that edit is not empty, on every change of it.
//
// Cancel, Escape and the close box end the dialog with IDCANCEL at any
// time. Passwords stay out of log lines; a dialog wipes its password
// members when it goes (dlg_wipe).

#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/ui_dialog.h"

struct dlg_template;

class request_dialog : public ui_dialog, public ui_cb, public ui_ack_cb {
    Q_OBJECT
public:
    request_dialog(const dlg_template& t, ui& u, QWidget* parent);
    ~request_dialog() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;

    void on_ack(uint8_t result, uint32_t arg) override;
    void on_set_state(const shared_state& previous) override;

    bool waiting() const { return waiting_; }
    const CxBalloon& balloon() const { return balloon_; }

protected:
    // The members into the controls (with the edits' limits), and back.
    virtual void LoadData() = 0;
    virtual void TakeData() = 0;
    virtual dlg_check Check() = 0;
    // Writes and queues the request; the base then waits.
    virtual void SendRequest() = 0;
    virtual dlg_answer Answer(uint8_t result) = 0;
    virtual bool StaysOpen() const = 0;
    // An answer of act::other; the default treats it as a server error
    // would: OK enabled again.
    virtual void OnOtherAnswer(const dlg_answer& a);

    // The edit whose emptiness disables OK; call before OnInitDialog.
    void SetKeyField(uint32_t id) { key_field_ = id; }
    // OK enabled while the key field is not empty.
    void EnableOkFromKeyField();
    void SetWaiting(bool waiting);
    // Called on every change of waiting, after OK has followed it.
    virtual void OnWaiting(bool /*waiting*/) {}
    // The error balloon at `control` with string `text`.
    void ShowError(uint32_t control, uint32_t text);
    // Whether the dialog's window has gone (its end or its destruction).
    bool closed() const { return closed_; }

    ui& u_;

private:
    const dlg_template& template_;
    ui_listen listen_;
    uint32_t key_field_ = 0;
    bool waiting_ = false;
    bool closed_ = false;
    CxBalloon balloon_;
};
