#pragma once

// CDialogHtml: a dialog whose content is one page of the program's own,
// shown by an embedded web view. The page is a Qt resource; a subclass may
// rewrite its text (PreparePageText) before it is loaded, once, when the
// dialog is initialised. The view never shows the engine's context menu.
// The page's base address is "qrc:///web/", so it may use the program's
// resources and Qt's web channel script. A page that does not load, or
// whose renderer ends, is logged and told in a message box, and the window
// closes as cancelled: the program goes on. GUI thread only.

#include "client2/ui/lng_ids.h"
#include "client2/ui/win32/controls/ui_dialog.h"

#include <cstdint>
#include <string>

class QWebEnginePage;
class QWebEngineView;

class CDialogHtml : public ui_dialog {
    Q_OBJECT
public:
    // `page_resource`: the page's resource path (":/web/634.html").
    CDialogHtml(uint32_t template_id, std::string page_resource, QWidget* parent,
                ui_window_type type = ui_window_type::dialog);
    ~CDialogHtml() override;

    // Makes the view filling the dialog and loads the page.
    bool OnInitDialog() override;

    QWebEngineView* view() const { return view_; }
    QWebEnginePage* page() const;
    bool page_loaded() const { return page_loaded_; }

protected:
    // Rewrites the page text (UTF-8) before it is loaded; nothing here.
    virtual void PreparePageText(std::string& text);
    // The page object the view uses; a plain page here. Called once, from
    // OnInitDialog, before anything is loaded.
    virtual QWebEnginePage* MakePage(QWebEngineView* view);

private:
    // Logs why the page cannot be shown, tells the user once and ends the
    // window as cancelled, on the event loop's next turn.
    void page_failed(const std::string& why);

    std::string page_resource_;
    bool failed_ = false;
    bool first_load_done_ = false;
    QWebEngineView* view_ = nullptr;
    bool page_loaded_ = false;
};

// Escape in the window runs its OnCancel also while the web view has the
// focus: the view keeps every key it is given, where the design's browser
// control handed Escape on to its dialog.
void web_window_escape_cancels(ui_dialog* dlg);

// The project's web resources (the pages) in the static library: made
// known to Qt's resource system once.
void web_resources_init();
