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
// is then refused. Results are those of client2/ui/dialog_result.h or a
// dialog's own.
//
// Window type: a dialog window over its parent; a normal top-level window
// with its own taskbar entry, minimise and maximise buttons (the main and
// the chat windows); or a child window inside its parent (a page of a
// sheet). A derived class may change the window flags further in its
// constructor.

#include <QDialog>

#include <cstdint>

#include "client2/ui/dialog_result.h"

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

public slots:
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void init_once();

    uint32_t template_id_;
    bool initialised_ = false;
    bool ended_ = false;
};

// The template id of a window and the control id of a control (0 when it
// has none), and setting the latter.
uint32_t ui_template_id(const QObject* window);
uint32_t ui_control_id(const QObject* control);
void ui_set_control_id(QWidget* control, uint32_t id);

// The direct child of `parent` with that control id, or null.
QWidget* ui_control_by_id(const QWidget* parent, uint32_t control_id);
