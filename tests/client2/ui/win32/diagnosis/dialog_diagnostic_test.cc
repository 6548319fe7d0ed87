// The self-diagnosis window offscreen with stand-in tests: a run and its
// rows, the refused close while running, the link cells, the summary, the
// modes, the resize layout, and the details window's report file.

#include "client2/ui/win32/diagnosis/dialog_diagnostic.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/text/lng.h"
#include "support/ui_fixture.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/diagnosis/dialog_test_details.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/diag_fake_tests.h"
#include "client2/ui/diag_stepped_clock.h"
#include "support/event_round_trip.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace {

// The shown details window, or null.
CDialogTestDetails* details_window()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CDialogTestDetails*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Once a window that `find` finds shows, hands it to `act` (which closes
// it). It polls from the event loop rather than waiting, since the window
// runs its own loop inside the handler that opened it.
template <class W>
void when_shown(W* (*find)(), std::function<void(W*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, find, act] {
        if (W* w = find()) {
            poll->stop();
            poll->deleteLater();
            act(w);
        }
    });
    poll->start();
}

void when_details_shown(std::function<void(CDialogTestDetails*)> act)
{
    when_shown<CDialogTestDetails>(details_window, std::move(act));
}

CMessageBoxEx* message_box() { return qobject_cast<CMessageBoxEx*>(QApplication::activeModalWidget()); }
QFileDialog* file_dialog() { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }
QMessageBox* question_box() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

