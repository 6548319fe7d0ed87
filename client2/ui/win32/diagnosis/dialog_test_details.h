#pragma once

// CDialogTestDetails: the self-diagnosis' details window (template 659).
// It shows one text, the summary report (caption "Summary") or one test's
// details (captioned with the test's name), in a large edit box in a
// fixed-pitch font, and "Save as..." writes that text to a report file the
// user chooses (diag_report_file: UTF-16 with a header and the date and
// time of saving). The box may show the text laid out for reading (the
// report as a table); the file always gets the text as given. What the user
// types into the box is neither kept nor saved. The window opens wide enough
// for the text's widest line, as far as the screen's work area allows, and a
// line wider than the box wraps at its edge: no line is cut or needs a
// sideways scroll. A file that cannot be written is reported and the
// window stays open. A CxDialog without its skin: the window manager's
// frame and the plain dialog behaviour. GUI thread only.

#include "client2/ui/win32/controls/cx_dialog.h"
#include "client2/ui/win32/controls/cx_layout.h"

#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;

class CDialogTestDetails final : public CxDialog {
    Q_OBJECT
public:
    // `text` with "\r\n" line ends, as it is saved; `title`, the caption in
    // place of the template's "Summary", and `shown`, what the box shows in
    // place of the text, each when not empty.
    CDialogTestDetails(std::string text, QWidget* owner, std::string title = {}, std::string shown = {});

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // The handler of "Save as...".
    void save_report();

    // Asks for the file to write: the path, or empty when the user cancels.
    // The system's save dialog by default (it asks before replacing a
    // file); the tests fill in their own.
    std::function<std::string(QWidget* parent)> choose_path;

    // 1 while the window is shown, cleared when the user closes it.
    bool open = false;
    const std::string& text() const { return text_; }

    QPlainTextEdit* edit() const { return edit_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* ok_button() const { return ok_; }

    static constexpr int min_width = 350;
    static constexpr int min_height = 250;

signals:
    void closed();

private:
    void close_window();
    // Widens the window for the text's widest line, up to the screen's work
    // area.
    void fit_width();

    std::string text_;
    std::string title_;
    std::string shown_;
    CxLayout layout_{this};
    QPlainTextEdit* edit_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Shows the text in a details window over `owner` and returns when the user
// has closed it; the program's other windows stay usable meanwhile. The
// owner keeps the window usable while a modal window (the diagnosis) runs.
// `title` and `shown` as for the window.
void show_test_details(const std::string& text, QWidget* owner, const std::string& title = {},
                       const std::string& shown = {});

// The system's save dialog for a report: "tarnell_test_report.txt"
// proposed, text files or all files, and a question before an existing file
// is replaced. Empty when cancelled.
std::string ask_report_path(QWidget* parent);
