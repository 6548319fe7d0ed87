#pragma once

// ui_dialog: the plain dialog base of the program's windows, over QDialog.
// The skinned dialog base (CxDialog), the chat windows, the dialogs and
// their pages (CxTabPage) derive from it. GUI thread only.
//
// Two steps make a dialog, as the program's windows expect: the constructor
// makes the window object without its controls; OnInitDialog builds the
// controls and fills them. DoModal (a modal run) and Create (a modeless
// window) call it once, before the window is first shown; a test may call
// it itself first. An override calls ui_dialog::OnInitDialog before its own
// work. Its answer says whether the first control may take the focus; Qt
// gives the first control the focus anyway when nothing else took it.
//
// Ids: the window carries its template id in the property "template_id",
// each direct child control its control id in "control_id" (set them with
// ui_set_control_id); the language table (lng_translate_dialog), GetDlgItem
// and CxLayout find controls by them.
//
// Ending: EndDialog(result) ends a modal run, which DoModal then returns
// (also when OnInitDialog already ended it: the window is never shown), or
// hides a modeless window. Enter clicks the visible default push button,
// else runs OnOK; Escape and the window's close button run OnCancel;
// QDialog's accept() and reject() (a button box's, say) go to OnOK and
// OnCancel as well. The defaults end the dialog with IDOK and IDCANCEL; an
// override that does not end it keeps the window open, and a close request
// is then refused. Results are those of client2/ui/requests/dialog_result.h or a
// dialog's own.
//
// Templates: a dialog whose controls the design keeps in a dialog template
// builds them in OnInitDialog with BuildFromTemplate (client2/ui/
// dialog_template.h): each control at its rectangle converted from dialog
// units with the dialog font's base units, with its control id, template
// text and flags, in tab order; the window takes the template's client size
// and its caption (a page's template has none). OK and Cancel buttons run
// OnOK and OnCancel; a separator is one pixel high at the top of its
// rectangle; an image is empty until the window gives it its picture.
//
// Data: the design's dialog data exchange is two explicit steps. LoadText
// puts a member's text into an edit and sets the edit's length limit (in
// UTF-16 code units, as the member counts; LoadPassword's in bytes of
// UTF-8); TakeText reads it back. A
// dialog loads in OnInitDialog and takes where it reads its input (OnOK).
// A password edit (password_edit) lets Qt hold masks only and keeps the
// password in a block of its own, wiped when the dialog goes; the dialog
// wipes its own members.
//
// Destruction: OnDestroy runs once when a modal run ends, right when
// EndDialog ends it (or when the run ends any other way), before DoModal
// returns; a dialog undoes there what it registered at opening, so nothing
// reaches it between its end and its deletion. A modeless window is
// destroyed with its object: what it registered is undone by its members'
// destructors (ui_listen, request_dialog.h).
//
// Window type: a dialog window over its parent; a normal top-level window
// with its own taskbar entry, minimise and maximise buttons (the main and
// the chat windows); or a child window inside its parent (a page of a
// sheet). A derived class may change the window flags further in its
// constructor.

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

#include "client2/ui/requests/dialog_result.h"

struct dlg_template;
class QFont;
class x11_window_gate;
class QKeyEvent;

enum class ui_window_type { dialog, top_level, child };

class ui_dialog : public QDialog {
    Q_OBJECT
public:
    ui_dialog(uint32_t template_id, QWidget* parent, ui_window_type type = ui_window_type::dialog);
    ~ui_dialog() override;

    uint32_t template_id() const { return template_id_; }

    // The direct child with that control id, or null.
    QWidget* GetDlgItem(uint32_t control_id) const;
    template <class T>
    T* item(uint32_t control_id) const
    {
        return qobject_cast<T*>(GetDlgItem(control_id));
    }

    // Runs the dialog modally; its result.
    int DoModal();
    // Initialises the dialog and shows it without a modal run.
    void Create();
    void EndDialog(int result);

    // Whether OnInitDialog has run.
    bool initialised() const { return initialised_; }

    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnDestroy() {}

    // Makes the template's controls and sizes the window to its client
    // area (see above).
    void BuildFromTemplate(const dlg_template& t);
    // The edit `id` shows `text` and takes at most `max_len` UTF-16 code
    // units; nothing happens without such an edit.
    void LoadText(uint32_t id, const std::u16string& text, int max_len);
    // The password edit `id` shows `text` and takes at most `max_utf8`
    // bytes of the password's UTF-8 (password_edit::set_password).
    void LoadPassword(uint32_t id, const std::u16string& text, size_t max_utf8);
    // The edit's text, written over `text`'s old one, which is wiped;
    // `text` unchanged without such an edit.
    void TakeText(uint32_t id, std::u16string& text) const;
    // Empties the template's password edits and wipes the texts they held;
    // the dialog does so when it goes.
    void WipePasswords();
    // The label's "&" letter moves the focus to `control` (a label without
    // one shows its "&" as it stands).
    void SetBuddy(uint32_t label, uint32_t control);

    // A dialog window that comes up over its owner asks first where the
    // owner really is (ui_learn_window_position): QDialog centres it on
    // the owner's place as Qt knows it. A window is shown once the window
    // manager has carried out the changes before (x11_window_gate): until
    // then the show is held back and isVisible() stays false, while the
    // event loop goes on; a hide goes out at once and drops a held show.
    void setVisible(bool visible) override;

    // The window's gate to the window manager; made on first use.
    x11_window_gate& gate();

public slots:
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Tells the gate of a map that Qt sent by itself (see x11_window_gate).
    void changeEvent(QEvent* e) override;

private:
    void init_once();
    void destroy_once();

    uint32_t template_id_;
    bool initialised_ = false;
    bool ended_ = false;
    bool modal_ = false;
    bool destroyed_ = false;
    std::unique_ptr<x11_window_gate> gate_;
};

// The dialog font's base units: the average width of the Latin letters,
// halved and rounded, and the font's height, as the system measures a
// dialog font for dialog units.
void dlg_base_units(const QFont& font, int32_t& base_x, int32_t& base_y);

// The template id of a window and the control id of a control (0 when it
// has none), and setting the latter.
uint32_t ui_template_id(const QObject* window);
uint32_t ui_control_id(const QObject* control);
void ui_set_control_id(QWidget* control, uint32_t id);

// The direct child of `parent` with that control id, or null.
QWidget* ui_control_by_id(const QWidget* parent, uint32_t control_id);