struct dialog_diagnostic_test : ::testing::Test, ui_fixture {
    log_capture log;
    // The window's pauses take no real time on it.
    diag_stepped_clock clock;
    std::unique_ptr<CDialogDiagnostic> dlg = std::make_unique<CDialogDiagnostic>(u, nullptr, false, &clock);

    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    template <class T, class... A>
    T* add(A&&... args)
    {
        auto t = std::make_unique<T>(dlg.get(), std::forward<A>(args)...);
        T* raw = t.get();
        dlg->AddTest(std::move(t));
        return raw;
    }
    void show()
    {
        dlg->Create();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    std::string cell(int row, int column) const
    {
        QTableWidgetItem* it = dlg->list()->item(row, column);
        return it ? it->text().toStdString() : "<none>";
    }
    // Clicks the list at a point of the viewport and waits until the
    // click's queued link report has run.
    void click_list(QPoint at)
    {
        QTest::mouseClick(dlg->list()->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(event_round_trip());
    }
};

} // namespace

TEST_F(dialog_diagnostic_test, a_run_stopped_by_its_second_test)
{
    add<scripted_test>("first", DIAG_green);
    add<scripted_test>("second", DIAG_red, "why\nthis", false);
    auto* third = add<scripted_test>("third", DIAG_green);
    show();
    EXPECT_TRUE(dlg->summary_button()->isHidden());
    QTest::mouseClick(dlg->start_button(), Qt::LeftButton);

    EXPECT_FALSE(dlg->busy());
    EXPECT_EQ(third->runs, 0);
    ASSERT_EQ(dlg->list()->rowCount(), 2);
    EXPECT_EQ(cell(0, 1), "first");
    EXPECT_EQ(cell(0, 2), "first done");
    EXPECT_EQ(cell(0, 3), "");
    EXPECT_EQ(cell(1, 1), "second");
    EXPECT_EQ(cell(1, 3), "Details");
    EXPECT_TRUE(dlg->list()->is_link(1, 3));
    EXPECT_FALSE(dlg->list()->is_link(0, 3));
    EXPECT_FALSE(dlg->list()->item(1, 0)->icon().isNull());
    EXPECT_TRUE(dlg->start_button()->isEnabled());
    EXPECT_TRUE(dlg->exit_button()->isEnabled());
    EXPECT_FALSE(dlg->summary_button()->isHidden());

    const std::string report = dlg->run().report();
    size_t a = report.find("Test name: first\t\tResult: [GREEN] -> first done\n");
    size_t b = report.find("Test name: second\t\tResult: [RED] -> second done\nDetails: \n\nwhy\nthis\n");
    size_t c = report.find("Test name: third\t\tResult: [not run] -> \n");
    ASSERT_NE(c, std::string::npos) << report;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST_F(dialog_diagnostic_test, closing_is_refused_while_a_test_runs)
{
    auto* waiting = add<waiting_test>();
    show();
    QTest::mouseClick(dlg->start_button(), Qt::LeftButton);
    ASSERT_TRUE(dlg->busy());
    EXPECT_FALSE(dlg->start_button()->isEnabled());
    EXPECT_FALSE(dlg->exit_button()->isEnabled());

    dlg->close();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    dlg->accept();
    dlg->OnExit();
    ASSERT_TRUE(event_round_trip());
    EXPECT_TRUE(dlg->isVisible());

    waiting->done(true);
    EXPECT_FALSE(dlg->busy());
    QTest::mouseClick(dlg->exit_button(), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDCANCEL);
}

TEST_F(dialog_diagnostic_test, a_link_counts_only_on_its_text)
{
    add<scripted_test>("first", DIAG_yellow, "line 1\nline 2");
    add<scripted_test>("second", DIAG_green);
    show();
    dlg->OnStart();
    CLinkListCtrl* list = dlg->list();
    const QRect link = list->link_rect(0, 3);
    ASSERT_FALSE(link.isEmpty());
    const QRect cell = list->visualItemRect(list->item(0, 3));
    EXPECT_EQ(link.left(), cell.left() + 6);
    EXPECT_EQ(link.width(), QFontMetrics(list->font()).horizontalAdvance("Details"));
    ASSERT_GT(cell.right() - link.right(), 4);

    // The details window, captioned with the test's name, shows that
    // test's details, and saves only them.
    std::string shown, title;
    temp_dir dir;
    const std::string path = dir.file("details.txt");
    when_details_shown([&](CDialogTestDetails* d) {
        shown = d->text();
        title = d->windowTitle().toStdString();
        d->choose_path = [&](QWidget*) { return path; };
        QTest::mouseClick(d->save_button(), Qt::LeftButton);
        QTest::mouseClick(d->ok_button(), Qt::LeftButton);
    });
    click_list(link.center());
    EXPECT_EQ(shown, "line 1\r\nline 2");
    EXPECT_EQ(title, "first");
    EXPECT_EQ(details_window(), nullptr);
    const std::string bytes = temp_dir::read(path);
    const std::string tail = "\r\n\r\nline 1\r\nline 2";
    ASSERT_GT(bytes.size(), 2 * tail.size());
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += bytes[i];
    EXPECT_EQ(text.rfind("Tarnell self-diagnostic result file\r\nDate: ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_EQ(text.find("first"), std::string::npos) << text;

    // Beside the text, in a cell without a link, and in a link cell whose
    // text is gone: nothing opens.
    list->SetLink(1, 2, "not shown");
    list->item(1, 2)->setText("");
    for (QPoint p : {QPoint(cell.right() - 2, cell.center().y()), QPoint(cell.left() + 2, cell.center().y()),
                     list->visualItemRect(list->item(1, 3)).center(),
                     list->visualItemRect(list->item(1, 2)).center()}) {
        click_list(p);
        EXPECT_EQ(details_window(), nullptr) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(list->link_rect(1, 2).isEmpty());
}

TEST_F(dialog_diagnostic_test, link_rectangle_follows_the_column_alignment)
{
    CLinkListCtrl list(nullptr);
    list.setColumnCount(3);
    list.setRowCount(1);
    const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int c = 0; c < 3; ++c) {
        auto* h = new QTableWidgetItem("h");
        h->setTextAlignment(aligns[c] | Qt::AlignVCenter);
        list.setHorizontalHeaderItem(c, h);
        list.setColumnWidth(c, 120);
        list.setItem(0, c, new QTableWidgetItem("link"));
    }
    list.resize(400, 100);
    list.show();
    const int w = QFontMetrics(list.font()).horizontalAdvance("link");
    for (int c = 0; c < 3; ++c) {
        const QRect cell = list.visualItemRect(list.item(0, c));
        const QRect r = list.link_rect(0, c);
        EXPECT_EQ(r.width(), c == 1 ? (cell.width() - 12) - 2 * ((cell.width() - 12 - w) / 2) : w) << c;
        if (c == 0) {
            EXPECT_EQ(r.left(), cell.left() + 6);
        }
        if (c == 2) {
            EXPECT_EQ(r.right(), cell.right() - 6);
        }
        EXPECT_EQ(r.top() - cell.top(), cell.bottom() - r.bottom()) << c;
    }
}

TEST_F(dialog_diagnostic_test, summary_shows_the_report_and_holds_the_window)
{
    add<scripted_test>("first", DIAG_green);
    add<scripted_test>("second", DIAG_yellow, "d");
    show();
    dlg->OnStart();
    std::string shown, title;
    QStringList lines;
    std::vector<int> result_x;
    bool held = false;
    when_details_shown([&](CDialogTestDetails* d) {
        shown = d->text();
        title = d->windowTitle().toStdString();
        // The box shows the report as a table whose result column starts at
        // one place on every line.
        QPlainTextEdit* box = d->edit();
        lines = box->toPlainText().split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const int column = lines[i].indexOf(QRegularExpression("(Result|GREEN|YELLOW) "));
            if (column < 0)
                continue;
            QTextCursor c(box->document()->findBlockByNumber(i));
            c.setPosition(c.position() + column);
            result_x.push_back(box->cursorRect(c).left());
        }
        if (const char* keep = getenv("TARNELL_KEEP_SCREENSHOT"))
            d->grab().save(QString::fromLocal8Bit(keep));
        held = dlg->busy() && !dlg->start_button()->isEnabled() && !dlg->exit_button()->isEnabled() &&
               !dlg->summary_button()->isEnabled();
        // Closing the diagnosis and its links are refused meanwhile.
        dlg->close();
        dlg->on_link_click("ignored");
        EXPECT_TRUE(dlg->isVisible());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    QTest::mouseClick(dlg->summary_button(), Qt::LeftButton);
    // What is saved is the report as the report file has it.
    EXPECT_EQ(shown, diag_crlf(dlg->run().report()));
    EXPECT_EQ(title, "Summary");
    EXPECT_EQ(lines.join('\n').toStdString(), diag_report_view(dlg->run().records()));
    ASSERT_EQ(result_x.size(), 3u) << lines.join('\n').toStdString();
    EXPECT_EQ(result_x[1], result_x[0]);
    EXPECT_EQ(result_x[2], result_x[0]);
    EXPECT_TRUE(held);
    EXPECT_FALSE(dlg->busy());
    EXPECT_TRUE(dlg->start_button()->isEnabled());
    EXPECT_TRUE(dlg->summary_button()->isEnabled());
    EXPECT_EQ(details_window(), nullptr);
}

TEST_F(dialog_diagnostic_test, header_by_mode_and_the_modes_that_start_by_themselves)
{
    win32_peer* bob = add_peer("111-222-333", "Bob");
    const struct {
        uint32_t mode;
        win32_peer* peer;
        std::string header;
        bool runs;
    } cases[] = {
        {DIAG_general, nullptr, diag_text(IDS_DIAG_HEADER2), false},
        {DIAG_startup, nullptr, diag_text(IDS_DIAG_HEADER1), true},
        {DIAG_peer, bob, diag_text(IDS_DIAG_HEADER3) + "\r\n[Bob]", true},
        {DIAG_peer, nullptr, diag_text(IDS_DIAG_HEADER3), true},
        {7, nullptr, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        dlg = std::make_unique<CDialogDiagnostic>(u, nullptr, false, &clock);
        auto* t = add<scripted_test>("only", DIAG_green);
        dlg->mode = c.mode;
        dlg->peer = c.peer;
        show();
        QString want = QString::fromStdString(c.header);
        want.replace("\r\n", "\n");
        EXPECT_EQ(dlg->header()->text(), want);
        // The start that showing queues has come by now.
        ASSERT_TRUE(event_round_trip());
        EXPECT_EQ(t->runs, c.runs ? 1 : 0);
    }
}

TEST_F(dialog_diagnostic_test, the_list_and_the_buttons_follow_the_size)
{
    show();
    const QRect list = dlg->list()->geometry();
    const QRect start = dlg->start_button()->geometry();
    const QRect summary = dlg->summary_button()->geometry();
    const QSize before = dlg->size();
    dlg->resize(before.width() + 100, before.height() + 60);
    // The checks below say what is wrong should the layout never come.
    (void)QTest::qWaitFor([&] { return dlg->list()->geometry() == list.adjusted(0, 0, 100, 60); }, 5000);
    EXPECT_EQ(dlg->list()->geometry(), list.adjusted(0, 0, 100, 60));
    EXPECT_EQ(dlg->start_button()->geometry(), start.translated(100, 60));
    EXPECT_EQ(dlg->summary_button()->geometry(), summary.translated(0, 60));
    EXPECT_EQ(dlg->minimumSize(), QSize(CDialogDiagnostic::min_width, CDialogDiagnostic::min_height));
}

// A final text longer than its column is not cut: the column and the
// window grow to hold it, and every cell's whole text is its tip.
TEST_F(dialog_diagnostic_test, a_long_final_text_is_shown_whole)
{
    // Its final text is the name and " done", some 400 pixels in the
    // tests' font: more than the column's 370, less than the screen.
    add<scripted_test>(std::string(30, 'n') + " and a few more words", DIAG_red);
    show();
    const int window_before = dlg->width();
    dlg->OnStart();
    ASSERT_FALSE(dlg->busy());
    QTableWidget* list = dlg->list();
    const QString info = list->item(0, 2)->text();
    EXPECT_GE(list->columnWidth(2), list->fontMetrics().horizontalAdvance(info));
    EXPECT_GT(dlg->width(), window_before);
    (void)QTest::qWaitFor([&] { return list->geometry().right() >= list->horizontalHeader()->length(); }, 5000);
    EXPECT_GE(list->viewport()->width(), list->horizontalHeader()->length());
    EXPECT_EQ(list->item(0, 2)->toolTip(), info);
    EXPECT_EQ(list->item(0, 1)->toolTip(), list->item(0, 1)->text());
}

// A progress text only shows until the test's final text replaces it: one
// wider than its column (a long folder's path) is cut meanwhile and leaves
// the column and the window as they were for a short final text.
TEST_F(dialog_diagnostic_test, a_long_progress_text_leaves_the_window_as_it_was)
{
    add<scripted_test>("short", DIAG_yellow)->progress = "Checking: /" + std::string(200, 'p');
    show();
    const int window_before = dlg->width();
    const int column_before = dlg->list()->columnWidth(2);
    dlg->OnStart();
    ASSERT_FALSE(dlg->busy());
    EXPECT_EQ(cell(0, 2), "short done");
    EXPECT_EQ(dlg->list()->columnWidth(2), column_before);
    EXPECT_EQ(dlg->width(), window_before);
}

TEST_F(dialog_diagnostic_test, default_tests_are_driver_server_connection_networks_tunnels_and_adapters)
{
    CDialogDiagnostic d(u, nullptr, true);
    EXPECT_EQ(d.run().test_count(), 5u);
}

// ---- the details window and its report file ---------------------------

namespace {

struct test_details : ::testing::Test {
    log_capture log;
    temp_dir dir;

    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
};

// The file's UTF-16LE bytes as an ASCII text, after its byte-order mark.
std::string ascii_of(const std::string& bytes)
{
    std::string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        out += bytes[i];
    return out;
}

} // namespace

TEST_F(test_details, save_writes_the_report_file_and_replaces_it)
{
    CDialogTestDetails d("\n\tFile not found: tarnell-2", nullptr);
    const std::string path = dir.file("report.txt");
    d.choose_path = [&](QWidget*) { return path; };
    d.Create();
    EXPECT_EQ(d.edit()->toPlainText().toStdString(), "\n\tFile not found: tarnell-2");
    QTest::mouseClick(d.save_button(), Qt::LeftButton);
    std::string bytes = temp_dir::read(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.size() % 2, 0u);
    const std::regex form("Tarnell self-diagnostic result file\r\nDate: \\d{4} - \\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "
                          "\r\n\r\n\n\tFile not found: tarnell-2");
    EXPECT_TRUE(std::regex_match(ascii_of(bytes), form)) << ascii_of(bytes);

    // Typed text is not saved, and a second save replaces the file whole.
    temp_dir::write(path, std::string(4096, 'x'));
    d.edit()->setPlainText("typed");
    QTest::mouseClick(d.save_button(), Qt::LeftButton);
    EXPECT_TRUE(std::regex_match(ascii_of(temp_dir::read(path)), form)) << ascii_of(temp_dir::read(path));

    // A cancelled dialog writes nothing.
    d.choose_path = [](QWidget*) { return std::string(); };
    temp_dir::write(path, "kept");
    QTest::mouseClick(d.save_button(), Qt::LeftButton);
    EXPECT_EQ(temp_dir::read(path), "kept");
}

TEST_F(test_details, an_unwritable_path_is_reported_and_the_window_stays)
{
    CDialogTestDetails d("text", nullptr);
    d.choose_path = [&](QWidget*) { return dir.file("no-such-folder/report.txt"); };
    d.Create();
    d.open = true;
    std::string message;
    when_shown<CMessageBoxEx>(message_box, [&](CMessageBoxEx* box) {
        message = box->message_control()->toPlainText().toStdString();
        QTest::mouseClick(box->button(1), Qt::LeftButton);
    });
    QTest::mouseClick(d.save_button(), Qt::LeftButton);
    EXPECT_EQ(message, "Cannot write file");
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.open);
    EXPECT_FALSE(temp_dir::exists(dir.file("no-such-folder/report.txt")));
}

TEST_F(test_details, the_save_dialog_proposes_the_name_and_asks_before_replacing)
{
    const std::string path = dir.file("tarnell_test_report.txt");
    // The dialog shows in the folder the test gives, with the name proposed.
    auto answer = [&](bool expect_question) {
        bool asked = false;
        when_shown<QFileDialog>(file_dialog, [&](QFileDialog* fd) {
            EXPECT_EQ(fd->defaultSuffix(), "txt");
            EXPECT_EQ(fd->nameFilters(), (QStringList{"Text files (*.txt)", "All files (*)"}));
            EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
            fd->setDirectory(QString::fromStdString(dir.path()));
            fd->selectFile("tarnell_test_report.txt");
            if (expect_question) {
                when_shown<QMessageBox>(question_box, [&](QMessageBox* box) {
                    asked = true;
                    box->button(QMessageBox::Yes)->click();
                });
            }
            QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
        });
        std::string chosen = ask_report_path(nullptr);
        EXPECT_EQ(asked, expect_question);
        return chosen;
    };
    EXPECT_EQ(answer(false), path);
    temp_dir::write(path, "old");
    EXPECT_EQ(answer(true), path);
}

// The window is as wide as its text needs, within the screen: a short text
// keeps the window's own size, and a line wider than the screen wraps at
// the box's edge with no sideways scroll. Over a shown owner, as the
// diagnosis window opens it.
TEST_F(test_details, the_window_fits_its_widest_line_within_the_screen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    CDialogTestDetails narrow("short\r\n\tlines", &owner);
    narrow.Create();
    const int own_width = narrow.width();
    const std::string path = "/" + std::string(400, 'p') + "/tarnell-2";
    CDialogTestDetails wide("File not found: " + path + "\r\nshort", &owner);
    wide.Create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide));
    QPlainTextEdit* box = wide.edit();
    (void)QTest::qWaitFor([&] { return box->geometry().right() > own_width; }, 5000);
    EXPECT_GT(wide.width(), own_width);
    EXPECT_LE(wide.frameGeometry().width(), screen.width());
    EXPECT_TRUE(screen.contains(wide.frameGeometry()));
    EXPECT_GT(box->document()->firstBlock().layout()->lineCount(), 1);
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0);
}
